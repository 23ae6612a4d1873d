#pragma once

// Small shared libraries and programs for the dependency tests: a soname, needed
// libraries, search paths, and exported and imported symbols, in a file with .dynstr,
// .dynsym and .dynamic mapped by one PT_LOAD, as the loader's search and binding read them.

#include "ElfBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct Lib {
    Lib(std::string so, std::vector<std::string> need = {}, std::string rp = {})
        : soname(std::move(so)), needed(std::move(need)), rpath(std::move(rp)) {}
    std::string soname;
    std::vector<std::string> needed;
    std::string rpath, runpath;
    std::vector<std::string> exports, imports, weakImports, hiddenExports;
    uint16_t type = 3;
};

std::vector<uint8_t> MakeLib(Variant v, const Lib& lib);
// Writes bytes to path, making its folders.
void Put(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace test
