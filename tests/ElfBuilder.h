#pragma once

// A tiny ELF writer for tests: encodes headers, table entries, symbols and dynamic
// entries of either class and byte order from field values, and lays out whole files.

#include <cstdint>
#include <string>
#include <vector>

#include <kestrix/ElfConstants.h>

namespace test {

namespace elf = kestrix::elf;

struct Variant {
    bool is64;
    bool le;
    std::string Name() const { return std::string(is64 ? "ELF64" : "ELF32") + (le ? "LE" : "BE"); }
};

// The four class/byte-order combinations, for TEST_P.
std::vector<Variant> AllVariants();

struct HeaderFields {
    uint8_t eiVersion = elf::EV_CURRENT, osabi = 0, abiVersion = 0;
    uint16_t type = elf::ET_EXEC, machine = elf::EM_X86_64;
    uint32_t version = elf::EV_CURRENT;
    uint64_t entry = 0, phoff = 0, shoff = 0;
    uint32_t flags = 0;
    uint16_t ehsize = 0, phentsize = 0, phnum = 0, shentsize = 0, shnum = 0, shstrndx = 0;
};

struct SegmentFields {
    uint32_t type = elf::PT_LOAD, flags = elf::PF_R;
    uint64_t offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, align = 0;
};

struct SectionFields {
    uint32_t name = 0, type = 0;
    uint64_t flags = 0, addr = 0, offset = 0, size = 0;
    uint32_t link = 0, info = 0;
    uint64_t addralign = 0, entsize = 0;
};

struct SymbolFields {
    uint32_t name = 0;
    uint64_t value = 0, size = 0;
    uint8_t info = 0, other = 0;
    uint16_t shndx = 0;
};

// st_info from a binding (STB_*) and a type (STT_*).
constexpr uint8_t StInfo(int32_t bind, int32_t type) { return static_cast<uint8_t>(bind << 4 | type); }

// Byte-level encoder over a growable buffer.
class ElfBuilder {
public:
    ElfBuilder(Variant v) : v_(v) {}
    Variant variant() const { return v_; }
    size_t EhSize() const { return v_.is64 ? 64 : 52; }
    size_t PhEntSize() const { return v_.is64 ? 56 : 32; }
    size_t ShEntSize() const { return v_.is64 ? 64 : 40; }
    size_t SymEntSize() const { return v_.is64 ? 24 : 16; }
    size_t DynEntSize() const { return v_.is64 ? 16 : 8; }

    void U8(size_t off, uint64_t v);
    void U16(size_t off, uint64_t v);
    void U32(size_t off, uint64_t v);
    void U64(size_t off, uint64_t v);
    void Native(size_t off, uint64_t v);
    void Bytes(size_t off, const std::vector<uint8_t>& data);
    void Bytes(size_t off, const std::string& data);

    void Header(const HeaderFields& h);  // writes ident + fields at 0; ehsize 0 means the class's size
    void Segment(size_t off, const SegmentFields& s);
    void Section(size_t off, const SectionFields& s);
    void Symbol(size_t off, const SymbolFields& s);
    void Dyn(size_t off, uint64_t tag, uint64_t value);

    std::vector<uint8_t>& data() { return buf_; }
    const std::vector<uint8_t>& data() const { return buf_; }
    void Resize(size_t n) { buf_.resize(n); }

private:
    void Grow(size_t end) {
        if (buf_.size() < end) buf_.resize(end);
    }
    Variant v_;
    std::vector<uint8_t> buf_;
};

// A string table under construction: "" at offset 0.
class StrTab {
public:
    uint32_t Add(const std::string& s);
    const std::string& bytes() const { return data_; }

private:
    std::string data_ = std::string(1, '\0');
};

// A whole file: header, program headers, section contents, the section-name table
// (added last, as ".shstrtab") and the section header table, laid out in that order.
class ElfImage {
public:
    explicit ElfImage(Variant v) : v_(v) {}
    HeaderFields header;  // phoff, shoff, counts and shstrndx are filled by Build
    std::vector<SegmentFields> segments;

    // Adds a section whose contents are placed in the file (offset and size filled by Build
    // unless fields.offset/size are given). Returns its index; index 0 is the null section.
    int AddSection(const std::string& name, const SectionFields& fields, const std::string& contents = "",
                   bool keepOffsetAndSize = false);
    // Offset of a section's contents once Build has run.
    uint64_t OffsetOf(int index) const { return sections_[static_cast<size_t>(index)].fields.offset; }
    size_t SectionHeaderOffset() const { return shoff_; }

    std::vector<uint8_t> Build();

private:
    struct Sec {
        std::string name;
        SectionFields fields;
        std::string contents;
        bool keep;
    };
    Variant v_;
    std::vector<Sec> sections_{Sec{"", {}, "", true}};
    size_t shoff_ = 0;
};

// Encoded tables, for section contents.
std::string SymbolTableBytes(Variant v, const std::vector<SymbolFields>& syms);
std::string DynamicBytes(Variant v, const std::vector<std::pair<uint64_t, uint64_t>>& entries);

// Values appended in a variant's byte order.
struct ByteWriter {
    Variant v;
    std::string out;
    void U16(uint64_t x) { Put(x, 2); }
    void U32(uint64_t x) { Put(x, 4); }
    void Put(uint64_t x, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(x >> (8 * (v.le ? i : n - 1 - i))));
    }
};

// Leaves a built file without section headers (e_shoff, e_shnum and e_shstrndx 0).
void DropSectionHeaders(Variant v, std::vector<uint8_t>& bytes);
// Sets a built file's e_shoff.
void SetSectionHeaderOffset(Variant v, std::vector<uint8_t>& bytes, uint64_t offset);

// Symbol version records: a needed library with its versions (name, .gnu.version index), a
// defined version (flags, index, the version then the versions it follows), encoded as the
// .gnu.version_r and .gnu.version_d chains, their names added to s.
struct VersionNeed {
    std::string file;
    std::vector<std::pair<std::string, uint16_t>> versions;
};
struct VersionDef {
    uint16_t flags, index;
    std::vector<std::string> names;
};
std::string VerneedBytes(Variant v, StrTab& s, const std::vector<VersionNeed>& needs);
std::string VerdefBytes(Variant v, StrTab& s, const std::vector<VersionDef>& defs);

// A file in a fresh temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& name = "test.elf");
    explicit TempFile(const std::string& bytes, const std::string& name = "test.elf");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_; }
    std::vector<uint8_t> Read() const;
    void Write(const std::vector<uint8_t>& bytes) const;

private:
    std::string dir_, path_;
};

// A fresh temporary folder, removed (with everything in it) with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);

// "0x" and the upper-case hexadecimal digits of v, as the views and reports show values.
std::string Hex(uint64_t v);

}  // namespace test
