#pragma once

// Small shared libraries and programs for the dependency tests: a soname, needed
// libraries, search paths, and exported and imported symbols, in a file with .dynstr,
// .dynsym, .hash and .dynamic mapped by one PT_LOAD, as the loader's search and binding read
// them; optionally with symbol versions, DT_FLAGS_1, a GNU hash table, or without section
// headers.

#include "ElfBuilder.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct Lib {
    Lib(std::string so, std::vector<std::string> need = {}, std::string rp = {})
        : soname(std::move(so)), needed(std::move(need)), rpath(std::move(rp)) {}
    std::string soname;
    std::vector<std::string> needed;
    std::string rpath, runpath;
    bool emptyRunpath = false;  // a DT_RUNPATH entry naming ""
    std::vector<std::string> exports, imports, weakImports, hiddenExports;
    uint16_t type = 3;
    uint64_t flags1 = 0;  // DT_FLAGS_1 when not 0
    // Versions: every export carries exportVersion (defined after the soname's base entry);
    // import k needs importVersions[k] (library, version) when given.
    std::string exportVersion;
    std::vector<std::pair<std::string, std::string>> importVersions;
    bool noSections = false;  // section headers left out: found through the dynamic table
    // A GNU hash table (.gnu.hash, DT_GNU_HASH) beside .hash: the imports first, then the
    // exports, which it holds, by bucket.
    bool gnuHash = false;
    // With it: exports placed before the hashed entries, which a lookup does not find.
    std::vector<std::string> unhashedExports;
};

std::vector<uint8_t> MakeLib(Variant v, const Lib& lib);
// Writes bytes to path, making its folders.
void Put(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace test
