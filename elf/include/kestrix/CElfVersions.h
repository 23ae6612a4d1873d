#pragma once

#include <kestrix/CElfWarning.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

class CElfEditor;
class CElfSymbols;

// One version a needed library must provide (an Elfxx_Vernaux entry).
struct CElfVernaux {
    uint32_t vna_hash = 0;
    uint16_t vna_flags = 0;
    uint16_t vna_other = 0;  // the version index .gnu.version uses for it
    std::string_view name;
    int32_t need = 0;  // the position in Needs of the library entry it belongs to
};

// One needed library with its versions (an Elfxx_Verneed entry).
struct CElfVerneed {
    uint16_t vn_version = 0;
    uint16_t vn_cnt = 0;
    std::string_view file;  // the library's file name (vn_file)
    uint64_t offset = 0;    // the entry's file offset
    uint32_t firstAux = 0, auxCount = 0;  // its versions: Auxes[firstAux, firstAux + auxCount)
};

// One version the file defines (an Elfxx_Verdef entry); its first name is the version,
// the others name the versions it follows.
struct CElfVerdef {
    uint16_t vd_version = 0;
    uint16_t vd_flags = 0;
    uint16_t vd_ndx = 0;
    uint16_t vd_cnt = 0;
    uint32_t vd_hash = 0;
    std::string_view name;
    uint64_t offset = 0;
    uint32_t firstParent = 0, parentCount = 0;  // Parents[firstParent, firstParent + parentCount)
};

// The version of one .dynsym entry.
struct CElfSymbolVersion {
    uint16_t versym = 0;   // the raw .gnu.version value
    uint16_t index = 0;    // versym without the hidden bit
    bool hidden = false;   // bit 15: not the default version of the name
    bool defined = false;  // a version the file defines (verdef), else a needed one
    std::string_view name;  // "" for 0 (local) and 1 (global) or an index nothing names
    std::string_view file;  // for a needed version, the library its verneed entry names
};

// The symbol version tables: .gnu.version (one index per .dynsym entry), .gnu.version_r
// (needed versions) and .gnu.version_d (defined versions), found by section type or,
// without section headers, through DT_VERSYM, DT_VERNEED(NUM) and DT_VERDEF(NUM). Names are
// views into the dynamic string table, which the object holds.
class CElfVersions {
public:
    static constexpr uint16_t VER_NDX_LOCAL = 0, VER_NDX_GLOBAL = 1, VERSYM_HIDDEN = 0x8000;
    static constexpr uint16_t VER_FLG_BASE = 1, VER_FLG_WEAK = 2, VER_FLG_INFO = 4;
    // The most chain entries followed; a longer or looping chain ends there with a warning.
    static constexpr uint32_t kMaxEntries = 1u << 16;

    bool HasVersions = false;  // any of the three tables is present
    std::vector<uint16_t> Versym;   // one per .dynsym entry, in table order
    std::vector<CElfVerneed> Needs;
    std::vector<CElfVernaux> Auxes;
    std::vector<CElfVerdef> Defs;
    std::vector<std::string_view> Parents;
    // A version table cut by its section, a chain that loops, an index nothing defines, a
    // hash that does not match its name. The document adds them to its own.
    std::vector<CElfWarning> Warnings;

    CElfVersions();
    ~CElfVersions();
    CElfVersions(const CElfVersions&) = delete;  // the names view strings_
    CElfVersions& operator=(const CElfVersions&) = delete;

    // Reads the tables through the document's byte source (in place when its file is mapped,
    // CElfBytes); the names stay valid after the document is gone.
    void Load(const CElfEditor& doc);

    // The version of .dynsym entry i; all empty past the end of Versym.
    CElfSymbolVersion OfSymbol(size_t i) const;
    std::span<const CElfVernaux> AuxesOf(const CElfVerneed& need) const {
        return std::span<const CElfVernaux>(Auxes).subspan(need.firstAux, need.auxCount);
    }
    std::span<const std::string_view> ParentsOf(const CElfVerdef& def) const {
        return std::span<const std::string_view>(Parents).subspan(def.firstParent, def.parentCount);
    }

    // For each needed library and each family of its versions (the name before its number),
    // the highest version that a .dynsym entry uses, with those entries ("libc.so.6 needs
    // GLIBC_2.34 because of pthread_create, ..."); one answer with no version for a library
    // no entry needs a version of.
    struct LibraryNeed {
        std::string_view file;
        std::string_view version;        // "" when no entry uses a version of it
        std::vector<uint32_t> symbols;   // .dynsym positions of the entries needing it
        uint32_t imports = 0;            // the entries using any version of the family
        std::string_view family;         // "GLIBC_" for GLIBC_2.34
    };
    std::vector<LibraryNeed> Needed(const CElfSymbols& dynsym) const;

    // The ELF hash of a name, as vd_hash and vna_hash hold it.
    static uint32_t ElfHash(std::string_view name);
    // The family of a version name: the name without its trailing number ("GCC_" for
    // GCC_7.0.0, "GLIBC_PRIVATE" as it is).
    static std::string_view FamilyOf(std::string_view name);
    // Orders version names by their numbers: GLIBC_2.34 after GLIBC_2.4 and GLIBC_2.2.5.
    static bool VersionLess(std::string_view a, std::string_view b);

private:
    struct Node {
        std::string_view name, file;
        bool defined = false;
    };
    struct Table {
        uint64_t offset = 0, size = 0;
        int32_t count = 0;  // the entries the chain says (sh_info or DT_*NUM)
        int32_t section = -1;
        bool present = false;
    };
    void Find(const CElfEditor& doc, Table& versym, Table& need, Table& def, uint64_t& strOff, uint64_t& strSize,
              uint64_t& symbols);
    void ReadNeeds(const CElfEditor& doc, const Table& t);
    void ReadDefs(const CElfEditor& doc, const Table& t);
    void CheckIndexes();
    void Warn(const Table& t, const char* table, std::string problem);
    std::string_view Str(uint32_t off);

    const CElfEditor* doc_ = nullptr;  // while loading
    // The dynamic string table that the names view (CElfVersions.cpp).
    struct Strings;
    std::unique_ptr<Strings> strings_;
    std::vector<Node> nodes_;   // by version index
};

}  // namespace kestrix
