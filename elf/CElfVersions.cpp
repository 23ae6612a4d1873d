#include <kestrix/CElfVersions.h>

#include <kestrix/support/Hash.h>

#include <kestrix/ElfConstants.h>

#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSymbols.h>
#include "ByteFields.h"
#include <kestrix/CheckedMath.h>
#include "CElfByteSource.h"
#include <kestrix/DynamicTags.h>
#include <kestrix/WarningText.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <forward_list>
#include <unordered_map>

namespace kestrix {

using namespace elf;
using WarningText::Hex;

namespace {
// These records have the same size in 32-bit and 64-bit files, so no class check is needed when
// walking them.
constexpr size_t kVerneedSize = 16, kVernauxSize = 16, kVerdefSize = 20, kVerdauxSize = 8;

}  // namespace

uint32_t CElfVersions::ElfHash(std::string_view name) { return support::SysvHash(name); }

// Compares digit runs as numbers and the rest character by character, so that 2.9 sorts below
// 2.34, which a plain text comparison would reverse.
bool CElfVersions::VersionLess(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            while (na.size() > 1 && na[0] == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb[0] == '0') nb.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number: "9" is below "34"
            // because 1 < 2. Nothing is converted to an integer, so a run of digits of any length
            // cannot overflow.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            // A number ranks above a word: GLIBC_2.34 above GLIBC_PRIVATE.
            if (da != db) return db;
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One text has run out: the one with less left is lower, as "2.2" (0 left) is below "2.2.5" (2
    // left). Equal texts give false, as a strict ordering requires.
    return a.size() - i < b.size() - j;
}

// The dynamic string table: where it lies, the names read from it one at a time (by
// offset), or its bytes once taken whole.
struct CElfVersions::Strings {
    uint64_t offset = 0, size = 0, namedBytes = 0;
    std::forward_list<std::string> names;  // no allocation while empty, unlike a deque
    std::unordered_map<uint32_t, std::string_view> named;
    CElfBytes whole;
};

CElfVersions::CElfVersions() = default;
CElfVersions::~CElfVersions() = default;

std::string_view CElfVersions::Str(uint32_t off) {
    Strings& t = *strings_;
    if (off >= t.size) return {};
    const auto whole = [&] {
        if (t.whole.empty()) t.whole = doc_->Bytes(t.offset, t.size);
        return ByteFields(t.whole.data(), t.whole.size(), true).Text(off);
    };
    // A table of up to 64 KiB is taken whole; in a larger one each name is read alone, as a
    // large library's version tables name a few dozen strings of a table of megabytes. Once
    // the names read pass the table's size, or when the file is mapped (no read to save), it
    // is taken whole after all.
    if (!t.whole.empty() || t.size <= 65536) return whole();
    if (const auto it = t.named.find(off); it != t.named.end()) return it->second;
    std::string name;
    for (uint64_t at = off, piece = 256; at < t.size; at += piece, piece = 4096) {
        const CElfBytes b = doc_->Bytes(t.offset + at, std::min(piece, t.size - at));
        if (b.Mapped()) return whole();
        const auto end = std::find(b.data(), b.data() + b.size(), uint8_t{0});
        name.append(b.data(), end);
        if (end != b.data() + b.size() || b.empty()) break;
    }
    t.namedBytes += name.size() + 1;
    if (t.namedBytes > t.size) return whole();
    return t.named[off] = t.names.emplace_front(std::move(name));
}

// Reports a problem against the table's section or, for a table found through the dynamic entries,
// against its tag. It reads doc_, so it can be called only during a load.
void CElfVersions::Warn(const Table& t, const char* table, std::string problem) {
    if (t.section >= 0)
        Warnings.push_back(WarningText::ForSection(*doc_->Sections[static_cast<size_t>(t.section)], std::move(problem)));
    else
        Warnings.push_back(WarningText::For(CElfWarning::Subject::Dynamic, std::string("dynamic ") + table, std::move(problem)));
}

// Takes the first section of each version type, and turns to the dynamic entries only when there
// is no such section. The two sources are not mixed: one version section is enough to skip the
// dynamic lookup.
void CElfVersions::Find(const CElfEditor& doc, Table& versym, Table& need, Table& def, uint64_t& strOff,
                        uint64_t& strSize, uint64_t& symbols) {
    int32_t strIndex = -1;
    for (const auto& sec : doc.Sections) {
        Table* t = sec->sh_type == SHT_GNU_versym ? &versym
                   : sec->sh_type == SHT_GNU_verneed ? &need
                   : sec->sh_type == SHT_GNU_verdef  ? &def
                                                     : nullptr;
        if (sec->sh_type == SHT_DYNSYM && symbols == 0) {
            // A zero sh_entsize would divide by zero, so the class's record size stands in: 0x60
            // bytes in a 64-bit file are 96 / 24 = 4 symbols.
            const uint64_t ent = sec->sh_entsize.Value() ? sec->sh_entsize.Value() : (doc.is64bit ? 24 : 16);
            symbols = sec->sh_size.Value() / ent;
        }
        if (!t || t->present) continue;
        *t = {sec->sh_offset.Value(), sec->sh_size.Value(), sec->sh_info, sec->index, true};
        // The link of .gnu.version names the symbol table, not a string table, so only the other
        // two tables can supply the string table's index.
        if (t != &versym && strIndex < 0) strIndex = sec->sh_link;
    }
    if (versym.present || need.present || def.present) {
        // Section 0 is the null section, so a link of 0 names no string table. strSize then stays
        // 0 and Str returns empty names.
        if (strIndex > 0 && static_cast<size_t>(strIndex) < doc.Sections.size()) {
            strOff = doc.Sections[static_cast<size_t>(strIndex)]->sh_offset.Value();
            strSize = doc.Sections[static_cast<size_t>(strIndex)]->sh_size.Value();
        }
        return;
    }
    // No version sections: the dynamic entries say where the tables were loaded.
    CElfDynamicEntries dynamic;
    dynamic.Load(doc);
    uint64_t va = 0, avail = 0;
    // Turns a tag's address into a file range and takes the entry count from its companion tag.
    // .gnu.version has no such tag, hence the 0. A table counts as present only once its address
    // maps to the file.
    auto locate = [&](int32_t tag, int32_t numTag, Table& t) {
        uint64_t num = 0;
        if (!dynamic.FindInSegment(tag, va)) return;
        if (!DynamicTags::FileRange(doc, va, t.offset, t.size)) return;
        if (numTag) dynamic.FindInSegment(numTag, num);
        t.count = static_cast<int32_t>(std::min<uint64_t>(num, kMaxEntries));
        t.present = true;
    };
    locate(DT_VERNEED, DT_VERNEEDNUM, need);
    locate(DT_VERDEF, DT_VERDEFNUM, def);
    locate(DT_VERSYM, 0, versym);
    if (!versym.present && !need.present && !def.present) return;
    symbols = DynamicTags::SymbolCount(doc, dynamic);
    // The dynamic entries state no size for this table, so it is cut to two bytes a symbol: 10
    // symbols give at most 20 bytes.
    if (versym.present) versym.size = std::min(versym.size, symbols * 2);
    if (dynamic.FindInSegment(DT_STRTAB, va) && DynamicTags::FileRange(doc, va, strOff, avail)) {
        strSize = avail;
        // Here va receives a size, not an address; the smaller of it and the bytes available wins.
        if (dynamic.FindInSegment(DT_STRSZ, va)) strSize = std::min(avail, va);
    }
}

void CElfVersions::Load(const CElfEditor& doc) {
    doc_ = &doc;
    Table versym, need, def;
    uint64_t strOff = 0, strSize = 0, symbols = 0;
    Find(doc, versym, need, def, strOff, strSize, symbols);
    HasVersions = versym.present || need.present || def.present;
    if (!HasVersions) {
        doc_ = nullptr;
        return;
    }
    strings_ = std::make_unique<Strings>();
    strings_->offset = strOff;
    strings_->size = doc.ByteSource() ? doc.ByteSource()->Held(strOff, strSize) : 0;
    if (versym.present) {
        const CElfBytes b = doc.Bytes(versym.offset, versym.size);
        if (b.size() < versym.size)
            Warn(versym, "DT_VERSYM",
                 WarningText::PastEnd("sh_offset", versym.offset, "sh_size", versym.size, doc.LoadedFileSize()));
        // Copied whole, then turned to the host's byte order when it is not the file's.
        Versym.resize(b.size() / 2);
        if (!Versym.empty()) std::memcpy(Versym.data(), b.data(), Versym.size() * 2);
        if (doc.isLittleEndian != (std::endian::native == std::endian::little))
            for (uint16_t& v : Versym) v = static_cast<uint16_t>(v << 8 | v >> 8);
        if (symbols && versym.size / 2 != symbols)
            Warn(versym, "DT_VERSYM",
                 "holds " + std::to_string(versym.size / 2) + " entries for the " + std::to_string(symbols) +
                     " entries of .dynsym");
    }
    if (need.present) ReadNeeds(doc, need);
    if (def.present) ReadDefs(doc, def);
    CheckIndexes();
    doc_ = nullptr;
}

namespace {
// Where a version chain's fields lie: entSize-byte entries with the auxiliary-entry count
// (u16) at cntAt, the offset of the first auxiliary entry at auxAt and of the next entry at
// nextAt; auxSize-byte auxiliary entries with their next offset at auxNextAt.
struct ChainShape {
    // The first two fields serve only the warnings: the table's tag and the word for an auxiliary
    // entry.
    const char* table;
    const char* auxName;
    size_t entSize, cntAt, auxAt, nextAt, auxSize, auxNextAt;
};

// Walks count entries from offset 0 of f: entry(at) for each entry, aux(at, k) for each of its
// auxiliary entries while it returns true. A zero next offset ends a chain; an entry running
// past the table ends it with a warning.
template <class Entry, class Aux, class Warn>
void WalkChain(const ByteFields& f, uint32_t count, const ChainShape& s, Entry entry, Aux aux, Warn warn) {
    // Offsets are held in 64 bits so that adding 32-bit next offsets cannot wrap round and slip
    // past the bounds tests.
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + s.entSize > f.n) {
            warn("entry " + std::to_string(i) + " of " + std::to_string(count) + " at " + Hex(at) +
                 " runs past the end of the table (" + Hex(f.n) + ")");
            return;
        }
        // entry runs before the auxiliary entries are visited, so aux can attach what it finds to
        // the last record stored.
        entry(at);
        // Auxiliary offsets count from the entry, not from the table: an entry at 0x20 with an
        // offset of 0x10 has its first one at 0x30.
        uint64_t a = at + f.U32(at + s.auxAt);
        for (uint32_t k = 0; k < f.U16(at + s.cntAt); ++k) {
            if (a + s.auxSize > f.n) {
                warn(std::string(s.auxName) + " " + std::to_string(k) + " of entry " + std::to_string(i) + " at " +
                     Hex(a) + " runs past the end of the table (" + Hex(f.n) + ")");
                break;
            }
            const uint32_t next = f.U32(a + s.auxNextAt);
            if (!aux(a, k) || next == 0) break;
            a += next;
        }
        const uint32_t next = f.U32(at + s.nextAt);
        if (next == 0) {
            // A zero next offset is expected in the last entry only; with a count of 3, one in the
            // first entry warns of 1 of 3 entries.
            if (i + 1 < count)
                warn("the chain ends after " + std::to_string(i + 1) + " of " + std::to_string(count) + " entries");
            return;
        }
        // next is at least 1 here, so the position grows with every step and the walk ends at the
        // table's end however large the stated count is.
        at += next;
    }
}

constexpr ChainShape kNeedShape{"DT_VERNEED", "version", kVerneedSize, 2, 8, 12, kVernauxSize, 12};
constexpr ChainShape kDefShape{"DT_VERDEF", "name", kVerdefSize, 6, 12, 16, kVerdauxSize, 4};
}  // namespace

void CElfVersions::ReadNeeds(const CElfEditor& doc, const Table& t) {
    const CElfBytes b = doc.Bytes(t.offset, t.size);
    const ByteFields f(b.data(), b.size(), doc.isLittleEndian);
    auto warn = [&](std::string problem) { Warn(t, kNeedShape.table, std::move(problem)); };
    WalkChain(
        f, static_cast<uint32_t>(t.count), kNeedShape,
        [&](uint64_t at) {
            Needs.push_back({f.U16(at), f.U16(at + 2), Str(f.U32(at + 4)), t.offset + at,
                             static_cast<uint32_t>(Auxes.size()), 0});
        },
        [&](uint64_t at, uint32_t) {
            if (Auxes.size() >= kMaxEntries) return false;
            CElfVernaux a{f.U32(at), f.U16(at + 4), f.U16(at + 6), Str(f.U32(at + 8)),
                          static_cast<int32_t>(Needs.size() - 1)};
            if (a.vna_hash != ElfHash(a.name))
                warn("version " + WarningText::Quoted(a.name) + ": vna_hash " + Hex(a.vna_hash) +
                     " is not the name's hash " + Hex(ElfHash(a.name)));
            Auxes.push_back(a);
            ++Needs.back().auxCount;
            return true;
        },
        warn);
}

void CElfVersions::ReadDefs(const CElfEditor& doc, const Table& t) {
    const CElfBytes b = doc.Bytes(t.offset, t.size);
    const ByteFields f(b.data(), b.size(), doc.isLittleEndian);
    auto warn = [&](std::string problem) { Warn(t, kDefShape.table, std::move(problem)); };
    auto checkHash = [&] {
        const CElfVerdef& d = Defs.back();
        if (d.vd_hash != ElfHash(d.name))
            warn("version " + WarningText::Quoted(d.name) + ": vd_hash " + Hex(d.vd_hash) + " is not the name's hash " +
                 Hex(ElfHash(d.name)));
    };
    WalkChain(
        f, static_cast<uint32_t>(t.count), kDefShape,
        [&](uint64_t at) {
            if (!Defs.empty()) checkHash();
            Defs.push_back({f.U16(at), f.U16(at + 2), f.U16(at + 4), f.U16(at + 6), f.U32(at + 8), {}, t.offset + at,
                            static_cast<uint32_t>(Parents.size()), 0});
        },
        [&](uint64_t at, uint32_t k) {
            const std::string_view name = Str(f.U32(at));
            if (k == 0) {
                Defs.back().name = name;
                return true;
            }
            if (Parents.size() >= kMaxEntries) return false;
            Parents.push_back(name);
            ++Defs.back().parentCount;
            return true;
        },
        warn);
    if (!Defs.empty()) checkHash();
}

// The version names by index, then a warning for each index .gnu.version uses that
// nothing defines or requires (counted once per index).
void CElfVersions::CheckIndexes() {
    auto put = [&](uint16_t index, Node node) {
        // The top bit is the hidden flag, not part of the index: 0x8003 is stored at 3. This also
        // limits nodes_ to 32768 slots.
        const uint16_t i = index & 0x7FFF;
        if (i >= nodes_.size()) nodes_.resize(i + 1u);
        nodes_[i] = node;
    };
    for (const CElfVerdef& d : Defs) put(d.vd_ndx, {d.name, {}, true});
    // Requirements are entered after definitions, so where both use one index the requirement
    // replaces the definition.
    for (const CElfVernaux& a : Auxes) put(a.vna_other, {a.name, Needs[static_cast<size_t>(a.need)].file, false});
    std::vector<bool> reported;
    for (size_t i = 0; i < Versym.size(); ++i) {
        const uint16_t v = Versym[i] & 0x7FFF;
        // Indexes 0 and 1 are reserved for local and global symbols and need no table entry. A gap
        // in nodes_ is a node without a name and counts as unknown.
        if (v <= VER_NDX_GLOBAL || (v < nodes_.size() && !nodes_[v].name.empty())) continue;
        if (v >= reported.size()) reported.resize(v + 1u);
        if (reported[v]) continue;
        reported[v] = true;
        Warnings.push_back(WarningText::For(CElfWarning::Subject::Symbol, ".dynsym entry [" + std::to_string(i) + "]",
                                            "version index " + std::to_string(v) +
                                                " is neither defined nor required by the version tables"));
    }
}

CElfSymbolVersion CElfVersions::OfSymbol(size_t i) const {
    CElfSymbolVersion out;
    if (i >= Versym.size()) return out;
    out.versym = Versym[i];
    out.index = out.versym & 0x7FFF;
    out.hidden = (out.versym & VERSYM_HIDDEN) != 0;
    if (out.index > VER_NDX_GLOBAL && out.index < nodes_.size()) {
        const Node& n = nodes_[out.index];
        out.name = n.name;
        out.file = n.file;
        out.defined = n.defined;
    }
    return out;
}

std::string_view CElfVersions::FamilyOf(std::string_view name) {
    size_t end = name.size();
    while (end > 0 && (std::isdigit(static_cast<unsigned char>(name[end - 1])) || name[end - 1] == '.')) --end;
    return name.substr(0, end);
}

std::vector<CElfVersions::LibraryNeed> CElfVersions::Needed(const CElfSymbols& dynsym) const {
    std::vector<LibraryNeed> out;
    // One answer per library and family, in the order of the needed versions; the version
    // index of each needed version, to its answer.
    std::vector<int32_t> slotOf(nodes_.size(), -1);
    for (const CElfVerneed& need : Needs) {
        const size_t first = out.size();
        for (const CElfVernaux& a : AuxesOf(need)) {
            const uint16_t v = a.vna_other & 0x7FFF;
            if (v >= slotOf.size()) continue;
            const std::string_view family = FamilyOf(a.name);
            size_t k = first;
            while (k < out.size() && out[k].family != family) ++k;
            if (k == out.size()) out.push_back({need.file, {}, {}, 0, family});
            slotOf[v] = static_cast<int32_t>(k);
        }
        if (out.size() == first) out.push_back({need.file, {}, {}, 0, {}});
    }
    // Every entry counts, defined ones too: a copy-relocated object is defined here and still
    // needs the library's version.
    for (const CElfSymbol& sym : dynsym.All) {
        const CElfSymbolVersion ver = OfSymbol(static_cast<size_t>(sym.index));
        if (ver.index >= slotOf.size() || slotOf[ver.index] < 0 || ver.defined) continue;
        LibraryNeed& lib = out[static_cast<size_t>(slotOf[ver.index])];
        ++lib.imports;
        if (lib.version.empty() || VersionLess(lib.version, ver.name)) {
            lib.version = ver.name;
            lib.symbols.clear();
        }
        if (lib.version == ver.name) lib.symbols.push_back(static_cast<uint32_t>(sym.index));
    }
    // A family no entry uses gives no answer, unless the library then has none.
    std::vector<LibraryNeed> kept;
    for (size_t i = 0; i < out.size(); ++i) {
        const bool sameLibrary = !kept.empty() && kept.back().file == out[i].file;
        if (!out[i].version.empty()) {
            if (sameLibrary && kept.back().version.empty()) kept.back() = std::move(out[i]);
            else kept.push_back(std::move(out[i]));
        } else if (!sameLibrary) {
            kept.push_back(std::move(out[i]));
            kept.back().family = {};
        }
    }
    return kept;
}

}  // namespace kestrix
