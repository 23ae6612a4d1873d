#include <kestrix/support/FileSystem.h>

#include <sys/stat.h>

namespace kestrix {

namespace FileSystem {

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace FileSystem

}  // namespace kestrix
