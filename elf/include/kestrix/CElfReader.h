#pragma once

#include <kestrix/U64Value.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kestrix {

class CElfByteSource;
class CElfFile;

// Typed, sequential access to an ELF file: 8-, 16- and 32-bit fields in either byte order
// and native words whose width follows the ELF class. Reads come from a document's byte
// source (or an open file being written), through a small window (the file is never
// loaded whole); every write goes straight to the file. Bytes at or past the end of the
// file read as 0.
class CElfReader {
public:
    bool LittleEndian = false;
    bool is64 = false;

    CElfReader();
    // A reader of source, set for a class and byte order.
    CElfReader(const CElfByteSource& source, bool wide, bool little);
    ~CElfReader();
    CElfReader(const CElfReader&) = delete;
    CElfReader& operator=(const CElfReader&) = delete;

    // Reads from source, whose size is the file's; the reader does not own it.
    void AttachSource(const CElfByteSource& source);
    // Reads from and writes to fhand.
    void AttachFile(CElfFile& fhand);
    // Moves to a 0-based offset; at or past the end is allowed, negative raises CElfError.
    void SeekTo(int32_t zeroBased);
    int64_t pos() const { return pos_; }
    int64_t FileSize() const { return fileSize_; }

    // The next n bytes (zeros past the end); n <= 0 gives an empty array and reads nothing.
    std::vector<uint8_t> RawBytes(int32_t n);
    // Like RawBytes, but returns only the part of the n bytes that lies inside the file,
    // so a size taken from a hostile file never allocates more than the file holds.
    // The position still advances by n.
    std::string RawBytesInFile(int32_t n);
    // Copies the part of the next n bytes that lies inside the file to dst (which must
    // hold that many bytes, CheckedMath::BytesInFile) and returns its length; the
    // position still advances by n.
    int64_t ReadInFile(uint8_t* dst, int32_t n);
    // The zero-terminated string at offset, cut after maxLen bytes or at the end of the
    // file. Read in small pieces, so strings scattered over a large file do not each
    // refill the read window. The position is left after what was read.
    std::string ReadZString(int32_t offset, size_t maxLen);

    int32_t u8() {
        uint8_t b[1];
        Take(b);
        return b[0];
    }
    int32_t u16() {
        uint8_t b[2];
        Take(b);
        return LittleEndian ? (b[0] | b[1] << 8) : (b[0] << 8 | b[1]);
    }
    int32_t u32() {
        uint8_t b[4];
        Take(b);
        uint32_t v = LittleEndian ? (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24)
                                  : (uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24);
        return static_cast<int32_t>(v);
    }
    U64Value u32u() {
        U64Value v;
        v.SetParts(0, u32());
        return v;
    }
    U64Value u64() {
        int32_t first = u32();
        int32_t second = u32();
        U64Value v;
        if (LittleEndian)
            v.SetParts(second, first);
        else
            v.SetParts(first, second);
        return v;
    }
    U64Value NativeWord() { return is64 ? u64() : u32u(); }
    U64Value ReadAddr() { return NativeWord(); }
    U64Value ReadOff() { return NativeWord(); }
    U64Value ReadXword() { return NativeWord(); }

    void w8(int32_t value);
    void w16(int32_t value);
    void w32(int32_t value);
    // 4 bytes (low half only) in ELF32, 8 bytes in ELF64.
    void wNative(const U64Value& value);
    // Writes n bytes at the current position in one call.
    void wBytes(const uint8_t* src, size_t n) { Put(src, n); }
    // The n low bytes of value (n of 1, 2, 4 or 8) at dst, in the reader's byte order.
    void Encode(uint8_t* dst, uint64_t value, int n) const {
        for (int i = 0; i < n; ++i) dst[LittleEndian ? i : n - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // The value of the n bytes at src (n of 1, 2, 4 or 8), in the reader's byte order.
    uint64_t Decode(const uint8_t* src, int n) const {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | src[LittleEndian ? n - 1 - i : i];
        return v;
    }

    // The value as a signed 32-bit file offset, or -1 when it does not fit.
    static int32_t ToFileOff(const U64Value& value);

private:
    template <size_t N>
    void Take(uint8_t (&b)[N]) {
        if (pos_ >= bufStart_ && pos_ + static_cast<int64_t>(N) <= bufStart_ + bufLen_) {
            std::memcpy(b, buf_.get() + (pos_ - bufStart_), N);
            pos_ += static_cast<int64_t>(N);
        } else {
            Fill(b, N);
        }
    }
    void Fill(uint8_t* dst, size_t n);
    // Up to n bytes at offset from the source or the file; the count read.
    size_t ReadRaw(int64_t offset, void* dst, size_t n) const;
    void Put(const uint8_t* src, size_t n);

    const CElfByteSource* source_ = nullptr;
    CElfFile* file_ = nullptr;
    int64_t pos_ = 0;
    int64_t fileSize_ = 0;
    std::unique_ptr<uint8_t[]> buf_;
    int64_t bufStart_ = 0;
    int64_t bufLen_ = 0;
    int64_t window_ = 0;  // the size of the last refill
};

}  // namespace kestrix
