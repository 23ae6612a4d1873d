// The extended dump: the dump's own members byte for byte, then the relocation tables,
// pointer arrays, dynamic entries, segment map, version tables and notes, each agreeing with
// the reference script's --extended reading of crafted files of the four variants and of
// system files.
#include <kestrix/CElfEditor.h>
#include <kestrix/mElfDump.h>
#include "DumpTestSupport.h"
#include "ElfBuilder.h"
#include "ObjectSample.h"
#include "RelocationSample.h"
#include "SystemFiles.h"
#include "VersionNoteSample.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <string_view>

using namespace kestrix;
using test::Variant;

namespace {

std::string Python() {
    const char* chosen = std::getenv("KESTRIX_PYTHON");
    return chosen && *chosen ? chosen : "/usr/bin/python3";
}

// A script's path in single quotes, for the shell.
std::string Script(const char* name) {
    std::string out = "'";
    out.append(KESTRIX_SCRIPTS_DIR).append("/").append(name).append("' ");
    return out;
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    out.append(text).append("' ");
    return out;
}

// Dumps elf both ways and compares; the extended dump must also start with the plain one.
// spelled is what the comparison reports of the names pyelftools spells otherwise (readelf
// spells them as the own dump does), before its last line.
void ExpectExtendedAgreement(const std::string& elf, const std::string& dir, const std::string& spelled = "") {
    const std::string own = dir + "/own.json", ref = dir + "/oracle.json", plain = dir + "/plain.json";
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(elf)) << doc.errMessage();
    ASSERT_TRUE(DumpJsonExtended(doc, own)) << doc.errMessage();
    CElfEditor again;
    ASSERT_TRUE(again.LoadFile(elf));
    ASSERT_TRUE(DumpJson(again, plain));
    const std::string ownText = test::ReadText(own), plainText = test::ReadText(plain);
    ASSERT_GT(plainText.size(), 3u);
    const size_t own3 = plainText.size() - 3;  // the plain dump less its closing "}\r\n"
    EXPECT_EQ(ownText.compare(0, own3, plainText, 0, own3), 0) << "the dump's own members differ";
    EXPECT_EQ(std::string_view(ownText).substr(own3, 15), ",\"relocations\":");
    EXPECT_TRUE(test::IsStrictJson(own));

    const test::RunResult oracle =
        test::RunProgram(Python(), Script("elf_oracle.py") + "--extended " + Quoted(elf) + "-o " + Quoted(ref), dir);
    ASSERT_EQ(oracle.status, 0) << oracle.out << oracle.err;
    const test::RunResult diff =
        test::RunProgram(Python(), Script("elf_diff.py") + Quoted(ref) + Quoted(own), dir);
    const size_t count = static_cast<size_t>(std::count(spelled.begin(), spelled.end(), '\n'));
    EXPECT_EQ(diff.out, spelled + "no differences" +
                            (count ? ", " + std::to_string(count) + " spelled differently" : std::string()) + "\n");
    EXPECT_EQ(diff.status, 0);
    if (count == 0) {
        EXPECT_TRUE(test::ReadText(ref) == ownText) << "the two dumps differ";
    }
}

class ExtendedDumpTest : public ::testing::TestWithParam<Variant> {};

// With section headers and without (the tables of the dynamic section alone).
TEST_P(ExtendedDumpTest, AgreesWithTheReference) {
    for (const bool withSections : {true, false}) {
        SCOPED_TRACE(withSections);
        test::TempFile f(test::RelocationSample::Build(GetParam(), withSections));
        ExpectExtendedAgreement(f.path(), f.dir());
        EXPECT_NE(test::ReadText(f.dir() + "/own.json").find("{\"tag\":\"0x1e\",\"name\":\"DT_FLAGS\",\"value\""),
                  std::string::npos);
    }
}

// Files off the mainstream: a program with .tbss, a MIPS library, objects whose tables apply
// to the sections sh_info names.
TEST_P(ExtendedDumpTest, OffTheMainstreamAgreesWithTheReference) {
    const Variant v = GetParam();
    test::TempFile tls(test::ObjectSample::TlsProgram(v));
    ExpectExtendedAgreement(tls.path(), tls.dir());
    test::TempFile mips(test::ObjectSample::MipsLibrary(v));
    ExpectExtendedAgreement(mips.path(), mips.dir());
    for (const uint16_t machine : v.is64 ? std::vector<uint16_t>{elf::EM_X86_64} : std::vector<uint16_t>{elf::EM_ARM, elf::EM_MIPS}) {
        SCOPED_TRACE(machine);
        test::TempFile object(test::ObjectSample::Object(v, machine));
        ExpectExtendedAgreement(object.path(), object.dir());
    }
}

// The version tables read through their sections and, without section headers, through the
// dynamic entries; a core file's notes read through its PT_NOTE.
TEST_P(ExtendedDumpTest, VersionsAndNotesAgreeWithTheReference) {
    for (const bool withSections : {true, false}) {
        SCOPED_TRACE(withSections);
        test::TempFile f(test::BuildLibrary(GetParam(), {}, withSections));
        ExpectExtendedAgreement(f.path(), f.dir());
        EXPECT_NE(test::ReadText(f.dir() + "/own.json").find("\"name\":\"LIB_1.1\""), std::string::npos);
    }
    test::TempFile core(test::CoreSample(GetParam()));
    ExpectExtendedAgreement(core.path(), core.dir());
    EXPECT_NE(test::ReadText(core.dir() + "/own.json")
                  .find("\"owner\":\"CORE\",\"type\":\"0x46494c45\",\"name\":\"NT_FILE\""),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Variants, ExtendedDumpTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// What the comparison reports of a system file's names that pyelftools spells otherwise:
// it knows no PowerPC dynamic tags and names DT_PPC_GOT by its range's bound.
std::string SpelledOtherwise(std::string_view path) {
    if (path.find("powerpc") == std::string_view::npos) return "";
    return "spelled differently: dynamic_entries[16].name: reference \"DT_LOPROC\", own \"DT_PPC_GOT\"\n"
           "spelled differently: dynamic_entries[17].name: extra in own (\"DT_PPC_OPT\")\n";
}

TEST(ExtendedDumpRealWorld, AgreesWithTheReference) {
    int checked = 0;
    for (const char* path : {"/usr/bin/ls", "/usr/bin/top", "/usr/lib/gcc/x86_64-linux-gnu/12/crtbegin.o",
                             "/usr/arm-linux-gnueabihf/lib/crt1.o", "/usr/mipsel-linux-gnu/lib/libc.so.6",
                             "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
                             "/usr/i686-linux-gnu/lib/libc.so.6", "/usr/arm-linux-gnueabihf/lib/libc.so.6",
                             "/usr/powerpc-linux-gnu/lib/libc.so.6", "/usr/s390x-linux-gnu/lib/libc.so.6"}) {
        if (!test::Present(path)) continue;
        SCOPED_TRACE(path);
        test::TempDir dir;
        ExpectExtendedAgreement(path, dir.path(), SpelledOtherwise(path));
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "none of the system files is present";
}

// The same files without their section headers: both sides find the version tables through
// the dynamic entries and the notes through PT_NOTE.
TEST(ExtendedDumpRealWorld, AgreesWithoutSectionHeaders) {
    int checked = 0;
    for (const test::SystemFile& f : test::kSystemFiles) {
        if (!test::Present(f.path)) continue;
        SCOPED_TRACE(f.path);
        test::ElfBuilder b({f.is64, f.le});
        b.data() = test::ReadFileBytes(f.path);
        b.Native(f.is64 ? 0x28 : 0x20, 0);  // e_shoff, e_shnum, e_shstrndx
        b.U16(f.is64 ? 0x3C : 0x30, 0);
        b.U16(f.is64 ? 0x3E : 0x32, 0);
        test::TempFile stripped(b.data());
        ExpectExtendedAgreement(stripped.path(), stripped.dir(), SpelledOtherwise(f.path));
        EXPECT_NE(test::ReadText(stripped.dir() + "/own.json").find("\"needs\":[{\"file\":"), std::string::npos);
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "none of the system files is present";
}

#ifdef KESTRIX_EXE
// -xdump follows -dump's rules: output next to the file, exit 1 for a file it cannot load.
TEST(ExtendedDumpMode, WritesNextToTheFileAndFailsOnANonElf) {
    test::TempFile f(test::RelocationSample::Build({true, true}, true), "lib.so");
    test::RunResult r = test::RunProgram(KESTRIX_EXE, "-XDUMP " + Quoted(f.path()), f.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(test::ReadText(f.dir() + "/lib.json").find("\"pointer_arrays\":"), std::string::npos);
    test::TempFile bad(std::string("not an ELF file"));
    r = test::RunProgram(KESTRIX_EXE, "-xdump " + Quoted(bad.path()) + Quoted(bad.dir() + "/out.json"), bad.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "");
}
#endif

}  // namespace
