#include <kestrix/CElfReader.h>

#include <kestrix/CElfError.h>
#include "CElfFile.h"
#include "CElfByteSource.h"
#include <kestrix/CElfFileMap.h>
#include <kestrix/CheckedMath.h>

#include <algorithm>

namespace kestrix {

namespace {
// The read window starts at kFirstWindow after a seek and doubles with each refill that
// continues the last one, up to kWindow: a few records read after a seek cost one small
// read, a long run of records is read in large ones.
constexpr int64_t kWindow = 64 * 1024, kFirstWindow = 4096;
}

// The buffer is allocated at its largest size and not cleared; bufLen_ says how much of it is
// valid, which is nothing at first.
CElfReader::CElfReader() : buf_(new uint8_t[kWindow]) {}
CElfReader::CElfReader(const CElfByteSource& source, bool wide, bool little) : CElfReader() {
    AttachSource(source);
    is64 = wide;
    LittleEndian = little;
}
CElfReader::~CElfReader() = default;

void CElfReader::AttachSource(const CElfByteSource& source) {
    source_ = &source;
    file_ = nullptr;
    pos_ = 0;
    // Without this the window would go on serving bytes of the file attached before.
    bufStart_ = bufLen_ = 0;
    fileSize_ = source.Size();
}

size_t CElfReader::ReadRaw(int64_t offset, void* dst, size_t n) const {
    if (source_) return source_->ReadAt(offset, dst, n);
    return file_ ? file_->ReadAt(offset, dst, n) : 0;
}

void CElfReader::AttachFile(CElfFile& fhand) {
    source_ = nullptr;
    file_ = &fhand;
    pos_ = 0;
    bufStart_ = bufLen_ = 0;
    fileSize_ = fhand.Size();
}

void CElfReader::SeekTo(int32_t zeroBased) {
    if (zeroBased < 0) throw CElfError("Seek to a negative file offset (" + std::to_string(zeroBased) + ")");
    // The window is kept, so moving back to a place inside it costs no new read.
    pos_ = zeroBased;
}

// Delivers exactly n bytes, from the window as far as it reaches, then from new reads, and zeros
// for the rest. The position advances by n in every case.
void CElfReader::Fill(uint8_t* dst, size_t n) {
    while (n > 0) {
        if (pos_ >= bufStart_ && pos_ < bufStart_ + bufLen_) {
            size_t chunk = std::min(n, static_cast<size_t>(bufStart_ + bufLen_ - pos_));
            std::memcpy(dst, buf_.get() + (pos_ - bufStart_), chunk);
            dst += chunk;
            n -= chunk;
            pos_ += static_cast<int64_t>(chunk);
            continue;
        }
        if ((file_ == nullptr && source_ == nullptr) || pos_ >= fileSize_) break;
        if (n >= static_cast<size_t>(kWindow)) {
            // Large blocks (string tables, symbol runs) go straight to the caller's memory.
            size_t got = ReadRaw(pos_, dst, n);
            if (got == 0) {
                // Lowering the size makes later reads here stop at once instead of trying the file
                // again.
                fileSize_ = pos_;  // the file shrank since it was attached
                break;
            }
            dst += got;
            n -= got;
            pos_ += static_cast<int64_t>(got);
            continue;
        }
        // Refills that follow one another ask for 4096, 8192, 16384, 32768 and then 65536 bytes. A
        // jump, or a window dropped by a write, starts again at 4096.
        window_ = bufLen_ > 0 && pos_ == bufStart_ + bufLen_ ? std::min(window_ * 2, kWindow) : kFirstWindow;
        bufStart_ = pos_;
        // Larger requests were handled above, so n is below kWindow here and the read cannot
        // overrun the buffer. Taking the larger of the two lets one read cover the request even
        // when the window is still small.
        bufLen_ = static_cast<int64_t>(ReadRaw(pos_, buf_.get(), static_cast<size_t>(std::max<int64_t>(window_, static_cast<int64_t>(n)))));
        // This also ends the loop: the next pass finds the position at the end of the file and
        // breaks.
        if (bufLen_ == 0) fileSize_ = pos_;  // the file shrank since it was attached
    }
    if (n > 0) {
        std::memset(dst, 0, n);
        pos_ += static_cast<int64_t>(n);
    }
}

std::vector<uint8_t> CElfReader::RawBytes(int32_t n) {
    if (n <= 0) return {};
    std::string inFile = RawBytesInFile(n);
    std::vector<uint8_t> out(static_cast<size_t>(n), 0);
    std::memcpy(out.data(), inFile.data(), inFile.size());
    return out;
}

std::string CElfReader::RawBytesInFile(int32_t n) {
    if (n <= 0) return {};
    int64_t avail = CheckedMath::BytesInFile(pos_, n, fileSize_);
    std::string out(static_cast<size_t>(avail), '\0');
    // The string is sized for the part inside the file, yet n is passed on so that the position
    // moves by the full amount. The resize then drops what could not be read.
    out.resize(static_cast<size_t>(ReadInFile(reinterpret_cast<uint8_t*>(out.data()), n)));
    return out;
}

int64_t CElfReader::ReadInFile(uint8_t* dst, int32_t n) {
    if (n <= 0) return 0;
    int64_t avail = CheckedMath::BytesInFile(pos_, n, fileSize_);
    int64_t start = pos_;
    if (avail > 0) Fill(dst, static_cast<size_t>(avail));
    // Fill zero-fills whatever a file that shrank meanwhile no longer holds.
    int64_t got = std::min(avail, std::min(pos_, fileSize_) - start);
    // Set from the start because Fill moved only over the bytes inside the file. At position 90 of
    // a file of 100 bytes, a request for 20 copies 10 and leaves the position at 110.
    pos_ = start + n;
    // For a start past the end the difference above is negative, such as -20 for position 120 in a
    // file of 100 bytes, and is reported as 0.
    return std::max<int64_t>(got, 0);
}

std::string CElfReader::ReadZString(int32_t offset, size_t maxLen) {
    SeekTo(offset);
    std::string out;
    char piece[256];
    while (out.size() < maxLen && pos_ < fileSize_) {
        const size_t want = std::min({sizeof piece, maxLen - out.size(), static_cast<size_t>(fileSize_ - pos_)});
        size_t got = 0;
        // Bytes already in the window are used, but a miss reads directly into the small piece and
        // leaves the window as it is for the sequential reads around it.
        if (pos_ >= bufStart_ && pos_ < bufStart_ + bufLen_) {
            got = std::min(want, static_cast<size_t>(bufStart_ + bufLen_ - pos_));
            std::memcpy(piece, buf_.get() + (pos_ - bufStart_), got);
        } else {
            got = ReadRaw(pos_, piece, want);
        }
        if (got == 0) {
            fileSize_ = pos_;  // the file shrank since it was attached
            break;
        }
        const void* zero = std::memchr(piece, 0, got);
        const size_t take = zero ? static_cast<size_t>(static_cast<const char*>(zero) - piece) : got;
        out.append(piece, take);
        // The zero byte is stepped over but not returned: "abc" and its zero give 3 characters and
        // move the position by 4. When the string is cut by maxLen, the position stays at the
        // first character not taken.
        pos_ += static_cast<int64_t>(zero ? take + 1 : take);
        if (zero) break;
    }
    return out;
}

void CElfReader::Put(const uint8_t* src, size_t n) {
    if (file_ == nullptr) throw CElfError("No file attached to the writer");
    file_->WriteAt(pos_, src, n);
    int64_t end = pos_ + static_cast<int64_t>(n);
    // Otherwise a later read could return the bytes from before the write.
    if (end > bufStart_ && pos_ < bufStart_ + bufLen_) bufLen_ = 0;  // drop a window the write overlaps
    pos_ = end;
    fileSize_ = std::max(fileSize_, end);
}

void CElfReader::w8(int32_t value) {
    uint8_t b[1];
    Encode(b, static_cast<uint32_t>(value), 1);
    Put(b, 1);
}

// Only the low 16 bits are written, so a negative value keeps its two's complement form: -1 gives
// two bytes of 0xFF.
void CElfReader::w16(int32_t value) {
    uint8_t b[2];
    Encode(b, static_cast<uint32_t>(value), 2);
    Put(b, 2);
}

void CElfReader::w32(int32_t value) {
    uint8_t b[4];
    Encode(b, static_cast<uint32_t>(value), 4);
    Put(b, 4);
}

void CElfReader::wNative(const U64Value& value) {
    // ELF32 keeps only the low half; ELF64 writes both halves in the file's byte order.
    uint8_t b[8];
    int n = is64 ? 8 : 4;
    Encode(b, is64 ? value.Value() : static_cast<uint32_t>(value.LowPart()), n);
    Put(b, static_cast<size_t>(n));
}

// A low half that is negative as a signed number means an offset of 2 GiB or more: 0x7FFFFFFF is
// returned as it is, 0x80000000 gives -1. Callers must test for -1 before SeekTo, which throws on
// it.
int32_t CElfReader::ToFileOff(const U64Value& value) {
    if (value.HighPart() != 0 || value.LowPart() < 0) return -1;
    return value.LowPart();
}

}  // namespace kestrix
