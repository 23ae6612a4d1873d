#pragma once

#include <kestrix/U64Value.h>

#include <cstdint>
#include <string>

namespace kestrix {

class CElfReader;

// One section header table entry; nameSec is resolved by the document.
class CElfSection {
public:
    int32_t index = 0;
    std::string nameSec;
    int32_t sh_name = 0;
    int32_t sh_type = 0;
    U64Value sh_flags;
    U64Value sh_addr;
    U64Value sh_offset;
    U64Value sh_size;
    int32_t sh_link = 0;
    int32_t sh_info = 0;
    U64Value sh_addralign;
    U64Value sh_entsize;

    void LoadStruc(CElfReader& reader);
    void WriteStruc(CElfReader& reader) const;

    std::string TypeName() const;
    std::string FlagsStr() const;
    bool IsExec() const { return (sh_flags.LowPart() & 0x4) != 0; }
    bool IsAlloc() const { return (sh_flags.LowPart() & 0x2) != 0; }
    // False for SHT_NOBITS (8) and SHT_NULL (0).
    bool HasFileData() const { return sh_type != 8 && sh_type != 0; }

    template <class Io, class Self>
    static void Fields(Io& io, Self& s) {
        io.u32(s.sh_name);
        io.u32(s.sh_type);
        io.native(s.sh_flags);
        io.native(s.sh_addr);
        io.native(s.sh_offset);
        io.native(s.sh_size);
        io.u32(s.sh_link);
        io.u32(s.sh_info);
        io.native(s.sh_addralign);
        io.native(s.sh_entsize);
    }
};

}  // namespace kestrix
