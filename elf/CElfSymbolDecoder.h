#pragma once

#include <kestrix/CElfSymbolRecords.h>
#include <kestrix/CElfWarning.h>

#include "LargeAllocator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrix {

class CElfEditor;
class CElfSection;
class CElfStringTable;

// The one reading of a symbol table held in a section: where its entries lie and what is
// wrong with that, its linked string table, and its entries decoded block by block through
// the document's byte source, each block handed on as a range of records while it is in the
// cache. CElfSymbols keeps every record; CElfSymbolNames keeps only the names' positions.
class CElfSymbolDecoder {
public:
    // Decoded records, in huge pages when the table is large; a block is decoded straight
    // into the room it is given (CElfSymbolRecords::Decode writes every member).
    using List = std::vector<CElfSymbol, LargeAllocator<CElfSymbol, true, true>>;

    // The table of section sec of a loaded document, which both must outlive the decoder.
    CElfSymbolDecoder(const CElfEditor& doc, const CElfSection& sec);

    // False when the table is not to be read at all: no entries, or more than the cap.
    bool Readable() const;
    // The entries the section states, and those to read: whose position lies in the
    // signed 32-bit range.
    int32_t Count() const { return count_; }
    int64_t Entries() const;
    // Adds what is wrong with where the entries lie (their size, the cap, the 32-bit range,
    // the end of the file) to warnings; false when the section holds no file bytes (and so
    // no entries).
    bool CheckLayout(std::vector<CElfWarning>& warnings) const;
    // The string table linked from the section, when it has one inside the file (else null,
    // with a warning); with an index of its zero bytes when count names are to be measured
    // in it. where receives how warnings name it; with checkType, a string table of another
    // section type is warned about.
    std::shared_ptr<CElfStringTable> ReadStringTable(int64_t count, bool checkType, std::vector<CElfWarning>& warnings,
                                                     std::string& where) const;
    // Decodes the entries onto the end of all, calling onBlock with the position there of
    // each block's first entry once the block is decoded; false when the table was cut
    // short. all is not reallocated when it has room for Entries() more.
    bool Decode(List& all, const std::function<void(size_t)>& onBlock) const;

private:
    const CElfEditor& doc_;
    const CElfSection& sec_;
    // Where the entries lie: the first at base_, one every entSize_ bytes.
    int64_t base_ = 0;
    int32_t entSize_ = 0, count_ = 0;
    CElfSymbolRecords records_;
};

}  // namespace kestrix
