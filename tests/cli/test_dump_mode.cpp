// The headless dump mode: output paths, switch recognition and exit statuses, called
// directly and through the built kestrix executable.
#include "CMode.h"
#include "DumpMode.h"
#include "modProgramSignals.h"
#include "DumpTestSupport.h"
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

using namespace kestrix;

namespace {

using namespace DumpMode;
namespace fs = std::filesystem;

std::vector<uint8_t> TinyElf() {
    test::ElfImage img({true, true});
    img.AddSection(".text", test::SectionFields{}, "code");
    return img.Build();
}

TEST(DumpModePathTest, OutputPathRules) {
    test::TempDir out;
    const std::string d = out.path();
    const struct {
        std::string elf, outArg, expected;
    } cases[] = {
        {"/elf/libfoo.so", "", "/elf/libfoo.json"},
        {"/elf/libc.so.6", "", "/elf/libc.so.json"},  // only the last extension goes
        {"libfoo.so", "", "./libfoo.json"},           // no folder part: the current directory
        {"/libfoo.so", "", "libfoo.json"},            // the only '/' first: empty parent folder
        {"/elf/.profile", "", "/elf/.profile.json"},  // a leading dot is no extension
        {"/elf/vmlinux", "", "/elf/vmlinux.json"},
        {"/e.d/vmlinux", "", "/e.d/vmlinux.json"},        // a dot in the folder is no extension
        {"/elf/a\\b.so", "", "/elf/a\\b.json"},           // a backslash is part of the name
        {"/elf/libfoo.so", d, d + "/libfoo.json"},        // an existing folder
        {"/elf/libfoo.so", d + "/", d + "/libfoo.json"},  // with a trailing '/'
        {"/elf/libfoo.so", d + "//", d + "/libfoo.json"},
        {"/elf/libfoo.so", d + "/x.txt", d + "/x.txt"},  // not a folder: the file itself
        {"/elf/libfoo.so", d + "/new", d + "/new"},      // no such folder: still a file name
    };
    for (const auto& c : cases) EXPECT_EQ(GetDumpPath(c.elf, c.outArg), c.expected) << c.elf << " " << c.outArg;
}

TEST(DumpModePathTest, Helpers) {
    EXPECT_EQ(GetBaseName("a/b/c.tar.gz"), "c.tar");
    EXPECT_EQ(GetBaseName("a.b/c"), "c");
    EXPECT_EQ(GetBaseName("dir/"), "");
    EXPECT_EQ(GetParentFolder("a/b/c"), "a/b");
    EXPECT_EQ(GetParentFolder("/c"), "");
    EXPECT_EQ(GetParentFolder("c"), ".");
    EXPECT_EQ(AddSlash(""), "");
    EXPECT_EQ(AddSlash("a"), "a/");
    EXPECT_EQ(AddSlash("a/"), "a/");
    EXPECT_EQ(AddSlash("a\\"), "a\\/");

    test::TempFile file(TinyElf());
    EXPECT_TRUE(FolderExists(file.dir()));
    EXPECT_FALSE(FolderExists(file.path()));
    EXPECT_FALSE(FolderExists(file.dir() + "/missing"));
    EXPECT_FALSE(FolderExists(""));
}

TEST(DumpModeArgsTest, GetArgsCopiesArgv) {
    EXPECT_EQ(GetArgs(0, nullptr), std::vector<std::string>{""});
    char prog[] = "/usr/bin/kestrix", a[] = "-dump", b[] = "x y";
    char* argv[] = {prog, a, b, nullptr};
    EXPECT_EQ(GetArgs(3, argv), (std::vector<std::string>{"/usr/bin/kestrix", "-dump", "x y"}));
}

// The program's set-up for dumps, in a child: SIGXFSZ ignored, a signal the process ignores
// left ignored, and a signal that ends the process still ends it once the temporary files
// are removed.
TEST(DumpModeSignalsTest, TheProgramsHandlersPassTheSignalOn) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGHUP, SIG_IGN);
        ProgramSignals::Prepare(CMode::kDumpOutput);
        struct sigaction xfsz {}, hup {}, term {};
        ::sigaction(SIGXFSZ, nullptr, &xfsz);
        ::sigaction(SIGHUP, nullptr, &hup);
        ::sigaction(SIGTERM, nullptr, &term);
        if (xfsz.sa_handler != SIG_IGN || hup.sa_handler != SIG_IGN || term.sa_handler == SIG_DFL) ::_exit(3);
        ::raise(SIGTERM);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A valid input and a fresh output folder.
struct ModeFixture : ::testing::Test {
    test::TempFile elf{TinyElf(), "libfoo.so.1"};
    test::TempDir out;
    std::string Json() const { return out.path() + "/libfoo.so.json"; }
    size_t OutputCount() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()));
    }
};

TEST_F(ModeFixture, SwitchRecognition) {
    const std::string p = elf.path(), o = out.path();
    const struct {
        std::vector<std::string> args;
        std::optional<int> status;
        bool written;
    } cases[] = {
        {{"kestrix"}, std::nullopt, false},
        {{""}, std::nullopt, false},
        {{"kestrix", "--dump", p, o}, std::nullopt, false},
        {{"kestrix", "/dump", p, o}, std::nullopt, false},
        {{"kestrix", "-dump:x", p, o}, std::nullopt, false},
        {{"kestrix", "dump", p, o}, std::nullopt, false},
        {{"kestrix", "-dump"}, 1, false},                          // nothing after the switch
        {{"kestrix", "-dump", "-dump", p, o}, 1, false},           // the second switch is the ELF path
        {{"kestrix", "-dump", o + "/missing.so", o}, 1, false},    // load failure
        {{"kestrix", "-dump", o, o}, 1, false},                    // a folder is no file
        {{"kestrix", "-dump", p, o + "/no/such/x.json"}, 1, false},  // write failure
        {{"kestrix", "-dump", p, o}, 0, true},
        {{"kestrix", "-DUMP", p, o}, 0, true},
        {{"kestrix", "-Dump", p, o}, 0, true},
        {{"kestrix", "--x", "-dump:y", "-dump", p, o}, 0, true},    // arguments before are ignored
        {{"kestrix", "-dump", p, o, "-dump", "more"}, 0, true},     // and those after OUT too
    };
    for (const auto& c : cases) {
        fs::remove(Json());
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(RunDumpMode(c.args), c.status) << shown;
        EXPECT_EQ(fs::exists(Json()), c.written) << shown;
        EXPECT_EQ(OutputCount(), c.written ? 1u : 0u) << shown;
        if (c.written) {
            EXPECT_TRUE(test::IsStrictJson(Json())) << shown;
        }
    }
}

TEST_F(ModeFixture, DumpsNextToTheInputWithoutOutputArgument) {
    EXPECT_EQ(RunDumpMode({"kestrix", "-dump", elf.path()}), 0);
    EXPECT_TRUE(test::IsStrictJson(elf.dir() + "/libfoo.so.json"));
}

#ifdef KESTRIX_EXE
test::RunResult RunKestrix(const std::string& args, const std::string& scratch) {
    return test::RunProgram(KESTRIX_EXE, args, scratch);
}

TEST_F(ModeFixture, ExecutableExitsSilently) {
    test::TempDir scratch;
    const std::string p = "'" + elf.path() + "'", o = "'" + out.path() + "'";
    const struct {
        std::string args;
        int status;
        bool written;
    } cases[] = {
        {"-Dump " + p + " " + o, 0, true},
        {"-dump", 1, false},
        {"-dump " + p + " " + o + "/no/such", 1, false},
        {"-dump " + o + "/missing " + o, 1, false},
    };
    for (const auto& c : cases) {
        fs::remove(Json());
        const test::RunResult r = RunKestrix(c.args, scratch.path());
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, "") << c.args;
        EXPECT_EQ(fs::exists(Json()), c.written) << c.args;
    }
    ASSERT_EQ(RunKestrix("-dump " + p + " " + o, scratch.path()).status, 0);
    EXPECT_TRUE(test::IsStrictJson(Json()));
}

// The program, not the library, ignores SIGXFSZ for its dumps: past a file-size limit the
// dump fails silently with status 1 and leaves the previous output, instead of the process
// being ended by the signal.
TEST_F(ModeFixture, ExecutableSurvivesAFileSizeLimit) {
    test::TempDir scratch;
    const std::string previous(100, 'p');
    std::ofstream(Json(), std::ios::binary) << previous;
    const test::RunResult r = test::RunProgram(
        "/bin/sh", "-c 'ulimit -f 1; exec \"$0\" -xdump \"$1\" \"$2\"' '" KESTRIX_EXE "' '" + elf.path() + "' '" + out.path() + "'",
        scratch.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::ReadText(Json()), previous);
    EXPECT_EQ(OutputCount(), 1u);
}

// A copy of the executable in a folder without the viewer library: without the switch
// (and with look-alikes of it) it goes on to load the viewer, fails, says so in one line
// on stderr and exits with 1.
TEST(DumpModeExecutableTest, WithoutTheSwitchTheViewerIsLoaded) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // a display to load the viewer for, whatever the run has
    test::TempDir dir;
    const std::string exe = dir.path() + "/kestrix";
    fs::copy_file(KESTRIX_EXE, exe);
    for (const std::string args : {"", "--dump /bin/ls", "/dump /bin/ls", "--help x", "x --version", "--HELP", "-help"}) {
        const test::RunResult r = test::RunProgram(exe, args, dir.path());
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.out, "") << args;
        const std::string& err = r.err;
        EXPECT_EQ(err.rfind("kestrix: cannot load the viewer: ", 0), 0u) << err;
        EXPECT_TRUE(err.find("libkestrix_viewer.so") != std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// Without a display (no DISPLAY or WAYLAND_DISPLAY, no other platform asked for) the window
// is not tried: one line on stderr names the headless modes, exit 2, also with the viewer
// library present.
TEST(DumpModeExecutableTest, WithoutADisplayTheHeadlessModesAreNamed) {
    test::TempDir dir;
    const std::string env = "-u DISPLAY -u WAYLAND_DISPLAY ";
    for (const std::string& args : {env + "-u QT_QPA_PLATFORM", env + "QT_QPA_PLATFORM=xcb"})
        for (const std::string file : {"", " /bin/ls"}) {
            const test::RunResult r = test::RunProgram("/usr/bin/env", args + " '" KESTRIX_EXE "'" + file, dir.path());
            EXPECT_EQ(r.status, 2) << args << file;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            for (const char* mode : {"-dump", "-xdump", "-check"}) EXPECT_NE(r.err.find(mode), std::string::npos) << r.err;
        }
}

// --help and --version as the only argument, and a mode's --help, print to stdout and exit 0, in a folder
// without the viewer library, so the viewer is never loaded.
TEST(DumpModeExecutableTest, HelpAndVersionNeedNoViewer) {
    test::TempDir dir;
    const std::string exe = dir.path() + "/kestrix";
    fs::copy_file(KESTRIX_EXE, exe);
    const struct {
        std::string arg, start;
    } cases[] = {{"--help", "Usage: kestrix [FILE]\n"}, {"--version", "kestrix "}, {"-check --help", "Usage: kestrix -check FILE\n\n"}};
    for (const auto& c : cases) {
        const test::RunResult r = test::RunProgram(exe, c.arg, dir.path());
        EXPECT_EQ(r.status, 0) << c.arg;
        EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << r.out;
        EXPECT_EQ(r.out.back(), '\n') << c.arg;
        EXPECT_EQ(r.err, "") << c.arg;
    }
}
#endif

}  // namespace
