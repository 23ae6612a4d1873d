// The offset calculator window on the offscreen platform: opening on a document, both
// directions of the conversion, the offset box's parsing, the option buttons, rebinding,
// copying the section list, and reaching the window from the engine and the viewer.
#include <kestrix/CElfEditor.h>
#include "ElfBuilder.h"
#include "SystemFiles.h"
#include "VersionNoteSample.h"
#include "frmElfOffsets.h"
#include "frmElfViewer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kestrix;

namespace {

using test::Variant;

constexpr uint64_t kTextBase = 0x400000, kDataBase = 0x600000;

std::string HexUpper(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

// A small executable: .text mapped by a PT_LOAD from file offset 0 at kTextBase, .data and
// .bss by a second PT_LOAD (listed first, so the load base is the lowest address, not the
// first) whose memory image runs 0x100 bytes past its file image, a zero-size section at
// .data's address before it, a non-allocated section and a PT_NOTE over .text. Without
// loads only the PT_NOTE remains.
struct Exe {
    enum { kText = 1, kEmpty, kData, kBss, kNote };
    static constexpr const char kCodeBytes[] = "\xF3\x0F\x1E\xFA\x31\xED\x49\x89\xD1\x5E\x48\x89\xE2\x48\x83\xE4";
    static constexpr const char kDataBytes[] = "\x01\x02\x03\x04\xAA\xBB\xCC\xDD\xEE\xFF\x10\x20\x30\x40\x50\x60";

    explicit Exe(Variant v, bool loads = true) {
        for (int pass = 0; pass < 2; ++pass) {
            test::ElfImage img(v);
            img.header.entry = textAddr + 4;
            const test::SegmentFields note{.type = elf::PT_NOTE, .flags = elf::PF_R, .offset = textOff,
                                           .vaddr = textAddr, .paddr = textAddr, .filesz = 0x20, .memsz = 0x20,
                                           .align = 4};
            if (loads)
                img.segments = {{elf::PT_LOAD, 6, dataOff, dataAddr, dataAddr, 0x20, 0x120, 0x1000},
                                {elf::PT_LOAD, 5, 0, kTextBase, kTextBase, textOff + 0x20, textOff + 0x20, 0x1000},
                                note};
            else
                img.segments = {note};
            img.AddSection(".text", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                                     .addr = textAddr,
                                     .addralign = 16}, std::string(kCodeBytes, 16) + std::string(16, '\x90'));
            img.AddSection(".empty", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC,
                                      .addr = dataAddr, .addralign = 1});
            img.AddSection(".data", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC,
                                     .addr = dataAddr,
                                     .addralign = 8}, std::string(kDataBytes, 16) + std::string(16, '\0'));
            img.AddSection(".bss", {.type = elf::SHT_NOBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC,
                                    .addr = dataAddr + 0x20, .offset = dataOff + 0x20, .size = 0x100,
                                    .addralign = 32}, "", true);
            img.AddSection(".gnu.Flags", {.type = elf::SHT_PROGBITS, .addralign = 1}, "x");
            bytes = img.Build();
            textOff = img.OffsetOf(kText);
            dataOff = img.OffsetOf(kData);
            textAddr = kTextBase + textOff;
            dataAddr = kDataBase + dataOff;
        }
    }
    std::vector<uint8_t> bytes;
    uint64_t textOff = 0, dataOff = 0, textAddr = 0, dataAddr = 0;
};

// A loaded document and its file, kept together.
struct Loaded {
    explicit Loaded(const std::vector<uint8_t>& bytes) : file(bytes), doc(std::make_shared<CElfEditor>()) {
        EXPECT_TRUE(doc->LoadFile(file.path())) << doc->errMessage();
    }
    test::TempFile file;
    std::shared_ptr<CElfEditor> doc;
};

// The window with its message boxes recorded instead of shown.
struct Calculator {
    explicit Calculator(frmElfOffsets& window) : w(window) {
        w.ShowMessage = [this](QMessageBox::Icon icon, const QString& text) {
            icons.push_back(icon);
            messages.push_back(text.toStdString());
        };
    }
    Calculator() : Calculator(*new frmElfOffsets) { owned.reset(&w); }

    void TypeAddress(const std::string& text) {
        w.txtVA->setText(QString::fromStdString(text));
        w.cmdCalculate_Click();
    }
    void TypeOffset(const std::string& text) {
        w.txtOffset->setText(QString::fromStdString(text));
        w.cmdCalculate_Click();
    }
    std::string Address() const { return w.txtVA->text().toStdString(); }
    std::string Offset() const { return w.txtOffset->text().toStdString(); }
    std::string Section() const { return w.lblSection->text().toStdString(); }
    int Rows() const { return w.lvSect->model()->rowCount(); }
    std::string Cell(int row, int column) const {
        return w.lvSect->model()->index(row, column).data().toString().toStdString();
    }
    QColor BoxColour(QLineEdit* box) const { return box->palette().color(QPalette::Base); }

    frmElfOffsets& w;
    std::unique_ptr<frmElfOffsets> owned;
    std::vector<QMessageBox::Icon> icons;
    std::vector<std::string> messages;
};

const QColor& InputColour() {
    static const QColor c = QApplication::palette().color(QPalette::Base);
    return c;
}
const QColor& IdleColour() {
    static const QColor c = QApplication::palette().color(QPalette::Window);
    return c;
}

class OffsetCalculator : public ::testing::TestWithParam<Variant> {};

TEST_P(OffsetCalculator, OpensOnTheEntryPointAndConvertsBothWays) {
    const Variant v = GetParam();
    Exe exe(v);
    Loaded l(exe.bytes);
    Calculator c;
    c.w.Initilize(*l.doc);

    EXPECT_TRUE(c.w.isVisible());
    EXPECT_EQ(c.w.Editor(), l.doc.get());
    EXPECT_EQ(c.w.windowTitle().toStdString(),
              std::string(v.is64 ? "ELF64" : "ELF32") + "  " + (v.le ? "LE" : "BE") + "   load base: 0x400000");
    EXPECT_EQ(c.w.lblEntryPoint->text().toStdString(), "Entry Point: 0x" + HexUpper(exe.textAddr + 4));
    EXPECT_EQ(c.Address(), HexUpper(exe.textAddr + 4));
    EXPECT_EQ(c.Offset(), HexUpper(exe.textOff + 4));
    EXPECT_EQ(c.Section(), ".text    31 ED 49 89 D1 5E");
    EXPECT_TRUE(c.messages.empty());

    // The section list: one row per section header, hexadecimal without prefix.
    ASSERT_EQ(c.Rows(), 7);
    EXPECT_EQ(c.Cell(1, 0), ".text");
    EXPECT_EQ(c.Cell(1, 1), HexUpper(exe.textAddr));
    EXPECT_EQ(c.Cell(1, 2), "20");
    EXPECT_EQ(c.Cell(1, 3), HexUpper(exe.textOff));
    EXPECT_EQ(c.Cell(1, 4), "PROGBITS");
    EXPECT_EQ(c.Cell(1, 5), "AX");
    EXPECT_EQ(c.Cell(4, 4), "NOBITS");
    EXPECT_EQ(c.Cell(5, 5), "");

    // Addresses: the zero-size section at .data's address is never named; the zero-filled
    // tail has no file bytes but still lies in .bss; past the memory image nothing.
    const struct {
        uint64_t va;
        std::string offset, section;
    } addresses[] = {
        {exe.dataAddr, HexUpper(exe.dataOff), ".data    01 02 03 04 AA BB"},
        {exe.dataAddr + 0x1F, HexUpper(exe.dataOff + 0x1F), ".data    00 78 00 00 00 00"},
        {exe.dataAddr + 0x30, "n/a", ".bss   (not file-backed)"},
        {exe.dataAddr + 0x120, "n/a", "(no section)   (not file-backed)"},
        {kTextBase, "0", std::string("(no section)    7F 45 4C 46 0") + (v.is64 ? "2" : "1") + (v.le ? " 01" : " 02")},
        {exe.textAddr + 0x1F, HexUpper(exe.textOff + 0x1F), ".text    90 01 02 03 04 AA"},
    };
    for (const auto& a : addresses) {
        c.TypeAddress(HexUpper(a.va));
        EXPECT_EQ(c.Offset(), a.offset) << std::hex << a.va;
        EXPECT_EQ(c.Section(), a.section) << std::hex << a.va;
    }

    // Offsets, after switching to the offset box.
    c.w.Option1[1]->click();
    ASSERT_EQ(c.w.Mode(), 1);
    const uint64_t fileSize = exe.bytes.size();
    const struct {
        std::string text, address, section;
    } offsets[] = {
        {"0", "400000", std::string("(no section)    7F 45 4C 46 0") + (v.is64 ? "2" : "1") + (v.le ? " 01" : " 02")},
        {HexUpper(exe.textOff + 4), HexUpper(exe.textAddr + 4), ".text    31 ED 49 89 D1 5E"},
        {HexUpper(exe.dataOff + 4), HexUpper(exe.dataAddr + 4), ".data    AA BB CC DD EE FF"},
        // In the file but in no loadable segment: no address, the section holding it named and
        // its bytes shown.
        {HexUpper(exe.dataOff + 0x20), "no address", ".gnu.Flags    78 00 00 00 00 00"},
        // The last byte of the file (the last section header's entry size): bytes past the end are 00.
        {HexUpper(fileSize - 1), "no address", "(no section)    00 00 00 00 00 00"},
        {HexUpper(fileSize), "no address", "(past the end of the file)"},
        {"FFFFFFFF", "no address", "(past the end of the file)"},
        // Leading zeros are not significant; either letter case.
        {"0000000" + HexUpper(exe.textOff + 4), HexUpper(exe.textAddr + 4), ".text    31 ED 49 89 D1 5E"},
    };
    for (const auto& o : offsets) {
        c.TypeOffset(o.text);
        EXPECT_EQ(c.Address(), o.address) << o.text;
        EXPECT_EQ(c.Section(), o.section) << o.text;
    }
    EXPECT_TRUE(c.messages.empty());
}

// A core file has no sections: its mapped files are listed instead, and an address one of
// them holds is named by the file and the offset in it.
TEST_P(OffsetCalculator, ACoreFilesMappedFilesNameItsAddresses) {
    const Variant v = GetParam();
    Loaded l(test::CoreSample(v));
    Calculator c;
    c.w.Initilize(*l.doc);
    ASSERT_EQ(c.messages.size(), 1u);  // no section headers, as before
    ASSERT_EQ(c.Rows(), 2);
    EXPECT_EQ(c.Cell(0, 0), "/bin/a");
    EXPECT_EQ(c.Cell(1, 0), "/lib/b.so");
    EXPECT_EQ(c.Cell(1, 1), "7F0000");
    EXPECT_EQ(c.Cell(1, 5), "file offset 3000");
    const uint64_t load = l.doc->Segments[1]->p_offset.Value();
    c.w.txtVA->setText(QStringLiteral("7F0010"));
    QTest::keyClick(c.w.txtVA, Qt::Key_Return);
    EXPECT_EQ(c.Offset(), test::Hex(load + 0x10).substr(2));
    EXPECT_EQ(c.Section(), "/lib/b.so+0x3010    4D 4D 4D 4D 4D 4D");
    c.TypeAddress("401000");  // past /bin/a's end
    EXPECT_EQ(c.Section(), "(no section)   (not file-backed)");
}

INSTANTIATE_TEST_SUITE_P(AllVariants, OffsetCalculator, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

TEST(OffsetCalculatorWindow, OffsetsThatAreNotHexNumbers) {
    Exe exe({true, true});
    Loaded l(exe.bytes);
    Calculator c;
    c.w.Initilize(*l.doc);
    c.w.Option1_Click(1);
    c.TypeOffset("e8");
    EXPECT_EQ(c.Address(), "4000E8");
    const std::string section = c.Section();

    for (const std::string text : {"123456789", "0x", "0x123456789", "0xG1", "12 3", "G1", "-1", "100000000"}) {
        c.messages.clear();
        c.icons.clear();
        c.TypeOffset(text);
        ASSERT_EQ(c.messages.size(), 1u) << text;
        EXPECT_EQ(c.messages[0], "Error " + text + " is not valid hex number");
        EXPECT_EQ(c.icons[0], QMessageBox::Information);
        EXPECT_EQ(c.Address(), "4000E8") << text;
        EXPECT_EQ(c.Section(), section) << text;
    }
    c.messages.clear();
    c.TypeOffset("");
    EXPECT_EQ(c.messages.at(0), "Error  is not valid hex number");
    // A "0x" prefix is read as in the address box.
    for (const std::string text : {"0xe8", "0XE8", "0x00E8"}) {
        c.messages.clear();
        c.TypeOffset("0");
        c.TypeOffset(text);
        EXPECT_TRUE(c.messages.empty()) << text;
        EXPECT_EQ(c.Address(), "4000E8") << text;
        EXPECT_EQ(c.Section(), section) << text;
    }

    // An address the address box cannot read changes nothing and says so.
    c.w.Option1_Click(0);
    c.messages.clear();
    c.TypeAddress("4000E8");
    const std::string offset = c.Offset();
    for (const std::string text : {"zz", "not an address"}) {
        c.messages.clear();
        c.TypeAddress(text);
        EXPECT_EQ(c.Offset(), offset);
        ASSERT_EQ(c.messages.size(), 1u) << text;
        EXPECT_EQ(c.messages[0], "Error " + text + " is not valid hex number");
    }
}

// An address inside .fini_array right after .tbss names .fini_array: the thread-local
// SHT_NOBITS section claims no address. The window shows its texts whole: both option
// captions, and the columns of a list longer than it is tall without a horizontal scroll bar.
TEST(OffsetCalculatorWindow, ThreadLocalBssIsNamedForNoAddressAndTheTextsReadWhole) {
    Calculator c;
    std::unique_ptr<Loaded> l;  // bound while the window shows it
    for (const Variant v : test::AllVariants()) {
        test::ElfImage img(v);
        img.AddSection(".tbss", {.type = elf::SHT_NOBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_TLS,
                                 .addr = 0x5000, .offset = 0x400, .size = 0x100, .addralign = 8}, "", true);
        img.AddSection(".fini_array", {.type = elf::SHT_FINI_ARRAY, .flags = elf::SHF_WRITE | elf::SHF_ALLOC,
                                       .addr = 0x5010, .addralign = 8, .entsize = 8}, std::string(16, '\0'));
        for (int i = 0; i < 20; ++i) img.AddSection(".note." + std::to_string(i), {.type = elf::SHT_NOTE,
                                                                                   .flags = elf::SHF_ALLOC,
                                                                                   .addralign = 4}, "n");
        l = std::make_unique<Loaded>(img.Build());
        c.w.Initilize(*l->doc);
        c.TypeAddress("5018");
        EXPECT_EQ(c.Section().substr(0, 14), ".fini_array   ") << v.Name();
        c.TypeAddress("5008");
        EXPECT_EQ(c.Section().substr(0, 15), "(no section)   ") << v.Name();
    }
    c.w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.w));
    QApplication::processEvents();
    EXPECT_TRUE(c.w.lvSect->verticalScrollBar()->isVisible());
    EXPECT_FALSE(c.w.lvSect->horizontalScrollBar()->isVisible());
    for (QRadioButton* option : c.w.Option1) {
        EXPECT_GE(option->width(), option->sizeHint().width()) << option->text().toStdString();
        EXPECT_LT(option->geometry().right(), c.w.txtVA->x());
    }
}

// The window at its opening size with every control at its designed place (in twips); the
// option captions push their boxes right only as far as they need, and the section line is as
// wide as its text, whatever it says.
TEST(OffsetCalculatorWindow, TheControlsSitAtTheirDesignedPlaces) {
    Exe exe({true, true});
    Loaded l(exe.bytes);
    Calculator c;
    c.w.Initilize(*l.doc);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.w));
    QApplication::processEvents();
    const double dpi = c.w.screen()->logicalDotsPerInchX();
    const auto px = [dpi](int twips) { return frmElfViewer::TwipsToPixels(twips, dpi); };
    const auto rect = [&px](int x, int y, int width, int height) { return QRect(px(x), px(y), px(width), px(height)); };
    EXPECT_EQ(c.w.size(), QSize(px(7095), px(3135)));
    EXPECT_EQ(c.w.lvSect->geometry(), rect(0, 0, 7035, 1875));
    EXPECT_EQ(c.w.lblEntryPoint->geometry(), rect(3300, 2040, 2295, 315));
    EXPECT_EQ(c.w.cmdCalculate->geometry(), rect(5880, 2340, 1155, 375));
    EXPECT_EQ(c.w.Label1->geometry(), rect(3240, 2520, 2295, 255));
    const std::pair<QRadioButton*, QLineEdit*> lines[] = {{c.w.Option1[0], c.w.txtVA}, {c.w.Option1[1], c.w.txtOffset}};
    for (int i = 0; i < 2; ++i) {
        const auto [option, box] = lines[i];
        const int top = px(i == 0 ? 2340 : 2760);
        EXPECT_EQ(option->geometry(),
                  QRect(px(60), top, std::max(px(1215), option->sizeHint().width()), px(315)));
        const int boxLeft = std::max(px(1380), option->geometry().right() + 1 + px(60));
        EXPECT_EQ(box->geometry(), QRect(boxLeft, top, px(1380) + px(1755) - boxLeft, px(315)));
    }
    for (const char* address : {"4000E8", "1"}) {
        c.TypeAddress(address);
        QApplication::processEvents();
        EXPECT_EQ(c.w.lblSection->geometry(), QRect(QPoint(px(3300), px(2820)), c.w.lblSection->sizeHint()))
            << c.Section();
    }
    EXPECT_EQ(c.Section(), "(no section)   (not file-backed)");
}

TEST(OffsetCalculatorWindow, OptionButtonsEmptyBothBoxesAndMarkTheInput) {
    Exe exe({false, true});
    Loaded l(exe.bytes);
    Calculator c;
    c.w.Initilize(*l.doc);
    EXPECT_EQ(c.BoxColour(c.w.txtVA), InputColour());
    EXPECT_EQ(c.BoxColour(c.w.txtOffset), IdleColour());
    EXPECT_TRUE(c.w.Option1[0]->isChecked());

    for (int index : {1, 0, 1}) {
        c.w.txtVA->setText("1234");
        c.w.txtOffset->setText("5678");
        c.w.Option1[index]->click();
        EXPECT_EQ(c.w.Mode(), index);
        EXPECT_EQ(c.Address(), "");
        EXPECT_EQ(c.Offset(), "");
        QLineEdit* input = index == 0 ? c.w.txtVA : c.w.txtOffset;
        QLineEdit* idle = index == 0 ? c.w.txtOffset : c.w.txtVA;
        EXPECT_EQ(c.BoxColour(input), InputColour()) << index;
        EXPECT_EQ(c.BoxColour(idle), IdleColour()) << index;
        EXPECT_EQ(c.w.focusWidget(), input) << index;
        // Both boxes always take typing.
        EXPECT_FALSE(idle->isReadOnly());
    }

    // Return in either box calculates in the chosen mode.
    c.w.txtOffset->setText(QString::fromStdString(HexUpper(exe.dataOff)));
    QTest::keyClick(c.w.txtOffset, Qt::Key_Return);
    EXPECT_EQ(c.Address(), HexUpper(exe.dataAddr));
    c.w.txtOffset->setText("0");
    QTest::keyClick(c.w.txtVA, Qt::Key_Return);
    EXPECT_EQ(c.Address(), "400000");
}

TEST(OffsetCalculatorWindow, RebindingResetsTheModeAndTheList) {
    Exe first({true, true}), second({false, false}, false);
    Loaded a(first.bytes), b(second.bytes);
    test::ElfBuilder bare({true, true});
    bare.Header({});
    Loaded none(bare.data());
    Calculator c;
    c.w.Initilize(*a.doc);
    c.w.Option1_Click(1);
    c.TypeOffset("10");

    // A document without PT_LOAD: load base 0, the entry point has no file offset.
    c.w.Initilize(*b.doc);
    EXPECT_EQ(c.w.Editor(), b.doc.get());
    EXPECT_EQ(c.w.Mode(), 0);
    EXPECT_TRUE(c.w.Option1[0]->isChecked());
    EXPECT_FALSE(c.w.Option1[1]->isChecked());
    EXPECT_EQ(c.BoxColour(c.w.txtVA), InputColour());
    EXPECT_EQ(c.BoxColour(c.w.txtOffset), IdleColour());
    EXPECT_EQ(c.w.windowTitle().toStdString(), "ELF32  BE   load base: 0x0");
    EXPECT_EQ(c.Address(), HexUpper(second.textAddr + 4));
    EXPECT_EQ(c.Offset(), "n/a");
    EXPECT_EQ(c.Section(), ".text   (not file-backed)");
    EXPECT_EQ(c.Rows(), 7);
    EXPECT_EQ(c.Cell(1, 1), HexUpper(second.textAddr));

    // A document without sections: the list is emptied, the message says why, and the
    // conversion still works through the segments (none here).
    c.w.Initilize(*none.doc);
    EXPECT_EQ(c.Rows(), 0);
    EXPECT_EQ(c.w.lvSect->model()->columnCount(), 6);
    EXPECT_EQ(c.messages,
              std::vector<std::string>{"No section headers (stripped?). Calculator still works via segments."});
    EXPECT_EQ(c.w.windowTitle().toStdString(), "ELF64  LE   load base: 0x0");
    EXPECT_EQ(c.Section(), "(no section)   (not file-backed)");

    // A bound document that goes away is let go.
    c.w.Initilize(*a.doc);
    a.doc.reset();
    EXPECT_EQ(c.w.Editor(), nullptr);
    EXPECT_EQ(c.Rows(), 0);
    c.TypeAddress("4000E8");
    EXPECT_EQ(c.Offset(), "");
}

TEST(OffsetCalculatorWindow, OverflowingSegmentGivesNoAddress) {
    // A PT_LOAD whose 32-bit offset plus size overflows, first in the table, so it is tried
    // for every offset.
    Exe exe({true, true});
    test::ElfBuilder b({true, true});
    b.data() = exe.bytes;
    b.Segment(b.EhSize(), {.type = elf::PT_LOAD, .flags = elf::PF_R, .offset = 0x7FFFFFF0, .vaddr = 0x900000,
                           .paddr = 0x900000, .filesz = 0x100, .memsz = 0x100});
    Loaded l(b.data());
    Calculator c;
    c.w.Initilize(*l.doc);
    c.w.Option1_Click(1);
    c.TypeOffset(HexUpper(exe.textOff + 4));
    EXPECT_EQ(c.Address(), "n/a");
    EXPECT_EQ(c.Section(), "(no section)    31 ED 49 89 D1 5E");
    EXPECT_TRUE(c.messages.empty());
}

TEST(OffsetCalculatorWindow, CopiedTextHasAbbreviatedCaptions) {
    Exe exe({true, true});
    Loaded l(exe.bytes);
    Calculator c;
    c.w.Initilize(*l.doc);
    QClipboard* clipboard = QApplication::clipboard();

    // Widths are measured with the full captions; the abbreviation runs on the finished text.
    const std::string header = "Name        \tAddr  \tSize  \tOff  \tType      \tFlg  \t";
    clipboard->setText("stale");
    c.w.lvSect->clearSelection();
    c.w.mnuCopyRow_Click();
    EXPECT_EQ(clipboard->text().toStdString(),
              "Name  \tAddr  \tSize  \tOff  \tType  \tFlg  \t\r\n" + std::string(50, '-'));

    c.w.lvSect->selectRow(5);
    c.w.mnuCopyRow_Click();
    EXPECT_EQ(clipboard->text().toStdString(), header + "\r\n" + std::string(50, '-') + "\r\n" +
                                                   ".gnu.Flg  \t0        \t1     \t" + HexUpper(exe.dataOff + 0x20) +
                                                   "     \tPROGBITS  \t       \t");

    c.w.mnuCopyTable_Click();
    const QStringList lines = clipboard->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0].toStdString(), header);
    EXPECT_EQ(lines[3].toStdString(), ".text       \t" + HexUpper(exe.textAddr) + "   \t20    \t" +
                                          HexUpper(exe.textOff) + "      \tPROGBITS  \tAX     \t");
    EXPECT_EQ(lines[7].toStdString(), ".gnu.Flg  \t0        \t1     \t" + HexUpper(exe.dataOff + 0x20) +
                                          "     \tPROGBITS  \t       \t");
    // The routine hosts call gives the full captions.
    EXPECT_EQ(frmElfOffsets::GetAllElements(c.w.lvSect).substr(0, 22), "Name        \tAddress  ");

    EXPECT_FALSE(c.w.mnuPopup->isVisible());
    c.w.lvSect_MouseUp(Qt::RightButton, QPoint(10, 10));
    EXPECT_TRUE(c.w.mnuPopup->isVisible());
    c.w.mnuPopup->hide();
    c.w.lvSect_MouseUp(Qt::LeftButton, QPoint(10, 10));
    EXPECT_FALSE(c.w.mnuPopup->isVisible());
}

TEST(OffsetCalculatorWindow, FileExists) {
    test::TempFile f(std::string("x"));
    EXPECT_TRUE(frmElfOffsets::FileExists(f.path()));
    EXPECT_FALSE(frmElfOffsets::FileExists(f.dir()));
    EXPECT_FALSE(frmElfOffsets::FileExists(""));
    EXPECT_FALSE(frmElfOffsets::FileExists(f.path() + ".missing"));
}

// The engine's ShowOffsetCalculator and the viewer's popup command reach the one window.
TEST(OffsetCalculatorWindow, ReachedFromTheEngineAndTheViewer) {
    Exe exe({true, false}), other({false, true});
    test::TempFile f(exe.bytes), g(other.bytes, "other.elf");
    frmElfViewer viewer;
    ASSERT_FALSE(viewer.mnuOffsetCalculator->isEnabled());
    ASSERT_EQ(viewer.mnuPopup->actions().size(), 3);
    EXPECT_EQ(viewer.mnuPopup->actions()[2], viewer.mnuOffsetCalculator);
    EXPECT_EQ(viewer.mnuOffsetCalculator->text(), "Offset Calculator...");
    EXPECT_EQ(viewer.mnuOffsetCalculator->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));

    ASSERT_TRUE(viewer.LoadPath(f.path()));
    EXPECT_TRUE(viewer.mnuOffsetCalculator->isEnabled());
    EXPECT_FALSE(frmElfOffsets::IsOpen());
    viewer.mnuOffsetCalculator->trigger();
    ASSERT_TRUE(frmElfOffsets::IsOpen());
    frmElfOffsets& window = frmElfOffsets::Window();
    Calculator c(window);
    EXPECT_EQ(window.Editor(), viewer.Editor().get());
    EXPECT_EQ(c.Section(), ".text    31 ED 49 89 D1 5E");

    // Ctrl+K in the viewer, and a load there rebinds the open window.
    window.hide();
    viewer.activateWindow();
    if (QTest::qWaitForWindowActive(&viewer)) {
        QTest::keyClick(&viewer, Qt::Key_K, Qt::ControlModifier);
        EXPECT_TRUE(frmElfOffsets::IsOpen());
    } else {
        viewer.mnuOffsetCalculator->trigger();
    }
    ASSERT_TRUE(viewer.LoadPath(g.path()));
    EXPECT_EQ(window.Editor(), viewer.Editor().get());
    EXPECT_EQ(window.windowTitle().toStdString(), "ELF32  LE   load base: 0x400000");
    EXPECT_TRUE(c.messages.empty());

    // A host's own document, through the engine.
    Loaded host(exe.bytes);
    host.doc->ShowOffsetCalculator();
    EXPECT_EQ(window.Editor(), host.doc.get());
    EXPECT_EQ(&frmElfOffsets::Window(), &window);
    frmElfOffsets::DestroyWindow();
    EXPECT_EQ(frmElfOffsets::Current(), nullptr);
}

// Real files of every class and byte order: the window's answers against translations
// computed here from readelf's program and section headers and the file's own bytes.
class OffsetCalculatorRealWorld : public ::testing::TestWithParam<test::SystemFile> {
protected:
    struct Load {
        uint64_t offset, vaddr, filesz, memsz;
    };
    struct Section {
        std::string name;
        uint64_t addr, size;
        bool alloc;  // holds its addresses in the image
        uint64_t offset;
        bool nobits;
    };

    void SetUp() override {
        path = GetParam().path;
        if (!test::Present(path.c_str())) GTEST_SKIP() << path << " is absent";
        if (!test::HaveReadelf()) GTEST_SKIP() << "readelf is absent";
        for (const std::string& line : test::Lines(test::Readelf("-l", path))) {
            const std::vector<std::string> t = test::Tokens(line);
            if (line.find("Entry point") != std::string::npos) entry = test::Hex(t.back());
            if (t.size() >= 6 && t[0] == "LOAD")
                loads.push_back({test::Hex(t[1]), test::Hex(t[2]), test::Hex(t[4]), test::Hex(t[5])});
        }
        for (const std::string& line : test::Lines(test::Readelf("-S", path))) {
            const size_t open = line.find('['), close = line.find(']');
            if (open == std::string::npos || close == std::string::npos) continue;
            const std::string index = line.substr(open + 1, close - open - 1);
            if (index.find_first_not_of(" 0123456789") != std::string::npos || std::stoi(index) == 0) continue;
            // Name Type Address Off Size ES [Flg] Lk Inf Al
            const std::vector<std::string> t = test::Tokens(line.substr(close + 1));
            const bool hasFlags = t.size() == 10;
            // Allocated, and not thread-local NOBITS (.tbss), whose addresses the image does not hold.
            const bool threadBss = hasFlags && t[1] == "NOBITS" && t[6].find('T') != std::string::npos;
            sections.push_back({t.at(0), test::Hex(t.at(2)), test::Hex(t.at(4)),
                                hasFlags && t[6].find('A') != std::string::npos && !threadBss, test::Hex(t.at(3)),
                                t.at(1) == "NOBITS"});
        }
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(loads.empty());
        ASSERT_FALSE(sections.empty());
    }

    // The file offset of va: the first LOAD whose file image holds it, else none (-1).
    int64_t OffsetOf(uint64_t va) const {
        for (const Load& l : loads)
            if (l.filesz && va >= l.vaddr && va - l.vaddr < l.filesz) return static_cast<int64_t>(l.offset + va - l.vaddr);
        return -1;
    }
    // The address of file offset off: the first LOAD whose file image holds it, else none.
    std::optional<uint64_t> AddressOf(uint64_t off) const {
        for (const Load& l : loads)
            if (off >= l.offset && off - l.offset < l.filesz) return l.vaddr + off - l.offset;
        return std::nullopt;
    }
    // The label of an offset with no address: the section whose file bytes hold it.
    std::string LabelWithoutAddress(uint64_t off) const {
        if (off >= bytes.size()) return "(past the end of the file)";
        std::string name = "(no section)";
        for (const Section& s : sections)
            if (!s.nobits && s.size && off >= s.offset && off - s.offset < s.size) {
                name = s.name;
                break;
            }
        // The bytes as an address's label shows them.
        return name + Label(0, static_cast<int64_t>(off)).substr(std::string("(no section)").size());
    }
    // The label: the first allocated section at a nonzero address holding va, and the six
    // bytes at off, 00 past the end.
    std::string Label(uint64_t va, int64_t off) const {
        std::string out = "(no section)";
        for (const Section& s : sections)
            if (s.alloc && s.addr && va >= s.addr && va - s.addr < s.size) {
                out = s.name;
                break;
            }
        if (off < 0 || static_cast<uint64_t>(off) >= bytes.size()) return out + "   (not file-backed)";
        out += "   ";
        for (int64_t i = off; i < off + 6; ++i) {
            char b[8];
            const size_t at = static_cast<size_t>(i);
            std::snprintf(b, sizeof b, " %02X", at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u);
            out += b;
        }
        return out;
    }

    std::string path;
    uint64_t entry = 0;
    std::vector<Load> loads;
    std::vector<Section> sections;
    std::vector<char> bytes;
};

TEST_P(OffsetCalculatorRealWorld, MatchesReadelf) {
    auto doc = std::make_shared<CElfEditor>();
    ASSERT_TRUE(doc->LoadFile(path)) << doc->errMessage();
    Calculator c;
    c.w.Initilize(*doc);
    EXPECT_EQ(c.Rows(), static_cast<int>(sections.size()) + 1);
    EXPECT_EQ(c.Address(), HexUpper(entry));
    EXPECT_EQ(c.Offset(), HexUpper(static_cast<uint64_t>(OffsetOf(entry))));
    EXPECT_EQ(c.Section(), Label(entry, OffsetOf(entry)));
    uint64_t base = loads[0].vaddr;
    for (const Load& l : loads) base = std::min(base, l.vaddr);
    EXPECT_EQ(c.w.windowTitle().toStdString(), std::string(GetParam().is64 ? "ELF64" : "ELF32") + "  " +
                                                   (GetParam().le ? "LE" : "BE") + "   load base: 0x" + HexUpper(base));

    // Addresses at the edges and inside every loadable segment and every allocated section.
    std::vector<uint64_t> addresses;
    for (const Load& l : loads)
        for (uint64_t va : {l.vaddr, l.vaddr + l.filesz / 2, l.vaddr + l.filesz - 1, l.vaddr + l.filesz,
                            l.vaddr + l.memsz - 1, l.vaddr + l.memsz})
            addresses.push_back(va);
    for (const Section& s : sections)
        if (s.alloc && s.size) addresses.insert(addresses.end(), {s.addr, s.addr + s.size / 2, s.addr + s.size - 1});
    for (uint64_t va : addresses) {
        c.TypeAddress(HexUpper(va));
        const int64_t off = OffsetOf(va);
        EXPECT_EQ(c.Offset(), off < 0 ? "n/a" : HexUpper(static_cast<uint64_t>(off))) << std::hex << va;
        EXPECT_EQ(c.Section(), Label(va, off)) << std::hex << va;
    }

    c.w.Option1_Click(1);
    std::vector<uint64_t> offsets = {0, bytes.size() - 1, bytes.size()};
    for (const Load& l : loads)
        offsets.insert(offsets.end(), {l.offset, l.offset + l.filesz / 2, l.offset + l.filesz - 1, l.offset + l.filesz});
    for (uint64_t off : offsets) {
        c.TypeOffset(HexUpper(off));
        const std::optional<uint64_t> va = AddressOf(off);
        EXPECT_EQ(c.Address(), va ? HexUpper(*va) : "no address") << std::hex << off;
        EXPECT_EQ(c.Section(), va ? Label(*va, static_cast<int64_t>(off)) : LabelWithoutAddress(off)) << std::hex << off;
    }
    EXPECT_TRUE(c.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(SystemFiles, OffsetCalculatorRealWorld, ::testing::ValuesIn(test::kSystemFiles),
                         [](const auto& info) { return test::SystemFileName(info.param); });

}  // namespace

namespace {

// A click in the middle of a row of the list.
void ClickRow(QTableView& list, int row) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(row, 0)).center());
}

}  // namespace

// A click on a section's row fills the chosen box with its start and calculates; Escape closes
// the window; made larger, the list takes the room, more rows show and the controls below keep
// their places under it.
TEST(OffsetCalculatorWindow, RowClicksEscapeAndALargerWindow) {
    Exe exe({true, true});
    Loaded l(exe.bytes);
    Calculator c;
    c.w.Initilize(*l.doc);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.w));
    ClickRow(*c.w.lvSect, Exe::kData);
    EXPECT_EQ(c.Address(), HexUpper(exe.dataAddr));
    EXPECT_EQ(c.Offset(), HexUpper(exe.dataOff));
    EXPECT_EQ(c.Section().substr(0, 5), ".data");
    QTest::mouseClick(c.w.Option1[1], Qt::LeftButton);
    ClickRow(*c.w.lvSect, Exe::kText);
    EXPECT_EQ(c.Offset(), HexUpper(exe.textOff));
    EXPECT_EQ(c.Address(), HexUpper(exe.textAddr));

    const QSize opening = c.w.size();
    const QRect list = c.w.lvSect->geometry(), calculate = c.w.cmdCalculate->geometry();
    EXPECT_EQ(c.w.minimumSize(), opening);
    c.w.resize(opening + QSize(300, 200));
    QApplication::processEvents();
    EXPECT_EQ(c.w.lvSect->geometry(), QRect(list.topLeft(), list.size() + QSize(300, 200)));
    EXPECT_EQ(c.w.cmdCalculate->geometry(), calculate.translated(300, 200));
    EXPECT_FALSE(c.w.lvSect->horizontalScrollBar()->isVisible());

    QTest::keyClick(&c.w, Qt::Key_Escape);
    EXPECT_FALSE(c.w.isVisible());
}
