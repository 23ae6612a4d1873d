#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrix {

// An open binary file (POSIX descriptor), owned for the duration of one operation.
// Open and the I/O calls raise CElfError with the system's description; Close
// reports whether everything reached the file. The destructor closes silently.
class CElfFile {
public:
    enum class Mode { Read, ReadWrite };

    CElfFile() = default;
    CElfFile(const CElfFile&) = delete;
    CElfFile& operator=(const CElfFile&) = delete;
    ~CElfFile();

    void Open(const std::string& path, Mode mode);
    bool IsOpen() const { return fd_ >= 0; }
    // Closes the file; raises CElfError when the close reports an error.
    void Close();

    int64_t Size() const;
    // The open descriptor, for the file's identity; -1 when closed.
    int Descriptor() const { return fd_; }
    // Reads up to n bytes at offset; returns the count read (short only at the end).
    size_t ReadAt(int64_t offset, void* dst, size_t n) const;
    // Writes all n bytes at offset or raises CElfError.
    void WriteAt(int64_t offset, const void* src, size_t n);

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace kestrix
