// Writes a large ELF64 little-endian shared object for the decode benchmarks:
// a .symtab of 1,999,000 entries and a .dynsym of 200,000 (with their string tables),
// one PT_LOAD covering the dynamic data and a PT_DYNAMIC with DT_STRTAB, 50 DT_NEEDED,
// DT_SONAME and DT_RUNPATH. The output is deterministic.
//
// Usage: kestrix_gen_bigsym OUT

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both counts include the null entry 0, so this table holds 1,998,999 named symbols.
constexpr uint32_t kSymtabCount = 1999000;
constexpr uint32_t kDynsymCount = 200000;
constexpr int kNeededCount = 50;
// The address at which file offset 0 is mapped, so anything in the loaded part has the address
// kBaseAddr plus its offset.
constexpr uint64_t kBaseAddr = 0x400000;

// A growing byte image of the file. Numbers are appended lowest byte first by shifting, so U16(62)
// adds 3E 00 whatever the byte order of the host. size() before a write is the offset at which
// that write lands.
class Out {
public:
    std::vector<uint8_t> buf;
    size_t size() const { return buf.size(); }
    void Align(size_t a) {
        while (buf.size() % a) buf.push_back(0);
    }
    void U8(uint8_t v) { buf.push_back(v); }
    void U16(uint16_t v) {
        for (int i = 0; i < 2; ++i) buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Raw(const std::string& s) { buf.insert(buf.end(), s.begin(), s.end()); }
    void Patch64(size_t off, uint64_t v) {
        for (int i = 0; i < 8; ++i) buf[off + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// An ELF string table: the leading null byte makes offset 0 the empty name. Add returns where the
// string starts and does not look for duplicates. In a new table ".dynstr" gets offset 1 and the
// next string 9, after seven characters and a null.
class StrTab {
public:
    std::string data = std::string(1, '\0');
    uint32_t Add(const std::string& s) {
        uint32_t off = static_cast<uint32_t>(data.size());
        data += s;
        data.push_back('\0');
        return off;
    }
};

// Small deterministic generator (xorshift64*), so every run writes the same file.
struct Rng {
    // The state must not be 0, since the shifts and xors would then yield 0 for ever. Another
    // seed, or one more draw anywhere, changes all that is generated after it.
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint64_t Next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

const char* const kWords[] = {"buffer", "reader",  "section", "symbol", "table",  "header", "segment", "string",
                              "value",  "offset",  "address", "loader", "parse",  "decode", "encode",  "stream",
                              "cache",  "index",   "entry",   "record", "node",   "tree",   "map",     "list",
                              "init",   "destroy", "update",  "get",    "set",    "find",   "insert",  "remove",
                              "alloc",  "free",    "lock",    "unlock", "thread", "queue",  "event",   "signal",
                              "config", "option",  "path",    "file",   "socket", "packet", "hash",    "crypto"};
constexpr uint32_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// A name in one of the shapes real tables hold: C identifiers, Itanium-mangled C++
// names and versioned or prefixed library names. Most are longer than 15 characters.
std::string MakeName(Rng& rng, uint32_t serial) {
    std::string name;
    switch (rng.Below(4)) {
        case 0: {  // snake_case C function
            uint32_t parts = 2 + rng.Below(3);
            for (uint32_t i = 0; i < parts; ++i) {
                if (i) name += '_';
                name += kWords[rng.Below(kWordCount)];
            }
            break;
        }
        case 1: {  // mangled method: _ZN<ns><class><method>E<args>
            name = "_ZN";
            uint32_t parts = 2 + rng.Below(3);
            for (uint32_t i = 0; i < parts; ++i) {
                std::string w = kWords[rng.Below(kWordCount)];
                // Half of the parts are two words joined, so the length has to be taken after the
                // joining: "map" and "list" give "7maplist", the length-prefixed form Itanium
                // mangling uses.
                if (rng.Below(2)) w += kWords[rng.Below(kWordCount)];
                name += std::to_string(w.size());
                name += w;
            }
            static const char* const kArgs[] = {"Ev", "EPKcm", "ERKSt6vectorIiSaIiEE", "Ei", "EPvS_", "Ejj"};
            name += kArgs[rng.Below(6)];
            break;
        }
        case 2: {  // library-style prefix
            static const char* const kPrefix[] = {"xml", "png", "ssl", "z", "curl", "sql"};
            name = kPrefix[rng.Below(6)];
            name += kWords[rng.Below(kWordCount)];
            name += '_';
            name += kWords[rng.Below(kWordCount)];
            break;
        }
        default:  // short names
            name = kWords[rng.Below(kWordCount)];
            break;
    }
    // Keep names unique enough to defeat string pooling.
    name += '_';
    // The serial is the symbol's index, so no two names within one table are equal.
    name += std::to_string(serial);
    return name;
}

// One symbol table; entry 0 is the null symbol. Locals (a third, when wanted) come
// first as the format requires; the globals after them are about one import for every
// two exports (functions, objects, weak and IFUNC). Returns the index of the first
// global, the table's sh_info.
uint32_t WriteSymbols(Out& out, StrTab& strs, uint32_t count, uint16_t textIndex, bool withLocals, Rng& rng) {
    // The null symbol, 24 zero bytes: an Elf64_Sym is 4 + 1 + 1 + 2 + 8 + 8 bytes, the fields
    // written at the end of the loop below.
    for (int i = 0; i < 24; ++i) out.U8(0);
    // For .symtab 1,999,000 / 3 gives 666,333, so entries 1 to 666,332 are local. Without locals
    // the globals start right after the null symbol.
    const uint32_t firstGlobal = withLocals ? count / 3 : 1;
    uint64_t addr = kBaseAddr + 0x100000;
    for (uint32_t i = 1; i < count; ++i) {
        uint8_t info;
        uint16_t shndx;
        uint64_t value = 0, size = 0;
        if (i < firstGlobal) {  // local
            // The binding sits in the upper four bits and is 0 for a local, so info is just the
            // type: none, object, function (listed twice to be twice as likely), section or file.
            static const uint8_t kTypes[] = {0, 1, 2, 2, 3, 4};
            info = kTypes[rng.Below(6)];
            // A file symbol belongs to no section and gets SHN_ABS.
            shndx = info == 4 ? 0xFFF1 : textIndex;
            value = addr + rng.Below(0x10000);
            size = rng.Below(64);
        } else if (rng.Below(3) == 0) {  // import
            // Binding 1 is global and 2 is weak, type 2 is a function and 0 has no type. A global
            // function gives 0x12, a weak one 0x22. Section index 0, undefined, is what makes the
            // entry an import; value and size stay 0.
            info = static_cast<uint8_t>((rng.Below(4) ? 1 : 2) << 4 | (rng.Below(3) ? 2 : 0));
            shndx = 0;
        } else {  // export
            // Type 10 is STT_GNU_IFUNC, one export in six on average.
            static const uint8_t kTypes[] = {2, 2, 2, 1, 1, 10};
            info = static_cast<uint8_t>((rng.Below(5) ? 1 : 2) << 4 | kTypes[rng.Below(6)]);
            shndx = textIndex;
            // Exports lie end to end: each starts where the previous one stopped and is 16 to 527
            // bytes long.
            value = addr;
            size = 16 + rng.Below(512);
            addr += size;
        }
        out.U32(strs.Add(MakeName(rng, i)));
        out.U8(info);
        out.U8(0);
        out.U16(shndx);
        out.U64(value);
        out.U64(size);
    }
    return firstGlobal;
}

// The fields stand in the order of an Elf64_Shdr. The brace initialisers in main depend on that
// order.
struct Section {
    uint32_t name, type;
    uint64_t flags, addr, offset, size;
    uint32_t link, info;
    uint64_t align, entsize;
};

}  // namespace

// Builds the whole file in memory: room for the headers, the loaded tables, the unloaded tables,
// then the section headers. The ELF and program headers come last, because they hold offsets known
// only by then, and are copied over the reserved room before the single write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argc > 0 ? argv[0] : "kestrix_gen_bigsym");
        return 2;
    }
    Rng rng;
    Out out;
    const uint16_t kPhnum = 2;
    // Room for the ELF header and two program headers, 64 + 2 * 56 = 176 bytes.
    out.buf.resize(64 + 56 * kPhnum);

    // Loaded part: .dynstr, .dynsym, .dynamic.
    StrTab dynstr;
    std::vector<uint32_t> needed;
    for (int i = 0; i < kNeededCount; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "libkestrix_dependency_%02d.so.%d", i, 1 + i % 3);
        needed.push_back(dynstr.Add(buf));
    }
    const uint32_t soname = dynstr.Add("libbigsymbols.so.1");
    const uint32_t runpath = dynstr.Add("$ORIGIN/../lib:/opt/kestrix/lib64:/usr/local/lib");

    // Built apart because .dynstr precedes .dynsym in the file, yet is complete only once
    // WriteSymbols has added its names. A string added after dynstr.data is copied out would be
    // missing from the file.
    Out dynsymBytes;
    // The 8 is the index of .text in secs below and has to follow any change of the order there.
    const uint32_t dynsymInfo = WriteSymbols(dynsymBytes, dynstr, kDynsymCount, 8, false, rng);

    out.Align(8);
    const uint64_t dynstrOff = out.size();
    out.Raw(dynstr.data);
    out.Align(8);
    const uint64_t dynsymOff = out.size();
    out.buf.insert(out.buf.end(), dynsymBytes.buf.begin(), dynsymBytes.buf.end());
    dynsymBytes.buf = {};
    out.Align(8);
    const uint64_t dynamicOff = out.size();
    for (uint32_t n : needed) {
        out.U64(1);
        out.U64(n);
    }
    // DT_SONAME (14) and DT_RUNPATH (29) are offsets into .dynstr, while DT_STRTAB (5) and
    // DT_SYMTAB (6) are addresses, hence kBaseAddr. 10 and 11 give the string table's size and the
    // symbol entry size. The DT_NULL pair ends the table and must stay last.
    const std::pair<uint64_t, uint64_t> tail[] = {{14, soname},
                                                  {29, runpath},
                                                  {5, kBaseAddr + dynstrOff},
                                                  {10, dynstr.data.size()},
                                                  {6, kBaseAddr + dynsymOff},
                                                  {11, 24},
                                                  {0, 0}};
    for (const auto& [tag, value] : tail) {
        out.U64(tag);
        out.U64(value);
    }
    // The loaded part ends here. The dynamic table is 50 needed entries and 7 others of 16 bytes
    // each, 912 in all.
    const uint64_t loadEnd = out.size();
    const uint64_t dynamicSize = loadEnd - dynamicOff;

    // Unloaded part: .strtab, .symtab, .shstrtab, section headers.
    StrTab strtab;
    Out symtabBytes;
    // Continues the generator where .dynsym left it, so changing kDynsymCount changes these names
    // too.
    const uint32_t symtabInfo = WriteSymbols(symtabBytes, strtab, kSymtabCount, 8, true, rng);
    out.Align(8);
    const uint64_t strtabOff = out.size();
    out.Raw(strtab.data);
    out.Align(8);
    const uint64_t symtabOff = out.size();
    out.buf.insert(out.buf.end(), symtabBytes.buf.begin(), symtabBytes.buf.end());
    symtabBytes.buf = {};

    StrTab shstr;
    std::vector<Section> secs;
    // The position in secs is the section's index, and index 0 must be the null section. The link
    // values rely on it: 1 is .dynstr and 4 is .strtab.
    secs.push_back({});
    secs.push_back({shstr.Add(".dynstr"), 3, 2, kBaseAddr + dynstrOff, dynstrOff, dynstr.data.size(), 0, 0, 1, 0});
    secs.push_back({shstr.Add(".dynsym"), 11, 2, kBaseAddr + dynsymOff, dynsymOff, uint64_t(kDynsymCount) * 24, 1,
                    dynsymInfo, 8, 24});
    secs.push_back({shstr.Add(".dynamic"), 6, 3, kBaseAddr + dynamicOff, dynamicOff, dynamicSize, 1, 0, 8, 16});
    secs.push_back({shstr.Add(".strtab"), 3, 0, 0, strtabOff, strtab.data.size(), 0, 0, 1, 0});
    secs.push_back({shstr.Add(".symtab"), 2, 0, 0, symtabOff, uint64_t(kSymtabCount) * 24, 4, symtabInfo, 8, 24});
    // Sections 6 and 7 stand in for code and data so that the symbols' st_shndx (8) is valid.
    secs.push_back({shstr.Add(".comment"), 1, 0x30, 0, 0, 0, 0, 0, 1, 1});
    secs.push_back({shstr.Add(".bss"), 8, 3, kBaseAddr + 0x80000, 0, 0x1000, 0, 0, 16, 0});
    // Type 8, SHT_NOBITS, gives .text an address range of 1 MiB without any bytes in the file. The
    // range starts where WriteSymbols starts its addresses.
    secs.push_back({shstr.Add(".text"), 8, 6, kBaseAddr + 0x100000, 0, 0x100000, 0, 0, 16, 0});
    // Added before the table is written, since .shstrtab holds its own name as well.
    const uint32_t shstrName = shstr.Add(".shstrtab");
    const uint64_t shstrOff = out.size();
    out.Raw(shstr.data);
    secs.push_back({shstrName, 3, 0, 0, shstrOff, shstr.data.size(), 0, 0, 1, 0});
    // The NOBITS sections were listed with offset 0; this gives them a position inside the file,
    // known only now.
    for (Section& s : secs)
        if (s.type == 8) s.offset = shstrOff;
    out.Align(8);
    const uint64_t shoff = out.size();
    for (const Section& s : secs) {
        out.U32(s.name);
        out.U32(s.type);
        out.U64(s.flags);
        out.U64(s.addr);
        out.U64(s.offset);
        out.U64(s.size);
        out.U32(s.link);
        out.U32(s.info);
        out.U64(s.align);
        out.U64(s.entsize);
    }

    // ELF header and program headers.
    Out head;
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    head.buf.assign(ident, ident + 16);
    head.U16(3);   // ET_DYN
    head.U16(62);  // x86-64
    head.U32(1);
    head.U64(kBaseAddr + 0x100000);  // entry
    head.U64(64);                    // phoff
    head.U64(shoff);
    head.U32(0);
    head.U16(64);
    head.U16(56);
    head.U16(kPhnum);
    head.U16(64);
    head.U16(static_cast<uint16_t>(secs.size()));
    // The index of .shstrtab, which therefore has to be the last section pushed.
    head.U16(static_cast<uint16_t>(secs.size() - 1));
    // PT_LOAD from offset 0 through the dynamic table.
    head.U32(1);
    head.U32(5);
    // Mapping from offset 0 at kBaseAddr is what makes each address written above, kBaseAddr plus
    // offset, come out right.
    head.U64(0);
    head.U64(kBaseAddr);
    head.U64(kBaseAddr);
    head.U64(loadEnd);
    head.U64(loadEnd);
    head.U64(0x1000);
    // PT_DYNAMIC.
    head.U32(2);
    head.U32(6);
    head.U64(dynamicOff);
    head.U64(kBaseAddr + dynamicOff);
    head.U64(kBaseAddr + dynamicOff);
    head.U64(dynamicSize);
    head.U64(dynamicSize);
    head.U64(8);
    // head holds exactly the 176 bytes reserved at the start; another program header needs a
    // larger kPhnum, or it would overwrite .dynstr.
    std::memcpy(out.buf.data(), head.buf.data(), head.buf.size());

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(out.buf.data(), 1, out.buf.size(), f) == out.buf.size();
    // fclose stands first so that it runs even after a failed write; it can itself fail when the
    // last buffered bytes do not reach the disk.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, %u .symtab and %u .dynsym entries\n", argv[1], out.buf.size(), kSymtabCount,
                kDynsymCount);
    return 0;
}
