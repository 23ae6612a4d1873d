#pragma once

// A small executable for the hex view's tests, in any of the four variants: code mapped by
// one PT_LOAD, data by a second whose memory image runs past its file bytes, a non-allocated
// comment, bytes no structure owns at the end, and on request a large section of zeros with a
// marker written at chosen places (for searches over several read blocks).

#include "ElfBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct HexSample {
    enum { kText = 1, kData, kComment, kBig };
    static constexpr uint64_t kTextAddr = 0x401000, kDataAddr = 0x602000;
    static constexpr size_t kTextSize = 0x40, kDataSize = 0x20, kDataMemSize = 0x120, kTailSize = 24;
    static constexpr const char kCommentText[] = "hex view sample";

    // bigSize: the size of the section ".big" of zeros (none when 0).
    explicit HexSample(Variant v, size_t bigSize = 0);
    // Writes bytes at offset (inside the file).
    void Put(uint64_t offset, const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> bytes;
    uint64_t textOff = 0, dataOff = 0, commentOff = 0, bigOff = 0, shoff = 0, phoff = 0;
};

}  // namespace test
