// A dump describes one file: the bytes as they were loaded, or a failure. A file that
// shrinks or is rewritten between the load and the end of the dump gives no dump, and the
// previous output stays as it was.
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSymbolNames.h>
#include "DumpMode.h"
#include <kestrix/mElfDump.h>
#include <kestrix/CElfFileMap.h>
#include "DumpTestSupport.h"
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <set>
#include <thread>

#include <csignal>

#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrix;

namespace {

using test::Variant;

// A file whose ".dynsym" imports count names "import_name_N" from ".dynstr"; the
// section header table lies at the end, after the names.
struct NamesFile {
    std::vector<uint8_t> bytes;
    size_t strings = 0;  // the offset of ".dynstr"
    std::set<std::string> names;
};

NamesFile MakeNamesFile(Variant v, int count) {
    NamesFile out;
    test::StrTab strtab;
    std::vector<test::SymbolFields> syms{{}};
    for (int i = 0; i < count; ++i) {
        const std::string name = "import_name_" + std::to_string(i);
        out.names.insert(name);
        test::SymbolFields s;
        s.name = strtab.Add(name);
        s.info = 0x12;
        syms.push_back(s);
    }
    test::ElfImage img(v);
    test::SectionFields sym;
    sym.type = elf::SHT_DYNSYM;
    sym.link = 2;
    img.AddSection(".dynsym", sym, test::SymbolTableBytes(v, syms));
    test::SectionFields str;
    str.type = elf::SHT_STRTAB;
    const int strIndex = img.AddSection(".dynstr", str, strtab.bytes());
    out.bytes = img.Build();
    out.strings = img.OffsetOf(strIndex);
    return out;
}

class DumpChangeTest : public ::testing::TestWithParam<Variant> {};

// Loaded, then cut inside the names or rewritten at the same size: the dump fails with
// one line naming the change, and the output written before stays byte for byte.
TEST_P(DumpChangeTest, ChangeAfterLoadingFailsTheDump) {
    const NamesFile f = MakeNamesFile(GetParam(), 50);
    test::TempDir dir;
    const std::string out = dir.path() + "/out.json";
    for (const bool shrink : {true, false}) {
        test::TempFile elf(f.bytes);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(elf.path()));
        ASSERT_TRUE(DumpJson(doc, out)) << doc.errMessage();
        const std::string before = test::ReadText(out);
        if (shrink) {
            ASSERT_EQ(::truncate(elf.path().c_str(), static_cast<off_t>(f.strings + 100)), 0);
        } else {
            std::vector<uint8_t> other = f.bytes;
            other[f.strings + 1] = 'X';
            ::usleep(2000);  // a later modification time on file systems with coarse ones
            elf.Write(other);
        }
        CElfEditor again;  // the same document state, not yet dumped: nothing decoded
        ASSERT_TRUE(again.LoadFile(elf.path()));
        EXPECT_TRUE(DumpJson(again, out)) << "a file loaded as it now is dumps";
        ASSERT_TRUE(DumpJson(doc, out) == false);
        const std::string msg = doc.errMessage();
        EXPECT_NE(msg.find(shrink ? "DumpJson: the file shrank after loading" : "DumpJson: the file was modified"),
                  std::string::npos)
            << msg;
        EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 1) << msg;
        EXPECT_NE(test::ReadText(out), before) << "the dump of the file as it now is stays";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, DumpChangeTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// The dump mode racing a truncation that cuts the names, at delays spread over the dump's
// run: a dump that exits 0 lists only whole names (from a load that saw the file whole, or
// none from one that saw it cut). Counts the dumps written and refused.
void RaceDumpsWithTruncations(int& written, int& refused) {
    const NamesFile f = MakeNamesFile({true, true}, 200000);
    test::TempDir dir;
    const std::string elfPath = dir.path() + "/race.elf", out = dir.path() + "/race.json";
    for (int round = 0; round < 40; ++round) {
        test::TempFile elf(f.bytes, "race.elf");
        std::thread cut([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(250 * round));
            ASSERT_EQ(::truncate(elf.path().c_str(), static_cast<off_t>(f.strings + f.bytes.size() / 4)), 0);
        });
        ::unlink(out.c_str());
        const std::optional<int> status = DumpMode::RunDumpMode({"kestrix", "-dump", elf.path(), out});
        cut.join();
        ASSERT_TRUE(status.has_value());
        if (*status != 0) {
            ++refused;
            continue;
        }
        ++written;
        const std::string text = test::ReadText(out);
        const size_t from = text.find("\"imports\":["), to = text.find(']', from);
        ASSERT_NE(from, std::string::npos);
        const std::string imports = text.substr(from + 11, to - from - 11);
        // The names hold no byte to escape: the list is "a","b",...
        size_t listed = 0;
        for (size_t at = 0; at < imports.size(); ++listed) {
            const size_t end = imports.find('"', at + 1);
            ASSERT_NE(end, std::string::npos);
            const std::string name = imports.substr(at + 1, end - at - 1);
            ASSERT_TRUE(f.names.count(name)) << "round " << round << ": cut name " << name;
            at = end + 2;
        }
        EXPECT_TRUE(listed == 0 || listed == f.names.size()) << "round " << round << ": " << listed << " names";
    }
}

TEST(DumpChange, DumpRacingATruncationNeverGivesACutName) {
    int written = 0, refused = 0;
    RaceDumpsWithTruncations(written, refused);
    RecordProperty("written", written);
    RecordProperty("refused", refused);
}

void Sentinel(int) {}

// The libraries set no signal disposition: a load, both dumps and a save leave SIGBUS,
// SIGSEGV, SIGXFSZ, SIGTERM, SIGINT and SIGHUP as the host set them, also while a dump is
// being written (here into a pipe, its first byte read while the dump, larger than the
// pipe holds, waits on it).
TEST(DumpChange, NoSignalDispositionIsTouched) {
    const int signals[] = {SIGBUS, SIGSEGV, SIGXFSZ, SIGTERM, SIGINT, SIGHUP};
    struct sigaction host[std::size(signals)] {}, set[std::size(signals)] {}, sentinel {};
    sentinel.sa_handler = &Sentinel;
    sigemptyset(&sentinel.sa_mask);
    sentinel.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(signals); ++i) {
        ASSERT_EQ(::sigaction(signals[i], &sentinel, &host[i]), 0);
        ASSERT_EQ(::sigaction(signals[i], nullptr, &set[i]), 0);
    }
    const auto unchanged = [&](const std::string& after) {
        for (size_t i = 0; i < std::size(signals); ++i) {
            struct sigaction now {};
            ASSERT_EQ(::sigaction(signals[i], nullptr, &now), 0);
            EXPECT_EQ(now.sa_handler, &Sentinel) << after << ": signal " << signals[i];
            EXPECT_EQ(now.sa_flags, set[i].sa_flags) << after << ": signal " << signals[i];
        }
    };

    test::TempFile elf(MakeNamesFile({true, true}, 20000).bytes);
    test::TempDir dir;
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(elf.path()));
    unchanged("LoadFile");
    ASSERT_TRUE(DumpJson(doc, dir.path() + "/out.json"));
    unchanged("DumpJson");
    ASSERT_TRUE(DumpJsonExtended(doc, dir.path() + "/out.json"));
    unchanged("DumpJsonExtended");
    doc.Header->e_entry = U64Value::Of(0x1234);
    ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();
    unchanged("SaveChanges");

    const std::string pipe = dir.path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    void (*during)(int) = nullptr;
    std::thread reader([&] {
        std::FILE* in = std::fopen(pipe.c_str(), "rb");
        if (!in) return;
        std::fgetc(in);
        struct sigaction now {};
        ::sigaction(SIGXFSZ, nullptr, &now);
        during = now.sa_handler;
        while (std::fgetc(in) != EOF) {
        }
        std::fclose(in);
    });
    EXPECT_TRUE(DumpJson(doc, pipe)) << doc.errMessage();
    reader.join();
    EXPECT_EQ(during, &Sentinel);
    unchanged("DumpJson into a pipe");
    for (size_t i = 0; i < std::size(signals); ++i) ::sigaction(signals[i], &host[i], nullptr);
}

#ifdef KESTRIX_EXE
bool HoldsTemporary(const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind(".kestrix-", 0) == 0) return true;
    return false;
}

// The program's own handler: where no unnamed temporary file can be made (here the dump runs
// without /proc, through which one is given its name), SIGTERM during a dump removes the
// named temporary file and still ends the program.
TEST(DumpChange, TheProgramRemovesItsTemporaryFileOnSigterm) {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace to hide /proc in";
    test::TempFile elf(MakeNamesFile({true, true}, 400000).bytes);
    test::TempDir dir;
    const std::string out = dir.path() + "/out.json";
    for (int round = 0; round < 10; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execlp("unshare", "unshare", "-m", "sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" -dump \"$1\" \"$2\"",
                     KESTRIX_EXE, elf.path().c_str(), out.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        bool caught = false;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) != pid)
            if (!caught && HoldsTemporary(dir.path())) caught = ::kill(pid, SIGTERM) == 0;
        if (!caught) continue;  // the dump was done before its temporary file was seen
        // The dump may still end on its own between the look and the signal, or be renamed
        // into place just before the signal: then this round shows nothing of the clean-up.
        const bool renamed = std::filesystem::exists(out);
        std::filesystem::remove(out);
        if (!WIFSIGNALED(status)) continue;
        EXPECT_EQ(WTERMSIG(status), SIGTERM) << status;
        EXPECT_FALSE(HoldsTemporary(dir.path()));
        if (renamed) continue;
        return;
    }
    GTEST_SKIP() << "no dump was caught while writing";
}
#endif

// What the opted-in process checks, as one line on standard error per failure.
std::string CheckMappedReads() {
    std::string failed;
    auto fail = [&](const std::string& what) { failed += what + "\n"; };
    struct sigaction bus {};
    EnableMappedReads();
    ::sigaction(SIGBUS, nullptr, &bus);
    if (!(bus.sa_flags & SA_SIGINFO)) fail("no SIGBUS handler after EnableMappedReads");
    const NamesFile f = MakeNamesFile({true, true}, 4000);
    test::TempDir dir;
    const std::string out = dir.path() + "/out.json";

    // Cut 100 bytes into the names while they are mapped: the names past the cut read as
    // zeros (no name) instead of raising SIGBUS, and the dump fails naming the shrink.
    {
        test::TempFile elf(f.bytes);
        CElfEditor doc;
        if (!doc.LoadFile(elf.path())) return "load: " + doc.errMessage();
        CElfSymbolNames names;
        names.LoadFromSection(doc, ".dynsym");
        if (::truncate(elf.path().c_str(), static_cast<off_t>(f.strings + 100)) != 0) return "truncate";
        size_t seen = 0;
        names.ForEachImport([&](std::string_view name) { seen += f.names.count(std::string(name)); });
        if (seen == 0 || seen >= 20) fail("names read after the cut: " + std::to_string(seen) + ", not a few");
        if (DumpJson(doc, out)) fail("the dump of a file cut after loading was written");
        if (doc.errMessage().find("DumpJson: the file shrank after loading") == std::string::npos)
            fail("dump message: " + doc.errMessage());
    }
    // Replaced by a rename after loading: the map is of the descriptor the load holds, so
    // the dump is the one of the file as loaded.
    {
        test::TempFile elf(f.bytes);
        CElfEditor before;
        if (!before.LoadFile(elf.path()) || !DumpJson(before, out)) return "first dump";
        const std::string expected = test::ReadText(out);
        CElfEditor doc;
        if (!doc.LoadFile(elf.path())) return "load";
        const std::string other = elf.path() + ".new";
        std::FILE* to = std::fopen(other.c_str(), "wb");
        std::fwrite(f.bytes.data(), 1, f.strings + 10, to);
        std::fclose(to);
        if (std::rename(other.c_str(), elf.path().c_str()) != 0) return "rename";
        if (!DumpJson(doc, out)) fail("dump after the rename: " + doc.errMessage());
        if (test::ReadText(out) != expected) fail("the dump after the rename differs from the one before");
    }
    return failed;
}

// Once the process opts in (as kestrix's dump mode does), .dynsym's names are mapped over
// the load's descriptor; the race above then gives no cut name either. Run in a process
// of its own, since the handler stays installed.
void RunOptedIn() {
    std::string failed = CheckMappedReads();
    int written = 0, refused = 0;
    if (failed.empty()) RaceDumpsWithTruncations(written, refused);
    if (::testing::Test::HasFailure()) failed += "the race with mapped reads failed\n";
    std::fputs(failed.c_str(), stderr);
    std::_Exit(failed.empty() ? 0 : 1);
}

TEST(DumpChange, OptedInMappedReadsSurviveACutAndFailTheDump) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunOptedIn(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
