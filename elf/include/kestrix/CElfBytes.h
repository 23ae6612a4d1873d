#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kestrix {

// A range of a loaded file's bytes, as a document hands it out (CElfEditor::Bytes): in place
// in a read-only map of the file when the program opted in to mapped reads
// (EnableMappedReads), else read into a buffer of its own. Either way it holds only the part
// of the range that lies inside the file as loaded, so a size taken from a hostile file
// never costs more than the file holds; bytes the file no longer holds (it shrank after the
// load) read as 0, and the document's FileChange says so. The bytes stay valid as long as
// this object, which may outlive the document; copies share them.
class CElfBytes {
public:
    CElfBytes() = default;

    const uint8_t* data() const { return data_; }
    // The bytes of the range inside the file: at most the size asked for.
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const uint8_t> span() const { return {data_, size_}; }
    std::string_view chars() const { return {reinterpret_cast<const char*>(data_), size_}; }
    // Whether the bytes lie in the file's map rather than in a buffer read for them.
    bool Mapped() const { return mapped_; }
    // The part [at, at + n) of these bytes, clipped to them, sharing their storage.
    CElfBytes Sub(size_t at, size_t n) const {
        CElfBytes out;
        if (at >= size_) return out;
        out.data_ = data_ + at;
        out.size_ = n < size_ - at ? n : size_ - at;
        out.mapped_ = mapped_;
        out.keep_ = keep_;
        return out;
    }

private:
    friend class CElfByteSource;
    CElfBytes(const uint8_t* data, size_t size, bool mapped, std::shared_ptr<const void> keep)
        : data_(data), size_(size), mapped_(mapped), keep_(std::move(keep)) {}

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    std::shared_ptr<const void> keep_;  // the map or the buffer
};

}  // namespace kestrix
