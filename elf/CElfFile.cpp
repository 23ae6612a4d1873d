/*
 * Wraps one POSIX descriptor for binary reads and writes, and raises CElfError with the path and
 * the errno text when an operation fails. Open has to succeed before ReadAt or WriteAt can work.
 * Both repeat partial transfers and pass explicit offsets, so the descriptor's own file position
 * is neither used nor moved. A negative fd_ is what marks the object as closed; path_ serves the
 * messages.
 */
#include "CElfFile.h"

#include <kestrix/CElfError.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix {

namespace {
std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}
}  // namespace

CElfFile::~CElfFile() {
    if (fd_ >= 0) ::close(fd_);
}

void CElfFile::Open(const std::string& path, Mode mode) {
    if (fd_ >= 0) Close();
    // O_NONBLOCK keeps a FIFO or device path from blocking the open; regular files ignore it.
    int flags = (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) throw CElfError(SystemError("Cannot open", path));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        // A directory opens for reading without an error, so errno has to be supplied here, and
        // after close, which could overwrite it.
        errno = EISDIR;
        throw CElfError(SystemError("Cannot open", path));
    }
    fd_ = fd;
    path_ = path;
}

void CElfFile::Close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared before the close is tried, so a throw leaves the object closed and the destructor
    // cannot close the same number twice.
    fd_ = -1;
    if (::close(fd) != 0) throw CElfError(SystemError("Cannot close", path_));
}

int64_t CElfFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) throw CElfError(SystemError("Cannot query the size of", path_));
    return static_cast<int64_t>(st.st_size);
}

size_t CElfFile::ReadAt(int64_t offset, void* dst, size_t n) const {
    size_t done = 0;
    auto* out = static_cast<unsigned char*>(dst);
    while (done < n) {
        ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw CElfError(SystemError("Cannot read", path_));
        }
        // Zero means the end of the file: 100 bytes asked for at offset 80 of a 120-byte file give
        // 40.
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

void CElfFile::WriteAt(int64_t offset, const void* src, size_t n) {
    size_t done = 0;
    const auto* in = static_cast<const unsigned char*>(src);
    while (done < n) {
        ssize_t put = ::pwrite(fd_, in + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw CElfError(SystemError("Cannot write", path_));
        }
        done += static_cast<size_t>(put);
    }
}

}  // namespace kestrix
