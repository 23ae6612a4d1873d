// Symbol versions: verneed and verdef chains, hidden versions, the highest version each
// library is needed for, the tables found without section headers, damaged tables; and the
// system's files next to readelf -VW.
#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfFileMap.h>
#include "ElfBuilder.h"
#include "VersionNoteSample.h"
#include "SystemFiles.h"
#include "WarningLines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

using namespace kestrix;

namespace {

using test::Variant;

using test::BuildLibrary;
using Fixture = test::VersionFixture;

// Runs each test once per variant. Load keeps its temporary file and editor in the fixture, so a
// second Load within one test replaces both, and Problems reports on the latest load.
class VersionsTest : public ::testing::TestWithParam<Variant> {
protected:
    std::shared_ptr<CElfVersions> Load(const Fixture& fx, bool withSections = true) {
        file = std::make_unique<test::TempFile>(BuildLibrary(GetParam(), fx, withSections));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one. After a failed load the call to Versions()
        // is still made.
        EXPECT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
        return doc.Versions();
    }
    std::string Problems() { return test::WarningLines(doc); }
    std::unique_ptr<test::TempFile> file;
    CElfEditor doc;
};

// The same tables, read through the section headers and through the dynamic entries.
TEST_P(VersionsTest, ChainsHiddenVersionsAndNeeds) {
    for (bool withSections : {true, false}) {
        SCOPED_TRACE(withSections ? "sections" : "dynamic entries");
        auto ver = Load({}, withSections);
        ASSERT_TRUE(ver->HasVersions);
        ASSERT_EQ(ver->Versym.size(), 6u);
        ASSERT_EQ(ver->Needs.size(), 2u);
        EXPECT_EQ(ver->Needs[0].file, "libc.so.6");
        EXPECT_EQ(ver->Needs[1].file, "libm.so.6");
        ASSERT_EQ(ver->Auxes.size(), 3u);
        // The versions of all libraries share one flat list, Auxes, and AuxesOf picks those of one
        // need. Of the three, two are libc's and one is libm's.
        EXPECT_EQ(ver->AuxesOf(ver->Needs[0])[1].name, "GLIBC_2.34");
        // vna_other is the number by which .gnu.version entries point at this version: a symbol
        // marked 4 needs libm's GLIBC_2.29.
        EXPECT_EQ(ver->AuxesOf(ver->Needs[1])[0].vna_other, 4);
        ASSERT_EQ(ver->Defs.size(), 3u);
        EXPECT_EQ(ver->Defs[0].vd_flags, CElfVersions::VER_FLG_BASE);
        EXPECT_EQ(ver->Defs[2].name, "LIB_1.1");
        ASSERT_EQ(ver->ParentsOf(ver->Defs[2]).size(), 1u);
        EXPECT_EQ(ver->ParentsOf(ver->Defs[2])[0], "LIB_1.0");

        // Three kinds of symbol: 1 takes its version from a need and so has a file; 5 takes it
        // from one of the library's own definitions and has none; 0 is local and has no version
        // name.
        const CElfSymbolVersion imp = ver->OfSymbol(1), hidden = ver->OfSymbol(5), local = ver->OfSymbol(0);
        EXPECT_EQ(imp.name, "GLIBC_2.34");
        EXPECT_EQ(imp.file, "libc.so.6");
        EXPECT_FALSE(imp.defined || imp.hidden);
        EXPECT_EQ(hidden.name, "LIB_1.0");
        EXPECT_TRUE(hidden.hidden && hidden.defined);
        // The hidden mark is the top bit of the entry (0x8005 in the cases further down) and is
        // not part of the index.
        EXPECT_EQ(hidden.index, 5);
        EXPECT_TRUE(hidden.file.empty());
        EXPECT_TRUE(local.name.empty());
        // A symbol number past the end of the table gives an empty record, not a failure.
        EXPECT_TRUE(ver->OfSymbol(99).name.empty());

        EXPECT_EQ(Problems(), "");
        // The symbols are decoded from the .dynsym section.
        if (!withSections) continue;
        auto needs = ver->Needed(*doc.Symbols());
        ASSERT_EQ(needs.size(), 2u);
        EXPECT_EQ(needs[0].version, "GLIBC_2.34");
        // Lists just the symbols that use the reported version. The imports count of 2 covers more
        // than these.
        EXPECT_EQ(needs[0].symbols, std::vector<uint32_t>{1});
        EXPECT_EQ(needs[0].imports, 2u);
        EXPECT_EQ(needs[1].version, "GLIBC_2.29");
    }
}

// The highest version per library and family, from every .dynsym entry: a defined entry
// (a copy-relocated object) needs its version as an import does; GLIBC_2.34 and ZLIB_1.0 are
// of two families, neither higher than the other (in the order the library lists them).
TEST_P(VersionsTest, HighestVersionPerFamilyFromEveryEntry) {
    struct Answer {
        std::string file, version;
        std::vector<uint32_t> symbols;
        bool operator==(const Answer&) const = default;
    };
    struct Case {
        const char* what;
        std::vector<uint16_t> versym;
        std::string libcOld;
        std::vector<Answer> want;
    };
    // A position in versym is a symbol, and the number there is its version index: 2 is libc's
    // GLIBC_2.34, 3 is libcOld, 4 is libm's GLIBC_2.29. In the first case symbol 2 uses the older
    // GLIBC_2.2.5, so libc's answer is GLIBC_2.34 with symbol 1 alone, and symbol 4 gives libm's.
    // In the third no entry holds 3, so ZLIB_1.0 is left out, and none holds 4, so libm stays in
    // the list with an empty version.
    const std::vector<Case> cases = {
        {"defined entry", {0, 2, 3, 0, 4, 0x8005}, "GLIBC_2.2.5",
         {{"libc.so.6", "GLIBC_2.34", {1}}, {"libm.so.6", "GLIBC_2.29", {4}}}},
        {"two families", {0, 2, 3, 4, 6, 0x8005}, "ZLIB_1.0",
         {{"libc.so.6", "ZLIB_1.0", {2}}, {"libc.so.6", "GLIBC_2.34", {1}}, {"libm.so.6", "GLIBC_2.29", {3}}}},
        {"no entry uses a family", {0, 2, 0, 0, 6, 0x8005}, "ZLIB_1.0",
         {{"libc.so.6", "GLIBC_2.34", {1}}, {"libm.so.6", "", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        fx.versym = c.versym;
        fx.libcOldVersion = c.libcOld;
        auto ver = Load(fx);
        std::vector<Answer> got;
        for (const auto& n : ver->Needed(*doc.Symbols()))
            got.push_back({std::string(n.file), std::string(n.version), n.symbols});
        EXPECT_EQ(got, c.want);
    }
}

// slabtop takes stdscr from libtinfo by a copy relocation: a defined entry whose version
// readelf -VW lists as libtinfo's.
TEST(VersionsRealWorld, ACopyRelocatedObjectNeedsItsVersion) {
    const char* path = "/usr/bin/slabtop";
    if (!test::HaveReadelf() || !test::Present(path)) GTEST_SKIP() << "readelf or slabtop missing";
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(path));
    const std::string ref = test::Readelf("-VW", path);
    const size_t file = ref.find("File: libtinfo.so.6");
    if (file == std::string::npos) GTEST_SKIP() << "slabtop needs no libtinfo version";
    // Without this flag a result that left libtinfo out would skip the checks in the loop and
    // pass.
    bool answered = false;
    for (const auto& n : doc.Versions()->Needed(*doc.Symbols())) {
        if (n.file != "libtinfo.so.6") continue;
        answered = true;
        // The search starts at the library's heading, so names listed before it do not count. The
        // blank after the name keeps a version 2.3 from matching 2.34.
        EXPECT_NE(ref.find("Name: " + std::string(n.version) + " ", file), std::string::npos) << n.version;
        EXPECT_FALSE(n.symbols.empty());
    }
    EXPECT_TRUE(answered);
}

TEST_P(VersionsTest, DamagedTablesAreWarnedAbout) {
    struct Case {
        const char* what;
        Fixture fx;
        const char* problem;
    };
    // Each fixture differs from the default in one way: too few versym entries, an index that no
    // table defines, a count one above the chain's two records, and a wrong hash.
    Fixture shortVersym, unknownIndex, longChain, badHash;
    shortVersym.versym = {0, 2, 3};
    unknownIndex.versym = {0, 2, 3, 4, 9, 9};
    longChain.needCount = 3;
    badHash.badHash = true;
    for (const Case& c : {Case{"short versym", shortVersym, "holds 3 entries for the 6 entries of .dynsym"},
                          Case{"unknown index", unknownIndex, "version index 9 is neither defined nor required"},
                          Case{"chain ends early", longChain, "the chain ends after 2 of 3 entries"},
                          Case{"hash", badHash, "vd_hash 0x"}}) {
        SCOPED_TRACE(c.what);
        auto ver = Load(c.fx);
        EXPECT_NE(Problems().find(c.problem), std::string::npos) << Problems();
        // AllWarnings decodes the tables itself, so -check and the Problems view list them.
        CElfEditor fresh;
        ASSERT_TRUE(fresh.LoadFile(file->path()));
        EXPECT_NE(test::WarningLines(fresh).find(c.problem), std::string::npos);
        // Only the short table has no entry 5, and there the name must be empty. The other
        // fixtures hold six entries and meet the second half of the condition.
        EXPECT_TRUE(ver->OfSymbol(5).name.empty() || ver->Versym.size() > 5);
    }
}

// The binding reads each object's versions itself; read or, in a child that opted in,
// mapped, they carry the same warnings, the check of .gnu.version's indexes included.
TEST_P(VersionsTest, BindingReadsTheSameWarningsMappedAsRead) {
    Fixture unknownIndex;
    unknownIndex.versym = {0, 2, 3, 4, 9, 9};
    file = std::make_unique<test::TempFile>(BuildLibrary(GetParam(), unknownIndex, true));
    const auto warned = [&] {
        CElfDependencies deps;
        CElfSearchOptions isolated;
        // A root that does not exist, together with an empty hwcaps list, keeps the libraries
        // installed on the host out of the result. Only the first object, the file itself, is
        // looked at.
        isolated.sysroot = "/nonexistent";
        isolated.hwcaps = {};
        // A failed resolve comes back as text too, so the check on read below fails and prints the
        // reason.
        if (!deps.Resolve(file->path(), isolated) || deps.Objects.empty() || !deps.Objects[0].versions.decoded)
            return std::string("no versions: ") + deps.Error;
        std::string out;
        for (const CElfWarning& w : deps.Objects[0].versions.decoded->Warnings) out += w.problem + "\n";
        return out;
    };
    const std::string read = warned();
    EXPECT_NE(read.find("version index 9 is neither defined nor required"), std::string::npos) << read;
    // Runs in a child process, so mapped reads stay off for the tests that share this one. The
    // child reports its result through the exit status, and _Exit ends it without running exit
    // handlers or destructors of statics.
    const auto mapped = [&] {
        EnableMappedReads();
        const std::string got = warned();
        // Prints only on a difference: the death test wants empty error output, and its failure
        // report then shows both texts.
        if (got != read) std::fputs(("mapped: " + got + "read: " + read).c_str(), stderr);
        std::_Exit(got == read ? 0 : 1);
    };
    // In this style the child starts the test program afresh and runs this test from its
    // beginning, so read is worked out again there before mapping is switched on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mapped(), ::testing::ExitedWithCode(0), "^$");
}

// A versym table whose section runs past the end of the file keeps the entries it has.
TEST_P(VersionsTest, VersymPastTheEndOfTheFile) {
    const Variant v = GetParam();
    std::vector<uint8_t> bytes = BuildLibrary(v, {}, true);
    test::TempFile whole(bytes);
    ASSERT_TRUE(doc.LoadFile(whole.path()));
    std::shared_ptr<CElfSection> versym;
    ASSERT_TRUE(doc.getSection(".gnu.version", versym));
    // Moved to the last 4 bytes of the file: two of its six entries are there.
    test::ElfBuilder b(v);
    b.data() = bytes;
    // The position comes from the whole file, which doc still holds, so it has to be worked out
    // before the cut file is loaded into the same doc.
    const size_t hdr = doc.Header->e_shoff.Value() + static_cast<size_t>(versym->index) * b.ShEntSize();
    // sh_offset is at 24 in an ELF64 section header and at 16 in an ELF32 one. sh_size still
    // covers six entries of two bytes, so 12 bytes are claimed where 4 exist.
    b.Native(hdr + (v.is64 ? 24 : 16), bytes.size() - 4);
    test::TempFile cut(b.data());
    ASSERT_TRUE(doc.LoadFile(cut.path()));
    EXPECT_EQ(doc.Versions()->Versym.size(), 2u);
    EXPECT_NE(Problems().find("runs past the end of the file"), std::string::npos) << Problems();
}

INSTANTIATE_TEST_SUITE_P(Variants, VersionsTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

TEST(VersionOrder, NumbersCompareAsNumbers) {
    // As text "2.34" would come before "2.4"; as numbers 4 is below 34.
    EXPECT_TRUE(CElfVersions::VersionLess("GLIBC_2.4", "GLIBC_2.34"));
    EXPECT_TRUE(CElfVersions::VersionLess("GLIBC_2.2.5", "GLIBC_2.3"));
    // When all parts of the shorter version match, the longer one is the higher.
    EXPECT_TRUE(CElfVersions::VersionLess("GLIBC_2.3", "GLIBC_2.3.4"));
    EXPECT_TRUE(CElfVersions::VersionLess("GLIBC_PRIVATE", "GLIBC_2.0"));
    EXPECT_FALSE(CElfVersions::VersionLess("GLIBC_2.34", "GLIBC_2.34"));
    EXPECT_EQ(CElfVersions::ElfHash("GLIBC_2.2.5"), 0x09691A75u);
}

// The lines of readelf -VW that carry values, and the same lines made from the engine's
// records: versym entries as "index[h] name", needs, their versions, definitions, parents.
std::vector<std::string> ReadelfVersions(const std::string& path) {
    // Needs and definitions are collected apart, so the order in which readelf prints the two
    // tables does not matter. They are joined at the end as symbols, needs, definitions, the order
    // OwnVersions uses.
    std::vector<std::string> out, needs, defs;
    for (const std::string& line : test::Lines(test::Readelf("-VW", path))) {
        std::vector<std::string> t = test::Tokens(line);
        if (t.empty() || t[0] == "Addr:") continue;
        // Lines of needs and definitions also start with a word that ends in a colon; this keeps
        // them out of the symbol branch.
        const bool record = line.find("File:") != std::string::npos || line.find("Name:") != std::string::npos ||
                            line.find("Parent") != std::string::npos;
        if (t[0].back() == ':' && !record && line.find('(') != std::string::npos) {
            // "  000:   0 (*local*)       2 (GLIBC_2.3) ...", "3h(GLIBC_2.2.5)"
            for (size_t p = line.find(':') + 1; (p = line.find_first_not_of(' ', p)) != std::string::npos;) {
                // "3h(GLIBC_2.2.5)" gives the index "3h", and "2 (GLIBC_2.3)" gives "2 ", whose
                // blank is then trimmed. The loop ends when no further pair of brackets follows.
                const size_t open = line.find('(', p), close = line.find(')', open);
                if (open == std::string::npos || close == std::string::npos) break;
                std::string idx = line.substr(p, open - p);
                while (!idx.empty() && idx.back() == ' ') idx.pop_back();
                out.push_back("sym " + idx + " " + line.substr(open + 1, close - open - 1));
                p = close + 1;
            }
        } else if (line.find("File:") != std::string::npos) {
            needs.push_back("need " + t[4] + " " + t[6]);
        } else if (t.size() >= 7 && t[1] == "Name:") {
            // Definition lines contain "Name:" as well, but not as their second word, so they pass
            // on to the "Rev:" branch.
            needs.push_back("aux " + t[2] + " " + t[6]);
        } else if (line.find("Rev:") != std::string::npos) {
            defs.push_back("def " + t[6] + " " + t[8] + " " + t.back());
        } else if (line.find("Parent") != std::string::npos) {
            defs.push_back("parent " + t.back());
        }
    }
    out.insert(out.end(), needs.begin(), needs.end());
    out.insert(out.end(), defs.begin(), defs.end());
    return out;
}

std::vector<std::string> OwnVersions(CElfVersions& ver) {
    std::vector<std::string> out;
    // readelf prints the index of a symbol's version in hex but the numbers of needs and
    // definitions in decimal: index 10 is "a" here and "10" below.
    auto hex = [](uint64_t x) {
        std::ostringstream s;
        s << std::hex << x;
        return s.str();
    };
    for (size_t i = 0; i < ver.Versym.size(); ++i) {
        const CElfSymbolVersion sv = ver.OfSymbol(i);
        std::string name = sv.index == 0 ? "*local*" : sv.index == 1 ? "*global*" : std::string(sv.name);
        out.push_back("sym " + hex(sv.index) + (sv.hidden ? "h" : "") + " " + name);
    }
    for (const CElfVerneed& n : ver.Needs) {
        out.push_back("need " + std::string(n.file) + " " + std::to_string(n.vn_cnt));
        for (const CElfVernaux& a : ver.AuxesOf(n)) out.push_back("aux " + std::string(a.name) + " " + std::to_string(a.vna_other));
    }
    for (const CElfVerdef& d : ver.Defs) {
        out.push_back("def " + std::to_string(d.vd_ndx) + " " + std::to_string(d.vd_cnt) + " " + std::string(d.name));
        for (std::string_view p : ver.ParentsOf(d)) out.push_back("parent " + std::string(p));
    }
    return out;
}

TEST(VersionsRealWorld, AgreeWithReadelf) {
    if (!test::HaveReadelf()) GTEST_SKIP() << "readelf is not installed";
    const std::vector<std::string> paths = test::PresentLibraries();
    if (paths.empty()) GTEST_SKIP() << "none of the system files is present";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(path));
        const std::vector<std::string> own = OwnVersions(*doc.Versions()), ref = ReadelfVersions(path);
        // The common length is compared line by line first, so a failure shows the first line that
        // differs and stops the test there; the count is checked after it.
        for (size_t i = 0; i < std::min(own.size(), ref.size()); ++i) ASSERT_EQ(own[i], ref[i]) << "line " << i;
        ASSERT_EQ(own.size(), ref.size());
        EXPECT_TRUE(doc.Versions()->Warnings.empty());
    }
}

}  // namespace
