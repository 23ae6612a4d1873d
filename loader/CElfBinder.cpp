#include "CElfBinder.h"

#include "CElfSymbolIndex.h"
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfVersions.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/ParallelFor.h>

#include <algorithm>

namespace kestrix {

using namespace elf;

namespace {

// Whether entry s of object o defines the symbol for a reference asking for version, by the
// loader's rules: a versioned reference takes the definition of that version or one that
// names none (an object without versions, a global entry); a reference without a version
// takes any definition but a hidden one.
bool Defines(const CElfLoadedObject& o, const CElfSymbol& s, std::string_view version) {
    if (s.st_shndx == SHN_UNDEF) return false;
    const int32_t type = s.SymType(), bind = s.Bind();
    if (s.st_value.IsZero() && s.st_shndx != SHN_ABS && type != STT_TLS) return false;
    if (type != STT_NOTYPE && type != STT_OBJECT && type != STT_FUNC && type != STT_COMMON && type != STT_TLS &&
        type != STT_GNU_IFUNC)
        return false;
    if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) return false;
    const int32_t vis = s.st_other & 3;
    if (vis == STV_HIDDEN || vis == STV_INTERNAL) return false;
    if (!o.hasVersions) return true;
    const CElfVersionInfo::OfSymbol has = o.versions.Of(static_cast<size_t>(s.index));
    if (!version.empty()) return has.version == version || (!has.named && !has.hidden);
    return !has.hidden;
}

// Fills info from decoded version tables; false when the object has none.
bool FillVersions(const std::shared_ptr<const CElfVersions>& v, CElfVersionInfo& info) {
    if (!v || !v->HasVersions) return false;
    for (const CElfVerneed& n : v->Needs)
        for (const CElfVernaux& a : v->AuxesOf(n))
            info.needs.push_back({std::string(n.file), std::string(a.name), (a.vna_flags & CElfVersions::VER_FLG_WEAK) != 0});
    for (const CElfVerdef& d : v->Defs)
        if (!(d.vd_flags & CElfVersions::VER_FLG_BASE)) info.defines.emplace_back(d.name);
    info.decoded = v;
    return true;
}

}  // namespace

bool ReadSymbolVersions(CElfEditor& doc, CElfVersionInfo& info) { return FillVersions(doc.Versions(), info); }

CElfVersionInfo::OfSymbol CElfVersionInfo::Of(size_t i) const {
    OfSymbol out;
    if (decoded) {
        const CElfSymbolVersion v = decoded->OfSymbol(i);
        out.version = v.name;
        out.library = v.defined ? std::string_view() : v.file;
        out.hidden = v.hidden;
        out.named = !v.name.empty();
        return out;
    }
    if (i < defVersion.size() && !defVersion[i].empty()) out.version = defVersion[i];
    if (i < needVersion.size() && !needVersion[i].empty()) {
        out.version = needVersion[i];
        if (i < needLibrary.size()) out.library = needLibrary[i];
    }
    out.hidden = i < defHidden.size() && defHidden[i];
    out.named = !out.version.empty();
    return out;
}

CElfBinder::Tables CElfBinder::ReadTables(CElfEditor& doc, const CElfSearchOptions& opt) {
    using Reader = bool (*)(CElfEditor&, CElfVersionInfo&);
    const Reader* reader = opt.versions.target<Reader>();
    // The search read the headers alone. A document that cannot be read further is read
    // through its dynamic table, as one without section headers is.
    doc.FinishLoad();
    Tables t;
    t.index = std::make_shared<CElfSymbolIndex>();
    t.index->Read(doc);
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(doc.LoadedFileSize(), 0));
    if (reader && *reader == &ReadSymbolVersions && size > 0 && doc.Bytes(0, 1).Mapped()) {
        // The default reader's tables, read in place in the object's map, which the
        // document's byte source keeps as long as the document.
        auto v = std::make_shared<CElfVersions>();
        v->Load(doc);
        t.hasVersions = FillVersions(v, t.versions);
    } else if (opt.versions) {
        t.hasVersions = opt.versions(doc, t.versions);
    }
    t.imports = t.index->CountImports();
    return t;
}

void CElfBinder::Bind(const std::string& mainName) {
    std::vector<CElfLoadedObject>& objects = deps_.Objects;
    std::vector<CElfBinding>& bindings = deps_.Bindings;
    const size_t n = objects.size();
    const size_t threads = ThreadsFor(ThreadedWork::LoadedObjects, n);
    // Every object's symbol tables and versions, each object by one thread.
    // Each object's bindings are written in place, from its offset in Bindings, so that no
    // copy of them is made: its imports are counted with its tables.
    std::vector<size_t> first(n + 1, 0);
    ParallelRuns(n, 1, threads, [&](size_t, size_t k, size_t) {
        CElfLoadedObject& o = objects[k];
        Tables t = k == 0 && fileTables_ ? std::move(*fileTables_) : ReadTables(*o.doc, opt_);
        o.index = std::move(t.index);
        o.versions = std::move(t.versions);
        o.hasVersions = t.hasVersions;
        first[k + 1] = t.imports;
    });
    for (size_t k = 0; k < n; ++k) first[k + 1] += first[k];
    bindings.assign(first[n], CElfBinding{});
    // Every import written in place, with the GNU hash of its name, each object by one thread.
    std::vector<uint32_t> hashes(first[n]);
    ParallelRuns(n, 1, threads, [&](size_t, size_t k, size_t) {
        size_t at = first[k];
        const CElfLoadedObject& o = objects[k];
        o.index->ForEachImport(o.hasVersions ? &o.versions : nullptr, [&](const ImportNeed& need) {
            CElfBinding& b = bindings[at];
            b.object = static_cast<int32_t>(k);
            b.name = need.name;
            b.version = need.version;
            b.weak = need.weak;
            hashes[at] = CElfSymbolIndex::Hash(need.name);
            ++at;
        });
    });
    // The lookups, a run of imports at a time, an object at a time in load order: each
    // object's filter, buckets and chains stay in the cache while the run's imports still
    // unbound are looked up in it, those its filter lets through (which are few) first
    // picked out.
    constexpr size_t kRun = 1024;
    ParallelRuns(first[n], kRun, threads, [&](size_t, size_t from, size_t to) {
        uint32_t pending[kRun], maybe[kRun];
        size_t left = 0;
        for (size_t at = from; at < to; ++at) pending[left++] = static_cast<uint32_t>(at);
        for (size_t p = 0; p < n && left > 0; ++p) {
            const CElfLoadedObject& o = objects[p];
            const CElfSymbolIndex& idx = *o.index;
            size_t keep = 0, count = 0;
            for (size_t k = 0; k < left; ++k) (idx.MayHold(hashes[pending[k]]) ? maybe[count++] : pending[keep++]) = pending[k];
            for (size_t k = 0; k < count; ++k) {
                CElfBinding& b = bindings[maybe[k]];
                idx.ForEach(b.name, hashes[maybe[k]], [&](const CElfSymbol& s) {
                    if (!Defines(o, s, b.version)) return false;
                    b.provider = static_cast<int32_t>(p);
                    return true;
                });
                if (b.provider < 0) pending[keep++] = maybe[k];
            }
            left = keep;
        }
    });
    struct Found {
        std::vector<std::string> unresolved, missing;
    };
    std::vector<Found> found(n);
    ParallelRuns(n, 1, threads, [&](size_t, size_t k, size_t) {
        const CElfLoadedObject& from = objects[k];
        Found& out = found[k];
        for (size_t at = first[k]; at < first[k + 1]; ++at) {
            const CElfBinding& b = bindings[at];
            if (b.provider < 0 && !b.weak) {
                std::string line = "undefined symbol: " + std::string(b.name);
                if (!b.version.empty()) line += ", version " + std::string(b.version);
                out.unresolved.push_back(line + " (" + from.path + ")");
            }
        }
        // Each version the object requires of a loaded library that has versions.
        for (const CElfVersionInfo::Need& v : from.versions.needs) {
            for (const CElfLoadedObject& o : objects) {
                if (o.soname != v.library || !o.hasVersions) continue;
                const bool defined = std::find(o.versions.defines.begin(), o.versions.defines.end(), v.version) !=
                                     o.versions.defines.end();
                if (!defined && !v.weak)
                    out.missing.push_back(o.path + ": version `" + v.version + "' not found (required by " +
                                          from.path + ")");
                break;
            }
        }
    });
    for (Found& f : found) {
        for (std::string& u : f.unresolved) deps_.Unresolved.push_back(std::move(u));
        for (std::string& m : f.missing) deps_.MissingVersions.push_back(std::move(m));
    }
    for (const std::string& v : deps_.MissingVersions) deps_.Problems.push_back(mainName + ": " + v);
    for (const std::string& u : deps_.Unresolved) deps_.Problems.push_back(mainName + ": symbol lookup error: " + u);
}

}  // namespace kestrix
