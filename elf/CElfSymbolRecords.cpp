#include <kestrix/CElfSymbolRecords.h>

#include <kestrix/RecordIo.h>

#include <cstring>
#include <new>

namespace kestrix {

namespace {

// Decodes n entries, entSize apart, of which have bytes are held; the class and byte order
// fixed at compile time make each field one load.
template <bool Is64, bool Little>
void DecodeBlock(const uint8_t* bytes, size_t have, size_t n, uint64_t entSize, int64_t first, CElfSymbol* out) {
    constexpr size_t recSize = RecordSize<CElfSymbol>(Is64);
    uint8_t padded[recSize];
    for (size_t j = 0; j < n; ++j) {
        const uint64_t at = entSize * j;
        const uint8_t* rec = padded;
        if (at + recSize <= have) {
            rec = bytes + at;
        } else {  // part or all of the entry lies past the bytes held (none at all: bytes may be null)
            std::memset(padded, 0, sizeof padded);
            if (at < have) std::memcpy(padded, bytes + at, static_cast<size_t>(have - at));
        }
        CElfSymbol* sym = ::new (static_cast<void*>(out + j)) CElfSymbol();
        FixedFieldDecoder<Is64, Little> io{rec};
        CElfSymbol::Fields(io, *sym);
        sym->index = static_cast<int32_t>(first + static_cast<int64_t>(j));
    }
}

}  // namespace

CElfSymbolRecords::CElfSymbolRecords(bool is64, bool little, uint64_t entSize)
    : block_(is64 ? (little ? DecodeBlock<true, true> : DecodeBlock<true, false>)
                  : (little ? DecodeBlock<false, true> : DecodeBlock<false, false>)),
      recSize_(kestrix::RecordSize<CElfSymbol>(is64)) {
    entSize_ = entSize ? entSize : recSize_;
}

CElfSymbol CElfSymbolRecords::At(std::span<const uint8_t> bytes, uint64_t i) const {
    CElfSymbol s;
    const uint64_t at = i * entSize_;
    if (entSize_ != 0 && at / entSize_ == i && at < bytes.size())
        block_(bytes.data() + at, bytes.size() - static_cast<size_t>(at), 1, entSize_, static_cast<int64_t>(i), &s);
    else
        s.index = static_cast<int32_t>(i);
    return s;
}

void CElfSymbolRecords::Decode(std::span<const uint8_t> bytes, size_t n, int64_t first, CElfSymbol* out) const {
    block_(bytes.data(), bytes.size(), n, entSize_, first, out);
}

}  // namespace kestrix
