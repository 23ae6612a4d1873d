#pragma once

#include "ElfBuilder.h"

#include <cstdint>
#include <vector>

namespace test {

// An executable-like file with two segments, sections with addresses above 2^31 (where a
// key read back from the text as a signed number would misorder), a .symtab and no .dynsym:
// every view has rows of its own.
std::vector<uint8_t> ViewSample(Variant v);

}  // namespace test
