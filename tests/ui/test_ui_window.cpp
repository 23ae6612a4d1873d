// The viewer window on the offscreen platform, driven through its handlers and its
// dialog seams: start-up, loading, the seven views, the detail pane and copying.
#include <kestrix/CElfEditor.h>
#include "CElidedComboBox.h"
#include "CElidedLabel.h"
#include "CFileMap.h"
#include "CHexView.h"
#include "CViewTableModel.h"
#include "ElfBuilder.h"
#include "frmElfViewer.h"
#include "modDetail.h"
#include "modViews.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QSplitter>
#include <QScrollBar>
#include <QTableView>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>

using namespace kestrix;
using namespace kestrix::view;

namespace {

using test::Variant;

using test::Hex;

// A shared object with a dynamic section, both symbol tables, a NOBITS section, a section
// 10 bytes before the end of the file and one at the end, and three segments: a PT_LOAD
// over the whole file, the PT_DYNAMIC and a PT_NOTE with offset 0 and filesz 0.
struct Sample {
    // Section indices in the order the constructor calls AddSection, counted from 1 because entry
    // 0 of an ELF section table is the NULL section. Tests use these values as row numbers in the
    // Sections view and as link fields, so a section added or moved must change here too.
    // kShstrtab is never added by the constructor; the header test's ShStrNdx of 10 and ShNum of
    // 11 depend on the image builder appending the name table last.
    enum { kText = 1, kDynstr, kDynsym, kDynamic, kStrtab, kSymtab, kBss, kTail, kPast, kShstrtab };

    // Builds the image twice, since DT_STRTAB must hold the place of .dynstr, which is known only
    // after a build, then patches the section and program headers that depend on the finished
    // file's size. An empty soname is allowed and is used by the test of a Dynamic view with
    // nothing to show.
    explicit Sample(Variant v, const std::string& soname = "libdemo.so.1") {
        test::StrTab dstr;
        // Add returns the name's offset in the string table, the number that symbol entries and
        // DT_NEEDED or DT_SONAME carry in place of the text.
        const uint32_t puts = dstr.Add("puts"), answer = dstr.Add("answer"), libc = dstr.Add("libc.so.6"),
                       so = dstr.Add(soname);
        // The empty first entry is the null symbol ELF requires at index 0. puts has no shndx, so
        // it is undefined and shows as an import; answer is defined in .text and shows as an
        // export.
        const std::string dynsyms =
            test::SymbolTableBytes(v, {{}, {.name = puts, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC)},
                                       {.name = answer, .value = 0x1234, .size = 4,
                                        .info = test::StInfo(elf::STB_GLOBAL, elf::STT_OBJECT), .shndx = kText}});
        test::StrTab str;
        // Two names test the decoding of text: "caf\xE9" ends in a byte that is not valid UTF-8 on
        // its own, while "\xCF\x80_sym" is valid UTF-8 for a Greek pi followed by "_sym".
        const uint32_t main = str.Add("main"), abs = str.Add("abs_value"), latin = str.Add("caf\xE9"),
                       utf = str.Add("\xCF\x80_sym");
        // Five entries with the null symbol. The Sections test depends on that number: 5 * 24 =
        // 0x78 bytes for ELF64 and 5 * 16 = 0x50 for ELF32.
        const std::string syms = test::SymbolTableBytes(v, {{},
                                                            {.name = main, .value = 0x1040, .size = 0x20,
                                                             .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC),
                                                             .shndx = kText},
                                                            {.name = abs, .value = 5,
                                                             .info = test::StInfo(elf::STB_GLOBAL, elf::STT_NOTYPE),
                                                             .shndx = elf::SHN_ABS},
                                                            {.name = latin, .value = 0x2000, .size = 8,
                                                             .info = test::StInfo(elf::STB_LOCAL, elf::STT_OBJECT),
                                                             .shndx = kText},
                                                            {.name = utf, .value = 0x3000, .size = 1,
                                                             .info = test::StInfo(elf::STB_WEAK, elf::STT_FUNC),
                                                             .shndx = kText}});
        // Sixteen bytes: the length 15 takes in the literal's closing NUL, and the added space is
        // the last. "\x7F" stands apart from "ELF" because a hex escape would otherwise swallow
        // the E as a further digit. The mix of printable and unprintable bytes shows how the
        // dump's text column replaces the latter with dots.
        const std::string text = std::string("\x7F" "ELF code A~\x1F\xFF", 15) + " ";
        const uint32_t symEnt = static_cast<uint32_t>(test::ElfBuilder(v).SymEntSize());
        uint64_t strtab = 0;
        // The first pass writes DT_STRTAB as 0 and learns where .dynstr lands; the second writes
        // the real offset. A dynamic entry has the same size whatever its value, so the layout
        // does not move between passes and the offset from the first holds in the second.
        for (int pass = 0; pass < 2; ++pass) {
            const std::string dyn = test::DynamicBytes(v, {{elf::DT_NEEDED, libc}, {elf::DT_SONAME, so},
                                                           {elf::DT_STRTAB, strtab}, {0, 0}});
            test::ElfImage img(v);
            img.header.type = elf::ET_DYN;
            img.header.entry = 0x1040;
            img.header.flags = 0x12;
            // Room for three program headers is taken before Build so that their table is part of
            // the layout. They are filled in afterwards, when the file size and the place of
            // .dynamic are known.
            img.segments.resize(3);
            img.AddSection(".text", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                                     .addr = 0x1000, .addralign = 16}, text);
            img.AddSection(".dynstr", {.type = elf::SHT_STRTAB, .flags = elf::SHF_ALLOC, .addralign = 1}, dstr.bytes());
            img.AddSection(".dynsym", {.type = elf::SHT_DYNSYM, .flags = elf::SHF_ALLOC, .link = kDynstr, .info = 1,
                                       .addralign = 8, .entsize = symEnt}, dynsyms);
            img.AddSection(".dynamic", {.type = elf::SHT_DYNAMIC, .flags = elf::SHF_WRITE | elf::SHF_ALLOC,
                                        .link = kDynstr, .addralign = 8}, dyn);
            img.AddSection(".strtab", {.type = elf::SHT_STRTAB, .addralign = 1}, str.bytes());
            img.AddSection(".symtab", {.type = elf::SHT_SYMTAB, .link = kStrtab, .info = 1, .addralign = 8,
                                       .entsize = symEnt}, syms);
            // The section claims an offset and size but has no bytes in the file. The hex tab test
            // relies on the offset staying 0x400 in the header.
            img.AddSection(".bss", {.type = elf::SHT_NOBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC, .addr = 0x4000,
                                    .offset = 0x400, .size = 0x100, .addralign = 32}, "", true);
            // .tail and .past are added without offset or size; both need the final file size and
            // are written into the section header table below.
            img.AddSection(".tail", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC, .addralign = 1}, "", true);
            img.AddSection(".past", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC, .addralign = 1}, "", true);
            bytes = img.Build();
            // A file offset serves as the DT_STRTAB address because the PT_LOAD written below maps
            // offset 0 to address 0, which makes the two equal throughout the file.
            strtab = img.OffsetOf(kDynstr);
            dynOffset = img.OffsetOf(kDynamic);
            dynSize = dyn.size();
            textOffset = img.OffsetOf(kText);
            shoff = img.SectionHeaderOffset();
        }
        // Patched in now that the file's size is known.
        test::ElfBuilder b(v);
        b.data() = bytes;
        // sh_offset and sh_size lie at bytes 24 and 32 of an ELF64 section header and at 16 and 20
        // of an ELF32 one, since flags, address, offset and size are 8 bytes wide in the former
        // and 4 in the latter.
        const size_t size = bytes.size(), shent = b.ShEntSize(), offField = v.is64 ? 24 : 16,
                     sizeField = v.is64 ? 32 : 20;
        // A header is found at shoff + index * entry size. For .tail, index 8, in ELF64 the offset
        // field is at shoff + 8 * 64 + 24. The section takes the last 10 bytes of the file,
        // whatever they hold, so a dump of it ends in a short line.
        b.Native(shoff + kTail * shent + offField, size - 10);
        b.Native(shoff + kTail * shent + sizeField, 10);
        // .past starts exactly at the end of the file, the first offset with no byte behind it,
        // and claims 16 bytes. That is the boundary for the "(offset past EOF)" text.
        b.Native(shoff + kPast * shent + offField, size);
        b.Native(shoff + kPast * shent + sizeField, 16);
        const size_t phoff = b.EhSize();
        // The program headers follow the ELF header directly, so the first is at EhSize, 0x40 or
        // 0x34, the PhOff the header test expects.
        b.Segment(phoff, {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .filesz = size,
                          .memsz = size, .align = 0x1000});
        b.Segment(phoff + b.PhEntSize(), {.type = elf::PT_DYNAMIC, .flags = elf::PF_R | elf::PF_W, .offset = dynOffset,
                                          .vaddr = dynOffset, .paddr = dynOffset, .filesz = dynSize, .memsz = dynSize,
                                          .align = 8});
        // The file size is left at 0. Clicking this segment must still give a dump, from offset 0,
        // which RowDetails checks.
        b.Segment(phoff + 2 * b.PhEntSize(), {.type = elf::PT_NOTE, .flags = elf::PF_R, .offset = 0, .align = 4});
        bytes = b.data();
    }
    std::vector<uint8_t> bytes;
    // Places in the finished image, taken from the second pass, so tests compare with what was
    // built and need no fixed numbers that a change of layout would break.
    uint64_t dynOffset = 0, dynSize = 0, textOffset = 0, shoff = 0;
};

// A valid header and nothing else: no segments, no sections.
std::vector<uint8_t> BareHeader(Variant v) {
    // The default header fields read back as an x86-64 EXEC file, which the file line in the
    // second-load test depends on.
    test::ElfBuilder b(v);
    b.Header({});
    return b.data();
}

// The window with its dialogs replaced: the open dialog answers from a queue and the
// failure box records its text.
class TestViewer : public frmElfViewer {
public:
    // Paths the open dialog will return, the first queued first. An empty queue acts as a
    // cancelled dialog.
    std::deque<QString> answers;
    std::vector<std::string> failures;
    int dialogs = 0;

    // The path is queued before the click because the click handler asks RunOpenDialog for it. A
    // load that fails is reported only through failures, so callers that need a loaded file check
    // that or Editor().
    void Choose(const std::string& path) {
        answers.push_back(QString::fromStdString(path));
        cmdLoad_Click();
    }
    // The box is not editable, so setCurrentText selects the entry with this text and changes
    // nothing when there is none. A misspelt view name therefore leaves the previous view in
    // place.
    void ChooseView(const char* name) { cboView->setCurrentText(QString::fromLatin1(name)); }
    // Loads path, shows the view and waits until the window is on screen.
    bool Show(const std::string& path, const char* view) {
        // Nothing here calls show(): a successful load brings the window up by itself. The result
        // tells whether it was exposed in time, not whether the load succeeded.
        Choose(path);
        ChooseView(view);
        return QTest::qWaitForWindowExposed(this);
    }

    int Rows() const { return lvData->model()->rowCount(); }
    int Columns() const { return lvData->model()->columnCount(); }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (int k = 0; k < Columns(); ++k)
            out.push_back(lvData->model()->headerData(k, Qt::Horizontal).toString().toStdString());
        return out;
    }
    // Reads the display text through the model attached to the table, so the row number is the one
    // on screen, and after a sort it follows the sorted order.
    std::vector<std::string> Row(int r) const {
        std::vector<std::string> out;
        for (int k = 0; k < Columns(); ++k)
            out.push_back(lvData->model()->index(r, k).data().toString().toStdString());
        return out;
    }
    std::string Detail() const { return txtDetail->toPlainText().toStdString(); }
    std::string Clipboard() const { return QApplication::clipboard()->text().toStdString(); }

protected:
    // Replaces the modal dialog, which would block the test. The call is counted even when the
    // answer is empty, so a test can tell a cancelled dialog from one that was never opened.
    QString RunOpenDialog() override {
        ++dialogs;
        if (answers.empty()) return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowLoadFailure(const QString& text) override { failures.push_back(text.toStdString()); }
};

// The position at the start of a dump line: at least eight upper-case hex digits padded with
// zeros, so 0x40 gives "00000040". The buffer has room for the 16 digits of the largest value and
// the NUL.
std::string Pos8(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(v));
    return buf;
}

// txtDetail shows line breaks as "\n"; the detail text is built with CR LF.
std::string Lf(const std::string& s) {
    // Drops a CR only when an LF follows, so "a\r\nb" becomes "a\nb" while a lone CR, or one at
    // the very end, stays.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

// Checks the window before any file is loaded: captions, the view list, the menu, the table's
// selection rules and an empty table. It then picks a view with no document and cancels the
// dialog, neither of which may change what is shown.
TEST(ViewerWindow, InitialStateAndAViewChosenBeforeLoading) {
    TestViewer w;
    EXPECT_EQ(w.windowTitle(), "Kestrix");
    // The designed size is where the window opens and the smallest it can be.
    EXPECT_EQ(w.minimumSize(), w.size());
    EXPECT_GT(w.maximumSize().width(), w.size().width());
    EXPECT_GT(w.maximumSize().height(), w.size().height());
    EXPECT_EQ(w.cmdLoad->text(), "Load ELF...");
    EXPECT_EQ(w.lblFile->text(), "(no file loaded)");
    EXPECT_EQ(w.cmdDiff->text(), "Diff");
    EXPECT_EQ(w.cmdOracle->text(), "Oracle");
    // The registry's views (the view tests check its list): the first eight as they always were.
    ASSERT_EQ(w.cboView->count(), static_cast<int>(kestrix::view::modViews::All().size()));
    // Later tests address the first eight views by position, for example index 7 as Problems, so
    // their order is fixed here. Views beyond them are covered by the count above.
    const char* names[] = {"Header",           "Program Headers",   "Sections",          "Dynamic",
                           "Imports (.dynsym)", "Exports (.dynsym)", "Symbols (.symtab)", "Problems"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(w.cboView->itemText(i), names[i]);
    EXPECT_EQ(w.cboView->currentIndex(), 0);
    EXPECT_FALSE(w.cboView->isEditable());
    EXPECT_EQ(w.Columns(), 0);
    EXPECT_EQ(w.Rows(), 0);
    EXPECT_EQ(w.Detail(), "");
    EXPECT_FALSE(w.mnuPopup->isVisible());
    ASSERT_EQ(w.mnuPopup->actions().size(), 3);
    EXPECT_EQ(w.mnuCopyRow->text(), "Copy Row");
    EXPECT_EQ(w.mnuCopyTable->text(), "Copy Table");
    EXPECT_EQ(w.mnuPopup->actions()[2], w.mnuOffsetCalculator);
    EXPECT_TRUE(w.txtDetail->isReadOnly());
    EXPECT_EQ(w.txtDetail->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(QFontInfo(w.txtDetail->font()).fixedPitch());
    EXPECT_EQ(w.lvData->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(w.lvData->selectionBehavior(), QAbstractItemView::SelectRows);

    // With no document the box takes the choice but the table is not filled: no columns, no rows,
    // and CurrentView stays empty. Initilize later shows that such a choice is applied once a
    // document arrives.
    w.ChooseView("Sections");
    EXPECT_EQ(w.Columns(), 0);
    EXPECT_EQ(w.Rows(), 0);
    EXPECT_EQ(w.CurrentView(), "");

    // A cancelled dialog does nothing.
    w.cmdLoad_Click();
    // The dialog did open once, yet there is neither a document nor a failure message: an empty
    // answer is not treated as a path that cannot be loaded.
    EXPECT_EQ(w.dialogs, 1);
    EXPECT_EQ(w.Editor(), nullptr);
    EXPECT_TRUE(w.failures.empty());
}

// The parameter is the word size and byte order of the file, so the view contents are checked for
// ELF32 and ELF64 in both orders.
class ViewerViews : public ::testing::TestWithParam<Variant> {};

TEST_P(ViewerViews, ColumnsAndRowsOfEveryView) {
    const Variant v = GetParam();
    Sample s(v);
    test::TempFile f(s.bytes);
    TestViewer w;
    // Attached before the load so that it watches each reset and refill of the model as views
    // change. In Fatal mode a breach of the item model contract ends the run at the point where it
    // happens.
    QAbstractItemModelTester tester(w.lvData->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    w.Choose(f.path());
    ASSERT_TRUE(w.failures.empty()) << w.failures[0];
    ASSERT_NE(w.Editor(), nullptr);
    EXPECT_EQ(w.lblFile->text().toStdString(),
              f.path() + "   [" + (v.is64 ? "ELF64 " : "ELF32 ") + (v.le ? "LE" : "BE") +
                  " x86-64 DYN (shared object / PIE)]   2 problems");

    using Rows = std::vector<std::string>;
    EXPECT_EQ(w.CurrentView(), "Header");
    EXPECT_EQ(w.Captions(), (Rows{"Field", "Value"}));
    ASSERT_EQ(w.Rows(), 16);
    // Values that depend on the variant are chosen by it. PhOff equals the header size, 0x40 or
    // 0x34. ShNum is the NULL entry, the nine sections Sample adds and the name table, 11 in all,
    // with the name table at index 10.
    const std::vector<Rows> header = {
        {"Class", v.is64 ? "ELF64" : "ELF32"},
        {"Data", v.le ? "little-endian" : "big-endian"},
        {"OS/ABI", "System V"},
        {"Type", "DYN (shared object / PIE)"},
        {"Machine", "x86-64"},
        {"Version", "1"},
        {"Entry", "0x1040"},
        {"PhOff", v.is64 ? "0x40" : "0x34"},
        {"ShOff", Hex(s.shoff)},
        {"Flags", "0x00000012"},
        {"EhSize", v.is64 ? "64" : "52"},
        {"PhEntSize", v.is64 ? "56" : "32"},
        {"PhNum", "3"},
        {"ShEntSize", v.is64 ? "64" : "40"},
        {"ShNum", "11"},
        {"ShStrNdx", "10"},
    };
    for (int r = 0; r < 16; ++r) EXPECT_EQ(w.Row(r), header[static_cast<size_t>(r)]);

    w.ChooseView("Program Headers");
    EXPECT_EQ(w.Captions(), (Rows{"#", "Type", "Flg", "Offset", "VAddr", "PAddr", "FileSz", "MemSz", "Align"}));
    ASSERT_EQ(w.Rows(), 3);
    const std::string size = Hex(s.bytes.size());
    // The PT_LOAD covers the whole file, so FileSz and MemSz are both its size; VAddr and PAddr
    // were left at 0.
    EXPECT_EQ(w.Row(0), (Rows{"0", "LOAD", "R-X", "0x0", "0x0", "0x0", size, size, "0x1000"}));
    EXPECT_EQ(w.Row(2)[1], "NOTE");

    w.ChooseView("Sections");
    EXPECT_EQ(w.Captions(), (Rows{"#", "Name", "Type", "Flg", "Addr", "Offset", "Size", "Lnk", "Inf", "EntSz"}));
    ASSERT_EQ(w.Rows(), 11);
    EXPECT_EQ(w.Row(Sample::kText),
              (Rows{"1", ".text", "PROGBITS", "AX", "0x1000", Hex(s.textOffset), "0x10", "0", "0", "0x0"}));
    // The offset is read back from the row itself and so is not really compared; the point here is
    // the size, the link to .strtab at index 5 and the entry size of 24 or 16 bytes.
    EXPECT_EQ(w.Row(Sample::kSymtab),
              (Rows{"6", ".symtab", "SYMTAB", "", "0x0", w.Row(Sample::kSymtab)[5], v.is64 ? "0x78" : "0x50", "5",
                    "1", v.is64 ? "0x18" : "0x10"}));
    EXPECT_EQ(w.Row(0)[1], "");

    w.ChooseView("Dynamic");
    EXPECT_EQ(w.Captions(), (Rows{"Tag", "Value"}));
    // Of the four entries two are shown: DT_STRTAB and the closing DT_NULL have no row. SONAME
    // comes first although the file stores NEEDED before it, so the order is the view's own.
    ASSERT_EQ(w.Rows(), 2);
    EXPECT_EQ(w.Row(0), (Rows{"SONAME", "libdemo.so.1"}));
    EXPECT_EQ(w.Row(1), (Rows{"NEEDED", "libc.so.6"}));

    w.ChooseView("Imports (.dynsym)");
    EXPECT_EQ(w.Captions(), (Rows{"Bind", "Type", "Name"}));
    // The null symbol at index 0 is undefined too but is not listed as an import.
    ASSERT_EQ(w.Rows(), 1);
    EXPECT_EQ(w.Row(0), (Rows{"GLOBAL", "FUNC", "puts"}));

    w.ChooseView("Exports (.dynsym)");
    EXPECT_EQ(w.Captions(), (Rows{"Value", "Type", "Name"}));
    ASSERT_EQ(w.Rows(), 1);
    EXPECT_EQ(w.Row(0), (Rows{"0x1234", "OBJECT", "answer"}));

    w.ChooseView("Symbols (.symtab)");
    EXPECT_EQ(w.Captions(), (Rows{"#", "Value", "Size", "Bind", "Type", "Shndx", "Name"}));
    // Unlike the import and export lists, this view does show the null symbol, as row 0, so row
    // numbers equal symbol indices.
    ASSERT_EQ(w.Rows(), 5);
    EXPECT_EQ(w.Row(0), (Rows{"0", "0x0", "0x0", "LOCAL", "NOTYPE", "0", ""}));
    EXPECT_EQ(w.Row(1), (Rows{"1", "0x1040", "0x20", "GLOBAL", "FUNC", "1", "main"}));
    // The section index is shown as a plain decimal number: SHN_ABS is 0xFFF1, which is 65521.
    EXPECT_EQ(w.Row(2), (Rows{"2", "0x5", "0x0", "GLOBAL", "NOTYPE", "65521", "abs_value"}));
    // Names that are not UTF-8 show one character per byte; UTF-8 names show decoded.
    EXPECT_EQ(w.lvData->model()->index(3, 6).data().toString(), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(w.lvData->model()->index(4, 6).data().toString(), QString::fromUtf8("\xCF\x80_sym"));
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ViewerViews, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// Uses a file with no segments and no sections. Views of symbols and dynamic entries then show one
// placeholder row, while the two header tables show their columns with no rows.
TEST(ViewerWindow, PlaceholderRowsAndEmptyTables) {
    const Variant v{true, false};
    test::TempFile f(BareHeader(v));
    TestViewer w;
    w.Choose(f.path());
    ASSERT_TRUE(w.failures.empty()) << w.failures[0];
    using Rows = std::vector<std::string>;
    struct Case {
        const char* view;
        Rows row;
    };
    // A placeholder row fills the whole width of its view: "(none)" in the first column, the
    // reason in the last and empty text between. A view that gains a column needs another empty
    // string here.
    const std::vector<Case> cases = {
        {"Dynamic", {"(none)", "no PT_DYNAMIC segment"}},
        {"Imports (.dynsym)", {"(none)", "", "no .dynsym imports"}},
        {"Exports (.dynsym)", {"(none)", "", "no .dynsym exports"}},
        {"Symbols (.symtab)", {"(none)", "", "", "", "", "", ".symtab stripped"}},
    };
    for (const Case& c : cases) {
        w.ChooseView(c.view);
        ASSERT_EQ(w.Rows(), 1) << c.view;
        EXPECT_EQ(w.Row(0), c.row) << c.view;
    }
    for (const char* view : {"Program Headers", "Sections"}) {
        w.ChooseView(view);
        EXPECT_GT(w.Columns(), 0) << view;
        EXPECT_EQ(w.Rows(), 0) << view;
    }
}

TEST(ViewerWindow, DynamicSectionWithNothingToShowLooksLikeNone) {
    const Variant v{true, true};
    // The empty soname matters: together with the entry removed below, it leaves the Dynamic view
    // nothing to list.
    Sample s(v, "");
    // Turn DT_NEEDED into DT_NULL: the table holds nothing the view shows.
    test::ElfBuilder b(v);
    b.data() = s.bytes;
    // DT_NEEDED is the first entry, so writing tag 0 over it puts the end marker at the very start
    // of the table. The segment still exists, yet the view shows the same placeholder as for a
    // file without one.
    b.Dyn(s.dynOffset, 0, 0);
    test::TempFile f(b.data());
    TestViewer w;
    w.Choose(f.path());
    w.ChooseView("Dynamic");
    ASSERT_EQ(w.Rows(), 1);
    EXPECT_EQ(w.Row(0), (std::vector<std::string>{"(none)", "no PT_DYNAMIC segment"}));
}

// A load that fails must leave everything as it was: document, file line, chosen view and rows. A
// load that succeeds replaces the document but keeps the chosen view.
TEST(ViewerWindow, FailedLoadKeepsTheShownFileAndASecondLoadKeepsTheView) {
    const Variant v{true, true};
    Sample s(v);
    test::TempFile good(s.bytes, "first.so");
    test::TempFile bad(std::string("not an ELF file"), "bad.bin");
    test::TempFile other(BareHeader({false, true}), "second.o");

    TestViewer w;
    w.Choose(good.path());
    w.ChooseView("Sections");
    // Held as a bare address just to compare identity: an equal pointer after the failed loads
    // shows that the same document is still in use, not a reloaded copy of it.
    const auto* shown = w.Editor().get();
    const QString line = w.lblFile->text();
    const std::vector<std::string> row = w.Row(1);

    // Two ways to fail: a file that exists but has no ELF magic, and a path with no file. Both end
    // in the same failure box but with their own reason.
    w.Choose(bad.path());
    w.Choose(good.path() + ".missing");
    ASSERT_EQ(w.failures.size(), 2u);
    EXPECT_EQ(w.failures[0], "Load failed:\r\nNot a valid ELF (bad magic / class / data byte)\r\n");
    EXPECT_EQ(w.failures[1], "Load failed:\r\nFile not found: " + good.path() + ".missing\r\n");
    EXPECT_EQ(w.Editor().get(), shown);
    EXPECT_EQ(w.lblFile->text(), line);
    EXPECT_EQ(w.cboView->currentText(), "Sections");
    EXPECT_EQ(w.CurrentView(), "Sections");
    ASSERT_EQ(w.Rows(), 11);
    EXPECT_EQ(w.Row(1), row);

    // The next file opens on the same view.
    w.Choose(other.path());
    EXPECT_EQ(w.failures.size(), 2u);
    EXPECT_NE(w.Editor().get(), shown);
    EXPECT_EQ(w.cboView->currentText(), "Sections");
    EXPECT_EQ(w.CurrentView(), "Sections");
    // The second file has no sections, so zero rows on the Sections view shows that the old table
    // was replaced and not merely kept.
    EXPECT_EQ(w.Rows(), 0);
    EXPECT_EQ(w.lblFile->text().toStdString(), other.path() + "   [ELF32 LE x86-64 EXEC (executable)]");
}

// How wide a cell's text is with the item delegate's margins.
int TextWidth(const QTableView& table, const QModelIndex& index) {
    // The style's focus margin plus one pixel is what the delegate leaves on either side of the
    // text. With a focus margin of 2 and a text 40 pixels wide, the cell needs 40 + 2 * 3 = 46
    // pixels.
    const int margin = table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    return table.fontMetrics().horizontalAdvance(index.data().toString()) + 2 * margin;
}

// The window showing the sample, on screen at its opening size, and its screen's dots per inch.
struct SampleOnScreen {
    // No view is chosen, so the window stands on the Header view. Callers must check exposed
    // before trusting any geometry.
    SampleOnScreen() {
        w.Choose(f.path());
        exposed = QTest::qWaitForWindowExposed(&w);
        dpi = w.screen()->logicalDotsPerInchX();
    }
    // The order of these members is needed: f writes the bytes of s to disk, and both must exist
    // before the constructor body loads the file into w.
    Sample s{{true, true}};
    test::TempFile f{s.bytes};
    TestViewer w;
    bool exposed = false;
    double dpi = 0;
};

// The seven record views share the width equally at the smallest window; wider, the extra
// goes to the columns whose text is cut, so the small sample then reads whole. The views
// after them (Problems) are sized to their content, the problem text taking the rest.
TEST(ViewerWindow, ColumnsShareTheFreeWidthAtTheSmallestSizeAndGiveTheExtraToCutText) {
    SampleOnScreen shown;
    ASSERT_TRUE(shown.exposed);
    TestViewer& w = shown.w;
    const double dpi = shown.dpi;
    // A twip is 1/1440 inch, so at 96 dots per inch one pixel is 15 twips. The tolerance of 1440 /
    // dpi is therefore one pixel, the error that rounding to whole pixels can bring.
    const int listTwips = static_cast<int>(std::lround(w.lvData->width() * 1440.0 / dpi));
    EXPECT_NEAR(listTwips, 8835, 1440.0 / dpi);
    int smallestFree = 0;
    // The smallest size must come first: it records smallestFree, from which the second round
    // works out the share that no column may fall below.
    for (const QSize grow : {QSize(0, 0), QSize(400, 300)}) {
        w.resize(w.minimumSize() + grow);
        QApplication::processEvents();
        EXPECT_EQ(w.lvData->width(), frmElfViewer::TwipsToPixels(8835, dpi) + grow.width());
        // Becomes true when some text needs more than its equal share. Without such a text the
        // larger size would prove nothing about where the extra width goes.
        bool someCutAtShares = false;
        // The seven record views and Problems; the views after it size as Problems does.
        for (int i = 0; i < 8; ++i) {
            w.cboView->setCurrentIndex(i);
            QApplication::processEvents();
            const std::string view = w.cboView->currentText().toStdString();
            const int columns = w.Columns();
            ASSERT_GT(columns, 0);
            // The viewport is measured rather than the table, since a vertical scroll bar and the
            // frame take some of the table's width.
            const int free = w.lvData->viewport()->width();
            if (grow.isEmpty() && i == 0) smallestFree = free;
            QHeaderView* header = w.lvData->horizontalHeader();
            int sum = 0;
            for (int k = 0; k < columns; ++k) sum += header->sectionSize(k);
            EXPECT_FALSE(w.lvData->horizontalScrollBar()->isVisible()) << view;
            if (i == 7) {
                // Problems: "#" and "Where" as wide as their text, "Problem" the rest.
                EXPECT_EQ(sum, free) << grow.width();
                for (int k = 0; k < 2; ++k)
                    for (int r = 0; r < w.Rows(); ++r)
                        EXPECT_GE(header->sectionSize(k), TextWidth(*w.lvData, w.lvData->model()->index(r, k)));
                EXPECT_LT(header->sectionSize(0), free / 6);
                continue;
            }
            const int share = (grow.isEmpty() ? free : smallestFree) / columns;
            for (int k = 0; k < columns; ++k) {
                if (grow.isEmpty()) {
                    // Whole-number division drops at most columns - 1 pixels. With 587 pixels and
                    // 9 columns, each gets 65, the sum is 585 and 2 are left over, which the
                    // bounds at the end of the loop allow.
                    EXPECT_EQ(header->sectionSize(k), free / columns) << view;
                    continue;
                }
                EXPECT_GE(header->sectionSize(k), share) << view << " " << k;
                for (int r = 0; r < w.Rows(); ++r) {
                    const int need = TextWidth(*w.lvData, w.lvData->model()->index(r, k));
                    // Measures the text against the share it would have had at the smallest size,
                    // then requires that it fits the width the column has now.
                    someCutAtShares |= need > share;
                    EXPECT_LE(need, header->sectionSize(k)) << view << " row " << r << " column " << k;
                }
            }
            EXPECT_LE(sum, free) << view;
            // Together with the check before it, this says that the columns fill the table without
            // overflowing it, short of fewer pixels than there are columns.
            EXPECT_GT(sum, free - columns) << view;
        }
        if (!grow.isEmpty()) {
            EXPECT_TRUE(someCutAtShares);  // the extra had somewhere to go
        }
    }
}

// The controls sit at their designed places (in twips) when the window opens, and when it is
// made larger the file line, the file map and the splitter take the extra width, the splitter
// the extra height; the filter row gives the count its room before the filter box grows.
TEST(ViewerWindow, TheControlsSitAtTheirDesignedPlacesAndGrowWithTheWindow) {
    SampleOnScreen shown;
    ASSERT_TRUE(shown.exposed);
    TestViewer& w = shown.w;
    const double dpi = shown.dpi;
    // Uses the window's own conversion, so expected places are rounded just as the real ones are;
    // a separate formula could differ by a pixel at some resolutions.
    const auto px = [dpi](int twips) { return frmElfViewer::TwipsToPixels(twips, dpi); };
    EXPECT_EQ(w.size(), QSize(px(8955), px(7635)));
    // The room the count wants is that of its text for 9999999 of 9999999 rows, not of the numbers
    // now shown, so the row does not shift as a filter changes them.
    const int countWants = w.lblCount->fontMetrics().horizontalAdvance(frmElfViewer::RowCountText(9999999, 9999999));
    struct Place {
        const char* name;
        QWidget* control;
        int x, y, width, height;  // twips at the smallest size
        bool growsWide, growsHigh;
    };
    // Places are in twips at the smallest size. The two flags say whether a control takes the
    // whole of the extra width or height; without them it must keep its size when the window
    // grows.
    const Place places[] = {
        {"cmdLoad", w.cmdLoad, 60, 60, 1335, 375, false, false},
        {"lblFile", w.lblFile, 1500, 120, 7395, 315, true, false},
        {"cboView", w.cboView, 60, 540, 2475, 315, false, false},
        {"cmdDiff", w.cmdDiff, 2925, 540, 1095, 285, false, false},
        {"cmdOracle", w.cmdOracle, 4230, 540, 1185, 285, false, false},
        {"fileMap", w.fileMap, 60, 960, 8835, 1080, true, false},
        {"splitter", w.splitter, 60, 2100, 8835, 5475, true, true},
    };
    // The growth is odd in both directions, so a layout that shared it out or rounded it, instead
    // of handing it on whole, would miss by a pixel.
    for (const QSize grow : {QSize(0, 0), QSize(803, 391)}) {
        w.resize(w.minimumSize() + grow);
        QApplication::processEvents();
        for (const Place& p : places) {
            const QRect expected(px(p.x), px(p.y), px(p.width) + (p.growsWide ? grow.width() : 0),
                                 px(p.height) + (p.growsHigh ? grow.height() : 0));
            EXPECT_EQ(p.control->geometry(), expected) << p.name << " grown by " << grow.width();
        }
        // The filter row: the box at its place, the count after it, the check box at the right edge.
        const QRect filter = w.txtFilter->geometry(), count = w.lblCount->geometry(), check = w.chkDemangle->geometry();
        EXPECT_EQ(filter.topLeft(), QPoint(px(5520), px(540)));
        // QRect::right() is x + width - 1, so the + 1 gives the first pixel after the box, from
        // which the gap of 90 twips is measured.
        EXPECT_EQ(count.x(), filter.right() + 1 + px(90));
        EXPECT_EQ(check.right() + 1, w.width() - px(60));
        EXPECT_EQ(check.width(), w.chkDemangle->sizeHint().width());
        for (const QRect& r : {filter, count, check}) EXPECT_EQ(r.height(), px(315));
        if (grow.isEmpty()) {
            // At the smallest the box keeps its least width and the count has the rest.
            EXPECT_EQ(filter.width(), px(1000));
            EXPECT_EQ(count.right() + 1 + px(90), check.x());
            EXPECT_LT(count.width(), countWants);
        } else {
            // With plenty of room the box stops at 4500 twips and the count has all it wants; what
            // is left stays empty between the count and the check box, as the last comparison
            // shows.
            EXPECT_EQ(filter.width(), px(4500));
            EXPECT_EQ(count.width(), countWants);
            EXPECT_LT(count.right() + 1 + px(90), check.x());
        }
    }
    // Back at the smallest size every control is where it started.
    w.resize(w.minimumSize());
    // Growing and shrinking again must not leave anything behind: the splitter and filter box
    // return to their first geometry.
    QApplication::processEvents();
    EXPECT_EQ(w.splitter->geometry(), QRect(px(60), px(2100), px(8835), px(5475)));
    EXPECT_EQ(w.txtFilter->width(), px(1000));
}

// A cell whose text does not fit shows it whole on hover; one that fits shows no tooltip.
TEST(ViewerWindow, CutCellsShowTheirWholeTextAsTooltip) {
    Sample s({true, true});
    test::TempFile f(s.bytes);
    TestViewer w;
    ASSERT_TRUE(w.Show(f.path(), "Sections"));
    QApplication::processEvents();
    // Sends the tooltip event straight to the viewport, with no wait for a hover delay, and
    // returns the text shown or an empty string. Any earlier tip is hidden first, or a cell that
    // shows none would appear to show its neighbour's.
    const auto tipAt = [&](const QModelIndex& index) {
        // hideText fades the tip out; the label itself goes at once.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("qtooltip_label")) top->hide();
        const QPoint at = w.lvData->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, w.lvData->viewport()->mapToGlobal(at));
        QApplication::sendEvent(w.lvData->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    int cut = 0, whole = 0;
    for (int r = 0; r < w.Rows(); ++r)
        for (int k = 0; k < w.Columns(); ++k) {
            const QModelIndex index = w.lvData->model()->index(r, k);
            if (index.data().toString().isEmpty()) continue;
            // Decides by the same measure of width as the column tests whether a tip is due: a cut
            // cell must give its full text, and one that fits must give none.
            const bool fits = TextWidth(*w.lvData, index) <= w.lvData->horizontalHeader()->sectionSize(k);
            (fits ? whole : cut) += 1;
            EXPECT_EQ(tipAt(index), fits ? QString() : index.data().toString()) << r << " " << k;
        }
    // Both kinds must occur in the sample, otherwise one half of the rule would pass without
    // having been tried.
    EXPECT_GT(cut, 0);
    EXPECT_GT(whole, 0);
}

// The detail text stays the first tab; the "Hex" tab beside it shows the loaded file and
// follows a clicked section (its file bytes; none for NOBITS), segment or file-map span.
TEST(ViewerWindow, TheHexTabFollowsTheClickedRecord) {
    for (const Variant v : test::AllVariants()) {
        Sample s(v);
        test::TempFile f(s.bytes);
        TestViewer w;
        ASSERT_EQ(w.tabDetail->count(), 2);
        EXPECT_EQ(w.tabDetail->widget(0), w.txtDetail);
        EXPECT_EQ(w.tabDetail->currentWidget(), w.txtDetail);
        EXPECT_EQ(w.tabDetail->tabText(1), "Hex");
        w.Choose(f.path());
        ASSERT_EQ(w.hexView->Rows().FileSize(), static_cast<int64_t>(s.bytes.size())) << v.Name();
        // Row positions are needed for the clicks, and they are settled only once the window is
        // laid out on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        const auto click = [&](int row) {
            QTest::mouseClick(w.lvData->viewport(), Qt::LeftButton, {}, w.lvData->visualRect(w.lvData->model()->index(row, 0)).center());
        };
        w.ChooseView("Sections");
        QApplication::processEvents();
        click(Sample::kText);
        // .text holds 16 bytes in the file, and exactly those are highlighted, not the 256 bytes
        // the detail text dumps.
        EXPECT_EQ(w.hexView->HighlightStart(), static_cast<int64_t>(s.textOffset)) << v.Name();
        EXPECT_EQ(w.hexView->HighlightSize(), 16);
        click(Sample::kBss);
        // A NOBITS section has no bytes to highlight, but the cursor still moves to its offset.
        // Its 0x400 may lie beyond a small file, in which case the cursor stops at the last byte,
        // size - 1.
        EXPECT_EQ(w.hexView->HighlightSize(), 0);
        EXPECT_EQ(w.hexView->CursorOffset(), std::min<int64_t>(0x400, static_cast<int64_t>(s.bytes.size()) - 1));  // sh_offset, kept in the file
        w.ChooseView("Program Headers");
        QApplication::processEvents();
        // Row 1 is the PT_DYNAMIC, whose offset and size Sample recorded while building.
        click(1);
        EXPECT_EQ(w.hexView->HighlightStart(), static_cast<int64_t>(s.dynOffset));
        EXPECT_EQ(w.hexView->HighlightSize(), static_cast<int64_t>(s.dynSize));
        // The file map's span of .text: the same bytes.
        for (const auto& span : w.fileMap->Model().Spans())
            if (span.record == CFileMapModel::Record::Section && span.index == Sample::kText)
                QTest::mouseClick(w.fileMap, Qt::LeftButton, {}, w.fileMap->SpanRect(span).center().toPoint());
        // The span was clicked while Program Headers was shown, so the click also switches the
        // view to the one that lists the record.
        EXPECT_EQ(w.CurrentView(), "Sections");
        EXPECT_EQ(w.hexView->HighlightStart(), static_cast<int64_t>(s.textOffset));
        // Following a record moves the hex view without bringing its tab to the front; the reader
        // stays on the detail text.
        EXPECT_EQ(w.tabDetail->currentWidget(), w.txtDetail);
    }
}

TEST(ViewerWindow, RowDetails) {
    const Variant v{true, true};
    Sample s(v);
    test::TempFile f(s.bytes);
    TestViewer w;
    w.Choose(f.path());
    const std::vector<uint8_t>& bytes = s.bytes;
    const size_t size = bytes.size();
    // Copies up to count bytes starting at from and stops at the end of the file. from must not
    // exceed the size, as it is added to begin() unchecked.
    auto dump = [&](size_t from, size_t count) {
        return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from),
                                    bytes.begin() + static_cast<long>(std::min(size, from + count)));
    };

    w.ChooseView("Sections");
    // A 16-byte section still shows 256 bytes of the file from its offset.
    w.lvData_ItemClick(Sample::kText);
    const std::string text = Lf(".text  off=" + Hex(s.textOffset) + "  size=0x10\r\n" +
                                modDetail::HexDump(dump(s.textOffset, 256), static_cast<int32_t>(s.textOffset)));
    EXPECT_EQ(w.Detail(), text);
    // The 75 characters are one full dump line: 8 for the position, 2 spaces, 16 * 3 = 48 for the
    // hex bytes, 1 space and 16 of text. The spelled-out line keeps the test from depending on
    // HexDump alone.
    EXPECT_EQ(w.Detail().substr(w.Detail().find('\n') + 1, 75),
              Pos8(s.textOffset) + "  7F 45 4C 46 20 63 6F 64 65 20 41 7E 1F FF 00 20  .ELF code A~... ");

    w.lvData_ItemClick(Sample::kBss);
    EXPECT_EQ(w.Detail(), ".bss  (NOBITS / no file data)");
    // Entry 0 has an empty name, which is why the expected text starts with the two spaces that
    // follow a name.
    w.lvData_ItemClick(0);
    EXPECT_EQ(w.Detail(), "  (NULL: an unused entry, no file data)");
    w.lvData_ItemClick(Sample::kTail);
    EXPECT_EQ(w.Detail(), Lf(".tail  off=" + Hex(size - 10) + "  size=0xA\r\n" +
                             modDetail::HexDump(dump(size - 10, 10), static_cast<int32_t>(size - 10))));
    // A short last line keeps the hex column at its full 48 characters, so the text column stays
    // aligned; only the text shrinks, to 10. The line is 8 + 2 + 48 + 1 + 10 = 69 characters with
    // no line break after it.
    EXPECT_EQ(w.Detail().size(), w.Detail().find('\n') + 1 + 8 + 2 + 48 + 1 + 10);
    w.lvData_ItemClick(Sample::kPast);
    EXPECT_EQ(w.Detail(), ".past  off=" + Hex(size) + "  size=0x10\n(offset past EOF)");

    // Refilling the table clears the box.
    w.ChooseView("Program Headers");
    EXPECT_EQ(w.Detail(), "");
    // A segment with filesz 0 at offset 0: the first 256 bytes of the file.
    w.lvData_ItemClick(2);
    EXPECT_EQ(w.Detail(), Lf("NOTE  off=0x0  filesz=0x0\r\n" + modDetail::HexDump(dump(0, 256), 0)));

    // The dump is read when clicked: the file's new bytes, the loaded record.
    std::vector<uint8_t> changed = bytes;
    // Spoils the magic on disk. The click still works because the segment record comes from the
    // document loaded earlier and the file is not parsed again, while the dump shows the new 'X'.
    changed[0] = 'X';
    f.Write(changed);
    w.lvData_ItemClick(0);
    EXPECT_EQ(w.Detail(), Lf("LOAD  off=0x0  filesz=" + Hex(size) + "\r\n" +
                             modDetail::HexDump(std::vector<uint8_t>(changed.begin(), changed.begin() + 256), 0)));

    // These views have no detail text. Each round starts from a filled box, so the first check
    // proves that changing the view clears it, and the "old" text proves that a click on a row
    // clears it too.
    for (const char* view : {"Header", "Dynamic", "Imports (.dynsym)", "Exports (.dynsym)", "Symbols (.symtab)"}) {
        w.ChooseView("Sections");
        w.lvData_ItemClick(Sample::kText);
        ASSERT_NE(w.Detail(), "");
        w.ChooseView(view);
        EXPECT_EQ(w.Detail(), "") << view;
        w.txtDetail->setPlainText("old");
        w.lvData_ItemClick(0);
        EXPECT_EQ(w.Detail(), "") << view;
    }
}

// RowDetails calls the handler directly; here real mouse events go to the viewport, which proves
// that the signals are connected to it and that the right button opens the popup.
TEST(ViewerWindow, MouseClicksReachTheRowHandlerAndThePopup) {
    Sample s({true, true});
    test::TempFile f(s.bytes);
    TestViewer w;
    ASSERT_TRUE(w.Show(f.path(), "Sections"));
    const QRect cell = w.lvData->visualRect(w.lvData->model()->index(Sample::kBss, 1));
    QTest::mouseClick(w.lvData->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w.Detail(), ".bss  (NOBITS / no file data)");

    EXPECT_FALSE(w.mnuPopup->isVisible());
    QTest::mouseClick(w.lvData->viewport(), Qt::RightButton, {}, cell.center());
    EXPECT_TRUE(w.mnuPopup->isVisible());
    w.mnuPopup->hide();
    // Other buttons pop up nothing.
    w.lvData_MouseUp(Qt::MiddleButton, QPoint(10, 10));
    EXPECT_FALSE(w.mnuPopup->isVisible());
}

TEST(ViewerWindow, CopyRowAndCopyTable) {
    Sample s({true, true});
    test::TempFile f(s.bytes);
    TestViewer w;
    w.Choose(f.path());
    w.ChooseView("Symbols (.symtab)");
    QClipboard* clipboard = QApplication::clipboard();

    // Nothing selected: the header and the rule.
    clipboard->setText("stale");
    w.lvData->clearSelection();
    w.mnuCopyRow_Click();
    EXPECT_EQ(w.Clipboard(), "#  \tValue  \tSize  \tBind  \tType  \tShndx  \tName  \t\r\n" + std::string(50, '-'));

    // Rows 4 and 1, chosen in that order, come out in list order; widths over those rows only.
    auto* sel = w.lvData->selectionModel();
    // Selected in the order 4, 1 to show that the copy follows the list. Widths come from the
    // copied rows: "0x1040" makes Value 6 + 2 = 8 wide, and the pi name counts as 5 characters,
    // not 6 bytes, which pads "main" to 7.
    sel->select(w.lvData->model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(w.lvData->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.mnuCopyRow_Click();
    EXPECT_EQ(w.Clipboard(), "#  \tValue   \tSize  \tBind    \tType  \tShndx  \tName   \t\r\n" + std::string(50, '-') +
                                 "\r\n"
                                 "1  \t0x1040  \t0x20  \tGLOBAL  \tFUNC  \t1      \tmain   \t\r\n"
                                 "4  \t0x3000  \t0x1   \tWEAK    \tFUNC  \t1      \t\xCF\x80_sym  \t");

    // The whole table, selection or not; the widest name sets the last column.
    w.mnuCopyTable_Click();
    const QString table = clipboard->text();
    const QStringList lines = table.split(QStringLiteral("\r\n"));
    // The caption line, the rule and five symbols. There is no line break after the last row, or
    // the split would give an eighth, empty line.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[4], QString::fromUtf8("2  \t0x5     \t0x0   \tGLOBAL  \tNOTYPE  \t65521  \tabs_value  \t"));
    // The last column is 9 + 2 = 11 wide because of "abs_value", so the four characters of this
    // name are followed by 7 spaces.
    EXPECT_EQ(lines[5], QString::fromUtf8("3  \t0x2000  \t0x8   \tLOCAL   \tOBJECT  \t1      \tcaf\xC3\xA9       \t"));
}

TEST(ViewerWindow, DroppingAFileLoadsIt) {
    Sample s({false, false});
    test::TempFile f(s.bytes);
    TestViewer w;
    ASSERT_TRUE(w.acceptDrops());
    // The events below hold a pointer to this object and do not own it, so it has to outlive both
    // of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(f.path()))});
    // A drag must be accepted on entering before a drop would be delivered in real use, so the
    // enter event is checked first and the drop is sent after it.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    ASSERT_NE(w.Editor(), nullptr);
    EXPECT_EQ(w.Editor()->LoadedFile, f.path());
    EXPECT_EQ(w.Rows(), 16);
}

TEST(ViewerWindow, InitilizeShowsADocumentLoadedByTheHost) {
    Sample s({true, true});
    test::TempFile f(s.bytes);
    auto doc = std::make_shared<CElfEditor>();
    ASSERT_TRUE(doc->LoadFile(f.path()));
    TestViewer w;
    // Chosen while there is no document, so the table stays empty until Initilize is given one and
    // then shows this view and not the first.
    w.ChooseView("Dynamic");
    w.Initilize(doc);
    EXPECT_TRUE(w.isVisible());
    // The window shares the caller's document and does not load a copy of its own.
    EXPECT_EQ(w.Editor(), doc);
    EXPECT_EQ(w.CurrentView(), "Dynamic");
    EXPECT_EQ(w.Rows(), 2);
}

}  // namespace

namespace {

// A shared object whose one RELA table has an entry for each of its symbols, named names.
std::vector<uint8_t> RelocationsFor(const std::vector<std::string>& names) {
    const Variant v{true, true};
    test::StrTab dynstr;
    // Starts with the null symbol, so that the name at position i - 1 becomes symbol i and the
    // loop counter can be used as the symbol index in the relocation.
    std::vector<test::SymbolFields> syms{{}};
    test::ByteWriter rela{v, {}};
    for (size_t i = 1; i <= names.size(); ++i) {
        syms.push_back({.name = dynstr.Add(names[i - 1]), .value = 0x1000u + i,
                        .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = 1});
        // One 24-byte entry: address, info and addend, 8 bytes each. The info holds the symbol
        // index in its upper 32 bits and the type in the lower. For i = 3 the address is 0x2018
        // and the info 0x0000000300000006.
        rela.Put(0x2000u + 8u * i, 8);
        rela.Put(uint64_t{i} << 32 | 6, 8);
        rela.Put(0, 8);
    }
    test::ElfImage img(v);
    img.header.type = elf::ET_DYN;
    img.AddSection(".text", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR, .addr = 0x1000,
                             .addralign = 16}, std::string(16, '\x90'));
    img.AddSection(".dynstr", {.type = elf::SHT_STRTAB, .flags = elf::SHF_ALLOC, .addralign = 1}, dynstr.bytes());
    // Link 2 is .dynstr and the link 3 of the next section is this one; both are positions in the
    // order of the AddSection calls and must change with it.
    img.AddSection(".dynsym", {.type = elf::SHT_DYNSYM, .flags = elf::SHF_ALLOC, .link = 2, .info = 1, .addralign = 8,
                               .entsize = 24}, test::SymbolTableBytes(v, syms));
    img.AddSection(".rela.dyn", {.type = elf::SHT_RELA, .flags = elf::SHF_ALLOC, .link = 3, .addralign = 8,
                                 .entsize = 24}, rela.out);
    return img.Build();
}

// 300 relocations: the first 280 symbols have short names, the last 20 long ones, so the
// rows at the end want wider Symbol cells than the first screen does.
std::vector<uint8_t> ManyRelocations() {
    // Names run from "s1" to "s280" and then from "symbol_near_the_end_281" to
    // "symbol_near_the_end_300". Widths fitted to the first screen alone are thus too narrow for
    // the last rows.
    std::vector<std::string> names;
    for (int i = 1; i <= 300; ++i) {
        std::string name(i > 280 ? "symbol_near_the_end_" : "s");
        name += std::to_string(i);
        names.push_back(std::move(name));
    }
    return RelocationsFor(names);
}

// Whether every cell of the rows in view reads whole.
void ExpectRowsInViewWhole(const QTableView& table, const std::string& when) {
    const QAbstractItemModel& model = *table.model();
    const int top = table.rowAt(0);
    // rowAt gives -1 when the rows end above the bottom of the viewport; the last row of the model
    // is then the last in view. A row that is partly visible counts as in view.
    const int last = table.rowAt(table.viewport()->height() - 1);
    const int bottom = last < 0 ? model.rowCount() - 1 : last;
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on
    // with its next check.
    ASSERT_GE(top, 0) << when;
    for (int r = top; r <= bottom; ++r)
        for (int k = 0; k < model.columnCount(); ++k) {
            const QModelIndex index = model.index(r, k);
            ASSERT_LE(TextWidth(table, index), table.horizontalHeader()->sectionSize(k))
                << when << ": row " << r << " column " << k << " \"" << index.data().toString().toStdString() << "\"";
        }
}

}  // namespace

// The Relocations view's widths fit the rows in view however they came there: by Ctrl+End,
// or by sorting with a header click (file order, then the reverse), at the window's opening
// size and maximised.
TEST(ViewerWindow, ColumnsWidenForTheRowsScrolledOrSortedIntoView) {
    test::TempFile f(ManyRelocations());
    for (const bool maximised : {false, true}) {
        for (const char* how : {"Ctrl+End", "sort"}) {
            // A new window for each way and size, so widths that grew in one round cannot help the
            // next to pass.
            TestViewer w;
            ASSERT_TRUE(w.Show(f.path(), "Relocations"));
            if (maximised) {
                w.showMaximized();
                QApplication::processEvents();
                ASSERT_GT(w.width(), w.minimumWidth());
            }
            ASSERT_EQ(w.Rows(), 300);
            const std::string when = std::string(how) + (maximised ? " maximised" : " at the opening size");
            ExpectRowsInViewWhole(*w.lvData, when + ", first screen");
            QHeaderView* header = w.lvData->horizontalHeader();
            // Kept to compare with after the scroll or sort: widening for new rows must not take
            // width from this column.
            const int offsetWidth = header->sectionSize(1);
            if (std::string(how) == "sort") {
                const QPoint offsetCaption(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                                           header->height() / 2);
                // The first click sorts into file order, which looks the same as before; the
                // second reverses it and brings the long names to the top. The check below makes
                // sure of that by finding symbol 300 in row 0.
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, offsetCaption);
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, offsetCaption);
                ASSERT_EQ(w.lvData->model()->index(0, 4).data().toString(), "300");
            } else {
                // The click gives the table the keyboard focus and a current cell, which Ctrl+End
                // then moves from.
                QTest::mouseClick(w.lvData->viewport(), Qt::LeftButton, {},
                                  w.lvData->visualRect(w.lvData->model()->index(0, 0)).center());
                QTest::keyClick(w.lvData, Qt::Key_End, Qt::ControlModifier);
                QApplication::processEvents();
                ASSERT_LT(w.lvData->rowViewportPosition(299), w.lvData->viewport()->height());  // the last row in view
            }
            QApplication::processEvents();
            ExpectRowsInViewWhole(*w.lvData, when);
            EXPECT_GE(header->sectionSize(1), offsetWidth) << when;  // no column shrinks
        }
    }
}

// A file named on the command line that cannot be loaded says why in the same box as one
// chosen in the dialog, once the window is up; a good one is shown.
TEST(ViewerWindow, TheCommandLineFileLoadsOrSaysWhyNot) {
    Sample s({true, true});
    test::TempFile good(s.bytes);
    TestViewer w;
    w.show();
    // The load is put off until the event loop runs, so the failure box cannot come up before the
    // window does. That is why no failure may be recorded until processEvents is called.
    w.LoadAtStart("/nonexistent/file.elf");
    EXPECT_TRUE(w.failures.empty());  // not before the event loop runs
    QApplication::processEvents();
    ASSERT_EQ(w.failures.size(), 1u);
    EXPECT_EQ(w.failures[0].rfind("Load failed:\r\n", 0), 0u) << w.failures[0];
    EXPECT_NE(w.failures[0].find("/nonexistent/file.elf"), std::string::npos) << w.failures[0];
    EXPECT_EQ(w.lblFile->text(), "(no file loaded)");
    w.LoadAtStart(good.path());
    QApplication::processEvents();
    // The count is still one, from the bad path: the good file added no failure and replaced the
    // empty state.
    EXPECT_EQ(w.failures.size(), 1u);
    ASSERT_NE(w.Editor(), nullptr);
    EXPECT_EQ(w.Editor()->LoadedFile, good.path());
}

// At the opening size every entry of the view list reads whole or ends in an ellipsis in the
// closed box, and the open list is wide enough for the longest; a file line too long for its
// room gives up the file's folder before its name, then its middle.
TEST(ViewerWindow, TextsTooLongForTheirRoomEndInAnEllipsisOrGiveUpTheFolder) {
    Sample s({true, true});
    test::TempDir dir;
    // Sixty characters of folder name make the file line too long for its label, while the file
    // name by itself still fits.
    const std::string folder = dir.path() + "/" + std::string(60, 'f');
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/libexample-with-a-long-name.so.1";
    { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size())); }
    TestViewer w;
    ASSERT_TRUE(w.Show(path, "Header"));
    // The cast is needed to reach ShownText() and is not checked at run time, so the form must
    // really create a CElidedComboBox for this box.
    auto& list = static_cast<CElidedComboBox&>(*w.cboView);
    for (int i = 0; i < list.count(); ++i) {
        // Home goes to the first entry and Down moves on by one, so the loop visits the entries as
        // a user at the keyboard would and ends on the last, which is checked after it.
        QTest::keyClick(&list, i == 0 ? Qt::Key_Home : Qt::Key_Down);
        const QString whole = list.currentText(), shown = list.ShownText();
        if (shown == whole) continue;
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // chopped(1) takes off the ellipsis, itself a single character; what remains must be the
        // true beginning of the entry.
        EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
    }
    EXPECT_EQ(list.currentText(), "Security");
    QTest::mouseClick(&list, Qt::LeftButton);
    EXPECT_GE(list.view()->width(), list.view()->sizeHintForColumn(0));
    list.hidePopup();

    const QString shown = w.lblFile->ShownText();
    EXPECT_NE(shown, w.lblFile->text());
    // An ellipsis stands for the folder and the name is whole. The text also ends as the full line
    // does, so whatever else was cut came out of the middle.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("\u2026/libexample-with-a-long-name.so.1   [E"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("loads here"))) << shown.toStdString();
}

// The Demangle box reaches the Relocations view and its copies, on the row shown, and back.
TEST(ViewerWindow, DemangleReachesTheRelocationsAndTheirCopies) {
    // One name is not mangled and must stay as it is when demangling is on; the other must change.
    test::TempFile f(RelocationsFor({"plain", "_ZNSt19_Sp_make_shared_tag5_S_eqERKSt9type_info"}));
    TestViewer w;
    ASSERT_TRUE(w.Show(f.path(), "Relocations"));
    // Key presses such as Ctrl+C further down need an active window with a focused table.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const auto symbol = [&w](int row) { return w.lvData->model()->index(row, 5).data().toString().toStdString(); };
    ASSERT_EQ(symbol(1), "_ZNSt19_Sp_make_shared_tag5_S_eqERKSt9type_info");
    QTest::mouseClick(w.lvData->viewport(), Qt::LeftButton, {}, w.lvData->visualRect(w.lvData->model()->index(1, 0)).center());
    QTest::mouseClick(w.chkDemangle, Qt::LeftButton);
    ASSERT_TRUE(w.chkDemangle->isChecked());
    const std::string demangled = "std::_Sp_make_shared_tag::_S_eq(std::type_info const&)";
    EXPECT_EQ(symbol(0), "plain");
    EXPECT_EQ(symbol(1), demangled);
    // Changing the names must not reset the table's position: the row clicked before is still the
    // current one.
    EXPECT_EQ(w.lvData->currentIndex().row(), 1);
    // The click on the check box may have moved the focus, and Ctrl+C has to reach the table. The
    // copy must hold the name as now shown, not the one stored in the file.
    w.lvData->setFocus();
    QTest::keyClick(w.lvData, Qt::Key_C, Qt::ControlModifier);
    EXPECT_NE(w.Clipboard().find(demangled), std::string::npos) << w.Clipboard();
    QTest::mouseClick(w.chkDemangle, Qt::LeftButton);
    EXPECT_EQ(symbol(1), "_ZNSt19_Sp_make_shared_tag5_S_eqERKSt9type_info");
}

// Ctrl+PgDn and Ctrl+PgUp step through the whole view list, round its ends; F5 loads the file
// again as it now is, on the same view and row.
TEST(ViewerWindow, EveryViewByKeyAndF5ReloadsInPlace) {
    Sample s({true, true});
    test::TempFile f(s.bytes);
    TestViewer w;
    ASSERT_TRUE(w.Show(f.path(), "Header"));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const int views = w.cboView->count();
    // Starts on entry 0, so after i presses the index is i, and the last press, i == views, wraps
    // to 0. Ctrl+PgUp from there must go back round to the last entry.
    for (int i = 1; i <= views; ++i) {
        QTest::keyClick(&w, Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(w.cboView->currentIndex(), i % views);
    }
    QTest::keyClick(&w, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(w.cboView->currentIndex(), views - 1);
    EXPECT_EQ(w.CurrentView(), w.cboView->itemText(views - 1).toStdString());

    w.ChooseView("Sections");
    QTest::mouseClick(w.lvData->viewport(), Qt::LeftButton, {},
                      w.lvData->visualRect(w.lvData->model()->index(Sample::kBss, 0)).center());
    // Holding the old document keeps it alive, so its address cannot be reused by the new one and
    // the comparison after F5 really tells two documents apart.
    const std::shared_ptr<CElfEditor> before = w.Editor();
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_NE(w.Editor(), before);
    EXPECT_EQ(w.CurrentView(), "Sections");
    // A reload refills the table, which clears the detail text, so the row has to be chosen again
    // for both it and its detail to be as before.
    EXPECT_EQ(w.lvData->currentIndex().row(), Sample::kBss);
    EXPECT_EQ(w.Detail(), ".bss  (NOBITS / no file data)");
    EXPECT_TRUE(w.failures.empty());
}

// The load button's right-click lists the files loaded last, the latest first, each at most
// once and at most ten; choosing one loads it.
TEST(ViewerWindow, TheLoadButtonsMenuListsTheRecentFiles) {
    Sample s({true, true});
    test::TempDir dir;
    std::vector<std::string> paths;
    // Twelve files, two more than the list holds, so the oldest must drop out.
    for (int i = 0; i < 12; ++i) {
        paths.push_back(dir.path() + "/file" + std::to_string(i) + ".so");
        std::ofstream(paths.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
    }
    TestViewer w;
    for (const std::string& path : paths) ASSERT_TRUE(w.LoadPath(path));
    ASSERT_TRUE(w.LoadPath(paths[5]));  // again: first, and listed once
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Sent straight to the button, because the menu opens on a context menu event. mnuRecent is
    // looked at only after that.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), w.cmdLoad->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w.cmdLoad, &click);
    ASSERT_NE(w.mnuRecent, nullptr);
    const QList<QAction*> entries = w.mnuRecent->actions();
    ASSERT_EQ(entries.size(), 10);
    // After the repeat the order is 5, 11, 10, 9, 8, 7, 6, 4, 3, 2: file 5 has moved to the front
    // and left no second entry, and files 0 and 1 are gone. The tenth entry has 0 as its key,
    // since one digit must do.
    EXPECT_EQ(entries[0]->text().toStdString(), "&1  " + paths[5]);
    EXPECT_EQ(entries[1]->text().toStdString(), "&2  " + paths[11]);
    EXPECT_EQ(entries[9]->text().toStdString(), "&0  " + paths[2]);
    // The digit after the ampersand is the entry's key, so 2 picks the second entry, file 11, and
    // loads it.
    QTest::keyClick(w.mnuRecent, Qt::Key_2);
    EXPECT_EQ(w.Editor()->LoadedFile, paths[11]);
}
