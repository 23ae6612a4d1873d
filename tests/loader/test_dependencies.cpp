// The dependency search and the import binding over scratch trees of small libraries: the
// loader's order of DT_RPATH, LD_LIBRARY_PATH, DT_RUNPATH, the cache and the system folders,
// $ORIGIN, candidates of another class, trails of missing libraries, unresolved imports,
// versions, a sysroot's ld.so.conf; then the cache reader and the system's own files.
#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfFileMap.h>
#include <kestrix/support/Hash.h>
#include "CElfSymbolIndex.h"
#include "ElfBuilder.h"
#include "LibraryTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>

using namespace kestrix;
namespace fs = std::filesystem;

namespace {

using test::Variant;

using test::Lib;
using test::MakeLib;
using test::Put;

const Variant k64{true, true};

// The node for a needed name (the first one that loaded it).
const CElfLibraryNode* NodeFor(const CElfDependencies& d, const std::string& name) {
    for (const CElfLibraryNode& n : d.Nodes)
        if (n.name == name && !n.duplicate) return &n;
    return nullptr;
}

bool Tried(const CElfLibraryNode& n, const std::string& path) {
    for (const CElfSearchTry& t : n.tried)
        if (t.path == path) return true;
    return false;
}

// Options that keep the system out of a scratch tree: no cache, system folders of a sysroot
// that holds nothing but what a test puts there.
CElfSearchOptions Isolated(const std::string& root) {
    CElfSearchOptions o;
    o.sysroot = root;
    o.hwcaps = {};
    return o;
}

TEST(Dependencies, RpathIsInheritedRunpathIsNotAndOriginExpands) {
    test::TempDir dir;
    const std::string d = dir.path();
    struct Case {
        const char* what;
        bool runpath;
        const char* rule;  // how libkxb is found; nullptr: not at all
    };
    for (const Case& c : {Case{"rpath", false, "DT_RPATH of "}, Case{"runpath", true, nullptr}}) {
        const std::string root = d + "/" + c.what;
        Lib prog("", {"libkxa.so.1"});
        (c.runpath ? prog.runpath : prog.rpath) = "/nowhere:${ORIGIN}/../lib";
        Put(root + "/app/bin/prog", MakeLib(k64, prog));
        Put(root + "/app/lib/libkxa.so.1", MakeLib(k64, Lib("libkxa.so.1", {"libkxb.so.1"})));
        Put(root + "/app/lib/libkxb.so.1", MakeLib(k64, Lib("libkxb.so.1")));
        CElfDependencies deps;
        ASSERT_TRUE(deps.Resolve(root + "/app/bin/prog", Isolated(root))) << deps.Error;
        const CElfLibraryNode* a = NodeFor(deps, "libkxa.so.1");
        ASSERT_TRUE(a) << c.what;
        EXPECT_EQ(a->path, "/app/bin/../lib/libkxa.so.1") << c.what;
        EXPECT_TRUE(Tried(*a, "/nowhere/libkxa.so.1")) << c.what;
        const CElfLibraryNode* b = NodeFor(deps, "libkxb.so.1");
        ASSERT_TRUE(b);
        if (c.rule) {
            EXPECT_EQ(b->rule, c.rule + deps.Objects[0].path) << c.what;
            EXPECT_TRUE(deps.WouldLoad());
        } else {
            // The file's DT_RUNPATH serves its own needs only: libkxb is looked for in the
            // system folders of the tree, and the trail says where.
            EXPECT_TRUE(b->path.empty());
            EXPECT_EQ(b->error, "cannot open shared object file: No such file or directory");
            EXPECT_FALSE(Tried(*b, "/app/bin/../lib/libkxb.so.1"));
            EXPECT_TRUE(Tried(*b, "/usr/lib/libkxb.so.1"));
            EXPECT_EQ(deps.MissingLibraries, 1);
            ASSERT_EQ(deps.Problems.size(), 1u);
            EXPECT_NE(deps.Problems[0].find("error while loading shared libraries: libkxb.so.1: cannot open"),
                      std::string::npos);
        }
    }
}

TEST(Dependencies, OtherClassSkippedOtherMachineSkippedNonElfStops) {
    test::TempDir dir;
    const std::string d = dir.path();
    Put(d + "/bin/prog", MakeLib(k64, Lib("", {"libkxc.so"})));
    Put(d + "/l32/libkxc.so", MakeLib({false, true}, Lib("libkxc.so")));
    Put(d + "/good/libkxc.so", MakeLib(k64, Lib("libkxc.so")));
    CElfSearchOptions o = Isolated(d);
    o.libraryPath = {"/l32", "/good"};
    CElfDependencies deps;
    ASSERT_TRUE(deps.Resolve(d + "/bin/prog", o));
    const CElfLibraryNode* c = NodeFor(deps, "libkxc.so");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->path, "/good/libkxc.so");
    EXPECT_EQ(c->rule, "LD_LIBRARY_PATH");
    ASSERT_GE(c->tried.size(), 2u);
    EXPECT_EQ(c->tried[0].result, "wrong ELF class: ELFCLASS32");
    // A file that is no ELF file at all ends the search there, as the loader's does.
    Put(d + "/l32/libkxc.so", std::vector<uint8_t>{'n', 'o', 't', '\n'});
    ASSERT_TRUE(deps.Resolve(d + "/bin/prog", o));
    EXPECT_EQ(NodeFor(deps, "libkxc.so")->error, "invalid ELF header");
    EXPECT_FALSE(deps.WouldLoad());
    // Secure execution ignores LD_LIBRARY_PATH.
    o.secure = 1;
    ASSERT_TRUE(deps.Resolve(d + "/bin/prog", o));
    EXPECT_TRUE(NodeFor(deps, "libkxc.so")->path.empty());
}

// The loader maps programs and shared objects only; an object or a core file stops it with
// its message before any library is looked for.
TEST(Dependencies, OnlyProgramsAndSharedObjectsLoad) {
    test::TempDir dir;
    const std::string d = dir.path();
    Put(d + "/libkxa.so", MakeLib(k64, Lib("libkxa.so")));
    for (const uint16_t type : {1, 2, 3, 4}) {
        Lib file("", {"libkxa.so"}, "$ORIGIN");
        file.type = type;
        Put(d + "/file", MakeLib(k64, file));
        CElfDependencies deps;
        ASSERT_TRUE(deps.Resolve(d + "/file", Isolated(""))) << deps.Error;
        const bool loadable = type == 2 || type == 3;
        EXPECT_EQ(deps.WouldLoad(), loadable) << type;
        EXPECT_EQ(deps.Verdict(), loadable ? "loads here" : "would fail: only ET_DYN and ET_EXEC can be loaded") << type;
        EXPECT_EQ(deps.Objects.size(), loadable ? 2u : 1u) << type;
        if (!loadable) {
            ASSERT_EQ(deps.Problems.size(), 1u);
            EXPECT_EQ(deps.Problems[0], d + "/file: error while loading shared libraries: " + d +
                                            "/file: only ET_DYN and ET_EXEC can be loaded");
        }
    }
}

// A program reached through a symbolic link expands $ORIGIN from the folder of the file the
// link names, with and without a sysroot, as the loader is given the real program.
TEST(Dependencies, SymlinkedProgramTakesOriginFromItsTarget) {
    test::TempDir dir;
    const std::string d = fs::canonical(dir.path()).string();
    Lib prog("", {"libkxo.so"});
    prog.runpath = "$ORIGIN/../lib";
    Put(d + "/real/bin/prog", MakeLib(k64, prog));
    Put(d + "/real/lib/libkxo.so", MakeLib(k64, Lib("libkxo.so")));
    fs::create_directories(d + "/links");
    fs::create_symlink("../real/bin/prog", d + "/links/prog");
    for (const std::string& root : {std::string(), d}) {
        CElfDependencies deps;
        ASSERT_TRUE(deps.Resolve(d + "/links/prog", Isolated(root))) << deps.Error;
        const CElfLibraryNode* o = NodeFor(deps, "libkxo.so");
        ASSERT_TRUE(o);
        EXPECT_EQ(o->path, (root.empty() ? d : std::string()) + "/real/bin/../lib/libkxo.so") << root;
        EXPECT_TRUE(deps.WouldLoad()) << root;
    }
}

TEST(Dependencies, ImportsBindInLoadOrderWeakMayStayUnbound) {
    test::TempDir dir;
    const std::string d = dir.path();
    Lib prog("", {"libkx1.so", "libkx2.so"}, "$ORIGIN");
    prog.imports = {"both", "second", "missing", "hid"};
    prog.weakImports = {"optional"};
    Put(d + "/prog", MakeLib(k64, prog));
    Lib one("libkx1.so");
    one.exports = {"both"};
    one.hiddenExports = {"hid"};
    Put(d + "/libkx1.so", MakeLib(k64, one));
    Lib two("libkx2.so");
    two.exports = {"both", "second"};
    Put(d + "/libkx2.so", MakeLib(k64, two));
    CElfDependencies deps;
    ASSERT_TRUE(deps.Resolve(d + "/prog", Isolated("")));
    std::map<std::string_view, int32_t> by;
    for (const CElfBinding& b : deps.Bindings) by[b.name] = b.provider;
    EXPECT_EQ(by["both"], 1);
    EXPECT_EQ(by["second"], 2);
    EXPECT_EQ(by["missing"], -1);
    EXPECT_EQ(by["hid"], -1);  // a hidden definition is no definition for others
    EXPECT_EQ(by["optional"], -1);
    const std::vector<std::string> want = {"undefined symbol: missing (" + d + "/prog)",
                                           "undefined symbol: hid (" + d + "/prog)"};
    EXPECT_EQ(deps.Unresolved, want);  // the weak one is not among them
    EXPECT_FALSE(deps.WouldLoad());

    // Versions, where a reader supplies them: a need the library does not define is reported.
    CElfSearchOptions o = Isolated("");
    o.versions = [](CElfEditor& doc, CElfVersionInfo& v) {
        if (doc.Dynamic()->SoName == "libkx1.so") {
            v.defines = {"KX_1"};
        } else if (doc.Dynamic()->SoName.empty()) {
            v.needs = {{"libkx1.so", "KX_2"}};
        }
        return true;
    };
    ASSERT_TRUE(deps.Resolve(d + "/prog", o));
    ASSERT_EQ(deps.MissingVersions.size(), 1u);
    EXPECT_EQ(deps.MissingVersions[0], "/" + fs::path(d).lexically_relative("/").string() +
                                           "/libkx1.so: version `KX_2' not found (required by " + d + "/prog)");
}

// prog needing libkvo.so and libkv.so in folder d: kv_f (version KV_2, which libkv.so does
// not define), kv_g (KV_1, which libkvo.so defines under KVO_1 only) and kv_plain (no
// version); with extras also kv_none (hidden in libkv.so) and a weak kv_weak.
void PutVersionedTree(const std::string& d, Variant v, bool noSections, bool extras) {
    Lib prog("", {"libkvo.so", "libkv.so"}, "$ORIGIN");
    prog.imports = {"kv_f", "kv_g", "kv_plain"};
    prog.importVersions = {{"libkv.so", "KV_2"}, {"libkv.so", "KV_1"}, {}};
    if (extras) {
        prog.imports.push_back("kv_none");
        prog.importVersions.emplace_back();
        prog.weakImports = {"kv_weak"};
    }
    prog.noSections = noSections;
    Put(d + "/prog", MakeLib(v, prog));
    Lib other("libkvo.so");  // loaded first, with the name under another version
    other.exports = {"kv_g", "kv_plain"};
    other.exportVersion = "KVO_1";
    other.noSections = noSections;
    Put(d + "/libkvo.so", MakeLib(v, other));
    Lib kv("libkv.so");
    kv.exports = {"kv_f", "kv_g", "kv_plain"};
    if (extras) kv.hiddenExports = {"kv_none"};
    kv.exportVersion = "KV_1";
    kv.noSections = noSections;
    Put(d + "/libkv.so", MakeLib(v, kv));
}

// Versions through the document's own decoder, with the tables found through the section
// headers and, without them, through the dynamic table (symbols too): a versioned import
// passes over a definition of another version, a version the library does not define is
// reported in the loader's words, and the imports still bind by name.
TEST(Dependencies, VersionsFromTheDecoderWithAndWithoutSectionHeaders) {
    for (const Variant v : test::AllVariants())
        for (const bool noSections : {false, true}) {
            const std::string what = v.Name() + (noSections ? " without section headers" : "");
            test::TempDir dir;
            const std::string d = dir.path();
            PutVersionedTree(d, v, noSections, false);
            CElfDependencies deps;
            ASSERT_TRUE(deps.Resolve(d + "/prog", Isolated(""))) << deps.Error;
            ASSERT_EQ(deps.Objects.size(), 3u) << what;
            std::map<std::string_view, std::pair<int32_t, std::string_view>> by;
            for (const CElfBinding& b : deps.Bindings) by[b.name] = {b.provider, b.version};
            EXPECT_EQ(by["kv_g"], std::make_pair(2, std::string_view("KV_1"))) << what;
            EXPECT_EQ(by["kv_plain"].first, 1) << what;  // no version: the first definition
            EXPECT_EQ(by["kv_f"].first, -1) << what;
            const std::vector<std::string> missing = {deps.Objects[2].path + ": version `KV_2' not found (required by " +
                                                      d + "/prog)"};
            EXPECT_EQ(deps.MissingVersions, missing) << what;
            EXPECT_EQ(deps.Unresolved,
                      std::vector<std::string>{"undefined symbol: kv_f, version KV_2 (" + d + "/prog)"})
                << what;
            EXPECT_EQ(deps.Verdict(), "would fail: 1 missing version, 1 undefined symbol") << what;
        }
}

// What a resolution found, as one text: the tree, every binding, the problems.
std::string Outcome(const CElfDependencies& d) {
    std::string out;
    for (const CElfLibraryNode& n : d.Nodes) {
        out += n.name + " => " + n.path + " [" + n.rule + "] " + n.error + "\n";
        for (const CElfSearchTry& t : n.tried) out += "  " + t.path + ": " + t.result + "\n";
    }
    for (const CElfBinding& b : d.Bindings)
        out += std::to_string(b.object) + " " + std::string(b.name) + "@" + std::string(b.version) + " -> " +
               std::to_string(b.provider) + (b.weak ? " weak\n" : "\n");
    for (const std::string& p : d.Problems) out += p + "\n";
    return out + d.Verdict();
}

// The loader reads no section headers: a library whose section header table runs past the
// 32-bit range, which the document's own load refuses, is still taken, and its symbols are
// read through its dynamic table; the file itself must load whole.
TEST(Dependencies, LibraryWithUnreadableSectionTableIsTaken) {
    for (const Variant v : test::AllVariants()) {
        test::TempDir dir;
        const std::string d = dir.path();
        Lib prog("", {"libkx1.so"}, "$ORIGIN");
        prog.imports = {"both"};
        Put(d + "/prog", MakeLib(v, prog));
        Lib one("libkx1.so");
        one.exports = {"both"};
        std::vector<uint8_t> bytes = MakeLib(v, one);
        // e_shoff just below 2 GiB, so that the second record's position overflows.
        test::SetSectionHeaderOffset(v, bytes, 0x7FFFFFF0);
        Put(d + "/libkx1.so", bytes);
        CElfEditor whole;
        EXPECT_FALSE(whole.LoadFile(d + "/libkx1.so")) << v.Name();
        CElfDependencies deps;
        ASSERT_TRUE(deps.Resolve(d + "/prog", Isolated(""))) << deps.Error;
        EXPECT_TRUE(deps.WouldLoad()) << v.Name() << ": " << (deps.Problems.empty() ? "" : deps.Problems[0]);
        ASSERT_EQ(deps.Bindings.size(), 1u) << v.Name();
        EXPECT_EQ(deps.Bindings[0].provider, 1) << v.Name();
    }
}

// prog needing libw0.so ... libw29.so, enough objects for the binding to share its work out
// among threads: each libwK.so defines w_K and "common" and imports w_(K+1) and w_last
// (defined by libw29.so alone, under version W_LAST), the latter with that version from
// libw1.so on; prog imports every w_K, w_last without a version and "nowhere".
constexpr int kWide = 30;
void PutWideTree(const std::string& d, Variant v, bool gnuHash = false) {
    std::vector<std::string> needs;
    for (int k = 0; k < kWide; ++k) needs.push_back("libw" + std::to_string(k) + ".so");
    Lib prog("", needs, "$ORIGIN");
    prog.gnuHash = gnuHash;
    for (int k = 0; k < kWide; ++k) prog.imports.push_back("w_" + std::to_string(k));
    prog.imports.insert(prog.imports.end(), {"w_last", "nowhere"});
    Put(d + "/prog", MakeLib(v, prog));
    for (int k = 0; k < kWide; ++k) {
        Lib lib(needs[static_cast<size_t>(k)]);
        lib.gnuHash = gnuHash;
        lib.exports = {"w_" + std::to_string(k), "common"};
        if (k == kWide - 1) {
            lib.exports.push_back("w_last");
            lib.exportVersion = "W_LAST";
        }
        lib.imports = {"w_" + std::to_string((k + 1) % kWide), "common", "w_last"};
        if (k > 0) lib.importVersions = {{}, {}, {needs.back(), "W_LAST"}};
        Put(d + "/" + needs[static_cast<size_t>(k)], MakeLib(v, lib));
    }
}

// Every import of a tree of more objects than one thread binds goes to the first object in
// load order defining it, a versioned and an unversioned reference to one name alike, in
// the four variants, looked up through .hash alone and through a GNU hash table (its filter,
// buckets and chains read in the file's byte order).
// A library without section headers whose hash table claims four billion symbols in a
// segment claiming a terabyte: the index reads only the entries the file holds.
TEST(Dependencies, SymbolCountBoundedByTheFileNotTheSegment) {
    test::TempDir dir;
    const std::string d = dir.path();
    Lib lib("libkxbig.so");
    lib.exports = {"kx_one", "kx_two"};
    lib.noSections = true;
    std::vector<uint8_t> bytes = MakeLib(k64, lib);
    Put(d + "/libkxbig.so", bytes);
    uint64_t hashAt = 0;
    {
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(d + "/libkxbig.so"));
        CElfDynamicEntries dynamic;
        dynamic.Load(doc);
        ASSERT_TRUE(dynamic.FindInSegment(4 /* DT_HASH */, hashAt));
    }
    auto put = [&](uint64_t at, uint64_t v, int n) {
        for (int k = 0; k < n; ++k) bytes[static_cast<size_t>(at) + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
    };
    put(hashAt + 4, 0xFFFFFFF0u, 4);                  // nchain
    uint64_t phoff = 0;
    for (int k = 0; k < 8; ++k) phoff |= uint64_t{bytes[0x20 + static_cast<size_t>(k)]} << (8 * k);
    put(phoff + 0x20, uint64_t{1} << 40, 8);           // p_filesz of the one PT_LOAD
    put(phoff + 0x28, uint64_t{1} << 40, 8);           // p_memsz
    Put(d + "/libkxbig.so", bytes);
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(d + "/libkxbig.so"));
    CElfSymbolIndex index;
    index.Read(doc);
    EXPECT_GE(index.Count(), 3u);
    EXPECT_LE(index.Count(), bytes.size() / 24);
    Put(d + "/prog", MakeLib(k64, Lib("", {"libkxbig.so"}, "$ORIGIN")));
    CElfDependencies deps;
    ASSERT_TRUE(deps.Resolve(d + "/prog", Isolated("")));
    EXPECT_EQ(deps.Objects.size(), 2u);
}

TEST(Dependencies, WideTreeBindsInLoadOrder) {
    for (const bool gnuHash : {false, true})
    for (const Variant v : test::AllVariants()) {
        SCOPED_TRACE(gnuHash ? "GNU hash" : "hash");
        test::TempDir dir;
        PutWideTree(dir.path(), v, gnuHash);
        CElfDependencies deps;
        ASSERT_TRUE(deps.Resolve(dir.path() + "/prog", Isolated(""))) << deps.Error;
        ASSERT_EQ(deps.Objects.size(), static_cast<size_t>(kWide + 1)) << v.Name();
        // Object k + 1 is libwK.so.
        auto expected = [](std::string_view name) {
            if (name == "common") return 1;
            if (name == "w_last") return kWide;
            if (name.substr(0, 2) == "w_") return std::stoi(std::string(name.substr(2))) + 1;
            return -1;
        };
        size_t versioned = 0;
        for (const CElfBinding& b : deps.Bindings) {
            EXPECT_EQ(b.provider, expected(b.name)) << v.Name() << " " << b.object << " " << b.name << "@" << b.version;
            versioned += !b.version.empty();
        }
        EXPECT_EQ(deps.Bindings.size(), static_cast<size_t>(kWide + 2 + 3 * kWide)) << v.Name();
        EXPECT_EQ(versioned, static_cast<size_t>(kWide - 1)) << v.Name();
        EXPECT_EQ(deps.Unresolved, std::vector<std::string>{"undefined symbol: nowhere (" + dir.path() + "/prog)"});
    }
}

// With a GNU hash table, an import binds only to a definition the table holds: one placed
// before its hashed entries is not found, as the loader does not find it, in the four
// variants (a table misread in the file's byte order would be passed over for the names).
TEST(Dependencies, GnuHashHoldsTheDefinitionsFound) {
    for (const Variant v : test::AllVariants()) {
        test::TempDir dir;
        Lib prog("", {"liba.so"}, "$ORIGIN");
        prog.imports = {"hashed", "unhashed", "other"};
        Put(dir.path() + "/prog", MakeLib(v, prog));
        Lib a("liba.so");
        a.gnuHash = true;
        a.exports = {"hashed", "other", "third"};
        a.unhashedExports = {"unhashed"};
        Put(dir.path() + "/liba.so", MakeLib(v, a));
        CElfDependencies deps;
        ASSERT_TRUE(deps.Resolve(dir.path() + "/prog", Isolated(""))) << deps.Error;
        std::map<std::string, int32_t> provider;
        for (const CElfBinding& b : deps.Bindings)
            if (b.object == 0) provider[std::string(b.name)] = b.provider;
        EXPECT_EQ(provider, (std::map<std::string, int32_t>{{"hashed", 1}, {"other", 1}, {"unhashed", -1}})) << v.Name();
    }
}

// A library whose string and symbol tables run over many of the chunks the index reads them
// in when not mapped: names longer than a chunk and names across chunk boundaries.
constexpr int kLongNames = 40;
std::string LongName(int k) { return "n" + std::to_string(k) + "_" + std::string(static_cast<size_t>(700 + 37 * k), 'x'); }
void PutLongNamesTree(const std::string& d, Variant v, bool gnuHash) {
    Lib prog("", {"liblong.so"}, "$ORIGIN");
    Lib lib("liblong.so");
    lib.gnuHash = gnuHash;
    for (int k = 0; k < kLongNames; ++k) {
        prog.imports.push_back(LongName(k));
        lib.exports.push_back(LongName(k));
    }
    lib.exports.push_back(std::string(20000, 'y'));
    prog.imports.push_back(std::string(20000, 'y'));
    prog.imports.push_back(LongName(kLongNames));
    Put(d + "/prog", MakeLib(v, prog));
    Put(d + "/liblong.so", MakeLib(v, lib));
}

TEST(Dependencies, LongNamesAcrossChunksBind) {
    for (const bool gnuHash : {false, true})
        for (const Variant v : test::AllVariants()) {
            test::TempDir dir;
            PutLongNamesTree(dir.path(), v, gnuHash);
            CElfDependencies deps;
            ASSERT_TRUE(deps.Resolve(dir.path() + "/prog", Isolated(""))) << deps.Error;
            size_t bound = 0;
            for (const CElfBinding& b : deps.Bindings) bound += b.object == 0 && b.provider == 1;
            EXPECT_EQ(bound, static_cast<size_t>(kLongNames + 1)) << v.Name() << (gnuHash ? " GNU hash" : "");
            EXPECT_EQ(deps.Unresolved, std::vector<std::string>{"undefined symbol: " + LongName(kLongNames) + " (" +
                                                                dir.path() + "/prog)"});
        }
}

// Once the process opts in to mapped reads (as kestrix's -deps does), the tables, the hash
// tables, the versions and the loader's cache are read in place: the outcome is the one of
// the reads through the descriptor, for the four variants with and without section headers
// (symbols and versions then found through the dynamic table) and for a system program.
// Run in a process of its own, since the handler stays installed.
TEST(Dependencies, MappedReadsBindAlike) {
    test::TempDir dir;
    std::vector<std::pair<std::string, CElfSearchOptions>> files;
    for (const Variant v : test::AllVariants())
        for (const bool noSections : {false, true}) {
            const std::string d = dir.path() + "/" + v.Name() + (noSections ? "-bare" : "");
            fs::create_directories(d);
            PutVersionedTree(d, v, noSections, true);
            files.emplace_back(d + "/prog", Isolated(""));
        }
    PutWideTree(dir.path() + "/wide", k64);
    files.emplace_back(dir.path() + "/wide/prog", Isolated(""));
    PutWideTree(dir.path() + "/wide-gnu", k64, true);
    files.emplace_back(dir.path() + "/wide-gnu/prog", Isolated(""));
    for (const bool gnuHash : {false, true}) {
        const std::string d = dir.path() + (gnuHash ? "/long-gnu" : "/long");
        PutLongNamesTree(d, k64, gnuHash);
        files.emplace_back(d + "/prog", Isolated(""));
    }
    if (fs::exists("/usr/bin/ls")) files.emplace_back("/usr/bin/ls", CElfSearchOptions{});
    std::vector<std::string> read;
    for (const auto& [file, options] : files) {
        CElfDependencies deps;
        ASSERT_TRUE(deps.Resolve(file, options)) << deps.Error;
        read.push_back(Outcome(deps));
    }
    EXPECT_NE(read[0].find("-> 2"), std::string::npos) << read[0];  // something bound at all
    const auto mapped = [&] {
        EnableMappedReads();
        std::string failed;
        for (size_t i = 0; i < files.size(); ++i) {
            CElfDependencies deps;
            if (!deps.Resolve(files[i].first, files[i].second) || Outcome(deps) != read[i])
                failed += files[i].first + " differs when mapped:\n" + Outcome(deps) + "\n";
        }
        std::fputs(failed.c_str(), stderr);
        std::_Exit(failed.empty() ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mapped(), ::testing::ExitedWithCode(0), "^$");
}

// DF_1_NODEFLIB keeps the loader out of the default folders; a DT_RUNPATH entry, even an
// empty one, cancels DT_RPATH.
TEST(Dependencies, NodeflibAndEmptyRunpath) {
    struct Case {
        const char* what;
        uint64_t flags1;
        bool emptyRunpath;
        const char* path;  // where libkxd is found; "" for nowhere
    };
    for (const Case& c : {Case{"plain", 0, false, "/r/libkxd.so"}, Case{"empty runpath", 0, true, "/usr/lib/libkxd.so"},
                          Case{"nodeflib, empty runpath", 0x800, true, ""}}) {
        test::TempDir dir;
        const std::string d = dir.path();
        Lib prog("", {"libkxd.so"}, "/r");
        prog.flags1 = c.flags1;
        prog.emptyRunpath = c.emptyRunpath;
        Put(d + "/bin/prog", MakeLib(k64, prog));
        Put(d + "/r/libkxd.so", MakeLib(k64, Lib("libkxd.so")));
        Put(d + "/usr/lib/libkxd.so", MakeLib(k64, Lib("libkxd.so")));
        CElfDependencies deps;
        ASSERT_TRUE(deps.Resolve(d + "/bin/prog", Isolated(d)));
        const CElfLibraryNode* n = NodeFor(deps, "libkxd.so");
        ASSERT_TRUE(n);
        EXPECT_EQ(n->path, c.path) << c.what;
        EXPECT_EQ(deps.WouldLoad(), *c.path != 0) << c.what;
        if (c.flags1) {
            EXPECT_FALSE(Tried(*n, "/usr/lib/libkxd.so")) << c.what;
            EXPECT_EQ(n->tried.back().result, "skipped: DF_1_NODEFLIB of " + d + "/bin/prog");
        }
    }
}

// The printed tree shows a library in full where it first appears depth first, even when
// the need that loaded it (breadth first) comes later.
TEST(Dependencies, TreeRowsShowEachLibraryInFullFirst) {
    test::TempDir dir;
    const std::string d = dir.path();
    // libkxa names libkxc twice, once by its path: one row under it.
    Put(d + "/prog", MakeLib(k64, Lib("", {"libkxa.so", "libkxc.so"}, "$ORIGIN")));
    Put(d + "/libkxa.so", MakeLib(k64, Lib("libkxa.so", {"libkxc.so", "libkxc.so", d + "/libkxc.so"})));
    Put(d + "/libkxc.so", MakeLib(k64, Lib("libkxc.so", {"libkxe.so"}, "$ORIGIN")));
    Put(d + "/libkxe.so", MakeLib(k64, Lib("libkxe.so")));
    CElfDependencies deps;
    ASSERT_TRUE(deps.Resolve(d + "/prog", Isolated("")));
    std::vector<std::string> lines;
    for (const CElfTreeRow& r : deps.TreeRows()) {
        const CElfLibraryNode& shown = deps.Nodes[static_cast<size_t>(r.shown)];
        lines.push_back(std::string(static_cast<size_t>(r.depth), ' ') + deps.Nodes[static_cast<size_t>(r.node)].name +
                        (r.first ? " " + shown.rule : " again"));
    }
    const std::vector<std::string> want = {d + "/prog file", " libkxa.so DT_RPATH of " + d + "/prog",
                                           "  libkxc.so DT_RPATH of " + d + "/prog", "   libkxe.so DT_RPATH of " +
                                           deps.Objects[2].path, " libkxc.so again"};
    EXPECT_EQ(lines, want);
}

// libc names the interpreter both in PT_INTERP and in DT_NEEDED: the need keeps its row.
TEST(Dependencies, InterpretersNeededEntryHasItsRow) {
    const std::string libc = "/lib/x86_64-linux-gnu/libc.so.6";
    if (!fs::exists(libc)) GTEST_SKIP() << "no " << libc;
    CElfDependencies deps;
    ASSERT_TRUE(deps.Resolve(libc));
    if (deps.Interpreter.empty()) GTEST_SKIP() << "libc without PT_INTERP";
    const std::string soname = fs::path(deps.Interpreter).filename().string();
    size_t rows = 0;
    for (const CElfTreeRow& r : deps.TreeRows())
        if (r.node != 0 && deps.Nodes[static_cast<size_t>(r.node)].name == soname) {
            ++rows;
            EXPECT_EQ(r.depth, 1);
            EXPECT_EQ(deps.Nodes[static_cast<size_t>(r.shown)].rule, "interpreter");
        }
    EXPECT_EQ(rows, 1u);
}

TEST(Dependencies, SysrootReadsLdSoConfWithIncludes) {
    test::TempDir dir;
    const std::string d = dir.path();
    Put(d + "/usr/bin/prog", MakeLib(k64, Lib("", {"libkxconf.so", "libkxinc.so"})));
    Put(d + "/opt/a/libkxconf.so", MakeLib(k64, Lib("libkxconf.so")));
    Put(d + "/opt/b/libkxinc.so", MakeLib(k64, Lib("libkxinc.so")));
    fs::create_directories(d + "/etc/ld.so.conf.d");
    std::ofstream(d + "/etc/ld.so.conf") << "# folders\n/opt/a\ninclude ld.so.conf.d/*.conf\n";
    std::ofstream(d + "/etc/ld.so.conf.d/b.conf") << "/opt/b  # the second\n";
    CElfDependencies deps;
    ASSERT_TRUE(deps.Resolve(d + "/usr/bin/prog", Isolated(d)));
    EXPECT_EQ(NodeFor(deps, "libkxconf.so")->path, "/opt/a/libkxconf.so");
    EXPECT_EQ(NodeFor(deps, "libkxinc.so")->path, "/opt/b/libkxinc.so");
    EXPECT_EQ(NodeFor(deps, "libkxinc.so")->rule, "ld.so.conf");
    EXPECT_TRUE(deps.WouldLoad());
}

// A hostile sysroot: configuration files that are FIFOs, include themselves or each other,
// climb out with "..", or link to absolute paths. Every case ends, reads each file once, and
// finds only what lies inside the root, the trail of a missing library counting the folders.
TEST(Dependencies, HostileSysrootStaysInsideAndBounded) {
    test::TempDir dir;
    const std::string d = fs::canonical(dir.path()).string();
    const std::string r = d + "/root";
    Put(r + "/usr/bin/prog", MakeLib(k64, Lib("", {"libkxin.so", "libkxout.so", "libkxnone.so"})));
    Put(r + "/opt/in/libkxin.so", MakeLib(k64, Lib("libkxin.so")));
    // Outside the root: a library and a configuration naming the folder inside that holds it.
    Put(d + "/host/lib/libkxout.so", MakeLib(k64, Lib("libkxout.so")));
    Put(r + "/opt/out/libkxout.so", MakeLib(k64, Lib("libkxout.so")));
    fs::create_directories(r + "/etc/conf.d");
    std::ofstream(d + "/host/evil.conf") << "/opt/out\n";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool in;       // libkxin.so found in /opt/in
        size_t dirs;   // ld.so.conf folders tried for libkxnone.so
    };
    auto conf = [&](const std::string& name, const std::string& text) {
        fs::remove(r + "/etc/" + name);
        std::ofstream(r + "/etc/" + name) << text;
    };
    const Case cases[] = {
        {"fifo conf", [&] { fs::remove(r + "/etc/ld.so.conf"); ASSERT_EQ(::mkfifo((r + "/etc/ld.so.conf").c_str(), 0600), 0); }, false, 0},
        {"fifo cache", [&] { conf("ld.so.conf", "/opt/in\n"); ASSERT_EQ(::mkfifo((r + "/etc/ld.so.cache").c_str(), 0600), 0); }, true, 1},
        {"self include", [&] { conf("ld.so.conf", "/opt/in\ninclude ld.so.conf\ninclude /etc/ld.so.conf\n"); }, true, 1},
        {"glob bomb", [&] {
             conf("ld.so.conf", "include conf.d/*.conf\n");
             for (int k = 0; k < 4; ++k) conf("conf.d/" + std::to_string(k) + ".conf", "/opt/in\ninclude *.conf\n");
         }, true, 4},
        {"escapes", [&] {
             fs::remove_all(r + "/etc/conf.d");
             fs::create_directories(r + "/etc/conf.d");
             conf("ld.so.conf", "/../../../.." + d + "/host/lib\ninclude /../../../.." + d + "/host/evil.conf\n");
         }, false, 1},
        {"absolute link", [&] {
             conf("real.conf", "/opt/in\n");
             fs::remove(r + "/etc/ld.so.conf");
             fs::create_symlink("/etc/real.conf", r + "/etc/ld.so.conf");
             fs::create_directories(r + "/lib");
             fs::create_symlink("/opt/in/libkxin.so", r + "/lib/libkxlink.so");
         }, true, 1},
    };
    for (const Case& c : cases) {
        c.make();
        CElfDependencies deps;
        ASSERT_TRUE(deps.Resolve(r + "/usr/bin/prog", Isolated(r))) << c.what;
        EXPECT_EQ(NodeFor(deps, "libkxin.so")->path.empty(), !c.in) << c.what;
        // The copy outside the root is never taken, nor the one that only the outside file names.
        EXPECT_TRUE(NodeFor(deps, "libkxout.so")->path.empty()) << c.what << " " << NodeFor(deps, "libkxout.so")->path;
        size_t dirs = 0;
        for (const CElfSearchTry& t : NodeFor(deps, "libkxnone.so")->tried)
            dirs += t.path.rfind("/opt/", 0) == 0 || t.path.find("host") != std::string::npos;
        EXPECT_EQ(dirs, c.dirs) << c.what;
    }
    // An absolute link inside the root names the file inside it.
    Put(r + "/usr/bin/prog", MakeLib(k64, Lib("", {"libkxlink.so"})));
    CElfDependencies deps;
    ASSERT_TRUE(deps.Resolve(r + "/usr/bin/prog", Isolated(r)));
    EXPECT_EQ(NodeFor(deps, "libkxlink.so")->path, "/lib/libkxlink.so");
    EXPECT_TRUE(deps.WouldLoad());
    // Cache values climbing out with ".." or relative ones are read inside the root, never
    // from the host or the current folder.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"libkxout.so", "/../../../.." + d + "/host/lib/libkxout.so"}, {"libkxin.so", "opt/in/libkxin.so"}};
    std::string b = "glibc-ld.so.cache1.1";
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    const uint32_t strings = 48 + static_cast<uint32_t>(entries.size()) * 24;
    std::string text;
    u32(static_cast<uint32_t>(entries.size()));
    b += std::string(24, '\0');  // the strings' size, flags, extension, unused
    for (const auto& [key, value] : entries) {
        u32(0x0303), u32(strings + static_cast<uint32_t>(text.size()));
        text += key + '\0';
        u32(strings + static_cast<uint32_t>(text.size())), u32(0), u32(0), u32(0);
        text += value + '\0';
    }
    b += text;
    const uint32_t size = static_cast<uint32_t>(text.size());
    std::memcpy(&b[24], &size, 4);
    fs::remove(r + "/etc/ld.so.cache");
    std::ofstream(r + "/etc/ld.so.cache", std::ios::binary) << b;
    Put(r + "/usr/bin/prog", MakeLib(k64, Lib("", {"libkxout.so", "libkxin.so"})));
    ASSERT_TRUE(deps.Resolve(r + "/usr/bin/prog", Isolated(r)));
    EXPECT_TRUE(NodeFor(deps, "libkxout.so")->path.empty()) << NodeFor(deps, "libkxout.so")->path;
    EXPECT_TRUE(Tried(*NodeFor(deps, "libkxout.so"), entries[0].second));
    EXPECT_EQ(NodeFor(deps, "libkxin.so")->path, "opt/in/libkxin.so");
    EXPECT_EQ(NodeFor(deps, "libkxin.so")->rule, "ld.so.cache");
}

std::string Capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST(LdCache, MatchesLdconfig) {
    if (!fs::exists("/etc/ld.so.cache") || !fs::exists("/sbin/ldconfig")) GTEST_SKIP() << "no cache here";
    CElfLdCache cache;
    ASSERT_TRUE(cache.Load("/etc/ld.so.cache")) << cache.Error;
    std::set<std::string> ours;
    for (const CElfLdCache::Entry& e : cache.Entries()) ours.insert(std::string(e.key) + " => " + std::string(e.value));
    std::istringstream lines(Capture("/sbin/ldconfig -p"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(std::stoul(line), cache.Entries().size());
    size_t seen = 0;
    while (std::getline(lines, line)) {
        const size_t open = line.find(" ("), arrow = line.find(") => ");
        if (open == std::string::npos || arrow == std::string::npos) continue;
        const std::string key = line.substr(line.find_first_not_of('\t'), open - 1);
        EXPECT_TRUE(ours.count(key + " => " + line.substr(arrow + 5))) << line;
        ++seen;
    }
    EXPECT_EQ(seen, cache.Entries().size());
}

// A made cache: one entry without and one with a glibc-hwcaps subdirectory, taken by
// priority; then cut and damaged copies, which are refused or read without reaching past
// the end.
TEST(LdCache, HwcapsEntriesAndDamagedFiles) {
    std::string b = "glibc-ld.so.cache1.1";
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u64 = [&](uint64_t v) { b.append(reinterpret_cast<const char*>(&v), 8); };
    const uint32_t strings = 48 + 2 * 24 + 24;  // header, two entries, the extension block
    u32(2);
    u32(64);
    b += std::string(4, '\0');
    u32(48 + 2 * 24);  // extension offset
    b += std::string(12, '\0');
    u32(0x0303), u32(strings), u32(strings + 10), u32(0), u64(0);
    u32(0x0303), u32(strings), u32(strings + 24), u32(0), u64(CElfLdCache::kHwcapExtension | 0);
    u32(0xEAA42174u), u32(1), u32(1), u32(0), u32(strings + 48), u32(4);  // one section: hwcaps names
    // At strings: the key (+0), the two paths (+10, +24); at +48 the subdirectory list.
    for (const auto& [at, text] : std::vector<std::pair<size_t, std::string>>{
             {0, "libkx.so"}, {10, "/lib/libkx.so"}, {24, "/v3/libkx.so"}}) {
        b.resize(strings + at, '\0');
        b += text;
        b += '\0';
    }
    b.resize(strings + 48, '\0');
    u32(strings + 52);
    b += "x86-64-v3";
    b += '\0';
    CElfLdCache cache;
    ASSERT_TRUE(cache.Parse(b)) << cache.Error;
    EXPECT_EQ(cache.Lookup("libkx.so", 0x0300, {}), "/lib/libkx.so");
    EXPECT_EQ(cache.Lookup("libkx.so", 0x0300, {"x86-64-v4", "x86-64-v3"}), "/v3/libkx.so");
    EXPECT_EQ(cache.Lookup("libkx.so", 0x0A00, {}), "");  // another machine's entry
    for (size_t cut = 0; cut < b.size(); cut += 7) cache.Parse(b.substr(0, cut));
    std::string many = b;
    many[20] = '\xff';  // far more entries than the file holds
    EXPECT_FALSE(cache.Parse(many));
}

// Keys that all share one GNU hash (each made of blocks "aa" or "b@", which hash alike),
// and lookups of as many more such names that the cache lacks: each lookup compares a few
// names, not every key of the hash.
TEST(LdCache, CollidingKeysCostLogarithmicLookups) {
    const auto name = [](const char* first, uint32_t bits) {
        std::string n = first;
        for (int k = 0; k < 12; ++k) n += (bits >> k) & 1 ? "b@" : "aa";
        return n;
    };
    constexpr uint32_t kNames = 4096;
    std::string b = "glibc-ld.so.cache1.1";
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    const uint32_t strings = 48 + kNames * 24;
    u32(kNames);
    b += std::string(24, '\0');
    std::string text;
    for (uint32_t i = 0; i < kNames; ++i) {
        u32(0x0303), u32(strings + static_cast<uint32_t>(text.size())), u32(strings), u32(0), u32(0), u32(0);
        text += name("aa", i) + '\0';
    }
    b += text;
    CElfLdCache cache;
    ASSERT_TRUE(cache.Parse(b)) << cache.Error;
    ASSERT_EQ(support::GnuHash(name("aa", 0)), support::GnuHash(name("aa", kNames - 1)));
    EXPECT_EQ(cache.Lookup(name("aa", 1234), 0x0300, {}), name("aa", 0));
    for (uint32_t i = 0; i < kNames; ++i) EXPECT_EQ(cache.Lookup(name("b@", i), 0x0300, {}), "");
    EXPECT_LE(cache.NamesCompared(), (kNames + 1) * 16u);
}

// The libraries and paths the system's loader lists for a sample of the system's programs
// and libraries (the vdso and the interpreter's own line aside).
TEST(Dependencies, AgreesWithTheSystemLoader) {
    const std::string ldso = "/lib64/ld-linux-x86-64.so.2";
    if (!fs::exists(ldso)) GTEST_SKIP() << "no x86-64 loader here";
    std::vector<std::string> files;
    for (const char* folder : {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}) {
        if (!fs::is_directory(folder)) continue;
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(folder)) {
            if (!e.is_regular_file() || n >= 40) continue;
            const std::string p = e.path().string();
            if (folder[5] == 'l' && p.find(".so") == std::string::npos) continue;
            CElfEditor doc;
            if (!doc.LoadFile(p) || !doc.Dynamic()->HasDynamic || !doc.is64bit) continue;
            files.push_back(p);
            ++n;
        }
    }
    for (const std::string& f : files) {
        std::set<std::string> want, got;
        std::istringstream out(Capture(ldso + " --list '" + f + "' 2>/dev/null"));
        std::string line;
        while (std::getline(out, line)) {
            std::istringstream w(line);
            std::string name, arrow, path;
            w >> name >> arrow >> path;
            if (arrow == "=>" && name.find("ld-linux") == std::string::npos) want.insert(name + " " + path);
        }
        if (want.empty()) continue;  // not a file the loader lists
        CElfDependencies deps;
        ASSERT_TRUE(deps.Resolve(f));
        for (const CElfLibraryNode& n : deps.Nodes)
            if (n.parent >= 0 && n.rule != "interpreter" && n.name.find("ld-linux") == std::string::npos)
                got.insert(n.name + " " + (n.path.empty() ? std::string("not") : n.path));
        EXPECT_EQ(got, want) << f;
    }
}

}  // namespace
