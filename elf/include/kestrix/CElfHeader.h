#pragma once

#include <kestrix/U64Value.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrix {

class CElfReader;

// The ELF file header: identifies the file and locates the two header tables.
class CElfHeader {
public:
    int32_t eiClass = 0;
    int32_t eiData = 0;
    int32_t eiVersion = 0;
    int32_t eiOSABI = 0;
    int32_t eiABIVersion = 0;
    int32_t e_type = 0;
    int32_t e_machine = 0;
    int32_t e_version = 0;
    U64Value e_entry;
    U64Value e_phoff;
    U64Value e_shoff;
    int32_t e_flags = 0;
    int32_t e_ehsize = 0;
    int32_t e_phentsize = 0;
    int32_t e_phnum = 0;
    int32_t e_shentsize = 0;
    int32_t e_shnum = 0;
    int32_t e_shstrndx = 0;
    bool isValid = false;

    // Reads and validates the header at offset 0; on success the reader's is64 and
    // LittleEndian are set for the file.
    bool LoadStruc(CElfReader& reader);
    // Writes the whole header at offset 0: the identification bytes as they were read,
    // then every field in the reader's width and byte order.
    void WriteFull(CElfReader& reader) const;
    // The identification bytes as they were read.
    const std::array<uint8_t, 16>& Ident() const { return ident_; }

    // The header's size in the file: the identification bytes and the fields of the class.
    static size_t SizeInFile(bool is64);

    std::string ClassName() const;
    std::string DataName() const;
    std::string TypeName() const;
    std::string MachineName() const;
    std::string AbiName() const;

    // The fields after the identification bytes, in file order.
    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& h) {
        io.u16(h.e_type);
        io.u16(h.e_machine);
        io.u32(h.e_version);
        io.native(h.e_entry);
        io.native(h.e_phoff);
        io.native(h.e_shoff);
        io.u32(h.e_flags);
        io.u16(h.e_ehsize);
        io.u16(h.e_phentsize);
        io.u16(h.e_phnum);
        io.u16(h.e_shentsize);
        io.u16(h.e_shnum);
        io.u16(h.e_shstrndx);
    }

private:
    std::array<uint8_t, 16> ident_{};
};

}  // namespace kestrix
