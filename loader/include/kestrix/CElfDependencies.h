#pragma once

#include <kestrix/CElfLdCache.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

class CElfEditor;
class CElfSymbolIndex;

// One undefined symbol of an object as the binding sees it. version and library come from
// the object's version needs (.gnu.version / .gnu.version_r) and stay empty without them.
struct ImportNeed {
    std::string_view name;
    std::string_view version;
    std::string_view library;
    bool weak = false;
    int32_t symIndex = 0;  // the entry's index in .dynsym
};

class CElfVersions;

// The symbol versions of one object, as the version decoder reports them. The binding works
// by name alone where an object has none.
struct CElfVersionInfo {
    // The decoded tables, when the version decoder filled this; per-symbol versions are then
    // read from them and the vectors below stay empty.
    std::shared_ptr<const CElfVersions> decoded;
    // Otherwise, per .dynsym index: the version a definition carries ("" none) and whether it
    // is a hidden (non-default) one, which only a reference naming that version binds to.
    std::vector<std::string> defVersion;
    std::vector<bool> defHidden;
    // Per .dynsym index: the version and library an undefined symbol requires ("" none).
    std::vector<std::string> needVersion, needLibrary;
    // Every version the object requires of a library (its verneed entries).
    struct Need {
        std::string library, version;
        bool weak = false;
    };
    std::vector<Need> needs;
    // Every version the object defines (its verdef entries, the base entry aside).
    std::vector<std::string> defines;

    // The version of .dynsym entry i: its name, for an import the library named with it, and
    // whether it is hidden; named is false for an entry that names no version (local, global).
    struct OfSymbol {
        std::string_view version, library;
        bool hidden = false;
        bool named = false;
    };
    OfSymbol Of(size_t i) const;
};
// Fills the versions of a loaded object; false when it has none. Runs on a thread of its
// own per object, so it must not share state between calls.
using VersionReader = std::function<bool(CElfEditor&, CElfVersionInfo&)>;
// The reader the search uses unless told otherwise: the document's own version decoder.
bool ReadSymbolVersions(CElfEditor& doc, CElfVersionInfo& info);

struct CElfSearchOptions {
    std::string sysroot;                   // every path resolved under it; "" for none
    std::vector<std::string> libraryPath;  // LD_LIBRARY_PATH, already split
    std::string cachePath = "/etc/ld.so.cache";  // under the sysroot
    // The glibc-hwcaps subdirectories in priority order and $PLATFORM; "default" takes the
    // host's when the file is of the host's machine, none (and the machine's name) otherwise.
    std::vector<std::string> hwcaps = {"default"};
    std::string platform;
    // Secure execution: -1 decides from the file's set-user-ID and set-group-ID bits.
    int secure = -1;
    VersionReader versions = ReadSymbolVersions;
};

// One candidate path the search tried, and why it was passed over ("" when taken).
struct CElfSearchTry {
    std::string path;
    std::string result;
};

// One needed library in the tree: the name asked for, the path chosen and the rule that
// chose it, every path tried (with why each was skipped), and the nodes it needs in turn.
struct CElfLibraryNode {
    std::string name;
    std::string path;  // the path as the loader names it; empty when not found
    std::string rule;  // "interpreter", "path", "DT_RPATH of X", "LD_LIBRARY_PATH", "DT_RUNPATH",
                       // "ld.so.cache", "default directories", "already loaded"
    std::string error; // the loader's message when it would stop here ("" when found)
    // The paths tried, in order: the first kTriedKept passed over (kTriedKeptLate once the
    // tree holds kTreeTriedKept of them) and the one taken; the rest passed over only counted
    // in triedMore, so that a long search list tried for many missing libraries costs the
    // tree its length once, not once per library.
    std::vector<CElfSearchTry> tried;
    uint64_t triedMore = 0;
    static constexpr size_t kTriedKept = 64, kTreeTriedKept = 4096, kTriedKeptLate = 4;
    // "N more paths tried" ("1 more path tried") for the paths only counted.
    std::string TriedMoreText() const;
    int32_t parent = -1;
    std::vector<int32_t> children;
    int32_t object = -1;      // the loaded object it names, or -1
    bool duplicate = false;   // named an object loaded before
};

// One loaded object, in the order of the global scope.
struct CElfLoadedObject {
    std::string path;
    std::string soname;
    std::unique_ptr<CElfEditor> doc;
    int32_t node = -1;
    int32_t loader = -1;  // the object whose need loaded it first
    bool hasRunPath = false;   // a DT_RUNPATH entry, even an empty one, cancels DT_RPATH
    bool noDefaultLib = false; // DF_1_NODEFLIB: no default folders, no cache entries in them
    std::vector<std::string> rpath, runpath;  // as written (DSTs unexpanded)
    CElfVersionInfo versions;
    bool hasVersions = false;
    // The exported definitions, for lookups (built on first use).
    std::shared_ptr<CElfSymbolIndex> index;
};

// One line of the tree as it is printed, depth first: a library is shown in full (the path,
// the rule and trail of the need that loaded it, and its own needs below it) at its first
// appearance in this order, and named again at the later ones.
struct CElfTreeRow {
    int32_t node = 0;   // the need at this place
    int32_t shown = 0;  // the need whose path, rule and trail the line shows
    int32_t depth = 0;
    bool first = true;  // the library's first appearance (always for a missing one)
};

struct CElfBinding {
    int32_t object = -1;     // the object importing
    std::string_view name, version;  // views that live as long as the CElfDependencies
    int32_t provider = -1;   // the object chosen; -1 when unbound
    bool weak = false;
};

// The search and the binding for one file, as the system's dynamic loader performs them,
// without running or mapping the file.
class CElfDependencies {
public:
    CElfDependencies();
    ~CElfDependencies();
    CElfDependencies(const CElfDependencies&) = delete;
    CElfDependencies& operator=(const CElfDependencies&) = delete;

    // False when the file itself cannot be read (Error says why); otherwise the tree, the
    // objects and the bindings are filled, and Problems says what would stop the load.
    bool Resolve(const std::string& path, const CElfSearchOptions& options = {});

    std::vector<CElfLibraryNode> Nodes;  // node 0 is the file; the interpreter, when any, its first child
    std::vector<CElfLoadedObject> Objects;  // the global scope: the file, then breadth first
    std::vector<CElfBinding> Bindings;
    std::vector<std::string> Problems;      // in the loader's words
    std::vector<std::string> Unresolved;    // "undefined symbol: foo (./prog)" lines
    std::vector<std::string> MissingVersions;
    std::string Interpreter;                // PT_INTERP, as written
    std::string NotLoadable;                // why the file itself cannot be loaded at all ("" when it can)
    int32_t MissingLibraries = 0;
    bool Secure = false;
    std::string Error;

    bool WouldLoad() const { return Problems.empty(); }
    // The tree in printed order (the file first, the interpreter's own line left out).
    std::vector<CElfTreeRow> TreeRows() const;
    // "loads here", or "would fail: 2 missing libraries, 1 missing version".
    std::string Verdict() const;
    // The imports of loaded object `object`: each named undefined global or weak .dynsym
    // entry, in table order, with the version it needs when its versions are known. The
    // names are views that live as long as this object.
    std::vector<ImportNeed> Imports(int32_t object);
};

}  // namespace kestrix
