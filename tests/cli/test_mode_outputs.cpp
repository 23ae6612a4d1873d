// What every headless mode owes its caller whatever the output is: a failed write is a
// failure said in one line, never exit 0.
#include "DumpTestSupport.h"
#include "ElfBuilder.h"
#include "HostileSample.h"
#include "LibraryTree.h"
#include "VersionNoteSample.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace elf = kestrix::elf;
namespace fs = std::filesystem;

namespace {

#ifdef KESTRIX_EXE
// A small executable with one warning (its entry lies in no segment), so every mode has
// something to print.
std::vector<uint8_t> Flagged() {
    test::ElfImage img({true, true});
    img.header.entry = 0x90000;
    img.segments.push_back({.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x10000,
                            .paddr = 0x10000, .filesz = 0x40, .memsz = 0x40, .align = 0x1000});
    img.AddSection(".text", test::SectionFields{.name = 1, .type = elf::SHT_PROGBITS,
                                                .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR}, "code");
    return img.Build();
}

std::string Word(const std::string& path) { return "'" + path + "'"; }

TEST(ModeOutputTest, AFullDeviceFailsEveryModeInOneLine) {
    test::TempDir dir;
    test::TempFile file(Flagged(), "flagged.elf");
    const std::string f = Word(file.path());
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"-check " + f, 2},          {"-security " + f, 2}, {"-security " + f + " --json", 2},
        {"-deps " + f, 2},           {"-scan " + f, 1},     {"-scan " + f + " --json --jobs 2", 1},
        {"-table sections " + f, 1}, {"-table sections " + f + " --tsv", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args);
        // Written normally, each prints something: the full device is what fails it.
        const test::RunResult fine = test::RunProgram(KESTRIX_EXE, k.args, dir.path());
        EXPECT_FALSE(fine.out.empty());
        const test::RunResult full =
            test::RunProgram("/bin/sh", "-c 'exec \"$0\" \"$@\" >/dev/full' '" KESTRIX_EXE "' " + k.args, dir.path());
        EXPECT_EQ(full.status, k.status);
        const std::string mode = k.args.substr(0, k.args.find(' '));
        EXPECT_EQ(full.err.rfind("kestrix: " + mode + ": cannot write the output", 0), 0u) << full.err;
        EXPECT_EQ(full.err.find('\n'), full.err.size() - 1) << full.err;
    }
}

// 3,000 sections naming one 128 KB block of notes (a 340 KB file): decoded once, each mode
// answers within a 1 GiB address space, where a copy per section needed 2 GB; and where a
// file's 200,000 notes find no memory under a 20 MB cap, the mode fails in one line with
// exit 2 rather than an abort.
TEST(ModeOutputTest, NotesWithinAMemoryCap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves terabytes of address space";
#endif
    test::TempDir dir;
    test::TempFile shared(test::NotesNamingOneBlock({true, true}, 6500, 3000, 0), "shared.elf");
    test::TempFile many(test::NotesNamingOneBlock({true, true}, 200000, 0, 0), "many.elf");
    const std::string s = Word(shared.path()), m = Word(many.path());
    const struct {
        std::string args, cap;
        int status;
    } cases[] = {
        {"-check " + s, "1048576", 1},      {"-security " + s, "1048576", 0},
        {"-table notes " + s, "1048576", 0}, {"-check " + m, "20000", 2},
        {"-security " + m, "20000", 2},     {"-table notes " + m + " --tsv", "20000", 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args);
        const test::RunResult r = test::RunProgram(
            "/bin/sh", "-c 'ulimit -v " + k.cap + "; exec \"$0\" \"$@\" >/dev/null' '" KESTRIX_EXE "' " + k.args,
            dir.path());
        EXPECT_EQ(r.status, k.status) << r.err;
        if (k.status == 2) {
            const std::string mode = k.args.substr(0, k.args.find(' '));
            EXPECT_EQ(r.err, "kestrix: " + mode + ": Cannot allocate memory\n");
        }
    }
}

// Names holding a newline, a tab, an escape or bytes that are no UTF-8 forge no row, line or
// column in any text output, and every line of -scan --json stays JSON in plain ASCII.
TEST(ModeOutputTest, NamesWithControlBytesForgeNothing) {
    test::TempDir dir;
    const std::string tree = dir.path() + "/tree";
    test::Lib lib("libhost.so", {"libx.so\nlibc.so.6 => /lib/libc.so.6 [forged]"});
    lib.imports = {"imp\nforged_row\t1", "esc\x1b[2J\xff"};
    const std::vector<uint8_t> bytes = test::MakeLib({true, true}, lib);
    test::Put(tree + "/host.so", bytes);
    test::Put(tree + "/weak\nforged_path", bytes);
    test::Put(tree + "/odd\xff\xc3.so", bytes);
    const std::string host = Word(tree + "/host.so");
    const struct {
        std::string args, shown;  // what the names must read as
    } cases[] = {
        {"-table 5 " + host + " --tsv", "imp\\x0Aforged_row\\x091"},
        {"-table 5 " + host, "esc\\x1B[2J\\xFF"},
        {"-deps " + host, "libx.so\\x0Alibc.so.6 => /lib/libc.so.6 [forged]"},
        {"-scan " + Word(tree), "weak\\x0Aforged_path"},
        {"-scan " + Word(tree) + " --json", "odd\\\\xFF\\\\xC3.so"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args);
        const test::RunResult r = test::RunProgram(KESTRIX_EXE, k.args, dir.path());
        EXPECT_NE(r.out.find(k.shown), std::string::npos) << r.out;
        for (const char* forged : {"\nforged", "\tforged", "\x1b", "\t1"})
            EXPECT_EQ(r.out.find(forged), std::string::npos) << forged;
        for (const char c : r.out) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << r.out;
        if (!k.args.ends_with("--json")) continue;
        for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
            EXPECT_TRUE(::IsStrictJson(std::string_view(r.out).substr(at, end - at))) << r.out.substr(at, end - at);
        }
    }
}

// -table keeps the dump's budget: the aligned form of a view whose one wide cell would pad
// every row is refused before a byte is written, a whole text past the budget stops at it;
// both say so in one line with exit 1, and the whole rows of the wide file still print.
TEST(ModeOutputTest, TableKeepsTheDumpBudget) {
    test::TempDir dir;
    if (test::RunProgram(KESTRIX_EXE, "--help", dir.path()).out.find("-table VIEW") == std::string::npos)
        GTEST_SKIP() << "built without the views";
    const std::vector<uint8_t> wideBytes = test::OneWideRelocation({false, true});
    const std::vector<uint8_t> runBytes = test::SectionsNamingOneRun({true, true});
    test::TempFile wide(wideBytes, "wide.so"), run(runBytes, "run.o");
    const auto budget = [](size_t size) { return 64 * uint64_t{size} + (uint64_t{64} << 20); };
    const struct {
        std::string args;
        uint64_t size;  // of the file
        int status;
        bool nothing;  // refused before the first byte
    } cases[] = {
        {"-table 9 " + Word(wide.path()), wideBytes.size(), 1, true},
        {"-table 9 " + Word(wide.path()) + " --tsv", wideBytes.size(), 0, false},
        {"-table 3 " + Word(run.path()), runBytes.size(), 1, true},
        {"-table 3 " + Word(run.path()) + " --tsv", runBytes.size(), 1, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args);
        const std::string count = dir.path() + "/count";
        const test::RunResult r = test::RunProgram(
            "/bin/sh", "-c '\"$0\" \"$@\" | wc -c >" + Word(count) + "' '" KESTRIX_EXE "' " + k.args,
            dir.path());
        const uint64_t written = std::stoull(test::ReadText(count));
        EXPECT_LE(written, budget(k.size));
        const test::RunResult status = test::RunProgram(KESTRIX_EXE, k.args + " >/dev/null", dir.path());
        EXPECT_EQ(status.status, k.status);
        if (k.status == 0) continue;
        EXPECT_EQ(status.err.find('\n'), status.err.size() - 1) << status.err;
        EXPECT_NE(status.err.find("kestrix: -table: the rows pass their budget of"), std::string::npos) << status.err;
        EXPECT_EQ(written == 0, k.nothing) << written;
        EXPECT_NE(r.err.find(k.nothing ? "nothing is written" : "bytes were written"), std::string::npos) << r.err;
    }
}

// -scan lists a link as a link naming its file and scans each file once, under its own name,
// however many links and hard links it has.
TEST(ModeOutputTest, ScanListsLinksAndCountsEachFileOnce) {
    test::TempDir dir;
    const std::string tree = dir.path() + "/tree";
    test::Put(tree + "/bin/tool", Flagged());
    fs::create_symlink("bin/tool", tree + "/link");
    fs::create_symlink(tree + "/bin/tool", tree + "/bin/again");
    fs::create_hard_link(tree + "/bin/tool", tree + "/hard");
    const std::string real = fs::canonical(tree + "/bin/tool").string();
    const test::RunResult table = test::RunProgram(KESTRIX_EXE, "-scan " + Word(tree), dir.path());
    EXPECT_NE(table.out.find("link        " + tree + "/link -> " + real + "\n"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("link        " + tree + "/bin/again -> " + real + "\n"), std::string::npos);
    EXPECT_NE(table.out.find("\n1 files: 1 ELF, 0 not ELF"), std::string::npos) << table.out;
    const test::RunResult json = test::RunProgram(KESTRIX_EXE, "-scan " + Word(tree) + " --json", dir.path());
    EXPECT_NE(json.out.find("{\"file\":\"" + tree + "/link\",\"link\":\"" + real + "\"}\n"), std::string::npos);
    EXPECT_NE(json.out.find("{\"summary\":{\"files\":1,"), std::string::npos) << json.out;
}

// A file that becomes a FIFO between the walk and its open never blocks a worker: every run
// ends (the old open waited for a writer forever), within a limit that only a hang reaches.
TEST(ModeOutputTest, ScanNeverBlocksOnAFileTurnedFifo) {
    test::TempDir dir;
    const std::string tree = dir.path() + "/tree", flip = tree + "/flip";
    test::Put(tree + "/tool", Flagged());
    std::atomic<bool> done{false};
    // The name is a regular file or a FIFO about half the time each, swapped in by renames.
    const std::string regular = dir.path() + "/regular", fifo = dir.path() + "/fifo";
    std::thread flipper([&] {
        while (!done) {
            test::Put(regular, Flagged());
            ::rename(regular.c_str(), flip.c_str());
            ::usleep(300);
            ::mkfifo(fifo.c_str(), 0600);
            ::rename(fifo.c_str(), flip.c_str());
            ::usleep(300);
        }
    });
    for (int k = 0; k < 40; ++k) {
        const test::RunResult r = test::RunProgram("/usr/bin/timeout", "10 '" KESTRIX_EXE "' -scan " + Word(tree) + " --jobs 2", dir.path());
        EXPECT_NE(r.status, 124) << "run " << k;
    }
    done = true;
    flipper.join();
}
#endif

}  // namespace
