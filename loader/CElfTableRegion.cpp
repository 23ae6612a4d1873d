#include "CElfTableRegion.h"

#include <kestrix/CElfEditor.h>

#include <algorithm>

namespace kestrix {

void CElfTableRegion::Read(const CElfEditor& doc, bool mapped, uint64_t offset, uint64_t size) {
    const uint64_t fileSize = static_cast<uint64_t>(std::max<int64_t>(doc.LoadedFileSize(), 0));
    doc_ = &doc;
    offset_ = std::min(offset, fileSize);
    size_ = std::min(size, fileSize - offset_);
    whole_ = mapped ? doc.Bytes(offset_, size_) : CElfBytes();
    if (mapped) size_ = whole_.size();
    base_ = whole_.empty() ? nullptr : whole_.data();
    lastZero_ = 0;
    if (base_ && size_ > 0)
        if (const void* z = ::memrchr(base_, 0, static_cast<size_t>(size_)))
            lastZero_ = static_cast<uint64_t>(static_cast<const uint8_t*>(z) - base_) + 1;
    chunks_.reset();
    if (!mapped) chunks_ = std::make_unique<std::atomic<const uint8_t*>[]>(static_cast<size_t>((size_ + kChunk - 1) / kChunk));
    held_.clear();
    padded_.clear();
    spans_.clear();
}

std::string_view CElfTableRegion::String(uint64_t at) const {
    if (at >= size_) return {};
    if (base_) {
        const uint8_t* p = base_ + at;
        if (const void* end = std::memchr(p, 0, static_cast<size_t>(size_ - at)))
            return {reinterpret_cast<const char*>(p), static_cast<size_t>(static_cast<const uint8_t*>(end) - p)};
        return {};
    }
    const uint64_t c = at / kChunk;
    const uint8_t* p = Chunk(c) + (at - c * kChunk);
    const uint64_t inChunk = std::min(kChunk - (at - c * kChunk), size_ - at);
    if (const void* end = std::memchr(p, 0, inChunk))
        return {reinterpret_cast<const char*>(p), static_cast<size_t>(static_cast<const uint8_t*>(end) - p)};
    // Across chunks: copied once into a text of its own.
    std::string text;
    for (uint64_t k = at; k < size_ && text.size() < 65536; ++k) {
        const char ch = static_cast<char>(Chunk(k / kChunk)[k % kChunk]);
        if (ch == 0) {
            const std::lock_guard<std::mutex> hold(lock_);
            return *spans_.emplace_back(std::make_unique<std::string>(std::move(text)));
        }
        text += ch;
    }
    return {};
}

// Chunk c, read through the byte source on first use; what the file as loaded does not hold
// of it reads as zeros.
const uint8_t* CElfTableRegion::Chunk(uint64_t c) const {
    const uint8_t* p = chunks_[static_cast<size_t>(c)].load(std::memory_order_acquire);
    if (p) return p;
    const std::lock_guard<std::mutex> hold(lock_);
    p = chunks_[static_cast<size_t>(c)].load(std::memory_order_relaxed);
    if (p) return p;
    const uint64_t from = c * kChunk, want = std::min(kChunk, size_ - from);
    const CElfBytes& bytes = *held_.emplace_back(std::make_unique<CElfBytes>(doc_->Bytes(offset_ + from, want)));
    p = bytes.data();
    if (bytes.size() < want) {
        std::vector<uint8_t>& copy = *padded_.emplace_back(std::make_unique<std::vector<uint8_t>>(want, 0));
        if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
        p = copy.data();
    }
    chunks_[static_cast<size_t>(c)].store(p, std::memory_order_release);
    return p;
}

}  // namespace kestrix
