#pragma once

#include <kestrix/U64Value.h>

#include <cstdint>
#include <string>

namespace kestrix {

class CElfReader;

// One program header table entry.
class CElfSegment {
public:
    int32_t index = 0;
    int32_t p_type = 0;
    int32_t p_flags = 0;
    U64Value p_offset;
    U64Value p_vaddr;
    U64Value p_paddr;
    U64Value p_filesz;
    U64Value p_memsz;
    U64Value p_align;

    // Read or write one entry at the reader's current position.
    void LoadStruc(CElfReader& reader);
    void WriteStruc(CElfReader& reader) const;

    std::string TypeName() const;
    std::string FlagsStr() const;
    bool IsLoad() const;
    // True when va lies in [p_vaddr, p_vaddr + p_memsz).
    bool ContainsVA(const U64Value& va) const;

    // File layout: ELF64 puts p_flags second, ELF32 seventh.
    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
        io.u32(s.p_type);
        if (io.is64()) io.u32(s.p_flags);
        io.native(s.p_offset);
        io.native(s.p_vaddr);
        io.native(s.p_paddr);
        io.native(s.p_filesz);
        io.native(s.p_memsz);
        if (!io.is64()) io.u32(s.p_flags);
        io.native(s.p_align);
    }
};

}  // namespace kestrix
