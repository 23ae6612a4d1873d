#pragma once

// Small files whose records all name the same bytes, so that what a mode prints grows far
// past the file: for the output budgets.

#include "ElfBuilder.h"

#include <cstdint>
#include <vector>

namespace test {

// 100,000 section headers, all but the first two past the end of the file, so that they
// read as zeros and each names the start of one 64 KiB section-name table without a zero.
std::vector<uint8_t> SectionsNamingOneRun(Variant v);

// 40,000 REL relocations (8 bytes each in ELF32), one of them naming a symbol of a
// 100,000-byte name and the others no symbol: whole rows are short, rows padded to the
// widest cell are not.
std::vector<uint8_t> OneWideRelocation(Variant v);

}  // namespace test
