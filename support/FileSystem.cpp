#include <kestrix/support/FileSystem.h>

#include <filesystem>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix::support {

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

int OpenRegularFile(const std::string& path, uint64_t maxSize, struct stat& st) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > maxSize) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void ReadInto(int fd, std::string& bytes) {
    size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    bytes.resize(have);
}

bool ReadRegularFile(const std::string& path, uint64_t maxSize, std::string& text) {
    text.clear();
    struct stat st{};
    const int fd = OpenRegularFile(path, maxSize, st);
    if (fd < 0) return false;
    text.resize(static_cast<size_t>(st.st_size));
    ReadInto(fd, text);
    ::close(fd);
    return true;
}

}  // namespace kestrix::support
