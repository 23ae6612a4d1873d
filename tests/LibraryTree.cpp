#include "LibraryTree.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace test {

// A file with .dynstr, .dynsym and .dynamic, one PT_LOAD mapping it at address 0 and
// PT_DYNAMIC over .dynamic.
std::vector<uint8_t> MakeLib(Variant v, const Lib& lib) {
    StrTab str;
    std::vector<std::pair<uint64_t, uint64_t>> dyn;
    for (const std::string& n : lib.needed) dyn.emplace_back(1, str.Add(n));
    if (!lib.soname.empty()) dyn.emplace_back(14, str.Add(lib.soname));
    if (!lib.rpath.empty()) dyn.emplace_back(15, str.Add(lib.rpath));
    if (!lib.runpath.empty()) dyn.emplace_back(29, str.Add(lib.runpath));
    std::vector<SymbolFields> syms(1);
    auto add = [&](const std::vector<std::string>& names, uint8_t info, uint8_t other, uint16_t shndx) {
        for (const std::string& n : names) syms.push_back({str.Add(n), shndx ? 0x100u : 0u, 0, info, other, shndx});
    };
    add(lib.exports, 0x12, 0, 1);
    add(lib.hiddenExports, 0x12, 2, 1);
    add(lib.imports, 0x10, 0, 0);
    add(lib.weakImports, 0x20, 0, 0);
    auto build = [&](uint64_t strtab, std::vector<uint8_t>* out) {
        std::vector<std::pair<uint64_t, uint64_t>> entries = dyn;
        entries.emplace_back(5, strtab);
        entries.emplace_back(0, 0);
        ElfImage img(v);
        img.header.type = lib.type;
        img.segments.resize(2);
        const int strIdx = img.AddSection(".dynstr", {0, 3}, str.bytes());
        img.AddSection(".dynsym", {0, 11, 2, 0, 0, 0, static_cast<uint32_t>(strIdx), 1, 8, v.is64 ? 24u : 16u},
                       SymbolTableBytes(v, syms));
        const int dynIdx = img.AddSection(".dynamic", {0, 6}, DynamicBytes(v, entries));
        std::vector<uint8_t> bytes = img.Build();
        if (out) {
            img.segments[0] = {1, 5, 0, 0, 0, bytes.size(), bytes.size(), 0x1000};
            const uint64_t size = entries.size() * (v.is64 ? 16 : 8);
            img.segments[1] = {2, 4, img.OffsetOf(dynIdx), img.OffsetOf(dynIdx), img.OffsetOf(dynIdx), size, size, 8};
            *out = img.Build();
        }
        return img.OffsetOf(strIdx);
    };
    std::vector<uint8_t> out;
    build(build(0, nullptr), &out);
    return out;
}

void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test
