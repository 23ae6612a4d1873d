#include "HexSample.h"

#include <algorithm>

namespace test {

HexSample::HexSample(Variant v, size_t bigSize) {
    constexpr uint32_t kLoad = 1, kProgbits = 1, kAlloc = 2, kWrite = 1, kExec = 4;
    // The first pass places the sections; the second maps them with the offsets it found.
    for (int pass = 0; pass < 2; ++pass) {
        ElfImage img(v);
        img.header.entry = kTextAddr;
        img.segments = {{kLoad, 5, textOff, kTextAddr, kTextAddr, kTextSize, kTextSize, 0x1000},
                        {kLoad, 6, dataOff, kDataAddr, kDataAddr, kDataSize, kDataMemSize, 0x1000}};
        std::string code(kTextSize, '\x90');
        for (size_t i = 0; i < code.size(); i += 4) code[i] = static_cast<char>(0xC0 + i / 4);
        std::string data(kDataSize, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i);
        img.AddSection(".text", {0, kProgbits, kAlloc | kExec, kTextAddr, 0, 0, 0, 0, 16, 0}, code);
        img.AddSection(".data", {0, kProgbits, kAlloc | kWrite, kDataAddr, 0, 0, 0, 0, 8, 0}, data);
        img.AddSection(".comment", {0, kProgbits, 0, 0, 0, 0, 0, 0, 1, 0}, std::string(kCommentText, sizeof kCommentText));
        if (bigSize > 0) img.AddSection(".big", {0, kProgbits, 0, 0, 0, 0, 0, 0, 1, 0}, std::string(bigSize, '\0'));
        bytes = img.Build();
        textOff = img.OffsetOf(kText);
        dataOff = img.OffsetOf(kData);
        commentOff = img.OffsetOf(kComment);
        bigOff = bigSize > 0 ? img.OffsetOf(kBig) : 0;
        shoff = img.SectionHeaderOffset();
        phoff = ElfBuilder(v).EhSize();
    }
    bytes.resize(bytes.size() + kTailSize, 0x5A);
}

void HexSample::Put(uint64_t offset, const std::vector<uint8_t>& b) {
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace test
