/*
 * Encodes ELF records at given offsets in a growing buffer and lays out whole files from them. The
 * record writers go through the fixed-width writers, which extend the buffer with zeros and apply
 * the byte order, so class differences remain only in field widths and positions. ElfImage::Build
 * places contents first and writes the header once the table offsets are known. The table and
 * version encoders return strings meant as section contents, and the patch helpers change a
 * finished file in place. Temporary files and folders live as long as their objects.
 */
#include "ElfBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test {

namespace {

// The System V ELF hash of a name, written out here on its own so that fixtures do not
// take the engine's word for it.
uint32_t ElfHash(const std::string& name) {
    // The top four bits are folded back into bits 4 to 7 and then cleared, so h stays below 2^28
    // and the next shift loses nothing. "ab" gives 0x61, then 0x610 + 0x62 = 0x672.
    uint32_t h = 0;
    for (const unsigned char c : name) {
        h = (h << 4) + c;
        const uint32_t g = h & 0xF0000000u;
        if (g != 0) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

}  // namespace


std::vector<Variant> AllVariants() { return {{false, true}, {false, false}, {true, true}, {true, false}}; }

namespace {
// The caller must have grown buf to off + n already. Bytes of v above n are dropped; 0x1234 with n
// = 2 is stored as 34 12 little-endian and 12 34 big-endian.
void PutN(std::vector<uint8_t>& buf, size_t off, uint64_t v, int n, bool le) {
    for (int i = 0; i < n; ++i) {
        uint8_t byte = static_cast<uint8_t>(v >> (8 * i));
        buf[off + static_cast<size_t>(le ? i : n - 1 - i)] = byte;
    }
}
}  // namespace

void ElfBuilder::U8(size_t off, uint64_t v) {
    Grow(off + 1);
    buf_[off] = static_cast<uint8_t>(v);
}
void ElfBuilder::U16(size_t off, uint64_t v) {
    Grow(off + 2);
    PutN(buf_, off, v, 2, v_.le);
}
void ElfBuilder::U32(size_t off, uint64_t v) {
    Grow(off + 4);
    PutN(buf_, off, v, 4, v_.le);
}
void ElfBuilder::U64(size_t off, uint64_t v) {
    Grow(off + 8);
    PutN(buf_, off, v, 8, v_.le);
}
// In ELF32 the upper 32 bits of v are cut off without notice.
void ElfBuilder::Native(size_t off, uint64_t v) { v_.is64 ? U64(off, v) : U32(off, v); }
void ElfBuilder::Bytes(size_t off, const std::vector<uint8_t>& data) {
    // Growing comes first because it may move the buffer, which would invalidate an iterator taken
    // earlier. Empty data still extends the buffer to off.
    Grow(off + data.size());
    std::copy(data.begin(), data.end(), buf_.begin() + static_cast<long>(off));
}
void ElfBuilder::Bytes(size_t off, const std::string& data) { Bytes(off, std::vector<uint8_t>(data.begin(), data.end())); }

void ElfBuilder::Header(const HeaderFields& h) {
    std::vector<uint8_t> ident(elf::EI_NIDENT, 0);
    ident[0] = elf::ELFMAG0;
    ident[1] = elf::ELFMAG1;
    ident[2] = elf::ELFMAG2;
    ident[3] = elf::ELFMAG3;
    ident[elf::EI_CLASS] = static_cast<uint8_t>(v_.is64 ? elf::ELFCLASS64 : elf::ELFCLASS32);
    ident[elf::EI_DATA] = static_cast<uint8_t>(v_.le ? elf::ELFDATA2LSB : elf::ELFDATA2MSB);
    ident[elf::EI_VERSION] = h.eiVersion;
    ident[elf::EI_OSABI] = h.osabi;
    ident[elf::EI_ABIVERSION] = h.abiVersion;
    Bytes(0, ident);
    size_t w = v_.is64 ? 8 : 4;
    U16(16, h.type);
    U16(18, h.machine);
    U32(20, h.version);
    Native(24, h.entry);
    Native(24 + w, h.phoff);
    Native(24 + 2 * w, h.shoff);
    // The three class-sized words end at 48 in ELF64 and 36 in ELF32. The 16 bytes written from
    // here complete the header at 64 or 52, matching EhSize().
    size_t p = 24 + 3 * w;
    U32(p, h.flags);
    U16(p + 4, h.ehsize ? h.ehsize : EhSize());
    U16(p + 6, h.phentsize);
    U16(p + 8, h.phnum);
    U16(p + 10, h.shentsize);
    U16(p + 12, h.shnum);
    U16(p + 14, h.shstrndx);
}

void ElfBuilder::Segment(size_t off, const SegmentFields& s) {
    if (v_.is64) {
        U32(off, s.type);
        // The flags stand second in ELF64, which keeps the 8-byte fields aligned, but after memsz
        // in ELF32, so the two layouts can't share offsets.
        U32(off + 4, s.flags);
        U64(off + 8, s.offset);
        U64(off + 16, s.vaddr);
        U64(off + 24, s.paddr);
        U64(off + 32, s.filesz);
        U64(off + 40, s.memsz);
        U64(off + 48, s.align);
    } else {
        U32(off, s.type);
        U32(off + 4, s.offset);
        U32(off + 8, s.vaddr);
        U32(off + 12, s.paddr);
        U32(off + 16, s.filesz);
        U32(off + 20, s.memsz);
        U32(off + 24, s.flags);
        U32(off + 28, s.align);
    }
}

void ElfBuilder::Section(size_t off, const SectionFields& s) {
    // Both classes keep the same field order, so w alone moves the later fields: link is at 40 in
    // ELF64 and at 24 in ELF32.
    size_t w = v_.is64 ? 8 : 4;
    U32(off, s.name);
    U32(off + 4, s.type);
    Native(off + 8, s.flags);
    Native(off + 8 + w, s.addr);
    Native(off + 8 + 2 * w, s.offset);
    Native(off + 8 + 3 * w, s.size);
    U32(off + 8 + 4 * w, s.link);
    U32(off + 12 + 4 * w, s.info);
    Native(off + 16 + 4 * w, s.addralign);
    Native(off + 16 + 5 * w, s.entsize);
}

void ElfBuilder::Symbol(size_t off, const SymbolFields& s) {
    U32(off, s.name);
    if (v_.is64) {
        // ELF64 puts the small fields ahead of value and size; ELF32 puts them last.
        U8(off + 4, s.info);
        U8(off + 5, s.other);
        U16(off + 6, s.shndx);
        U64(off + 8, s.value);
        U64(off + 16, s.size);
    } else {
        U32(off + 4, s.value);
        U32(off + 8, s.size);
        U8(off + 12, s.info);
        U8(off + 13, s.other);
        U16(off + 14, s.shndx);
    }
}

void ElfBuilder::Dyn(size_t off, uint64_t tag, uint64_t value) {
    Native(off, tag);
    Native(off + (v_.is64 ? 8 : 4), value);
}

uint32_t StrTab::Add(const std::string& s) {
    // Names are not shared: adding the same one twice stores it twice and returns two offsets. The
    // first name added gets offset 1, after the leading NUL.
    uint32_t off = static_cast<uint32_t>(data_.size());
    data_ += s;
    data_.push_back('\0');
    return off;
}

int ElfImage::AddSection(const std::string& name, const SectionFields& fields, const std::string& contents,
                         bool keepOffsetAndSize) {
    sections_.push_back(Sec{name, fields, contents, keepOffsetAndSize});
    return static_cast<int>(sections_.size() - 1);
}

std::vector<uint8_t> ElfImage::Build() {
    ElfBuilder b(v_);
    StrTab names;
    // Working on a copy keeps ".shstrtab" out of sections_, so Build can run again on the same
    // image, for example after its segments were changed.
    std::vector<Sec> all = sections_;
    SectionFields strFields;
    strFields.type = elf::SHT_STRTAB;
    strFields.addralign = 1;
    all.push_back(Sec{".shstrtab", strFields, "", false});
    for (size_t i = 1; i < all.size(); ++i) all[i].fields.name = names.Add(all[i].name);
    // The table is copied only after the loop, when it holds every section's name including its
    // own.
    all.back().contents = names.bytes();

    size_t pos = b.EhSize();
    HeaderFields h = header;
    if (!segments.empty()) {
        // Without segments these three fields keep whatever the caller set in header.
        h.phoff = pos;
        h.phentsize = static_cast<uint16_t>(b.PhEntSize());
        h.phnum = static_cast<uint16_t>(segments.size());
        pos += segments.size() * b.PhEntSize();
    }
    for (size_t i = 1; i < all.size(); ++i) {
        // Rounds up to a multiple of 8, so 116 becomes 120. The section's addralign is written to
        // its header but does not affect placement.
        pos = (pos + 7) & ~size_t(7);
        // A kept section still has its contents placed at pos, while its header shows the caller's
        // offset and size, so the two may disagree.
        if (!all[i].keep) {
            all[i].fields.offset = pos;
            all[i].fields.size = all[i].contents.size();
        }
        if (!all[i].contents.empty()) b.Bytes(pos, all[i].contents);
        pos += all[i].contents.size();
        // Hands the final offsets back for OffsetOf. The bound leaves out ".shstrtab", which has
        // no entry in sections_.
        if (i < sections_.size()) sections_[i].fields = all[i].fields;
    }
    pos = (pos + 7) & ~size_t(7);
    shoff_ = pos;
    h.shoff = pos;
    h.shentsize = static_cast<uint16_t>(b.ShEntSize());
    h.shnum = static_cast<uint16_t>(all.size());
    h.shstrndx = static_cast<uint16_t>(all.size() - 1);
    for (size_t i = 0; i < all.size(); ++i) b.Section(pos + i * b.ShEntSize(), all[i].fields);
    // The header can be written only now, since shoff depends on the size of everything before it;
    // its space was reserved by starting pos at EhSize().
    b.Header(h);
    for (size_t i = 0; i < segments.size(); ++i) b.Segment(h.phoff + i * b.PhEntSize(), segments[i]);
    return b.data();
}

std::string SymbolTableBytes(Variant v, const std::vector<SymbolFields>& syms) {
    ElfBuilder b(v);
    for (size_t i = 0; i < syms.size(); ++i) b.Symbol(i * b.SymEntSize(), syms[i]);
    return std::string(b.data().begin(), b.data().end());
}

std::string DynamicBytes(Variant v, const std::vector<std::pair<uint64_t, uint64_t>>& entries) {
    ElfBuilder b(v);
    for (size_t i = 0; i < entries.size(); ++i) b.Dyn(i * b.DynEntSize(), entries[i].first, entries[i].second);
    return std::string(b.data().begin(), b.data().end());
}

namespace {
std::string MakeTempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string, which
    // then holds the folder's real name.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrix-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}
}  // namespace

TempFile::TempFile(const std::vector<uint8_t>& bytes, const std::string& name) : dir_(MakeTempDir()) {
    path_ = dir_ + "/" + name;
    Write(bytes);
}
TempFile::TempFile(const std::string& bytes, const std::string& name)
    : TempFile(std::vector<uint8_t>(bytes.begin(), bytes.end()), name) {}
TempFile::~TempFile() {
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}
std::vector<uint8_t> TempFile::Read() const { return ReadFileBytes(path_); }
void TempFile::Write(const std::vector<uint8_t>& bytes) const {
    // Truncating leaves no old tail behind when the new bytes are shorter than the file.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() : path_(MakeTempDir()) {}
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string Hex(uint64_t v) {
    // The longest result is "0x", 16 digits and a NUL, 19 characters.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    // A file that can't be opened yields an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SetSectionHeaderOffset(Variant v, std::vector<uint8_t>& bytes, uint64_t offset) {
    ElfBuilder b(v);
    // The buffer is moved into the builder and back, so bytes is empty in between and must be
    // restored before returning.
    b.data() = std::move(bytes);
    b.Native(v.is64 ? 0x28 : 0x20, offset);
    bytes = std::move(b.data());
}

void DropSectionHeaders(Variant v, std::vector<uint8_t>& bytes) {
    SetSectionHeaderOffset(v, bytes, 0);
    ElfBuilder b(v);
    b.data() = std::move(bytes);
    // The section records themselves stay in the file and its size does not change; only the
    // header stops referring to them.
    b.U16(v.is64 ? 0x3C : 0x30, 0);
    b.U16(v.is64 ? 0x3E : 0x32, 0);
    bytes = std::move(b.data());
}

std::string VerneedBytes(Variant v, StrTab& s, const std::vector<VersionNeed>& needs) {
    ByteWriter b{v, {}};
    for (size_t i = 0; i < needs.size(); ++i) {
        const VersionNeed& n = needs[i];
        b.U16(1), b.U16(n.versions.size()), b.U32(s.Add(n.file)), b.U32(16);
        // The step to the next library skips this 16-byte record and its 16-byte version entries,
        // 48 bytes for two versions. Zero ends the chain, here and in the version entries.
        b.U32(i + 1 < needs.size() ? 16 + 16 * n.versions.size() : 0);
        for (size_t k = 0; k < n.versions.size(); ++k) {
            b.U32(ElfHash(n.versions[k].first)), b.U16(0), b.U16(n.versions[k].second);
            b.U32(s.Add(n.versions[k].first)), b.U32(k + 1 < n.versions.size() ? 16 : 0);
        }
    }
    return b.out;
}

std::string VerdefBytes(Variant v, StrTab& s, const std::vector<VersionDef>& defs) {
    ByteWriter b{v, {}};
    for (size_t i = 0; i < defs.size(); ++i) {
        const VersionDef& d = defs[i];
        // names must not be empty, as the first one is hashed as the version's own name. The
        // record takes 20 bytes and each name entry 8, so two names put the next record 36 bytes
        // on.
        b.U16(1), b.U16(d.flags), b.U16(d.index), b.U16(d.names.size()), b.U32(ElfHash(d.names[0])), b.U32(20);
        b.U32(i + 1 < defs.size() ? 20 + 8 * d.names.size() : 0);
        for (size_t k = 0; k < d.names.size(); ++k) b.U32(s.Add(d.names[k])), b.U32(k + 1 < d.names.size() ? 8 : 0);
    }
    return b.out;
}

}  // namespace test
