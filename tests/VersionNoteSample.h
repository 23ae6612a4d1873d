#pragma once

#include "ElfBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// What BuildLibrary changes: the .gnu.version entries, the verneed count the section and
// DT_VERNEEDNUM say, a vd_hash that does not match its name, another name for the first symbol.
struct VersionFixture {
    std::vector<uint16_t> versym = {0, 2, 3, 4, 6, 0x8005};
    uint32_t needCount = 2;
    bool badHash = false;
    std::string firstName = "pthread_create";
    std::string libcOldVersion = "GLIBC_2.2.5";  // the name of version index 3
};

// A library with five dynamic symbols: pthread_create (GLIBC_2.34) and __libc_start_main
// (GLIBC_2.2.5) from libc.so.6, sin (GLIBC_2.29) from libm.so.6, an export lib_new of its own
// version LIB_1.1 (whose parent is LIB_1.0) and a hidden export lib_old of LIB_1.0; with or
// without section headers (the tables then found through the dynamic entries).
std::vector<uint8_t> BuildLibrary(Variant v, const VersionFixture& fx = {}, bool withSections = true);

// Writes numbers of the variant's byte order and width.
struct Enc {
    Variant v;
    std::string out;
    Enc& U(uint64_t x, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(x >> (8 * (v.le ? i : n - 1 - i))));
        return *this;
    }
    Enc& U32(uint64_t x) { return U(x, 4); }
    Enc& W(uint64_t x) { return U(x, v.is64 ? 8 : 4); }
    Enc& S(const std::string& s) {
        out += s;
        return *this;
    }
    Enc& Pad(size_t a) {
        while (out.size() % a) out.push_back('\0');
        return *this;
    }
};

// One note: its header, the owner and the descriptor, each padded to align.
std::string Note(Variant v, const std::string& owner, uint32_t type, const std::string& desc, size_t align = 4);

// An executable whose first SHT_NOTE section holds `notes` GNU notes of 20 bytes (type 1,
// descriptor "abcd") and whose `sections` more SHT_NOTE sections name the same block, the
// k-th starting `shift` * k notes into it (shift 0: all the same bytes).
std::vector<uint8_t> NotesNamingOneBlock(Variant v, size_t notes, size_t sections, size_t shift);

// A core file without section headers: a PT_NOTE with a thread (signal 11, pid 4242), the
// process, its signal, its auxiliary vector and two mapped files (/bin/a at 0x400000-0x401000,
// /lib/b.so at 0x7F0000-0x7F2000 from page 3), and a PT_LOAD holding 0x20 bytes of
// /lib/b.so's memory.
std::vector<uint8_t> CoreSample(Variant v);

}  // namespace test
