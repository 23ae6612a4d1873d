/*
 * Turns a Lib description into the bytes of a shared library or program, and writes such bytes to
 * disk. MakeLib first collects strings, dynamic entries, version indexes and symbols, then builds
 * the hash and version tables from them, and last lays out the image. Symbols, version indexes and
 * hashes live in three parallel arrays, so whatever reorders one has to reorder the others.
 * Strings must be added before the layout starts, because it reads the string table's bytes and
 * size.
 */
#include "LibraryTree.h"

#include <kestrix/support/Hash.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>

namespace fs = std::filesystem;

namespace test {

namespace {
constexpr uint64_t DT_GNU_HASH = 0x6FFFFEF5, DT_HASH = 4, DT_STRTAB = 5, DT_SYMTAB = 6, DT_STRSZ = 10, DT_SYMENT = 11, DT_FLAGS_1 = 0x6FFFFFFB,
                   DT_VERSYM = 0x6FFFFFF0, DT_VERDEF = 0x6FFFFFFC, DT_VERDEFNUM = 0x6FFFFFFD,
                   DT_VERNEED = 0x6FFFFFFE, DT_VERNEEDNUM = 0x6FFFFFFF;
// Section types and dynamic tags are separate number spaces: 0x6FFFFFFE is SHT_VERNEED here and
// DT_VERNEED above, so the two sets can't be swapped.
constexpr uint32_t SHT_GNU_HASH = 0x6FFFFFF6, SHT_VERSYM = 0x6FFFFFFF, SHT_VERNEED = 0x6FFFFFFE, SHT_VERDEF = 0x6FFFFFFD;

// Values of size bytes each in a variant's byte order.
std::string Words(Variant v, const std::vector<uint64_t>& values, int size) {
    ByteWriter w{v, {}};
    for (const uint64_t x : values) w.Put(x, size);
    return w.out;
}
}  // namespace

// The file is laid out twice: once to learn where each section lies, then with the dynamic
// entries and segments pointing there (the PT_LOAD maps the file at address 0).
std::vector<uint8_t> MakeLib(Variant v, const Lib& lib) {
    StrTab str;
    std::vector<std::pair<uint64_t, uint64_t>> dyn;
    // A name needed more than once is written once, as a linker would.
    std::map<std::string, uint64_t> neededAt;
    for (const std::string& n : lib.needed) {
        const auto [it, added] = neededAt.emplace(n, 0);
        if (added) it->second = str.Add(n);
        dyn.emplace_back(1, it->second);
    }
    if (!lib.soname.empty()) dyn.emplace_back(14, str.Add(lib.soname));
    if (!lib.rpath.empty()) dyn.emplace_back(15, str.Add(lib.rpath));
    // With emptyRunpath and no path the entry is still written, with string offset 0.
    if (!lib.runpath.empty() || lib.emptyRunpath) dyn.emplace_back(29, lib.runpath.empty() ? 0 : str.Add(lib.runpath));
    if (lib.flags1) dyn.emplace_back(DT_FLAGS_1, lib.flags1);

    // Version indexes: 1 global, 2 the exports' version, then each needed one.
    std::vector<VersionDef> defs;
    if (!lib.exportVersion.empty()) defs = {{1, 1, {lib.soname}}, {0, 2, {lib.exportVersion}}};
    std::map<std::pair<std::string, std::string>, uint16_t> needIndex;
    std::vector<VersionNeed> needs;
    // Index 2 is free for a needed version only when the exports define none. With an export
    // version, imports needing (a, V1), (a, V2) and (a, V1) again get 3, 4 and 3, under one record
    // for library a.
    uint16_t nextIndex = defs.empty() ? 2 : 3;
    for (const auto& lv : lib.importVersions) {
        // An empty library name marks an import without a version, and a repeated pair keeps the
        // index it already has.
        if (lv.first.empty() || needIndex.count(lv)) continue;
        needIndex[lv] = nextIndex;
        auto it = needs.begin();
        while (it != needs.end() && it->file != lv.first) ++it;
        if (it == needs.end()) it = needs.insert(needs.end(), VersionNeed{lv.first, {}});
        it->versions.emplace_back(lv.second, nextIndex++);
    }
    const bool versioned = !defs.empty() || !needs.empty();

    // Entry 0 of all three arrays belongs to the null symbol that an ELF symbol table starts with.
    std::vector<SymbolFields> syms(1);
    std::vector<uint64_t> versym{0};
    std::vector<uint32_t> hashes{0};
    // Appends one entry per name to all three arrays. A nonzero shndx makes the symbol defined, at
    // value 0x100; zero leaves it undefined with value 0.
    auto add = [&](const std::vector<std::string>& names, uint8_t info, uint8_t other, uint16_t shndx) {
        for (size_t k = 0; k < names.size(); ++k) {
            syms.push_back({str.Add(names[k]), shndx ? 0x100u : 0u, 0, info, other, shndx});
            hashes.push_back(kestrix::support::GnuHash(names[k]));
            uint64_t index = 1;
            if (shndx && !defs.empty()) index = 2;
            // The list is recognized by its address, so importVersions applies to imports alone:
            // weak imports keep index 1, as do imports past the end of importVersions.
            if (!shndx && &names == &lib.imports && k < lib.importVersions.size() && needIndex.count(lib.importVersions[k]))
                index = needIndex[lib.importVersions[k]];
            versym.push_back(index);
        }
    };
    if (!lib.gnuHash) {
        add(lib.exports, 0x12, 0, 1);
        add(lib.hiddenExports, 0x12, 2, 1);
    }
    add(lib.imports, 0x10, 0, 0);
    add(lib.weakImports, 0x20, 0, 0);
    std::string gnuHash;
    if (lib.gnuHash) {
        // The exports after the imports, by bucket; a one-word filter with both bits of
        // each export set; each bucket's chain ending in a word with its low bit set.
        add(lib.unhashedExports, 0x12, 0, 1);
        // A GNU hash table covers the symbols from symoffset to the end of the table, so whatever
        // should stay out of it has to be added before this point.
        const size_t symoffset = syms.size();
        add(lib.exports, 0x12, 0, 1);
        add(lib.hiddenExports, 0x12, 2, 1);
        constexpr uint32_t kBuckets = 3, kShift = 5;
        std::vector<size_t> order(syms.size() - symoffset);
        std::iota(order.begin(), order.end(), symoffset);
        // Each bucket stores only its first symbol and a lookup walks on from there, so symbols of
        // one bucket must be adjacent. The sort is stable, which keeps the order of addition
        // within a bucket.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hashes[a] % kBuckets < hashes[b] % kBuckets; });
        std::vector<SymbolFields> sorted(syms.begin(), syms.begin() + static_cast<std::ptrdiff_t>(symoffset));
        std::vector<uint64_t> sortedVersym(versym.begin(), versym.begin() + static_cast<std::ptrdiff_t>(symoffset));
        std::vector<uint32_t> sortedHashes(hashes.begin(), hashes.begin() + static_cast<std::ptrdiff_t>(symoffset));
        for (const size_t i : order) {
            sorted.push_back(syms[i]);
            sortedVersym.push_back(versym[i]);
            sortedHashes.push_back(hashes[i]);
        }
        syms = sorted;
        versym = sortedVersym;
        hashes = sortedHashes;
        const uint32_t bits = v.is64 ? 64 : 32;
        uint64_t bloom = 0;
        std::vector<uint64_t> buckets(kBuckets, 0), chains;
        for (size_t i = symoffset; i < syms.size(); ++i) {
            const uint32_t h = hashes[i];
            // A hash of 100 sets bits 36 and 3 in the 64-bit filter word (100 % 64 and (100 >> 5)
            // % 64), or bits 4 and 3 in the 32-bit one.
            bloom |= uint64_t{1} << (h % bits) | uint64_t{1} << ((h >> kShift) % bits);
            // Zero can stand for an empty bucket, since symbol 0 is the null symbol and symoffset
            // is at least 1.
            if (buckets[h % kBuckets] == 0) buckets[h % kBuckets] = i;
            const bool last = i + 1 == syms.size() || hashes[i + 1] % kBuckets != h % kBuckets;
            // The low bit of the hash gives way to the end mark: hash 100 is stored as 101 when it
            // closes its bucket and as 100 otherwise.
            chains.push_back((h & ~1u) | (last ? 1u : 0u));
        }
        // The four header words are the bucket count, the first hashed symbol, the filter's size
        // in words and the second bit's shift. The filter word has the width of the class,
        // everything else is 4 bytes.
        gnuHash = Words(v, {kBuckets, symoffset, 1, kShift}, 4) + Words(v, {bloom}, static_cast<int>(bits / 8)) +
                  Words(v, buckets, 4) + Words(v, chains, 4);
    }
    const std::string need = VerneedBytes(v, str, needs), def = VerdefBytes(v, str, defs);
    // A DT_HASH table with one empty bucket: its nchain is the symbol count.
    std::vector<uint64_t> hash{1, syms.size(), 0};
    hash.resize(3 + syms.size(), 0);

    // Builds the whole image with the dynamic entries taken from at, and reports each section's
    // offset through where if it is given. A section absent from at yields 0, but its entry is
    // written all the same, so the number of entries and with it the layout don't depend on at.
    auto build = [&](const std::map<std::string, uint64_t>& at, std::map<std::string, uint64_t>* where) {
        std::vector<std::pair<uint64_t, uint64_t>> entries = dyn;
        auto get = [&](const char* name) { return at.count(name) ? at.at(name) : 0; };
        entries.insert(entries.end(), {{DT_STRTAB, get(".dynstr")}, {DT_STRSZ, str.bytes().size()},
                                       {DT_SYMTAB, get(".dynsym")}, {DT_SYMENT, v.is64 ? 24u : 16u},
                                       {DT_HASH, get(".hash")}});
        if (lib.gnuHash) entries.emplace_back(DT_GNU_HASH, get(".gnu.hash"));
        if (versioned) entries.emplace_back(DT_VERSYM, get(".gnu.version"));
        if (!needs.empty()) entries.insert(entries.end(), {{DT_VERNEED, get(".gnu.version_r")}, {DT_VERNEEDNUM, needs.size()}});
        if (!defs.empty()) entries.insert(entries.end(), {{DT_VERDEF, get(".gnu.version_d")}, {DT_VERDEFNUM, defs.size()}});
        entries.emplace_back(0, 0);
        ElfImage img(v);
        img.header.type = lib.type;
        // Both segments exist before the first Build, so filling them in later doesn't change the
        // number of program headers.
        img.segments.resize(2);
        std::map<std::string, int> index;
        index[".dynstr"] = img.AddSection(".dynstr", {0, 3}, str.bytes());
        const uint32_t strIdx = static_cast<uint32_t>(index[".dynstr"]);
        index[".dynsym"] = img.AddSection(".dynsym", {0, 11, 2, 0, 0, 0, strIdx, 1, 8, v.is64 ? 24u : 16u},
                                          SymbolTableBytes(v, syms));
        // The literal link 2 here and in the tables below is .dynsym, the second section added; a
        // section added ahead of it would make these links wrong.
        index[".hash"] = img.AddSection(".hash", {0, 5, 2, 0, 0, 0, 2, 0, 4, 4}, Words(v, hash, 4));
        if (lib.gnuHash)
            index[".gnu.hash"] = img.AddSection(".gnu.hash", {0, SHT_GNU_HASH, 2, 0, 0, 0, 2, 0, 8, 0}, gnuHash);
        if (versioned)
            index[".gnu.version"] = img.AddSection(".gnu.version", {0, SHT_VERSYM, 2, 0, 0, 0, 2, 0, 2, 2}, Words(v, versym, 2));
        if (!needs.empty())
            index[".gnu.version_r"] = img.AddSection(
                ".gnu.version_r", {0, SHT_VERNEED, 2, 0, 0, 0, strIdx, static_cast<uint32_t>(needs.size()), 4}, need);
        if (!defs.empty())
            index[".gnu.version_d"] = img.AddSection(
                ".gnu.version_d", {0, SHT_VERDEF, 2, 0, 0, 0, strIdx, static_cast<uint32_t>(defs.size()), 4}, def);
        const int dynIdx = img.AddSection(".dynamic", {0, 6}, DynamicBytes(v, entries));
        // This build supplies the file size and the offset of .dynamic that the segments need; the
        // build after them writes the finished program headers.
        std::vector<uint8_t> bytes = img.Build();
        img.segments[0] = {1, 5, 0, 0, 0, bytes.size(), bytes.size(), 0x1000};
        const uint64_t size = entries.size() * (v.is64 ? 16 : 8);
        // PT_DYNAMIC covers all entries with the closing null one, at 16 bytes each in ELF64 and 8
        // in ELF32.
        img.segments[1] = {2, 4, img.OffsetOf(dynIdx), img.OffsetOf(dynIdx), img.OffsetOf(dynIdx), size, size, 8};
        bytes = img.Build();
        if (where)
            for (const auto& [name, i] : index) (*where)[name] = img.OffsetOf(i);
        return bytes;
    };
    // The offsets from the first pass serve as addresses in the second, because the PT_LOAD maps
    // offset 0 to address 0.
    std::map<std::string, uint64_t> at;
    build({}, &at);
    std::vector<uint8_t> out = build(at, nullptr);
    // Done last, because the layout itself works through sections.
    if (lib.noSections) DropSectionHeaders(v, out);
    return out;
}

void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    // Opening for output replaces a file already there, and binary mode keeps bytes equal to a
    // newline from being translated.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test
