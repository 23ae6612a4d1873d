/*
 * Serves byte ranges of one opened file, from a map of the whole file or through pread. Open
 * checks the path and hands the descriptor to the object, whose destructor closes it. Bytes and
 * View cut each request with Held, then take the map when there is one and ReadAt otherwise.
 * ReadAt fills what it cannot read with zeros and records the failure in atomics, which Change
 * later turns into a message.
 */
#include "CElfByteSource.h"

#include <kestrix/CElfError.h>
#include "CElfFileMap.h"
#include "MemoryHints.h"
#include "WarningText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix {

namespace {
// Takes the reason from errno, which must still hold the failed call's code.
std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}
}  // namespace

std::shared_ptr<const CElfByteSource> CElfByteSource::Open(const std::string& path) {
    // O_NONBLOCK keeps a FIFO or device path from blocking the open; regular files ignore it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw CElfError(SystemError("Cannot open", path));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, so the code from fstat is kept across it for the message.
        const int err = errno;
        ::close(fd);
        errno = err;
        throw CElfError(SystemError("Cannot query the size of", path));
    }
    // Opening a folder with O_RDONLY succeeds, so it has to be refused here, with the errno a read
    // would give.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        throw CElfError(SystemError("Cannot open", path));
    }
    // The constructor is private, which rules out make_shared. From here on the destructor owns
    // the descriptor.
    return std::shared_ptr<const CElfByteSource>(new CElfByteSource(fd, st));
}

// size_ stays the bound for reads, while statSize_ starts equal and may move with AcceptOwnWrite.
CElfByteSource::CElfByteSource(int fd, const struct stat& st)
    : fd_(fd),
      size_(static_cast<int64_t>(st.st_size)),
      opened_(st),
      statSize_(size_),
      mtimeSec_(st.st_mtim.tv_sec),
      mtimeNsec_(st.st_mtim.tv_nsec) {}

// When fstat fails, the expected values stay as they were.
void CElfByteSource::AcceptOwnWrite() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    statSize_.store(static_cast<int64_t>(st.st_size));
    mtimeSec_.store(st.st_mtim.tv_sec);
    mtimeNsec_.store(st.st_mtim.tv_nsec);
}

CElfByteSource::~CElfByteSource() { ::close(fd_); }

// Returns the count inside Size, not the count read. With Size 100, 20 bytes at 90 return 10 and
// end in 10 zeros; if the file now ends at 95, the result is still 10, but 15 zeros follow and 95
// is recorded.
size_t CElfByteSource::ReadAt(int64_t offset, void* dst, size_t n) const {
    auto* out = static_cast<unsigned char*>(dst);
    if (n == 0) return 0;
    if (offset < 0 || offset >= size_) {
        std::memset(out, 0, n);
        return 0;
    }
    const size_t inside = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - offset));
    size_t done = 0;
    while (done < inside) {
        const ssize_t got = ::pread(fd_, out + done, inside - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) readErrno_.store(errno);
            // The file holds fewer bytes than it did: the first such offset is kept for Change.
            int64_t seen = shortAt_.load();
            const int64_t at = offset + static_cast<int64_t>(done);
            // Keeps the lowest offset among threads: a failed exchange reloads seen, and the loop
            // ends once the stored offset is no higher than at.
            while ((seen < 0 || at < seen) && !shortAt_.compare_exchange_weak(seen, at)) {
            }
            break;
        }
        done += static_cast<size_t>(got);
    }
    std::memset(out + done, 0, n - done);
    return inside;
}

// Compares with end - offset instead of adding, so nothing overflows: with Size 100, offset 90 and
// the largest size give 10.
size_t CElfByteSource::Held(uint64_t offset, uint64_t size) const {
    const uint64_t end = static_cast<uint64_t>(size_);
    if (offset >= end) return 0;
    return static_cast<size_t>(std::min(size, end - offset));
}

// The check comes before call_once, so calls made while mapping is off do not use up the one
// attempt. A map that fails is not tried again, and ranges are then read with pread.
const CElfFileMap* CElfByteSource::Map() const {
    if (!MappedReadsEnabled()) return nullptr;
    std::call_once(mapOnce_, [this] {
        auto map = std::make_shared<CElfFileMap>();
        if (size_ > 0 && map->Map(fd_, 0, static_cast<size_t>(size_))) map_ = std::move(map);
    });
    return map_.get();
}

CElfBytes CElfByteSource::Bytes(uint64_t offset, uint64_t size) const {
    const size_t n = Held(offset, size);
    if (n == 0) return {};
    // map_ goes along as the owner, so the bytes stay mapped even after this source is gone.
    if (const CElfFileMap* map = Map()) return CElfBytes(map->data() + offset, n, true, map_);
    // Uninitialised: ReadAt writes every byte, zeros where the file no longer holds any.
    MemoryHints::Buffer buffer = MemoryHints::AllocateBuffer(n);
    ReadAt(static_cast<int64_t>(offset), buffer.get(), n);
    const auto* data = reinterpret_cast<const uint8_t*>(buffer.get());
    return CElfBytes(data, n, false, std::shared_ptr<const void>(std::move(buffer)));
}

// The span owns nothing: it is valid while dst lives or, when mapped, while the map does.
std::span<const uint8_t> CElfByteSource::View(uint64_t offset, uint64_t size, uint8_t* dst) const {
    const size_t n = Held(offset, size);
    if (n == 0) return {};
    if (const CElfFileMap* map = Map()) return {map->data() + offset, n};
    ReadAt(static_cast<int64_t>(offset), dst, n);
    return {dst, n};
}

// The first difference found is the one reported: size, then modification time, then a read error,
// then a short read.
std::string CElfByteSource::Change() const {
    using WarningText::Hex;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::string("the file can no longer be queried: ") + std::strerror(errno);
    const int64_t now = static_cast<int64_t>(st.st_size), expected = statSize_.load();
    const int64_t sec = mtimeSec_.load(), nsec = mtimeNsec_.load();
    const std::string since = "; the bytes read since may differ from those loaded";
    // Zeros appear only below the loaded size. Loaded at 100 and accepted at 120, a file of 110
    // bytes gets the next message instead.
    if (now < size_ && now != expected)
        return "the file shrank after loading from " + Hex(static_cast<uint64_t>(expected)) + " to " +
               Hex(static_cast<uint64_t>(now)) + " bytes; the bytes past its new end read as zeros";
    if (now != expected)
        return "the file changed size after loading from " + Hex(static_cast<uint64_t>(expected)) + " to " +
               Hex(static_cast<uint64_t>(now)) + " bytes" + since;
    if (st.st_mtim.tv_sec != sec || st.st_mtim.tv_nsec != nsec)
        return "the file was modified after loading (its modification time moved from " + std::to_string(sec) +
               "." + std::to_string(nsec) + " to " + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec) + ")" + since;
    if (const int err = readErrno_.load(); err != 0)
        return std::string("reading the file failed after loading: ") + std::strerror(err) +
               "; the bytes not read read as zeros";
    if (const int64_t at = shortAt_.load(); at >= 0)
        return "the file held no bytes at " + Hex(static_cast<uint64_t>(at)) + " after loading (" +
               Hex(static_cast<uint64_t>(size_)) + " bytes were loaded); the bytes from there read as zeros";
    return {};
}

}  // namespace kestrix
