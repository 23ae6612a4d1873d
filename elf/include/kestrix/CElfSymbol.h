#pragma once

#include <kestrix/U64Value.h>

#include <cstdint>
#include <string>

namespace kestrix {

class CElfReader;

// One symbol table entry, packed into 32 bytes. Its name is not copied: it is the nameLen
// bytes at st_name of the table's string table, read through CElfSymbols::NameOf.
class CElfSymbol {
public:
    int32_t index = 0;
    int32_t st_name = 0;
    U64Value st_value;
    U64Value st_size;
    uint8_t st_info = 0;
    uint8_t st_other = 0;
    uint16_t st_shndx = 0;
    // The length of the resolved name; 0 when the name is empty or there is no string table.
    uint32_t nameLen = 0;

    void LoadStruc(CElfReader& reader);

    int32_t Bind() const { return st_info >> 4; }
    int32_t SymType() const { return st_info & 15; }
    std::string BindStr() const;
    std::string TypeStr() const;
    bool isUndefined() const;
    bool HasName() const { return nameLen != 0; }
    // A named global or weak symbol without a section.
    bool isImport() const;
    // A named global or weak object, function or indirect function with a section.
    bool isExport() const;

    // File layout: ELF64 puts st_info, st_other and st_shndx before the value and size.
    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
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

static_assert(sizeof(CElfSymbol) <= 32, "a symbol record packs into 32 bytes");

}  // namespace kestrix
