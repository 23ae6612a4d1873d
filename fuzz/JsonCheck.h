#pragma once

#include <string_view>

// A strict JSON syntax check, except that raw bytes 0x80..0xFF are allowed inside
// strings (names from ELF string tables are written byte for byte).
bool IsStrictJson(std::string_view text);
