#pragma once

#include <cstdint>
#include <string>

#include <sys/stat.h>

// File-system queries.
namespace kestrix::support {

// False for the empty path; otherwise true when the path names an existing entry that
// is not a directory (symbolic links followed). Wildcards have no special meaning.
bool FileExists(const std::string& path);
// True when the path names an existing directory (symbolic links followed).
bool FolderExists(const std::string& path);
// path made absolute (from the current folder) with "." and ".." folded away, without
// looking at links; path itself when the current folder cannot be read.
std::string AbsolutePath(const std::string& path);

// path opened read-only without waiting (a FIFO or device planted there never blocks the
// open), with its status in st: the descriptor, or -1 (nothing left open) when it cannot be
// opened, is no regular file or holds more than maxSize bytes.
int OpenRegularFile(const std::string& path, uint64_t maxSize, struct stat& st);
// Reads fd from where it stands into bytes, at most bytes.size() of them, and cuts bytes to
// what was read.
void ReadInto(int fd, std::string& bytes);
// The whole of a file OpenRegularFile takes, in text; false (text empty) when it refuses it.
bool ReadRegularFile(const std::string& path, uint64_t maxSize, std::string& text);

}  // namespace kestrix::support
