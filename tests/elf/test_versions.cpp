// Symbol versions: verneed and verdef chains, hidden versions, the highest version each
// library is needed for, the tables found without section headers, damaged tables; and the
// system's files next to readelf -VW.
#include <kestrix/CElfEditor.h>
#include "ElfBuilder.h"
#include "SystemFiles.h"
#include "WarningLines.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace kestrix;

namespace {

using test::Variant;

constexpr uint32_t SHT_DYNSYM = 11, SHT_STRTAB = 3, SHT_DYNAMIC = 6, SHT_VERSYM = 0x6FFFFFFF,
                   SHT_VERNEED = 0x6FFFFFFE, SHT_VERDEF = 0x6FFFFFFD;
constexpr uint64_t DT_HASH = 4, DT_STRTAB = 5, DT_STRSZ = 10, DT_VERSYM = 0x6FFFFFF0, DT_VERDEF = 0x6FFFFFFC,
                   DT_VERDEFNUM = 0x6FFFFFFD, DT_VERNEED = 0x6FFFFFFE, DT_VERNEEDNUM = 0x6FFFFFFF;

using Bytes = test::ByteWriter;
using Need = test::VersionNeed;
using Def = test::VersionDef;
using test::VerdefBytes;
using test::VerneedBytes;

// A library with five dynamic symbols: three imports (two from libc.so.6, one from libm.so.6),
// an export of its own version LIB_1.1 and a hidden export of LIB_1.0.
struct Fixture {
    std::vector<uint16_t> versym = {0, 2, 3, 4, 6, 0x8005};
    uint32_t needCount = 2;
    bool badHash = false;
};

std::vector<uint8_t> BuildLibrary(Variant v, const Fixture& fx, bool withSections) {
    test::StrTab s;
    std::vector<test::SymbolFields> syms(1);
    for (const char* name : {"pthread_create", "__libc_start_main", "sin", "lib_new", "lib_old"}) {
        test::SymbolFields f;
        f.name = s.Add(name);
        f.info = 0x12;
        f.shndx = std::string(name).rfind("lib_", 0) == 0 ? 1 : 0;
        syms.push_back(f);
    }
    const std::string need = VerneedBytes(v, s, {{"libc.so.6", {{"GLIBC_2.2.5", 3}, {"GLIBC_2.34", 2}}},
                                                 {"libm.so.6", {{"GLIBC_2.29", 4}}}});
    std::string def = VerdefBytes(v, s, {{1, 1, {"libx.so.1"}}, {0, 5, {"LIB_1.0"}}, {0, 6, {"LIB_1.1", "LIB_1.0"}}});
    if (fx.badHash) def[8] ^= 0x11;
    Bytes vs{v, {}};
    for (uint16_t x : fx.versym) vs.U16(x);
    // A DT_HASH table with no buckets: its nchain is the symbol count.
    Bytes hash{v, {}};
    hash.U32(1), hash.U32(syms.size()), hash.U32(0);
    for (size_t i = 0; i < syms.size(); ++i) hash.U32(0);

    auto image = [&](const std::vector<uint64_t>& at) {
        test::ElfImage img(v);
        img.header.type = 3;
        img.segments.resize(2);
        const uint32_t ent = v.is64 ? 24 : 16;
        int str = img.AddSection(".dynstr", {0, SHT_STRTAB}, s.bytes());
        img.AddSection(".dynsym", {0, SHT_DYNSYM, 2, at[1], 0, 0, static_cast<uint32_t>(str), 1, 8, ent},
                       test::SymbolTableBytes(v, syms));
        img.AddSection(".gnu.version", {0, SHT_VERSYM, 2, at[2], 0, 0, 2, 0, 2, 2}, vs.out);
        img.AddSection(".gnu.version_r", {0, SHT_VERNEED, 2, at[3], 0, 0, static_cast<uint32_t>(str), fx.needCount, 4},
                       need);
        img.AddSection(".gnu.version_d", {0, SHT_VERDEF, 2, at[4], 0, 0, static_cast<uint32_t>(str), 3, 4}, def);
        img.AddSection(".hash", {0, 5, 2, at[5]}, hash.out);
        img.AddSection(".dynamic", {0, SHT_DYNAMIC, 3, at[6]},
                       test::DynamicBytes(v, {{DT_STRTAB, at[0]}, {DT_STRSZ, s.bytes().size()}, {DT_VERSYM, at[2]},
                                              {DT_VERNEED, at[3]}, {DT_VERNEEDNUM, fx.needCount}, {DT_VERDEF, at[4]},
                                              {DT_VERDEFNUM, 3}, {DT_HASH, at[5]}, {0, 0}}));
        return img;
    };
    // Laid out once to learn the offsets; the PT_LOAD maps the file at address 0.
    test::ElfImage first = image(std::vector<uint64_t>(7, 0));
    const size_t size = first.Build().size();
    std::vector<uint64_t> at;
    for (int i = 1; i <= 7; ++i) at.push_back(first.OffsetOf(i));
    test::ElfImage img = image(at);
    img.segments[0] = {1, 5, 0, 0, 0, size, size};
    img.segments[1] = {2, 6, at[6], at[6], at[6], 9 * 2 * (v.is64 ? 8u : 4u), 9 * 2 * (v.is64 ? 8u : 4u)};
    std::vector<uint8_t> bytes = img.Build();
    if (!withSections) test::DropSectionHeaders(v, bytes);
    return bytes;
}

class VersionsTest : public ::testing::TestWithParam<Variant> {
protected:
    std::shared_ptr<CElfVersions> Load(const Fixture& fx, bool withSections = true) {
        file = std::make_unique<test::TempFile>(BuildLibrary(GetParam(), fx, withSections));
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
        EXPECT_EQ(ver->AuxesOf(ver->Needs[0])[1].name, "GLIBC_2.34");
        EXPECT_EQ(ver->AuxesOf(ver->Needs[1])[0].vna_other, 4);
        ASSERT_EQ(ver->Defs.size(), 3u);
        EXPECT_EQ(ver->Defs[0].vd_flags, CElfVersions::VER_FLG_BASE);
        EXPECT_EQ(ver->Defs[2].name, "LIB_1.1");
        ASSERT_EQ(ver->ParentsOf(ver->Defs[2]).size(), 1u);
        EXPECT_EQ(ver->ParentsOf(ver->Defs[2])[0], "LIB_1.0");

        const CElfSymbolVersion imp = ver->OfSymbol(1), hidden = ver->OfSymbol(5), local = ver->OfSymbol(0);
        EXPECT_EQ(imp.name, "GLIBC_2.34");
        EXPECT_EQ(imp.file, "libc.so.6");
        EXPECT_FALSE(imp.defined || imp.hidden);
        EXPECT_EQ(hidden.name, "LIB_1.0");
        EXPECT_TRUE(hidden.hidden && hidden.defined);
        EXPECT_EQ(hidden.index, 5);
        EXPECT_TRUE(hidden.file.empty());
        EXPECT_TRUE(local.name.empty());
        EXPECT_TRUE(ver->OfSymbol(99).name.empty());

        EXPECT_EQ(Problems(), "");
        // The symbols are decoded from the .dynsym section.
        if (!withSections) continue;
        auto needs = ver->Needed(*doc.Symbols());
        ASSERT_EQ(needs.size(), 2u);
        EXPECT_EQ(needs[0].version, "GLIBC_2.34");
        EXPECT_EQ(needs[0].symbols, std::vector<uint32_t>{1});
        EXPECT_EQ(needs[0].imports, 2u);
        EXPECT_EQ(needs[1].version, "GLIBC_2.29");
    }
}

TEST_P(VersionsTest, DamagedTablesAreWarnedAbout) {
    struct Case {
        const char* what;
        Fixture fx;
        const char* problem;
    };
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
        EXPECT_TRUE(ver->OfSymbol(5).name.empty() || ver->Versym.size() > 5);
    }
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
    const size_t hdr = doc.Header->e_shoff.Value() + static_cast<size_t>(versym->index) * b.ShEntSize();
    b.Native(hdr + (v.is64 ? 24 : 16), bytes.size() - 4);
    test::TempFile cut(b.data());
    ASSERT_TRUE(doc.LoadFile(cut.path()));
    EXPECT_EQ(doc.Versions()->Versym.size(), 2u);
    EXPECT_NE(Problems().find("runs past the end of the file"), std::string::npos) << Problems();
}

INSTANTIATE_TEST_SUITE_P(Variants, VersionsTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

TEST(VersionOrder, NumbersCompareAsNumbers) {
    EXPECT_TRUE(CElfVersions::VersionLess("GLIBC_2.4", "GLIBC_2.34"));
    EXPECT_TRUE(CElfVersions::VersionLess("GLIBC_2.2.5", "GLIBC_2.3"));
    EXPECT_TRUE(CElfVersions::VersionLess("GLIBC_2.3", "GLIBC_2.3.4"));
    EXPECT_TRUE(CElfVersions::VersionLess("GLIBC_PRIVATE", "GLIBC_2.0"));
    EXPECT_FALSE(CElfVersions::VersionLess("GLIBC_2.34", "GLIBC_2.34"));
    EXPECT_EQ(CElfVersions::ElfHash("GLIBC_2.2.5"), 0x09691A75u);
}

// The lines of readelf -VW that carry values, and the same lines made from the engine's
// records: versym entries as "index[h] name", needs, their versions, definitions, parents.
std::vector<std::string> ReadelfVersions(const std::string& path) {
    std::vector<std::string> out, needs, defs;
    for (const std::string& line : test::Lines(test::Readelf("-VW", path))) {
        std::vector<std::string> t = test::Tokens(line);
        if (t.empty() || t[0] == "Addr:") continue;
        const bool record = line.find("File:") != std::string::npos || line.find("Name:") != std::string::npos ||
                            line.find("Parent") != std::string::npos;
        if (t[0].back() == ':' && !record && line.find('(') != std::string::npos) {
            // "  000:   0 (*local*)       2 (GLIBC_2.3) ...", "3h(GLIBC_2.2.5)"
            for (size_t p = line.find(':') + 1; (p = line.find_first_not_of(' ', p)) != std::string::npos;) {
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
        for (size_t i = 0; i < std::min(own.size(), ref.size()); ++i) ASSERT_EQ(own[i], ref[i]) << "line " << i;
        ASSERT_EQ(own.size(), ref.size());
        EXPECT_TRUE(doc.Versions()->Warnings.empty());
    }
}

}  // namespace
