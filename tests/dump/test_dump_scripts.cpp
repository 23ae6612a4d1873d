// The cross-check scripts: the reference script must describe crafted and real files
// exactly as the dump does (byte for byte), and the comparison script must find and
// name every difference between two dumps.
#include <kestrix/CElfEditor.h>
#include <kestrix/mElfDump.h>
#include "CrossCheckSample.h"
#include "DumpTestSupport.h"
#include "ElfBuilder.h"
#include "SystemFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs two Python scripts as child processes and checks them against the engine. A crafted or
// system file goes through LoadFile and DumpJson on one side and elf_oracle.py on the other, then
// the two JSON files are compared as bytes and handed to elf_diff.py. A second group of tests
// gives elf_diff.py a reference dump and an altered copy, which checks its messages without
// involving elf_oracle.py. Its exit status is 0 when nothing fails, 1 for differences and 2 for an
// input it cannot read. Each child is waited for before its result is used, so files written by
// one step are complete for the next.
extern char** environ;

using namespace kestrix;
using test::CrossCheckSample;
using test::Variant;
using Eh = CrossCheckSample::Eh;
using Sh = CrossCheckSample::Sh;

namespace {

struct RunResult {
    // Stays -1 when the pipe or the spawn fails, and is also -1 when a signal ended the child, so
    // a crash cannot pass for one of the exit codes the tests expect.
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs argv without a shell and collects what it prints.
RunResult RunProgram(const std::vector<std::string>& args) {
    RunResult r;
    int fds[2];
    if (::pipe(fds) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams share one pipe, so a stray warning on standard error also shows up in the
    // output that the tests compare exactly or count lines in.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    // The pointers refer into args, which must stay unchanged until the spawn returns; posix_spawn
    // takes char* without writing through it.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The path is used as given, with no PATH search, and the child inherits this process's
    // environment.
    const int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end has to be closed by now, or the read loop would never see the end of
    // the output.
    if (err == 0) {
        char buf[65536];
        // The pipe is drained before waitpid: a child that prints more than the pipe holds blocks
        // until someone reads, so waiting first could hang both.
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(fds[0]);
    return r;
}

// A KESTRIX_PYTHON that is unset or empty falls back to the system interpreter. A bare name such
// as "python3" would not be looked up in PATH by RunProgram.
std::string Python() {
    const char* chosen = std::getenv("KESTRIX_PYTHON");
    return chosen && *chosen ? chosen : "/usr/bin/python3";
}

std::string Script(const char* name) { return std::string(KESTRIX_SCRIPTS_DIR) + "/" + name; }

RunResult Oracle(const std::string& elf, const std::string& out) {
    return RunProgram({Python(), Script("elf_oracle.py"), elf, "-o", out});
}
RunResult Diff(const std::string& ref, const std::string& own) {
    return RunProgram({Python(), Script("elf_diff.py"), ref, own});
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// script is started on it. Binary mode keeps bytes such as 0xE9 and line ends as they are.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Dumps the file with the engine and with the reference script; both must agree byte
// for byte, and the comparison script must say so.
void ExpectAgreement(const std::string& elf, const std::string& dir) {
    // Both outputs go into dir, which therefore has to be writable; elf itself may lie elsewhere.
    // A failed ASSERT leaves this helper but not its caller.
    const std::string own = dir + "/own.json", ref = dir + "/oracle.json";
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(elf)) << doc.errMessage();
    ASSERT_TRUE(DumpJson(doc, own)) << doc.errMessage();
    const RunResult oracle = Oracle(elf, ref);
    ASSERT_EQ(oracle.status, 0) << oracle.output;
    EXPECT_NE(oracle.output.find("wrote " + ref + " ("), std::string::npos) << oracle.output;
    // Exactly one line is allowed, so the "wrote" message must be all that the script prints.
    EXPECT_EQ(std::count(oracle.output.begin(), oracle.output.end(), '\n'), 1) << oracle.output;
    // A plain boolean check keeps a failure from printing both dumps in full.
    EXPECT_TRUE(test::ReadText(ref) == test::ReadText(own)) << "the two dumps differ";
    // Runs even when the byte comparison failed; the output printed for the last check then names
    // the members that differ.
    const RunResult diff = Diff(ref, own);
    EXPECT_EQ(diff.status, 0);
    EXPECT_EQ(diff.output, "no differences\n");
}

// ---- crafted files of the four class/byte orders ----

struct Craft {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // Applied to the finished sample, so it can read the current fields and overwrite or cut them
    // in place.
    std::function<void(CrossCheckSample&)> patch;
    // Handed to the sample's constructor, because the dynamic table is chosen while the sample is
    // built, before patch runs.
    bool quirkyDynamic = false;
};

// A function-local static is built on first use, so the list is ready when the suite below asks
// for its size during static initialization.
const std::vector<Craft>& Crafts() {
    static const std::vector<Craft> crafts = {
        {"Plain", [](CrossCheckSample&) {}},
        {"QuirkyDynamicTable", [](CrossCheckSample&) {}, true},
        {"SectionTableCutShort",
         [](CrossCheckSample& s) { s.b.Resize(s.SectionHeader(CrossCheckSample::kDynamic) + 10); }},
        {"SymbolTableRunsPastTheEnd",
         [](CrossCheckSample& s) {
             // The table now runs 7.5 entries past the end of the file, its string table 40 bytes.
             const uint64_t off = s.Get(CrossCheckSample::kDynsym, Sh::Offset);
             const uint64_t ent = s.b.SymEntSize();
             // With 24-byte entries the table ends 7 * 24 + 12 = 180 bytes past the end of the
             // file, in the middle of an entry.
             s.Set(CrossCheckSample::kDynsym, Sh::Size, s.b.data().size() - off + 7 * ent + ent / 2);
             s.Set(CrossCheckSample::kDynstr, Sh::Size, s.Get(CrossCheckSample::kDynstr, Sh::Size) + 40);
         }},
        {"NamesPastTheStringTableEnd",
         [](CrossCheckSample& s) {
             // The section-name table loses its last 4 bytes, cutting ".shstrtab" to
             // ".shstr" with no zero; one name lies past its end, one at a huge offset.
             const uint64_t size = s.Get(CrossCheckSample::kShstrtab, Sh::Size);
             s.Set(CrossCheckSample::kShstrtab, Sh::Size, size - 4);
             // Counted from the old size, so the name starts 7 bytes past the shortened table.
             s.Set(CrossCheckSample::kBss, Sh::Name, size + 3);
             s.Set(CrossCheckSample::kStrtab, Sh::Name, 0x80000001);
             // The dynamic strings end in the middle of "environ".
             s.Set(CrossCheckSample::kDynstr, Sh::Size, 8);
         }},
        {"ExtendedSectionNumbering",
         [](CrossCheckSample& s) {
             // In ELF's extended numbering a zero e_shnum moves the section count to sh_size of
             // section 0, and 0xFFFF in e_shstrndx moves the name table's index to its sh_link.
             // The sample's own values are stored there, so the sections described stay the same.
             s.Set(Eh::ShNum, 0);
             s.Set(Eh::ShStrNdx, 0xFFFF);
             s.Set(0, Sh::Size, CrossCheckSample::kCount);
             s.Set(0, Sh::Link, CrossCheckSample::kShstrtab);
         }},
        {"SectionCountAboveTheCap",
         [](CrossCheckSample& s) {
             s.Set(Eh::ShNum, 0);
             // The count has to come through section 0: e_shnum is a 16-bit field and ends at
             // 65535.
             s.Set(0, Sh::Size, 100001);
         }},
        {"SymbolCountAboveTheCap",
         [](CrossCheckSample& s) {
             s.Set(CrossCheckSample::kDynsym, Sh::Size, 2000001 * s.b.SymEntSize());
         }},
        {"DefaultEntrySizesAndPadding",
         [](CrossCheckSample& s) {
             // With no stride in the header, both sides must assume the same one; otherwise all
             // entries after the first would be read from different places.
             s.Set(Eh::PhEntSize, 0);
             s.Set(Eh::ShEntSize, 0);
             // Entries read 2 entry sizes apart: every other symbol.
             s.Set(CrossCheckSample::kDynsym, Sh::EntSize, 2 * s.b.SymEntSize());
             s.Set(CrossCheckSample::kSymtab, Sh::EntSize, 0);
         }},
        {"FieldsWithBit31Set",
         [](CrossCheckSample& s) {
             // Read as a signed 32-bit number this would be -2147483647 instead of 2147483649, so
             // a sign slip on either side shows up in the dump.
             s.Set(Eh::Flags, 0x80000001);
             s.Set(Eh::Version, 0xFFFFFFFF);
             s.Set(CrossCheckSample::kBss, Sh::Type, 0x80000000);
             s.Set(CrossCheckSample::kBss, Sh::Info, 0xFFFFFFFF);
             // sh_flags is 8 bytes wide in the 64-bit class, so there the top bit is bit 63; the
             // 32-bit class has room for bit 31 at most.
             s.Set(CrossCheckSample::kBss, Sh::Flags, s.b.variant().is64 ? 0x8000000000000001 : 0x80000001);
             // p_flags sits at offset 4 of a 64-bit program header but at offset 24 of a 32-bit
             // one. For the first header that gives 64 + 4 = 68 or 52 + 24 = 76.
             s.b.U32(s.b.EhSize() + (s.b.variant().is64 ? 4 : 24), 0x80000007);  // p_flags
         }},
        {"NoSectionNameTable", [](CrossCheckSample& s) { s.Set(Eh::ShStrNdx, CrossCheckSample::kCount); }},
        {"NameTableAtOffsetZero", [](CrossCheckSample& s) { s.Set(CrossCheckSample::kShstrtab, Sh::Offset, 0); }},
        {"SectionTableAtOffsetZero", [](CrossCheckSample& s) { s.Set(Eh::ShOff, 0); }},
        {"SectionTableBeyondTheSignedRange", [](CrossCheckSample& s) { s.Set(Eh::ShOff, 0x80000000); }},
        {"ProgramHeadersAtOffsetZero", [](CrossCheckSample& s) { s.Set(Eh::PhOff, 0); }},
        {"EntryOutsideTheFileImage",
         [](CrossCheckSample& s) { s.Set(Eh::Entry, s.b.data().size()); }},  // where the zero-filled tail begins
        {"DynamicStringsUnmapped",
         [](CrossCheckSample& s) {
             // The only PT_LOAD now ends before .dynstr, so DT_STRTAB maps to no file offset.
             const size_t filesz = s.b.EhSize() + (s.b.variant().is64 ? 32 : 16);
             s.b.Native(filesz, s.Get(CrossCheckSample::kDynstr, Sh::Offset) - 1);
         }},
        {"HeaderCutShort", [](CrossCheckSample& s) { s.b.Resize(30); }},
    };
    return crafts;
}

class CrossCheckCrafted : public ::testing::TestWithParam<std::tuple<size_t, Variant>> {};

// The parameter holds an index into Crafts() and a variant, so each craft is tried in each class
// and byte order. The JSON files are written beside the crafted file.
TEST_P(CrossCheckCrafted, ReferenceAgreesWithTheDump) {
    const Craft& craft = Crafts()[std::get<0>(GetParam())];
    CrossCheckSample sample(std::get<1>(GetParam()), craft.quirkyDynamic);
    craft.patch(sample);
    test::TempFile file(sample.b.data(), "crafted.so");
    ExpectAgreement(file.path(), file.dir());
}

// Range leaves out its upper bound, so a craft added to the list is picked up without a change
// here.
INSTANTIATE_TEST_SUITE_P(Crafts, CrossCheckCrafted,
                         ::testing::Combine(::testing::Range<size_t>(0, Crafts().size()),
                                            ::testing::ValuesIn(test::AllVariants())),
                         [](const auto& info) {
                             return std::string(Crafts()[std::get<0>(info.param)].name) + "_" +
                                    std::get<1>(info.param).Name();
                         });

// The sample's dump holds what the crafted cases rely on, so agreement means something.
TEST(CrossCheckSample, DumpHoldsEveryKindOfEntry) {
    for (const Variant& v : test::AllVariants()) {
        // The quirky table is needed here: it supplies the very long, the empty and the non-ASCII
        // library names looked for below.
        CrossCheckSample sample(v, true);
        test::TempFile file(sample.b.data(), "sample.so");
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(file.path()));
        const std::string out = file.dir() + "/d.json";
        ASSERT_TRUE(DumpJson(doc, out));
        const std::string text = test::ReadText(out);
        // The dump holds the byte 0xE9 itself, neither escaped nor turned into UTF-8. It needs an
        // ordinary literal because escapes are not processed in the raw ones around it, which in
        // turn match JSON's backslashes as written.
        EXPECT_NE(text.find(R"("imports":["puts","environ","caf)" "\xE9" R"( \"q\" back\\slash\ttab\u0001)"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(R"("exports":["answer","memcpy_ifunc","weak_fn"])"), std::string::npos) << text;
        // The 4097-character name has to appear uncut, and the empty name keeps its place in the
        // list.
        EXPECT_NE(text.find("\"needed\":[\"libc.so.6\",\"" + std::string(4097, 'L') + "\",\"\",\"lib m\xE9.so\"]"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(R"("soname":"libsample.so.2","rpath":"/opt/r","runpath":"")"), std::string::npos);
    }
}

// ---- system files ----

class CrossCheckSystemFiles : public ::testing::TestWithParam<test::SystemFile> {};

TEST_P(CrossCheckSystemFiles, ReferenceAgreesWithTheDump) {
    // An absent file skips its test instead of failing it, since the set of installed files
    // differs between machines.
    if (!test::Present(GetParam().path)) GTEST_SKIP() << GetParam().path << " is absent";
    test::TempDir dir;
    // The dumps go to a temporary directory, so nothing is written next to the system file.
    ExpectAgreement(GetParam().path, dir.path());
}

INSTANTIATE_TEST_SUITE_P(SystemFiles, CrossCheckSystemFiles, ::testing::ValuesIn(test::kSystemFiles),
                         [](const auto& info) { return test::SystemFileName(info.param); });

// ---- what the reference script cannot describe ----

TEST(CrossCheckOracle, FilesItCannotReadGiveOneLineAndAFailure) {
    test::TempDir dir;
    const std::string out = dir.path() + "/o.json";
    // The magic is right but the class byte is 3, where ELF defines 1 and 2. Padding to 64 bytes
    // gives it the length of a full 64-bit header, so it is not refused for being short.
    std::vector<uint8_t> badClass = {0x7F, 'E', 'L', 'F', 3, 1, 1};
    badClass.resize(64);
    test::TempFile text(std::string("just text\n"), "notes.txt"), bad(badClass, "bad.elf");
    // A program header table whose second entry lies past the signed 32-bit range
    // fails the engine's load; the reference refuses it too.
    CrossCheckSample far(Variant{true, true});
    // The second 56-byte entry would start at 0x7FFFFFF0 + 0x38 = 0x80000028, above the signed
    // limit 0x7FFFFFFF.
    far.Set(Eh::PhOff, 0x7FFFFFF0);
    test::TempFile farFile(far.b.data(), "far.elf");
    CElfEditor doc;
    ASSERT_FALSE(doc.LoadFile(farFile.path()));

    // The last two inputs are a path that does not exist and a directory.
    for (const std::string& path : {text.path(), bad.path(), farFile.path(), dir.path() + "/missing.elf", dir.path()}) {
        const RunResult r = Oracle(path, out);
        EXPECT_EQ(r.status, 1) << path << ": " << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_NE(r.output.find(path), std::string::npos) << r.output;
    }
    struct stat st {};
    // All the failed runs shared this output path, so one check after the loop covers them
    // together.
    EXPECT_NE(::stat(out.c_str(), &st), 0) << "nothing is written";

    // A readable input, so the failure can only come from the output path, whose folder does not
    // exist.
    CrossCheckSample good(Variant{false, false});
    test::TempFile goodFile(good.b.data(), "good.elf");
    const RunResult unwritable = Oracle(goodFile.path(), dir.path() + "/no/such/folder.json");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.output.find("cannot write " + dir.path() + "/no/such/folder.json"), std::string::npos);
}

// ---- the comparison script on altered dumps ----

class CrossCheckDiff : public ::testing::Test {
protected:
    // Both sides start from the engine's own dump. SetUp does not write the file at own, so a test
    // must do that before comparing it; a failed ASSERT here keeps the test body from running.
    void SetUp() override {
        CrossCheckSample sample(Variant{true, true});
        file = std::make_unique<test::TempFile>(sample.b.data(), "lib.so");
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(file->path()));
        ref = file->dir() + "/ref.json";
        own = file->dir() + "/own.json";
        ASSERT_TRUE(DumpJson(doc, ref));
        dump = test::ReadText(ref);
    }
    // The own dump with the first occurrence of from replaced by to.
    RunResult DiffAltered(const std::string& from, const std::string& to) {
        std::string altered = dump;
        const size_t at = altered.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // Calling replace at npos would throw; without a match the dump is compared unaltered and
        // the EXPECT above reports the missing text.
        if (at != std::string::npos) altered.replace(at, from.size(), to);
        WriteText(own, altered);
        return Diff(ref, own);
    }
    std::unique_ptr<test::TempFile> file;
    std::string ref, own, dump;
};

TEST_F(CrossCheckDiff, NamesEachDifferenceWithBothValues) {
    struct Case {
        std::string from, to, expected;
    };
    // An edit that drops a member takes its comma along, so the altered text remains valid JSON
    // and the script reports a difference rather than a read error. Changing 3 to "3" checks that
    // a number and a string with the same digits are not equal.
    const std::vector<Case> cases = {
        {R"("name":".text")", R"("name":".txt")", "sections[1].name: reference \".text\", own \".txt\"\n"},
        {R"("e_type":3)", R"("e_type":2)", "header.e_type: reference 3, own 2\n"},
        {R"("e_type":3)", R"("e_type":"3")", "header.e_type: reference 3, own \"3\"\n"},
        {R"("p_align":"0x1000")", R"("p_align":"0x1001")",
         "segments[0].p_align: reference \"0x1000\", own \"0x1001\"\n"},
        {"\"caf\xE9", "\"caf\xE8", "dynsym.imports[2]: reference \"caf\\u00e9 \\\"q\\\" back\\\\slash\\ttab\\u0001"},
        {R"("exports":["answer")", R"("exports":["answex")", "dynsym.exports[0]: reference \"answer\", own \"answex\"\n"},
        {R"("entry_offset":")", R"("extra":1,"entry_offset":")", "extra: extra in own (1)\n"},
        {R"("ei_osabi":0,)", "", "header.ei_osabi: missing in own (reference 0)\n"},
        {R"("e_flags":83887104,"e_ehsize")", R"("e_ehsize")", "header.e_flags: missing in own (reference 83887104)\n"},
        {R"("rpath":"/opt/r","runpath")", R"("rpath":true,"runpath")", "dynamic.rpath: reference \"/opt/r\", own true\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = DiffAltered(c.from, c.to);
        EXPECT_EQ(r.status, 1) << c.to;
        // Position 0 means the report opens with the altered member. The expected text may be just
        // the start of the line, as in the case with the accented name.
        EXPECT_EQ(r.output.find(c.expected), 0u) << c.to << "\n" << r.output;
        // One edit must give a count of one, in the singular and on a line of its own.
        EXPECT_NE(r.output.find("\n1 difference\n"), std::string::npos) << r.output;
    }
}

TEST_F(CrossCheckDiff, MissingAndExtraElementsAreNamedByIndex) {
    // 12 is the length of the searched text, so secs points at the opening brace of section 0.
    const size_t secs = dump.find("\"sections\":[") + 12;
    const size_t end = dump.find("},{", secs);  // after section 0
    // Section 0 removed: every later section shifts, the last one is missing.
    std::string fewer = dump;
    // Removes the object with the comma after it: in "{A},{B}" secs is 0 and end is 2, so 4
    // characters go and "{B}" is left.
    fewer.erase(secs, end + 2 - secs);
    WriteText(own, fewer);
    RunResult r = Diff(ref, own);
    EXPECT_EQ(r.status, 1);
    // Elements are paired by position, not by content, so the former section 1 is compared with
    // section 0 and its index member differs first.
    EXPECT_NE(r.output.find("sections[0].i: reference 0, own 1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("sections[8]: missing in own (reference {\"i\":8,"), std::string::npos) << r.output;

    std::string more = dump;
    // Inserted at the front, which shifts the two names already there: indexes 0 and 1 differ and
    // index 2 is extra, hence the three differences below.
    more.insert(dump.find("\"needed\":[") + 10, "\"libx.so\",");
    WriteText(own, more);
    r = Diff(ref, own);
    EXPECT_NE(r.output.find("dynamic.needed[0]: reference \"libc.so.6\", own \"libx.so\"\n"), std::string::npos);
    EXPECT_NE(r.output.find("dynamic.needed[2]: extra in own (\"lib m\\u00e9.so\")\n3 differences\n"),
              std::string::npos)
        << r.output;
}

// A dynamic tag's or note type's name that the two sides spell otherwise is reported apart and
// fails nothing; any other difference, a version's name too, still fails.
TEST_F(CrossCheckDiff, NamesSpelledOtherwiseAreReportedApart) {
    // Replaces the dump from SetUp with a small one that has just the members in question.
    WriteText(ref, R"({"dynamic_entries":[{"tag":"0x70000000","name":"DT_LOPROC"},{"tag":"0x1"}],)"
                   R"("notes":[{"type":"0x1","name":"NT_GNU_ABI_TAG"}],"versions":{"name":"A"}})");
    // Covers the three ways a name can deviate: another spelling, present only in own, and missing
    // from own.
    WriteText(own, R"({"dynamic_entries":[{"tag":"0x70000000","name":"DT_PPC_GOT"},{"tag":"0x1","name":"DT_NEEDED"}],)"
                   R"("notes":[{"type":"0x1"}],"versions":{"name":"A"}})");
    RunResult r = Diff(ref, own);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              "spelled differently: dynamic_entries[0].name: reference \"DT_LOPROC\", own \"DT_PPC_GOT\"\n"
              "spelled differently: dynamic_entries[1].name: extra in own (\"DT_NEEDED\")\n"
              "spelled differently: notes[0].name: missing in own (reference \"NT_GNU_ABI_TAG\")\n"
              "no differences, 3 spelled differently\n");
    // The names in both lists now agree, while a tag and the version's name differ. This shows
    // that the leniency depends on where a "name" member stands, not on its key alone.
    WriteText(own, R"({"dynamic_entries":[{"tag":"0x70000000","name":"DT_LOPROC"},{"tag":"0x2"}],)"
                   R"("notes":[{"type":"0x1","name":"NT_GNU_ABI_TAG"}],"versions":{"name":"B"}})");
    r = Diff(ref, own);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "dynamic_entries[1].tag: reference \"0x1\", own \"0x2\"\nversions.name: reference \"A\", own "
                        "\"B\"\n2 differences\n");
}

// Status 2 keeps an unreadable input apart from status 1, which means that two readable dumps
// differ.
TEST_F(CrossCheckDiff, AnInputThatCannotBeReadIsNamed) {
    const std::string missing = file->dir() + "/none.json";
    RunResult r = Diff(ref, missing);
    EXPECT_EQ(r.status, 2);
    // rfind with position 0 can match nowhere but at the start, so this tests for a prefix. The
    // system's reason after the colon is left open.
    EXPECT_EQ(r.output.rfind("elf_diff.py: cannot read " + missing + ": ", 0), 0u) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1);

    // Half a dump breaks off inside the JSON. In the next call both inputs are therefore bad, and
    // the one named tells which was read first.
    WriteText(own, dump.substr(0, dump.size() / 2));
    r = Diff(missing, own);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(missing), std::string::npos) << "the first input is read first";
    r = Diff(ref, own);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output.rfind("elf_diff.py: " + own + " is not JSON: ", 0), 0u) << r.output;

    // Nesting deeper than the reader follows is unreadable too, not a difference.
    WriteText(own, std::string(100000, '[') + std::string(100000, ']'));
    // The brackets are balanced, so the text is well-formed JSON and depth is the sole reason to
    // refuse it.
    r = Diff(ref, own);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "elf_diff.py: " + own + " is not JSON that can be read: nested too deeply\n");

    // With the intact dump back in place the same two paths compare as equal, so the failures
    // above came from the contents.
    WriteText(own, dump);
    r = Diff(ref, own);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "no differences\n");
}

}  // namespace
