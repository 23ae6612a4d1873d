#pragma once

#include <kestrix/U64Value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestrix {

class CElfReader;

// One section header table entry; its name is resolved by the document, as a view into
// the section-name table that every section of the document shares.
class CElfSection {
public:
    int32_t index = 0;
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
    // The document's e_machine, which names the machine's own section types; not a field of
    // the entry.
    int32_t machine = 0;

    // The resolved name, or the empty string.
    std::string nameSec() const { return std::string(NameView()); }
    std::string_view NameView() const { return {nameText_.get(), nameLen_}; }
    // Sets the name to a copy of name.
    void SetName(std::string_view name);
    // Sets the name to the len bytes at text, which the shared owner keeps alive.
    void ShareName(std::shared_ptr<const char> text, size_t len);

    void LoadStruc(CElfReader& reader);
    void WriteStruc(CElfReader& reader) const;

    std::string TypeName() const;
    std::string FlagsStr() const;
    bool IsExec() const;
    bool IsAlloc() const;
    // Whether the section's addresses are its own in the loaded image: SHF_ALLOC, and not a
    // thread-local SHT_NOBITS section (.tbss), whose addresses are offsets into each thread's
    // block that the sections after it (.init_array, .fini_array, ...) occupy in the image.
    bool OccupiesImage() const;
    // False for SHT_NOBITS and SHT_NULL.
    bool HasFileData() const;

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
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

private:
    std::shared_ptr<const char> nameText_;
    size_t nameLen_ = 0;
};

}  // namespace kestrix
