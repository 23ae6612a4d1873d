// The table mode (kestrix -table): a view found by name or number, its rows as Copy Table
// writes them or as tab-separated lines, and the exit statuses; on real files the
// relocation rows agree in number with readelf -rW.
#include "CViewTable.h"
#include "CVisibleTable.h"
#include "ElfBuilder.h"
#include "RelocationSample.h"
#include "TableMode.h"
#include "ViewSample.h"
#include "modListCopy.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace kestrix;
using namespace kestrix::view;

namespace {

// One run of the mode in this process, both streams captured.
struct Result {
    int status = -1;
    std::string out, err;
};

std::string Drain(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

Result Table(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrix");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Result r;
    r.status = TableMode::Run(args, out, err).value_or(-1);
    r.out = Drain(out);
    r.err = Drain(err);
    return r;
}

// For every view of both samples the output is Copy Table's text of the names made visible
// (the samples' note owner holds a control byte), each line ended by CR LF, whether the view
// is named in another letter case or by its number.
TEST(TableMode, EveryViewPrintsCopyTablesText) {
    for (test::Variant v : test::AllVariants()) {
        for (const auto& bytes : {test::ViewSample(v), test::RelocationSample::Build(v, true)}) {
            test::TempFile f(bytes);
            auto doc = std::make_shared<CElfEditor>();
            ASSERT_TRUE(doc->LoadFile(f.path()));
            for (size_t i = 0; i < modViews::All().size(); ++i) {
                const CView* view = modViews::All()[i];
                CViewTable table;
                (void)view->fill(table, doc, {});
                const std::string copied = modListCopy::ListViewToText(CVisibleTable(table)) + "\r\n";
                std::string upper(view->name);
                for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
                for (const std::string& name : {upper, std::to_string(i + 1)}) {
                    const Result r = Table({"-table", name, f.path()});
                    EXPECT_EQ(r.status, 0) << v.Name() << " " << name;
                    EXPECT_EQ(r.out, copied) << v.Name() << " " << name;
                }
            }
        }
    }
}

// --tsv: the captions, then each row's cells whole (no padding, no rule) between tabs.
TEST(TableMode, TabSeparatedRows) {
    test::TempFile f(test::RelocationSample::Build({true, true}, true));
    const Result r = Table({"-TABLE", "--tsv", "pointer arrays", f.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Array\tSlot\tStored\tRun time\tRelocation\tSymbol\n"
              ".init_array\t0x340\t0x0\t0x210\tR_X86_64_RELATIVE\tfunc\n"
              ".init_array\t0x348\t0x220\t0x220\tR_X86_64_RELATIVE\t\n"
              ".init_array\t0x350\t0x230\t0x230\tR_X86_64_RELATIVE\t\n");
}

// A view without records: --tsv prints its caption line alone, the aligned form keeps the
// row that says so (as the window and Copy Table show it).
TEST(TableMode, EmptyViewsPrintTheirCaptionsAlone) {
    test::ElfImage img({true, true});
    img.AddSection(".text", test::SectionFields{.name = 1, .type = kestrix::elf::SHT_PROGBITS}, "code");
    test::TempFile f(img.Build());
    const struct {
        const char* view;
        const char* captions;
    } cases[] = {
        {"relocations", "Table\tOffset\tInfo\tType\tSym\tSymbol\tValue\tAddend\tSection\tSegment\n"},
        {"notes", nullptr},
        {"pointer arrays", nullptr},
        {"dynamic entries", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.view);
        const Result tsv = Table({"-table", k.view, f.path(), "--tsv"});
        EXPECT_EQ(tsv.status, 0);
        EXPECT_EQ(std::count(tsv.out.begin(), tsv.out.end(), '\n'), 1) << tsv.out;
        EXPECT_EQ(tsv.out.find("(none)"), std::string::npos) << tsv.out;
        if (k.captions) {
            EXPECT_EQ(tsv.out, k.captions);
        }
        const Result plain = Table({"-table", k.view, f.path()});
        EXPECT_NE(plain.out.find("(none)"), std::string::npos) << plain.out;
    }
}

// No such view: 1 with every view's name on standard error; a file that cannot be loaded: 2;
// no switch: not this mode.
TEST(TableMode, RefusalsAndTheirStatuses) {
    test::TempFile f(test::ViewSample({true, true}));
    test::TempFile notElf(std::string("not an ELF file"));
    for (const char* name : {"relocs", "0", "99"}) {
        const Result r = Table({"-table", name, f.path()});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "");
        for (const CView* v : modViews::All()) EXPECT_NE(r.err.find(v->name), std::string::npos) << v->name;
    }
    EXPECT_EQ(Table({"-table", "relocations", notElf.path()}).status, 2);
    EXPECT_EQ(Table({"-table", "relocations", f.dir() + "/missing"}).status, 2);
    EXPECT_EQ(Table({"-table", "relocations"}).status, 2);
    EXPECT_EQ(Table({"-table"}).status, 1);
    std::vector<std::string> none{"kestrix", "table", f.path()};
    EXPECT_FALSE(TableMode::Run(none, stdout, stderr).has_value());
}

#ifdef KESTRIX_EXE
// A shell command's exit status and standard output.
Result Shell(const std::string& command, const std::string& scratch) {
    const std::string out = scratch + "/out";
    const int raw = std::system((command + " >'" + out + "' 2>/dev/null").c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::FILE* f = std::fopen(out.c_str(), "rb");
    if (f) r.out = Drain(f);
    std::filesystem::remove(out);
    return r;
}

// The executable: the same statuses, and the relocation rows of real files as many as
// readelf -rW lists.
TEST(TableMode, TheExecutableAndRealFiles) {
    test::TempFile f(test::RelocationSample::Build({true, true}, true));
    const std::string scratch = f.dir();
    const std::string exe = std::string("'") + KESTRIX_EXE + "' ";
    const Result ok = Shell(exe + "-table 9 '" + f.path() + "' --tsv", scratch);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 10);
    EXPECT_EQ(Shell(exe + "-table nothing '" + f.path() + "'", scratch).status, 1);
    EXPECT_EQ(Shell(exe + "-table 1 '" + scratch + "/missing'", scratch).status, 2);
    for (const char* path : {"/usr/bin/ls", "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1"}) {
        if (!std::filesystem::exists(path) || std::system("command -v readelf >/dev/null") != 0) continue;
        const Result readelf = Shell("readelf -rW '" + std::string(path) + "' | grep -cE '^[0-9a-f]{8,16} '", scratch);
        const Result rows = Shell(exe + "-table relocations '" + std::string(path) + "' --tsv", scratch);
        ASSERT_EQ(rows.status, 0) << path;
        EXPECT_EQ(std::to_string(std::count(rows.out.begin(), rows.out.end(), '\n') - 1) + "\n", readelf.out)
            << path;
    }
}

// kestrix -table --help and the manual page list the views by number, as the registry has them.
TEST(TableMode, HelpAndManualPageListTheViews) {
    test::TempFile f(std::string("x"));
    const std::string help = Shell(std::string("'") + KESTRIX_EXE + "' -table --help", f.dir()).out;
    EXPECT_EQ(help.rfind("Usage: kestrix -table VIEW FILE [--tsv]\n", 0), 0u) << help;
    EXPECT_NE(help.find("\nThe views, by number and name:\n" + TableMode::ViewList()), std::string::npos) << help;
    std::FILE* man = std::fopen(KESTRIX_MAN_PAGE, "rb");
    ASSERT_NE(man, nullptr);
    const std::string page = Drain(man);
    std::string list;
    int n = 0;
    for (const CView* v : modViews::All()) list += std::to_string(++n) + "  " + std::string(v->name) + "\n";
    EXPECT_NE(page.find(".nf\n" + list + ".fi\n"), std::string::npos);
}
#endif

}  // namespace
