#pragma once

// A small ELF file that exercises every part of the JSON dump, for checking the dump
// against the reference script, with helpers to patch its records afterwards.

#include "ElfBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct CrossCheckSample {
    enum Index { kText = 1, kDynstr, kDynsym, kDynamic, kStrtab, kSymtab, kBss, kShstrtab, kCount };
    enum class Sh { Name, Type, Flags, Addr, Offset, Size, Link, Info, AddrAlign, EntSize };
    enum class Eh { Entry, PhOff, ShOff, Flags, Version, PhEntSize, PhNum, ShEntSize, ShNum, ShStrNdx };

    // A shared object with a PT_LOAD over the whole file (addresses equal offsets), a
    // PT_DYNAMIC, needed libraries, a soname, both search paths, ".dynsym" symbols of
    // every binding and type the import and export rules tell apart, a ".symtab" and
    // names holding quotes, backslashes, control characters and bytes from 0x80 up.
    // With quirkyDynamic the dynamic table also has a DT_NEEDED before DT_STRTAB, a
    // 5000-byte name, two DT_SONAME entries, a string offset below the table, (in ELF64)
    // a tag whose high half is set, and then a string offset past the 32-bit range, which
    // ends the decoding before DT_RUNPATH.
    explicit CrossCheckSample(Variant v, bool quirkyDynamic = false);

    void Set(Eh field, uint64_t value);
    void Set(int section, Sh field, uint64_t value);
    uint64_t Get(int section, Sh field) const;
    size_t SectionHeader(int section) const { return shoff + static_cast<size_t>(section) * b.ShEntSize(); }

    ElfBuilder b;  // the file's bytes are b.data()
    size_t shoff = 0;
};

}  // namespace test
