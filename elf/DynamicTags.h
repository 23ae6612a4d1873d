#pragma once

#include <cstdint>
#include <string>

namespace kestrix::DynamicTags {

// The name of dynamic tag `tag` ("DT_NEEDED"), with the machine's own tags for machine
// (e_machine); null for a tag without a name.
const char* Name(int32_t machine, uint64_t tag);
// The DT_FLAGS and DT_FLAGS_1 bits set in value, by name, separated by spaces; a bit
// without a name in hexadecimal.
std::string FlagsText(uint64_t value);
std::string Flags1Text(uint64_t value);

}  // namespace kestrix::DynamicTags
