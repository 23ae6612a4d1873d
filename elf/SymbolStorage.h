#pragma once

#include <kestrix/CElfSymbols.h>

#include "CElfSymbolDecoder.h"
#include "LargeAllocator.h"

#include <vector>

namespace kestrix {

// The lists a symbol table's All, Imports and Exports range over.
struct CElfSymbols::Storage {
    // Every entry, in huge pages when the table is large.
    CElfSymbolDecoder::List all;
    // Entries of all picked out. Each list is made as long as all while it is filled, so it
    // comes from the ordinary heap, whose pages are touched only as far as it is filled.
    using Refs = std::vector<const CElfSymbol*, LargeAllocator<const CElfSymbol*, false>>;
    Refs imports, exports;
};

}  // namespace kestrix
