#pragma once

#include <cstdint>
#include <string>

namespace kestrix::RelocationTypes {

// The name of relocation type `type` of machine `machine` (e_machine), or null when the
// machine or the type is not one the engine knows.
const char* Name(int32_t machine, uint32_t type);
// The name, or the type in hexadecimal ("0x2A") when it has none.
std::string Text(int32_t machine, uint32_t type);
// The machine's relative relocation type (what packed relative relocations stand for), or
// 0 when it has none known.
uint32_t RelativeType(int32_t machine);

}  // namespace kestrix::RelocationTypes
