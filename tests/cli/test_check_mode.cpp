// kestrix -check FILE: the warnings one a line on stdout and the exit status 0 (none),
// 1 (some) or 2 (not loaded), run from a folder without the viewer library, so the check
// never needs it.
#include "DumpMode.h"
#include "DumpTestSupport.h"
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace elf = kestrix::elf;

namespace {

namespace fs = std::filesystem;

#ifdef KESTRIX_EXE
std::vector<uint8_t> Image(uint64_t entry) {
    test::ElfImage img({true, true});
    img.header.entry = entry;
    img.segments.push_back({.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .vaddr = 0x10000,
                            .paddr = 0x10000, .filesz = 0x40, .memsz = 0x40, .align = 0x1000});
    img.AddSection(".text", test::SectionFields{.name = 1, .type = elf::SHT_PROGBITS,
                                                .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR}, "code");
    return img.Build();
}

TEST(CheckModeTest, PrintsTheWarningsAndExitsWithTheirVerdict) {
    test::TempDir dir;
    const std::string exe = dir.path() + "/kestrix";
    fs::copy_file(KESTRIX_EXE, exe);
    test::TempFile clean(Image(0x10010), "clean.elf");
    test::TempFile damaged(Image(0x90000), "damaged.elf");
    test::TempFile text(std::string("not an ELF file"), "text.txt");
    const std::string c = "'" + clean.path() + "'", d = "'" + damaged.path() + "'";
    const std::string warning = "file header: e_entry 0x90000 lies in no PT_LOAD segment\n";
    const struct {
        std::string args;
        int status;
        std::string out, err;
    } cases[] = {
        {"-check " + c, 0, "", ""},
        {"-check " + d, 1, warning, ""},
        {"--x -CHECK " + d + " more", 1, warning, ""},  // any case; arguments around it are ignored
        {"-check '" + text.path() + "'", 2, "", "Not a valid ELF (bad magic / class / data byte)\n"},
        {"-check '" + dir.path() + "/missing'", 2, "", "File not found: " + dir.path() + "/missing\n"},
        {"-check", 2, "", "kestrix: -check needs the path of an ELF file\n"},
        // The dump switch keeps its rules: it wins wherever it stands.
        {"-check " + d + " -dump " + c + " '" + dir.path() + "/out.json'", 0, "", ""},
    };
    for (const auto& k : cases) {
        const test::RunResult r = test::RunProgram(exe, k.args, dir.path());
        EXPECT_EQ(r.status, k.status) << k.args;
        EXPECT_EQ(r.out, k.out) << k.args;
        EXPECT_EQ(r.err, k.err) << k.args;
    }
    EXPECT_TRUE(fs::exists(dir.path() + "/out.json"));
}
#endif

TEST(CheckModeTest, AbsentSwitchLeavesStartUpAlone) {
    EXPECT_FALSE(kestrix::DumpMode::RunCheckMode({"kestrix", "--check", "/bin/ls"}, stdout, stderr).has_value());
    EXPECT_FALSE(kestrix::DumpMode::RunCheckMode({"kestrix", "/check"}, stdout, stderr).has_value());
}

}  // namespace
