// The -set mode of the kestrix executable: a dry run, refusals and a write.
#include "DumpTestSupport.h"
#include "EditSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

using test::Variant;

#ifdef KESTRIX_EXE
// -set through the executable: a dry run, refusals, an unreadable file and a real write
// compared byte for byte with an independent patch.
TEST(SetMode, DryRunRefusalsAndWrite) {
    const Variant v{true, false};
    const std::vector<uint8_t> original = test::EditSampleFile(v);
    test::TempFile f(original);
    test::TempDir scratch;
    const test::EditLayout at(v);
    const std::string p = "'" + f.path() + "'";
    const std::string edits = " e_flags=0x5 'phdr[1].p_flags=RX' section[.text].sh_type=SHT_NOBITS 'section[3].sh_flags=WA'";

    test::RunResult r = test::RunProgram(KESTRIX_EXE, "-set " + p + edits + " --dry-run", scratch.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const auto line = [](size_t off, const char* field, const char* before, const char* after) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08zX", off);
        return std::string(buf) + "  " + field + "  " + before + " -> " + after + "\n";
    };
    EXPECT_EQ(r.out, line(at.EFlags(), "e_flags", "00 00 00 00", "00 00 00 05") +
                         line(at.PFlags(1), "phdr[1].p_flags", "00 00 00 06", "00 00 00 05") +
                         line(at.ShType(original, 1), "section[1].sh_type", "00 00 00 01", "00 00 00 08") +
                         line(at.ShFlags(original, 3), "section[3].sh_flags", "00 00 00 00 00 00 00 00",
                              "00 00 00 00 00 00 00 03"));
    EXPECT_EQ(f.Read(), original);

    const struct {
        std::string args;
        int status;
        const char* reason;
    } refused[] = {
        {"-set " + p + edits + " e_phnum=70000", 1, "does not fit e_phnum: a 16-bit field"},
        {"-set " + p + " 'phdr[7].p_type=LOAD'", 1, "there is no program header [7]"},
        {"-set " + p + " e_entry=1e3", 1, "e_entry: \"1e3\" is written with an exponent"},
        {"-set " + p + " e_flags", 1, "is not FIELD=VALUE"},
        {"-set " + p, 1, "no FIELD=VALUE"},
        {"-set '" + scratch.path() + "/missing' e_flags=1", 2, "File not found"},
    };
    for (const auto& c : refused) {
        r = test::RunProgram(KESTRIX_EXE, c.args, scratch.path());
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(f.Read(), original) << c.args;
    }

    r = test::RunProgram(KESTRIX_EXE, "-set " + p + edits + " --backup", scratch.path());
    EXPECT_EQ(r.status, 0) << r.err;
    test::ElfBuilder patch(v);
    patch.data() = original;
    patch.U32(at.EFlags(), 5);
    patch.U32(at.PFlags(1), 5);
    patch.U32(at.ShType(original, 1), 8);
    patch.U64(at.ShFlags(original, 3), 3);
    EXPECT_EQ(f.Read(), patch.data());
    EXPECT_NE(r.out.find("backup " + f.path() + ".bak\n"), std::string::npos) << r.out;
    test::TempFile copy(test::ReadText(f.path() + ".bak"));
    EXPECT_EQ(copy.Read(), original);
    std::filesystem::remove(f.path() + ".bak");
}

// A field that places a table or spaces its entries is written alone: setting e_shentsize to
// 1 and back leaves the file as it was.
TEST(SetMode, ALayoutFieldSetAndSetBackLeavesTheFileAsItWas) {
    for (const Variant v : test::AllVariants()) {
        SCOPED_TRACE(v.Name());
        const std::vector<uint8_t> original = test::EditSampleFile(v);
        test::TempFile f(original);
        test::TempDir scratch;
        const std::string set = "-set '" + f.path() + "' e_shentsize=";
        test::RunResult r = test::RunProgram(KESTRIX_EXE, set + "1", scratch.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        r = test::RunProgram(KESTRIX_EXE, set + (v.is64 ? "64" : "40"), scratch.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(f.Read(), original);
    }
}

// A save refused after the backup was made (here: the file header and a program header table
// laid over it, both edited) leaves no backup behind, beside the file or in the cache.
TEST(SetMode, ARefusedWriteLeavesNoBackup) {
    const Variant v{true, true};
    test::ElfBuilder laid(v);
    laid.data() = test::EditSampleFile(v);
    laid.Native(24 + 8, 0x10);  // e_phoff
    test::TempFile f(laid.data());
    test::TempDir scratch;
    const test::RunResult r = test::RunProgram(
        KESTRIX_EXE, "-set '" + f.path() + "' e_flags=0x10 'phdr[0].p_flags=RWX' --backup", scratch.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("overlap"), std::string::npos) << r.err;
    EXPECT_EQ(f.Read(), laid.data());
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(f.dir())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"test.elf"});
}
#endif

}  // namespace
