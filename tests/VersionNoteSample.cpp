/*
 * Builds ELF images in memory, in the byte order and class a Variant asks for: a library with
 * symbol version tables, a file whose note sections share bytes, and a core file. Payloads are
 * encoded to byte strings first and then placed by ElfImage. Where a header or dynamic entry must
 * hold a file offset, that offset comes from an earlier trial build or from fixed header sizes.
 * Note encodes the records for both the shared-block file and the core file.
 */
#include "VersionNoteSample.h"

#include <kestrix/CElfVersions.h>

namespace test {

namespace {

using kestrix::CElfVersions;


using Bytes = ByteWriter;
using Need = VersionNeed;
using Def = VersionDef;

}  // namespace

std::vector<uint8_t> BuildLibrary(Variant v, const VersionFixture& fx, bool withSections) {
    // One string table serves symbol names and version names, so everything has to be added to it
    // before image() copies its bytes and size.
    test::StrTab s;
    std::vector<test::SymbolFields> syms(1);
    for (const std::string& name : {fx.firstName, std::string("__libc_start_main"), std::string("sin"),
                                    std::string("lib_new"), std::string("lib_old")}) {
        test::SymbolFields f;
        f.name = s.Add(name);
        f.info = 0x12;
        // Names starting with "lib_" count as defined in section 1; the others get index 0,
        // undefined, and so are imports.
        f.shndx = name.rfind("lib_", 0) == 0 ? 1 : 0;
        syms.push_back(f);
    }
    const std::string need = VerneedBytes(v, s, {{"libc.so.6", {{fx.libcOldVersion, 3}, {"GLIBC_2.34", 2}}},
                                                 {"libm.so.6", {{"GLIBC_2.29", 4}}}});
    std::string def = VerdefBytes(v, s, {{1, 1, {"libx.so.1"}}, {0, 5, {"LIB_1.0"}}, {0, 6, {"LIB_1.1", "LIB_1.0"}}});
    // Byte 8 of a verdef record is where vd_hash starts, after four 16-bit fields, so this touches
    // the first definition, libx.so.1.
    if (fx.badHash) def[8] ^= 0x11;
    Bytes vs{v, {}};
    // One entry per symbol, the null symbol included. By default lib_new has 6 (LIB_1.1) and
    // lib_old 0x8005, which is the hidden bit 0x8000 with index 5 (LIB_1.0).
    for (uint16_t x : fx.versym) vs.U16(x);
    // A DT_HASH table with no buckets: its nchain is the symbol count.
    Bytes hash{v, {}};
    // The words are 1, 6, 0 and six zeros: a single bucket with an empty chain, then one chain
    // word per symbol.
    hash.U32(1), hash.U32(syms.size()), hash.U32(0);
    for (size_t i = 0; i < syms.size(); ++i) hash.U32(0);

    // at[i] is the offset of section i + 1, from .dynstr to .dynamic, and doubles as its address.
    // Both passes must add the same sections in the same order with equal sizes, or the offsets
    // learnt from the first would not fit the second.
    auto image = [&](const std::vector<uint64_t>& at) {
        test::ElfImage img(v);
        img.header.type = elf::ET_DYN;
        // Sized in both passes, since the program headers take up room in the layout.
        img.segments.resize(2);
        const uint32_t ent = v.is64 ? 24 : 16;
        int str = img.AddSection(".dynstr", {.type = elf::SHT_STRTAB}, s.bytes());
        img.AddSection(".dynsym", {.type = elf::SHT_DYNSYM, .flags = elf::SHF_ALLOC, .addr = at[1],
                                   .link = static_cast<uint32_t>(str), .info = 1, .addralign = 8, .entsize = ent},
                       test::SymbolTableBytes(v, syms));
        img.AddSection(".gnu.version", {.type = elf::SHT_GNU_versym, .flags = elf::SHF_ALLOC, .addr = at[2], .link = 2,
                                        .addralign = 2, .entsize = 2}, vs.out);
        img.AddSection(".gnu.version_r", {.type = elf::SHT_GNU_verneed, .flags = elf::SHF_ALLOC, .addr = at[3],
                                          .link = static_cast<uint32_t>(str), .info = fx.needCount, .addralign = 4},
                       need);
        img.AddSection(".gnu.version_d", {.type = elf::SHT_GNU_verdef, .flags = elf::SHF_ALLOC, .addr = at[4],
                                          .link = static_cast<uint32_t>(str), .info = 3, .addralign = 4}, def);
        img.AddSection(".hash", {.type = elf::SHT_HASH, .flags = elf::SHF_ALLOC, .addr = at[5]}, hash.out);
        img.AddSection(".dynamic", {.type = elf::SHT_DYNAMIC, .flags = elf::SHF_WRITE | elf::SHF_ALLOC, .addr = at[6]},
                       test::DynamicBytes(v, {{elf::DT_STRTAB, at[0]}, {elf::DT_STRSZ, s.bytes().size()},
                                              {elf::DT_VERSYM, at[2]}, {elf::DT_VERNEED, at[3]},
                                              {elf::DT_VERNEEDNUM, fx.needCount}, {elf::DT_VERDEF, at[4]}, {elf::DT_VERDEFNUM, 3},
                                              {elf::DT_HASH, at[5]}, {0, 0}}));
        return img;
    };
    // Laid out once to learn the offsets; the PT_LOAD maps the file at address 0.
    test::ElfImage first = image(std::vector<uint64_t>(7, 0));
    const size_t size = first.Build().size();
    std::vector<uint64_t> at;
    for (int i = 1; i <= 7; ++i) at.push_back(first.OffsetOf(i));
    test::ElfImage img = image(at);
    img.segments[0] = {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .filesz = size,
                       .memsz = size};
    // The 9 is the number of dynamic entries above, DT_NULL included: 144 bytes for ELF64, 72 for
    // ELF32. It must change with that list.
    img.segments[1] = {.type = elf::PT_DYNAMIC, .flags = elf::PF_R | elf::PF_W, .offset = at[6], .vaddr = at[6],
                       .paddr = at[6], .filesz = 9 * 2 * (v.is64 ? 8u : 4u), .memsz = 9 * 2 * (v.is64 ? 8u : 4u)};
    std::vector<uint8_t> bytes = img.Build();
    if (!withSections) DropSectionHeaders(v, bytes);
    return bytes;
}


std::string Note(Variant v, const std::string& owner, uint32_t type, const std::string& desc, size_t align) {
    Enc e{v, {}};
    // The name size counts the terminating NUL, and both sizes leave out the padding. Owner "GNU"
    // with "abcd" gives 12 + 4 + 4 = 20 bytes. align must not be 0, as Pad divides by it.
    e.U32(owner.size() + 1).U32(desc.size()).U32(type).S(owner).S(std::string(1, '\0')).Pad(align).S(desc).Pad(align);
    return e.out;
}

std::vector<uint8_t> NotesNamingOneBlock(Variant v, size_t notes, size_t sections, size_t shift) {
    std::string block;
    for (size_t i = 0; i < notes; ++i) block += Note(v, "GNU", 1, "abcd");
    const SectionFields note{.type = elf::SHT_NOTE, .flags = elf::SHF_ALLOC, .addralign = 4};
    // The block's place does not depend on the sections added after it.
    ElfImage probe(v);
    probe.AddSection(".note", note, block);
    (void)probe.Build();
    const uint64_t at = probe.OffsetOf(1);
    ElfImage img(v);
    img.AddSection(".note", note, block);
    for (size_t k = 1; k <= sections; ++k) {
        // Capped at the whole block so that the size below can't wrap. With 5 notes and shift 2,
        // the sections skip 40, 80 and then 100 bytes, the last being empty.
        const uint64_t skip = std::min(k * shift, notes) * 20;
        SectionFields same = note;
        same.offset = at + skip;
        same.size = block.size() - skip;
        img.AddSection(".note", same, "", true);
    }
    return img.Build();
}

std::vector<uint8_t> CoreSample(Variant v) {
    Enc status{v, {}}, info{v, {}}, auxv{v, {}}, files{v, {}}, sig{v, {}};
    status.U32(11).U32(0).U32(0).U(11, 2).U(0, 2);  // siginfo, pr_cursig
    // The resize calls zero-fill the fields between those of interest, up to the next one's offset
    // in the class's layout; here that is pr_pid at 32 or 24.
    status.out.resize(v.is64 ? 32 : 24);
    status.U32(4242).U32(1);  // pr_pid, pr_ppid
    status.out.resize(v.is64 ? 112 : 72);
    // Each register holds 0x1000 plus its position, so a value read from the wrong slot shows.
    for (int r = 0; r < (v.is64 ? 27 : 17); ++r) status.W(0x1000 + r);
    info.out.resize(v.is64 ? 24 : 12);
    info.U32(4242);
    info.out.resize(v.is64 ? 40 : 28);
    // The explicit length 16 keeps the embedded NULs that fill the fixed-width program name; the
    // resize then pads the 80-byte argument field.
    info.S(std::string("sleeper\0\0\0\0\0\0\0\0\0", 16)).S("sleeper 100").out.resize(v.is64 ? 136 : 124);
    auxv.W(6).W(4096).W(9).W(0x401000).W(0x99).W(7).W(0).W(0);
    // Count and page size, then start, end and page offset for each file, then the names in the
    // same order. Page offset 3 means byte 0x3000.
    files.W(2).W(4096).W(0x400000).W(0x401000).W(0).W(0x7F0000).W(0x7F2000).W(3).S(std::string("/bin/a\0/lib/b.so\0", 17));
    sig.U32(11).U32(0).U32(1).U32(0);
    // The fault address is pointer-aligned: at 16 in ELF64, but at 12 in ELF32, so the fourth word
    // is cut off there.
    if (v.is64) sig.W(0xDEAD);
    else sig.out.resize(12), sig.W(0xDEAD);
    const std::string notes = Note(v, "CORE", 1, status.out) + Note(v, "CORE", 3, info.out) +
                              Note(v, "CORE", 0x53494749, sig.out) + Note(v, "CORE", 6, auxv.out) +
                              Note(v, "CORE", 0x46494C45, files.out);
    test::ElfImage img(v);
    img.header.type = elf::ET_CORE;
    img.header.machine = v.is64 ? 62 : 3;
    img.segments.resize(2);
    // The notes right after the program headers, then 0x20 bytes of /lib/b.so's memory.
    const size_t at = v.is64 ? 64 + 2 * 56 : 52 + 2 * 32, load = at + notes.size();
    img.segments[0] = {.type = elf::PT_NOTE, .flags = elf::PF_R, .offset = at, .filesz = notes.size(), .align = 4};
    img.segments[1] = {.type = elf::PT_LOAD, .flags = elf::PF_R, .offset = load, .vaddr = 0x7F0000, .filesz = 0x20,
                       .memsz = 0x2000, .align = 0x1000};
    std::vector<uint8_t> bytes = img.Build();
    // Without section headers.
    test::ElfBuilder b(v);
    b.data() = bytes;
    // Clears e_shoff, e_shnum and e_shstrndx, whose places differ by class.
    b.Native(v.is64 ? 0x28 : 0x20, 0);
    b.U16(v.is64 ? 0x3C : 0x30, 0);
    b.U16(v.is64 ? 0x3E : 0x32, 0);
    // The segments only described these ranges, so their contents are written at the same offsets
    // once the image is built.
    b.Bytes(at, notes);
    b.Bytes(load, std::string(0x20, 'M'));
    return b.data();
}

}  // namespace test
