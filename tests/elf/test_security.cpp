// Security properties: each verdict both ways over the four variants, the crafted files
// that a flag-only reading gets wrong, the deciding records, and system programs.
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSecurity.h>
#include "ElfBuilder.h"
#include "SecuritySample.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

using namespace kestrix;

namespace {

using test::SecurityShape;
using test::Variant;
using Kind = CElfSecurityRecord::Kind;

// DT_FLAGS and DT_FLAGS_1 are separate words with their own bit numbering: immediate binding is
// DF_BIND_NOW (8) in the first and DF_1_NOW (1) in the second, so a value from one table row means
// something else under the other tag.
constexpr uint64_t DT_TEXTREL = 22, DT_FLAGS = 30, DT_BIND_NOW = 24, DT_FLAGS_1 = 0x6FFFFFFB;

// Turns a SecurityShape into an ELF image for the current variant, writes it to a temporary file
// and has it judged. A test may call Load repeatedly; each call replaces the file, the document
// and the verdicts, so look properties up again with Get after every Load.
class SecurityTest : public ::testing::TestWithParam<Variant> {
protected:
    // The checks here are EXPECT because gtest's ASSERT macros work only in functions that return
    // void. The document has to be loaded before security.Load, which derives its verdicts from
    // it.
    const CElfSecurity& Load(const SecurityShape& shape) {
        file = std::make_unique<test::TempFile>(test::SecurityImage(GetParam(), shape));
        EXPECT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
        security.Load(doc);
        EXPECT_EQ(security.Properties.size(), CElfSecurity::kCount);
        return security;
    }
    // An unknown name fails the test but still yields an empty property, so the caller's checks go
    // on and report instead of dereferencing null. The fallback is static because a reference to
    // it is returned.
    const CElfSecurityProperty& Get(const char* name) {
        const CElfSecurityProperty* p = security.Find(name);
        EXPECT_NE(p, nullptr) << name;
        static const CElfSecurityProperty none;
        return p ? *p : none;
    }
    // Declared first and therefore destroyed last, after the verdicts and the document that were
    // loaded from it.
    std::unique_ptr<test::TempFile> file;
    CElfEditor doc;
    CElfSecurity security;
};

// Starts from the default shape, which has neither .symtab nor debug information; without the two
// switches "stripped" would come out as "yes". Kind::Header stands in the rows where no narrower
// record decides, such as "rwx" none or "bti" n/a, while a positive finding points at its segment,
// symbol, note or section.
TEST_P(SecurityTest, HardenedFileHasEveryPropertyWithItsRecord) {
    SecurityShape shape;
    shape.symtab = true;
    shape.debugInfo = true;
    Load(shape);
    const struct {
        const char* name;
        const char* verdict;
        Kind kind;
    } expected[] = {
        {"pie", "PIE", Kind::Segment},       {"relro", "full", Kind::Segment},     {"stack", "non-executable", Kind::Segment},
        {"rwx", "none", Kind::Header},       {"canary", "yes", Kind::DynamicSymbol}, {"fortify", "yes", Kind::DynamicSymbol},
        {"textrel", "no", Kind::Header},     {"rpath", "none", Kind::Header},      {"ibt", "yes", Kind::Note},
        {"shstk", "yes", Kind::Note},        {"bti", "n/a", Kind::Header},         {"pac", "n/a", Kind::Header},
        {"isa", "baseline", Kind::Note},     {"stripped", "no", Kind::Section},    {"debuginfo", "yes", Kind::Section},
        {"buildid", "yes", Kind::Note},      {"debugfile", "no", Kind::Header},
    };
    // No row may be weak, not even "debugfile" no or "bti" n/a: a missing or inapplicable feature
    // does not by itself count as a weakness.
    for (const auto& e : expected) {
        const CElfSecurityProperty& p = Get(e.name);
        EXPECT_EQ(p.verdict, e.verdict) << e.name << ": " << p.reason;
        EXPECT_EQ(p.record.kind, e.kind) << e.name;
        EXPECT_FALSE(p.weak) << e.name;
    }
    EXPECT_FALSE(security.AnyWeak());
    // The reasons carry the values; the records point at the right entries.
    EXPECT_NE(Get("relro").reason.find("covers .dynamic, .got and .got.plt; DF_BIND_NOW"), std::string::npos)
        << Get("relro").reason;
    // 0x6474E552 is PT_GNU_RELRO. The record's index is a position in doc.Segments, so this
    // catches a verdict that is right but points at the wrong segment.
    EXPECT_EQ(doc.Segments[static_cast<size_t>(Get("relro").record.index)]->p_type, 0x6474E552);
    EXPECT_EQ(Get("canary").record.index, 1);  // __stack_chk_fail, .dynsym 1
    // Compared whole, so the wording, the lower-case hex of all 20 ID bytes and the note number
    // are fixed; changing the reason's format means changing this line.
    EXPECT_EQ(Get("buildid").reason, "NT_GNU_BUILD_ID 0102030405060708090a0b0c0d0e0f1011121314 (note 2)");
    EXPECT_EQ(CElfSecurity::RecordText(Get("stack").record), "segment " + std::to_string(Get("stack").record.index));
}

// Each case changes the hardened file in one way and names the verdict it must give.
TEST_P(SecurityTest, EachVerdictTheOtherWay) {
    // Builds a complete one-entry list that replaces the shape's dynamic entries, so the default
    // DF_BIND_NOW goes away unless the case sets it again. The DF_TEXTREL case passes 4 | 8 to
    // keep both bits in one DT_FLAGS word.
    const auto flags = [](uint64_t tag, uint64_t v) { return std::vector<std::pair<uint64_t, uint64_t>>{{tag, v}}; };
    // The RUNPATH rows differ by entry: "/usr/lib:lib" is risky for its relative second entry,
    // "/usr/lib:" for the empty one after the colon, while "$ORIGIN/../lib:/usr/lib" counts as 2
    // absolute. In the ISA row, 7 sets the baseline, v2 and v3 bits, and the highest names the
    // level. An empty reasonHas matches any reason, since finding an empty string always succeeds.
    const struct {
        const char* what;
        std::function<void(SecurityShape&)> change;
        const char* name;
        const char* verdict;
        bool weak;
        const char* reasonHas;
    } cases[] = {
        // Immediate binding without PT_GNU_RELRO protects nothing.
        {"BIND_NOW, no RELRO", [](SecurityShape& s) { s.relro = false; }, "relro", "none", true, "DF_BIND_NOW protects nothing"},
        {"RELRO short of .got.plt", [&](SecurityShape& s) { s.relroCoversGotPlt = false; s.dynamic = flags(DT_FLAGS_1, 1); },
         "relro", "partial", false, "does not cover .got.plt; DF_1_NOW"},
        {"lazy binding", [&](SecurityShape& s) { s.dynamic = {}; }, "relro", "partial", false, "lazy binding"},
        {"DT_BIND_NOW", [&](SecurityShape& s) { s.dynamic = flags(DT_BIND_NOW, 0); }, "relro", "full", false, "DT_BIND_NOW"},
        {"no PT_GNU_STACK on x86", [](SecurityShape& s) { s.stack = false; }, "stack", "executable", true, "no PT_GNU_STACK"},
        {"no PT_GNU_STACK on AArch64", [](SecurityShape& s) { s.stack = false; s.machine = 183; }, "stack", "non-executable",
         false, "by default"},
        {"RWX stack", [](SecurityShape& s) { s.stackFlags = 7; }, "stack", "executable", true, "flags RWX"},
        {"RWX segment", [](SecurityShape& s) { s.loadFlags = 7; }, "rwx", "1 segment", true, "segment 0 at 0x0"},
        {"relative RUNPATH", [](SecurityShape& s) { s.runpath = "/usr/lib:lib"; }, "rpath", "risky", true,
         "DT_RUNPATH \"lib\" relative"},
        {"empty RUNPATH entry", [](SecurityShape& s) { s.runpath = "/usr/lib:"; }, "rpath", "risky", true, "empty"},
        {"$ORIGIN RUNPATH", [](SecurityShape& s) { s.runpath = "$ORIGIN/../lib:/usr/lib"; }, "rpath", "safe", false, "2 absolute"},
        {"text relocations", [&](SecurityShape& s) { s.dynamic = flags(DT_TEXTREL, 0); }, "textrel", "yes", true, "DT_TEXTREL"},
        {"DF_TEXTREL", [&](SecurityShape& s) { s.dynamic = flags(DT_FLAGS, 4 | 8); }, "textrel", "yes", true, "DF_TEXTREL"},
        // IBT without SHSTK: one bit each.
        {"IBT only: ibt", [](SecurityShape& s) { s.properties = {{0xC0000002, 1}}; }, "ibt", "yes", false, "X86_FEATURE_1_AND 0x1"},
        {"IBT only: shstk", [](SecurityShape& s) { s.properties = {{0xC0000002, 1}}; }, "shstk", "no", false, "0x1"},
        {"no property note", [](SecurityShape& s) { s.properties = {}; }, "ibt", "no", false, "no GNU property note"},
        {"ISA level", [](SecurityShape& s) { s.properties = {{0xC0008002, 7}}; }, "isa", "x86-64-v3", false, "X86_ISA_1_NEEDED 0x7"},
        {"AArch64 BTI", [](SecurityShape& s) { s.machine = 183; s.properties = {{0xC0000000, 1}}; }, "bti", "yes", false, ""},
        {"AArch64 without PAC", [](SecurityShape& s) { s.machine = 183; s.properties = {{0xC0000000, 1}}; }, "pac", "no", false, ""},
        {"AArch64 has no IBT", [](SecurityShape& s) { s.machine = 183; }, "ibt", "n/a", false, ""},
        {"no canary", [](SecurityShape& s) { s.imports = {"memcpy", "strcpy"}; }, "canary", "no", false, ""},
        {"not fortified", [](SecurityShape& s) { s.imports = {"memcpy", "strcpy"}; }, "fortify", "no", false,
         "0 checking functions, 2 fortifiable plain ones (memcpy, strcpy)"},
        {"nothing to fortify", [](SecurityShape& s) { s.imports = {"exit"}; }, "fortify", "n/a", false, ""},
        {"guard defined", [](SecurityShape& s) { s.imports = {"__stack_chk_guard"}; }, "canary", "yes", false, "__stack_chk_guard"},
        {"ET_EXEC", [](SecurityShape& s) { s.type = 2; }, "pie", "not PIE", false, "ET_EXEC"},
        {"library", [](SecurityShape& s) { s.interp = false; }, "pie", "shared library", false, ""},
        {"DF_1_PIE", [&](SecurityShape& s) { s.interp = false; s.dynamic = flags(DT_FLAGS_1, 0x08000000); }, "pie", "PIE", false,
         "DF_1_PIE"},
        {"stripped", [](SecurityShape&) {}, "stripped", "yes", false, "no .symtab"},
        {"no build ID", [](SecurityShape& s) { s.buildId = false; }, "buildid", "no", false, ""},
        {"relocatable", [](SecurityShape& s) { s.type = 1; }, "relro", "n/a", false, ""},
    };
    // Each case changes a fresh default shape, so nothing carries over from the row before.
    for (const auto& c : cases) {
        SecurityShape shape;
        c.change(shape);
        Load(shape);
        const CElfSecurityProperty& p = Get(c.name);
        EXPECT_EQ(p.verdict, c.verdict) << c.what << ": " << p.reason;
        EXPECT_EQ(p.weak, c.weak) << c.what;
        // For a row that is not weak, this also proves that the change made no other property
        // weak. Lazy binding, for instance, gives "partial" RELRO, which must not raise the
        // overall flag.
        EXPECT_EQ(security.AnyWeak(), c.weak) << c.what;
        EXPECT_NE(p.reason.find(c.reasonHas), std::string::npos) << c.what << ": " << p.reason;
    }
}

// Unlike the relative and empty entries, this risk cannot be read from the string: the verdict
// depends on the folder's mode on disk, so the folder must exist with that mode when Load runs.
TEST_P(SecurityTest, RunPathInWorldWritableFolder) {
    test::TempDir dir;
    const std::string open = dir.path() + "/open";
    std::filesystem::create_directory(open);
    // Set explicitly because the umask trims the mode of a newly created directory; with 022 it
    // would be 0755 and not world-writable.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    SecurityShape shape;
    shape.runpath = open;
    Load(shape);
    EXPECT_EQ(Get("rpath").verdict, "risky");
    EXPECT_NE(Get("rpath").reason.find("world-writable"), std::string::npos) << Get("rpath").reason;
    // With a run path present the deciding record is the dynamic entry, not the file header as for
    // "none".
    EXPECT_EQ(Get("rpath").record.kind, Kind::DynamicEntry);
}

// gtest needs the generated names to be unique and made of letters, digits and underscores, which
// binds what Name() may return.
INSTANTIATE_TEST_SUITE_P(Variants, SecurityTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

TEST(SecuritySystemFiles, ProgramsArePieAndNonExecutable) {
    for (const char* path : {"/usr/bin/ls", "/usr/bin/cp", "/usr/bin/bash"}) {
        // Programs absent from the host are passed over; if none exists, nothing is checked here
        // and the test ends as skipped below.
        if (!std::filesystem::exists(path)) continue;
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(path)) << doc.errMessage();
        CElfSecurity s;
        s.Load(doc);
        EXPECT_EQ(s.Find("pie")->verdict, "PIE") << path;
        EXPECT_EQ(s.Find("stack")->verdict, "non-executable") << path;
        EXPECT_EQ(s.Find("rwx")->verdict, "none") << path;
        EXPECT_EQ(s.Find("textrel")->verdict, "no") << path;
    }
    // Skips only the checks that follow; a failure already recorded in the loop still fails the
    // test.
    if (!std::filesystem::exists("/usr/bin/ls")) GTEST_SKIP() << "no /usr/bin/ls";
    // Debian's ls binds lazily, so PT_GNU_RELRO leaves .got.plt writable.
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile("/usr/bin/ls"));
    CElfSecurity s;
    s.Load(doc);
    // This is the "lazy binding" row of the table above met in a real program, so it holds only
    // where ls is linked that way; a host whose ls binds immediately would give another verdict.
    EXPECT_EQ(s.Find("relro")->verdict, "partial") << s.Find("relro")->reason;
    EXPECT_EQ(s.Find("canary")->verdict, "yes");
    EXPECT_EQ(s.Find("buildid")->verdict, "yes");
}

}  // namespace
