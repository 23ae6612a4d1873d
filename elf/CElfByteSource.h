#pragma once

#include <kestrix/CElfBytes.h>

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace kestrix {

// The bytes of one loaded file, for the life of a document: the descriptor opened by the
// load stays open, and every read goes through it with pread, so a file replaced under its
// path afterwards (renamed over, removed) is still read as loaded. The size is fixed at
// the load: bytes past it read as 0, and so do bytes the file no longer holds when it
// shrinks later. Such a shrink, or a rewrite, is found by Change (fstat on the descriptor,
// and every read that came back short) so that what was read can be flagged. Every call
// may be made from several threads at once.
class CElfFileMap;

// A range of the file is handed out in one of two ways, chosen here and nowhere else: in
// place in one read-only map of the whole file, made on the first request once the program
// opted in to mapped reads (EnableMappedReads), or read into memory with pread. Both pass
// the one bounds check (Held) and the same short-file rule.
class CElfByteSource {
public:
    // Opens path for reading (no FIFO or device open blocks; a folder is refused). Raises
    // CElfError with the system's description.
    static std::shared_ptr<const CElfByteSource> Open(const std::string& path);
    ~CElfByteSource();
    CElfByteSource(const CElfByteSource&) = delete;
    CElfByteSource& operator=(const CElfByteSource&) = delete;

    // The descriptor the load opened, for its identity (device, inode); owned here.
    int Descriptor() const { return fd_; }
    // The file's size when it was opened.
    int64_t Size() const { return size_; }
    // The file's status when it was opened (its identity, size and modification time).
    const struct stat& Opened() const { return opened_; }
    // Copies the n bytes at offset to dst; bytes past Size, before 0, or that the file no
    // longer holds read as 0. Returns how many of the n lie inside Size. A read error
    // reads as zeros too, and is reported by Change.
    size_t ReadAt(int64_t offset, void* dst, size_t n) const;
    // The part of the size bytes at offset that lies inside Size: 0 from Size on, never
    // more than Size - offset, and no overflow for any pair of values.
    size_t Held(uint64_t offset, uint64_t size) const;
    // The held part of the size bytes at offset, mapped or read (CElfBytes).
    CElfBytes Bytes(uint64_t offset, uint64_t size) const;
    // The same range for a decoder that walks a table piece by piece through a buffer of
    // its own: in place in the map when ranges are mapped, else read into dst, which holds
    // Held(offset, size) bytes.
    std::span<const uint8_t> View(uint64_t offset, uint64_t size, uint8_t* dst) const;
    // Whether ranges are handed out in place in the map (View then leaves dst alone).
    bool Mapped() const { return Map() != nullptr; }
    // Empty while the file is as it was opened; else one sentence saying how it changed
    // (its size or its modification time, or a read that came back short), with the values.
    std::string Change() const;
    // Takes the file's present size and modification time as the ones loaded, after the
    // document's own save wrote its records back (the bytes read stay those of the load).
    void AcceptOwnWrite() const;

private:
    CElfByteSource(int fd, const struct stat& st);
    // The whole file's map, once mapped reads are enabled and it could be made; else null.
    const CElfFileMap* Map() const;

    int fd_;
    int64_t size_;
    struct stat opened_;
    // The size and modification time the file is expected to have.
    mutable std::atomic<int64_t> statSize_, mtimeSec_, mtimeNsec_;
    // The first offset at which a read came back short of Size, or -1.
    mutable std::atomic<int64_t> shortAt_{-1};
    mutable std::atomic<int> readErrno_{0};
    // Made once, on the first request after mapped reads were enabled; shared with the
    // ranges handed out, which may outlive the source.
    mutable std::once_flag mapOnce_;
    mutable std::shared_ptr<const CElfFileMap> map_;
};

}  // namespace kestrix
