// Small files whose records all name one long run of bytes, so that their description
// would be thousands of times their size: the dump and the reference script refuse them
// within their budget, and the dump's output rules around them (the previous output kept,
// no temporary files left, the ELF file never its own output).
#include <kestrix/CElfEditor.h>
#include "DumpMode.h"
#include <kestrix/mElfDump.h>
#include "DumpTestSupport.h"
#include "ElfBuilder.h"
#include "HostileSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrix;

namespace {

namespace fs = std::filesystem;
using test::Variant;

// 2,000 ".dynsym" imports, each naming one 64 KiB string.
std::vector<uint8_t> ImportsNamingOneString(Variant v) {
    test::ElfImage img(v);
    img.header.type = elf::ET_DYN;
    std::vector<test::SymbolFields> syms(2000, test::SymbolFields{.name = 1, .info = 0x12});
    syms[0] = {};
    const size_t symSize = v.is64 ? 24 : 16;
    img.AddSection(".dynsym", {.type = elf::SHT_DYNSYM, .flags = elf::SHF_ALLOC, .link = 2, .info = 1, .addralign = 8,
                               .entsize = symSize}, test::SymbolTableBytes(v, syms));
    std::string strings(64 * 1024 + 2, 'B');
    strings.front() = strings.back() = '\0';
    img.AddSection(".dynstr", {.type = elf::SHT_STRTAB, .flags = elf::SHF_ALLOC}, strings);
    return img.Build();
}

// 30,000 DT_NEEDED entries, each naming one 5,000-byte string.
std::vector<uint8_t> NeededNamingOneString(Variant v) {
    constexpr size_t kCount = 30000, kRun = 5000;
    test::ElfBuilder b(v);
    const size_t strings = b.EhSize() + 2 * b.PhEntSize(), dyn = strings + kRun + 1;
    const size_t dynSize = (kCount + 2) * b.DynEntSize(), size = dyn + dynSize;
    test::HeaderFields h;
    h.type = elf::ET_DYN;
    h.phoff = b.EhSize();
    h.phnum = 2;
    b.Header(h);
    b.Segment(b.EhSize(), {.type = elf::PT_LOAD, .flags = elf::PF_R, .offset = 0, .filesz = size, .memsz = size,
                           .align = 0x1000});
    b.Segment(b.EhSize() + b.PhEntSize(), {.type = elf::PT_DYNAMIC, .flags = elf::PF_R, .offset = dyn, .vaddr = dyn,
                                           .paddr = dyn, .filesz = dynSize, .memsz = dynSize, .align = 8});
    b.Bytes(strings, std::string(kRun, 'C'));
    b.Dyn(dyn, 5, strings);  // DT_STRTAB
    for (size_t i = 1; i <= kCount; ++i) b.Dyn(dyn + i * b.DynEntSize(), 1, 0);  // DT_NEEDED
    b.Dyn(dyn + (kCount + 1) * b.DynEntSize(), 0, 0);
    return b.data();
}

struct Hostile {
    const char* name;
    std::vector<uint8_t> (*make)(Variant);
};
const Hostile kHostile[] = {{"sections", test::SectionsNamingOneRun},
                            {"imports", ImportsNamingOneString},
                            {"needed", NeededNamingOneString}};

// The decimal with commas, as the refusal writes it.
std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

uint64_t Budget(size_t size) { return 64 * uint64_t{size} + (uint64_t{64} << 20); }

// The refusal, for an output written in place that had received delivered bytes.
std::string Refusal(size_t size, uint64_t delivered = 0) {
    return "the description passes its budget of " + Grouped(Budget(size)) + " bytes (64 x the file's " +
           Grouped(size) + " bytes + 64 MiB); " +
           (delivered ? "the output, written in place, got its first " + Grouped(delivered) + " bytes"
                      : std::string("nothing is written"));
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The path as one shell word (test paths hold no quote).
std::string Quoted(const std::string& path) {
    std::string out(1, '\'');
    out.append(path);
    out.push_back('\'');
    return out;
}

class HostileDumpTest : public ::testing::TestWithParam<Variant> {};

// Each file loads and is flagged by nothing but its size: the dump fails naming the budget,
// the previous output keeps its bytes and no temporary file is left; a full device ends it
// at its first write.
TEST_P(HostileDumpTest, RefusedWithinTheBudget) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        const std::vector<uint8_t> bytes = h.make(GetParam());
        test::TempFile f(bytes);
        const std::string out = f.dir() + "/out.json";
        std::ofstream(out, std::ios::binary) << "previous output\n";
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path())) << doc.errMessage();
        EXPECT_FALSE(DumpJson(doc, out));
        EXPECT_EQ(doc.errMessage(), "DumpJson: " + Refusal(bytes.size()) + "\r\n");
        EXPECT_EQ(test::ReadText(out), "previous output\n");
        EXPECT_EQ(Entries(f.dir()), (std::vector<std::string>{"out.json", "test.elf"}));
        if (fs::exists("/dev/full")) {
            CElfEditor full;
            ASSERT_TRUE(full.LoadFile(f.path()));
            EXPECT_FALSE(DumpJson(full, "/dev/full"));
            EXPECT_EQ(full.errMessage(), "DumpJson: No space left on device\r\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, HostileDumpTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

#ifdef KESTRIX_EXE
// Through the executables, under an address-space cap: kestrix says why in one line and
// exits 1; the reference script does the same (its stated bound is four times the budget
// besides the records; these need far less than the cap).
TEST(HostileDumpExecutableTest, OneLineAndExitOneUnderAMemoryCap) {
#if defined(__SANITIZE_ADDRESS__)
    const std::string cap;  // the sanitizer reserves terabytes of address space
#else
    const std::string cap = "ulimit -v 1048576; ";
#endif
    const char* python = std::getenv("KESTRIX_PYTHON");
    const std::string py = python && *python ? python : "/usr/bin/python3";
    Variant v{true, true};
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        const std::vector<uint8_t> bytes = h.make(v);
        test::TempFile f(bytes);
        const std::string log = f.dir() + "/log";
        auto run = [&](const std::string& command) {
            const int raw = std::system((cap + command + " >'" + log + "' 2>&1").c_str());
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        };
        EXPECT_EQ(run(Quoted(KESTRIX_EXE) + " -dump " + Quoted(f.path()) + " " + Quoted(f.dir() + "/own.json")), 1);
        EXPECT_EQ(test::ReadText(log), "kestrix: DumpJson: " + Refusal(bytes.size()) + "\n");
        EXPECT_EQ(run(Quoted(py) + " " + Quoted(std::string(KESTRIX_SCRIPTS_DIR) + "/elf_oracle.py") + " " +
                      Quoted(f.path()) + " -o " + Quoted(f.dir() + "/ref.json")),
                  1);
        EXPECT_EQ(test::ReadText(log), "elf_oracle.py: " + f.path() + ": " + Refusal(bytes.size()) + "\n");
        EXPECT_FALSE(fs::exists(f.dir() + "/own.json"));
        EXPECT_FALSE(fs::exists(f.dir() + "/ref.json"));
        // A pipe is written in place: the refusal says what it has received, no more than the budget.
        const std::string err = f.dir() + "/err";
        EXPECT_EQ(run(Quoted(KESTRIX_EXE) + " -xdump " + Quoted(f.path()) + " /dev/stdout 2>" + Quoted(err) + " | wc -c"),
                  0);
        const uint64_t got = std::stoull(test::ReadText(log));
        EXPECT_GT(got, 0u);
        EXPECT_LE(got, Budget(bytes.size()));
        EXPECT_EQ(test::ReadText(err), "kestrix: DumpJson: " + Refusal(bytes.size(), got) + "\n");
    }
}

// A file of one section, to be dumped.
std::vector<uint8_t> SmallElf() {
    test::ElfImage img({true, true});
    img.AddSection(".text", test::SectionFields{}, "code");
    return img.Build();
}

// OUT a link flipping between a decoy and the ELF file while dumps run: the ELF file is never
// replaced by its own description (the old check on the names lost it in about a quarter of
// the runs); each run either writes the decoy or refuses.
TEST(HostileDumpExecutableTest, AFlippingLinkNeverReplacesTheElfFile) {
    const std::vector<uint8_t> bytes = SmallElf();
    test::TempFile f(bytes);
    const std::string decoy = f.dir() + "/decoy.json", out = f.dir() + "/out.json";
    const std::string toDecoy = f.dir() + "/to-decoy", toElf = f.dir() + "/to-elf";
    std::ofstream(decoy) << "decoy\n";
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        while (!done) {
            fs::create_symlink(decoy, toDecoy);
            fs::rename(toDecoy, out);
            fs::create_symlink(f.path(), toElf);
            fs::rename(toElf, out);
        }
    });
    for (int k = 0; k < 150; ++k) {
        const test::RunResult r = test::RunProgram(KESTRIX_EXE, "-dump " + Quoted(f.path()) + " " + Quoted(out), f.dir());
        ASSERT_EQ(f.Read(), bytes) << "run " << k << ": " << r.err;
        EXPECT_TRUE(r.status == 0 || r.err == "kestrix: -dump: the output " + out + " is the ELF file itself; nothing is written\n")
            << r.status << " " << r.err;
    }
    done = true;
    flipper.join();
}

// The default output next to FILE is a name the user did not type: a link planted there is
// replaced by the dump, never followed to the file it names.
TEST(HostileDumpExecutableTest, APlantedLinkAtTheDefaultNameIsNotFollowed) {
    test::TempFile f(SmallElf(), "prog.elf");
    const std::string victim = f.dir() + "/victim", planted = f.dir() + "/prog.json";
    std::ofstream(victim) << "precious\n";
    fs::create_symlink(victim, planted);
    const test::RunResult r = test::RunProgram(KESTRIX_EXE, "-dump " + Quoted(f.path()), f.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadText(victim), "precious\n");
    EXPECT_FALSE(fs::is_symlink(planted));
    EXPECT_TRUE(test::IsStrictJson(planted));
    // A link the user names as OUT is followed, as before.
    fs::create_symlink(victim, f.dir() + "/link");
    EXPECT_EQ(test::RunProgram(KESTRIX_EXE, "-dump " + Quoted(f.path()) + " " + Quoted(f.dir() + "/link"), f.dir()).status, 0);
    EXPECT_TRUE(fs::is_symlink(f.dir() + "/link"));
    EXPECT_TRUE(test::IsStrictJson(victim));
}

// An output that is the ELF file itself, by its own path or another, is refused.
TEST(HostileDumpExecutableTest, TheElfFileIsNeverItsOwnOutput) {
    const std::vector<uint8_t> bytes = SmallElf();
    test::TempFile f(bytes);
    const std::string link = f.dir() + "/link.elf", hard = f.dir() + "/hard.elf";
    fs::create_symlink(f.path(), link);
    fs::create_hard_link(f.path(), hard);
    for (const std::string& out : {f.path(), link, hard, f.dir() + "/./test.elf"}) {
        const test::RunResult r = test::RunProgram(KESTRIX_EXE, "-dump '" + f.path() + "' '" + out + "'", f.dir());
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_EQ(r.err, "kestrix: -dump: the output " + out + " is the ELF file itself; nothing is written\n");
        EXPECT_EQ(f.Read(), bytes) << out;
    }
}
#endif

// Temporary files that a killed run left in the output folder are removed by the next dump
// there, unless their process still runs.
TEST(HostileOutputTest, StaleTemporaryFilesAreSwept) {
    test::ElfImage img({false, false});
    img.AddSection(".text", test::SectionFields{}, "code");
    test::TempFile f(img.Build());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);  // a process id that no longer runs
    const std::string dead = ".kestrix-" + std::to_string(child) + "-3.tmp";
    const std::string alive = ".kestrix-" + std::to_string(::getpid()) + "-7.tmp";
    for (const std::string& name : {dead, alive, std::string(".kestrix-x-1.tmp")})
        std::ofstream(f.dir() + "/" + name) << "left over";
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    ASSERT_TRUE(DumpJson(doc, f.dir() + "/out.json")) << doc.errMessage();
    EXPECT_EQ(Entries(f.dir()), (std::vector<std::string>{".kestrix-" + std::to_string(::getpid()) + "-7.tmp",
                                                          ".kestrix-x-1.tmp", "out.json", "test.elf"}));
}

// Every length that holds the identification's class and data bytes but not the whole
// header loads and is reported with both sizes.
TEST(HostileCheckTest, AHeaderCutByTheEndOfTheFileIsAFinding) {
    for (const Variant v : test::AllVariants()) {
        test::ElfImage img(v);
        img.AddSection(".text", test::SectionFields{}, "code");
        const std::vector<uint8_t> whole = img.Build();
        const size_t header = v.is64 ? 64 : 52;
        for (size_t n = 6; n < header; ++n) {
            SCOPED_TRACE(v.Name() + " " + std::to_string(n));
            test::TempFile f(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
            std::FILE* out = std::tmpfile();
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(DumpMode::RunCheckMode({"kestrix", "-check", f.path()}, out, stderr), 1);
            std::rewind(out);
            std::string text;
            for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
            std::fclose(out);
            EXPECT_EQ(text.rfind("file header: the file's " + std::to_string(n) + " bytes end inside its " +
                                     std::to_string(header) + "-byte ELF header (" + (v.is64 ? "ELF64" : "ELF32") +
                                     "); the missing fields read as zeros\n",
                                 0),
                      0u)
                << text;
        }
    }
}

}  // namespace
