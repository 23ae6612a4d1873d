#pragma once

#include <kestrix/U64Value.h>

#include <cstdint>
#include <string>

namespace kestrix {

class CElfReader;

// One symbol table entry with its resolved name.
class CElfSymbol {
public:
    int32_t index = 0;
    int32_t st_name = 0;  // beside index, so that a symbol packs into 64 bytes
    std::string symName;
    U64Value st_value;
    U64Value st_size;
    uint8_t st_info = 0;
    uint8_t st_other = 0;
    uint16_t st_shndx = 0;

    void LoadStruc(CElfReader& reader);

    int32_t Bind() const { return st_info >> 4; }
    int32_t SymType() const { return st_info & 15; }
    std::string BindStr() const;
    std::string TypeStr() const;
    bool isUndefined() const;
    // A named global or weak symbol without a section.
    bool isImport() const;
    // A named global or weak object, function or indirect function with a section.
    bool isExport() const;

    // File layout: ELF64 puts st_info, st_other and st_shndx before the value and size.
    template <class Io, class Self>
    static void Fields(Io& io, Self& s) {
        io.u32(s.st_name);
        if (io.is64()) {
            io.u8(s.st_info);
            io.u8(s.st_other);
            io.u16(s.st_shndx);
        }
        io.native(s.st_value);
        io.native(s.st_size);
        if (!io.is64()) {
            io.u8(s.st_info);
            io.u8(s.st_other);
            io.u16(s.st_shndx);
        }
    }

private:
    bool IsGlobalOrWeak() const;
};

}  // namespace kestrix
