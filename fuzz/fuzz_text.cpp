// Fuzzes the text parsers: 64-bit value text (FromText of ToText gives the value back, and a
// failed parse leaves the value unchanged) and the dump mode's path helpers.
#include "DumpMode.h"
#include <kestrix/U64Value.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace kestrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    U64Value v = U64Value::Of(0x0123456789ABCDEFull);
    if (!v.FromText(text) && v.Value() != 0x0123456789ABCDEFull) std::abort();

    uint64_t raw = 0;
    std::memcpy(&raw, data, size < sizeof raw ? size : sizeof raw);
    U64Value back;
    if (!back.FromText(U64Value::Of(raw).ToText(), 2) || back.Value() != raw) std::abort();

    // Path helpers: split at a NUL into an ELF path and an output argument.
    size_t cut = text.find('\0');
    std::string elf = text.substr(0, cut);
    std::string out = cut == std::string::npos ? "" : text.substr(cut + 1);
    (void)DumpMode::GetBaseName(elf);
    (void)DumpMode::GetParentFolder(elf);
    (void)DumpMode::AddSlash(elf);
    (void)DumpMode::GetDumpPath(elf, out);
    return 0;
}
