// The viewer for daily use, on the offscreen platform: a window that grows and remembers
// itself, sorting, filtering, demangled names and the keyboard.
#include <kestrix/CElfEditor.h>
#include "CDemangledNames.h"
#include "CElidedLabel.h"
#include "CSortMenu.h"
#include "CViewTableModel.h"
#include "ElfBuilder.h"
#include "frmElfViewer.h"
#include "modListCopy.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace kestrix::view;
namespace elf = kestrix::elf;

namespace {

using test::Variant;

struct NamedSymbol {
    std::string name;
    uint64_t value;
    uint8_t info;
    uint16_t shndx;
};

// A relocatable file with one .symtab holding the null symbol and the given symbols.
std::vector<uint8_t> SymbolFile(Variant v, const std::vector<NamedSymbol>& symbols) {
    test::StrTab str;
    std::vector<test::SymbolFields> fields{{}};
    for (const NamedSymbol& s : symbols) fields.push_back({.name = str.Add(s.name), .value = s.value, .info = s.info,
                                                           .shndx = s.shndx});
    const auto symEnt = static_cast<uint32_t>(test::ElfBuilder(v).SymEntSize());
    test::ElfImage img(v);
    img.header.type = elf::ET_REL;
    img.AddSection(".strtab", {.type = elf::SHT_STRTAB, .addralign = 1}, str.bytes());
    img.AddSection(".symtab", {.type = elf::SHT_SYMTAB, .link = 1, .info = 1, .addralign = 8,
                               .entsize = symEnt}, test::SymbolTableBytes(v, fields));
    return img.Build();
}

// The window with its open dialog answered from a list.
class Viewer : public frmElfViewer {
public:
    std::vector<QString> answers;
    int dialogs = 0;

    void Open(const std::string& path) {
        answers.push_back(QString::fromStdString(path));
        cmdLoad_Click();
    }
    void ChooseView(const char* name) { cboView->setCurrentText(QString::fromLatin1(name)); }
    QString RealOpenDialog() { return frmElfViewer::RunOpenDialog(); }

    int Rows() const { return lvData->model()->rowCount(); }
    std::vector<std::string> Column(int k) const {
        std::vector<std::string> out;
        for (int r = 0; r < Rows(); ++r) out.push_back(Cell(r, k));
        return out;
    }
    std::string Cell(int r, int k) const {
        return lvData->model()->index(r, k).data().toString().toUtf8().toStdString();
    }
    std::string Detail() const { return txtDetail->toPlainText().toStdString(); }
    std::string Clipboard() const { return QApplication::clipboard()->text().toUtf8().toStdString(); }
    void Select(int row) {
        lvData->selectionModel()->setCurrentIndex(lvData->model()->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

protected:
    QString RunOpenDialog() override {
        ++dialogs;
        if (answers.empty()) return {};
        QString a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void ShowLoadFailure(const QString&) override {}
    void ShowCopyFailure(const QString& text) override { copyFailures.push_back(text.toStdString()); }

public:
    std::vector<std::string> copyFailures;
};

const Variant kLe64{true, true};

// Values around 2^31 and 2^32 (their texts sort otherwise) and names with bytes above 0x7F.
const std::vector<NamedSymbol> kMixed = {
    {"beta", 0x80000000, 0x12, 1},  {"alpha", 0x7FFFFFFF, 0x12, 1}, {"\xC3\xA9t\xC3\xA9", 0x100000000, 0x11, 1},
    {"Zed", 0x10, 0x11, 1},         {"caf\xE9", 0xFFFFFFFFFFFFFFF0, 0x10, 0xFFF1}, {"_Z3foov", 0x9, 0x12, 1},
    {"\xE9lan", 0x20, 0x12, 1},
};

// The mixed symbols' full table shown, the model checked throughout.
class MixedSymbolView : public ::testing::Test {
protected:
    void SetUp() override {
        w.Open(f.path());
        w.ChooseView("Symbols (.symtab)");
    }
    test::TempFile f{SymbolFile(kLe64, kMixed)};
    Viewer w;
    QAbstractItemModelTester tester{w.lvData->model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(MixedSymbolView, SortsNumbersByValueNamesByBytesAndTheReverseOnTheNextClick) {
    ASSERT_EQ(w.Rows(), 8);
    using Texts = std::vector<std::string>;

    w.lvData_HeaderClick(1);  // Value
    EXPECT_EQ(w.Column(1), (Texts{"0x0", "0x9", "0x10", "0x20", "0x7FFFFFFF", "0x80000000", "0x100000000",
                                  "0xFFFFFFFFFFFFFFF0"}));
    w.lvData_HeaderClick(1);
    EXPECT_EQ(w.Column(1).front(), "0xFFFFFFFFFFFFFFF0");
    EXPECT_EQ(w.Column(1).back(), "0x0");
    EXPECT_EQ(w.lvData->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Name: by bytes, unsigned, so upper case before lower, and UTF-8 (0xC3) before Latin-1 (0xE9)
    // after all ASCII.
    w.lvData_HeaderClick(6);
    EXPECT_EQ(w.Column(6), (Texts{"", "Zed", "_Z3foov", "alpha", "beta", "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9",
                                  "\xC3\xA9lan"}));
    w.lvData_HeaderClick(5);  // Shndx: 65521 after 1 (as numbers, not texts), ties in table order
    EXPECT_EQ(w.Column(0), (Texts{"0", "1", "2", "3", "4", "6", "7", "5"}));

    // Copy Table follows the shown order.
    w.mnuCopyTable_Click();
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 10);
    EXPECT_TRUE(lines[9].startsWith(QStringLiteral("5  "))) << lines[9].toStdString();

    // The header's fields and a placeholder row never sort.
    w.ChooseView("Header");
    const Texts fields = w.Column(0);
    w.lvData_HeaderClick(0);
    EXPECT_EQ(w.Column(0), fields);
    EXPECT_FALSE(w.lvData->horizontalHeader()->sectionsClickable());
    w.ChooseView("Exports (.dynsym)");
    w.lvData_HeaderClick(2);
    EXPECT_EQ(w.Cell(0, 2), "no .dynsym exports");
}

// The numbers of a column as shown: "0x..." as hexadecimal, others as decimal.
std::vector<uint64_t> Numbers(const Viewer& w, int column) {
    std::vector<uint64_t> out;
    for (const std::string& text : w.Column(column))
        out.push_back(text.rfind("0x", 0) == 0 ? std::stoull(text.substr(2), nullptr, 16) : std::stoull(text));
    return out;
}

int ColumnNamed(const Viewer& w, const char* caption) {
    for (int k = 0; k < w.lvData->model()->columnCount(); ++k)
        if (w.lvData->model()->headerData(k, Qt::Horizontal).toString() == QLatin1String(caption)) return k;
    return -1;
}

void ExpectSorted(const Viewer& w, int column, bool descending, const std::string& what) {
    std::vector<uint64_t> values = Numbers(w, column);
    if (descending) std::reverse(values.begin(), values.end());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << what;
    QHeaderView* header = w.lvData->horizontalHeader();
    EXPECT_TRUE(header->isSortIndicatorShown()) << what;
    EXPECT_EQ(header->sortIndicatorSection(), column) << what;
    EXPECT_EQ(header->sortIndicatorOrder(), descending ? Qt::DescendingOrder : Qt::AscendingOrder) << what;
}

// Clicks on a caption, as the mouse makes them, sort ascending, then descending, then
// ascending again, the arrow with them; the caption's menu and the keyboard's sort either way,
// and the caption's menu returns to the file's order.
TEST(ViewerSort, HeaderClicksAndMenusSortBothWays) {
    test::TempFile f(SymbolFile(kLe64, kMixed));
    Viewer w;
    w.Open(f.path());
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QHeaderView* header = w.lvData->horizontalHeader();
    const auto middle = [&](int k) {
        return QPoint(header->sectionViewportPosition(k) + header->sectionSize(k) / 2, header->height() / 2);
    };
    for (const auto& [view, caption] : {std::pair{"Sections", "Size"}, std::pair{"Symbols (.symtab)", "Value"}}) {
        w.ChooseView(view);
        QApplication::processEvents();
        const int k = ColumnNamed(w, caption);
        ASSERT_GE(k, 0) << view;
        const std::vector<uint64_t> fileOrder = Numbers(w, k);
        for (int click = 0; click < 3; ++click) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle(k));
            ExpectSorted(w, k, click == 1, std::string(view) + " click " + std::to_string(click));
        }
        const std::vector<uint64_t> ascending = Numbers(w, k);
        ASSERT_NE(ascending.front(), ascending.back()) << view;

        // Right-click the caption: "Sort Descending".
        QContextMenuEvent menuAt(QContextMenuEvent::Mouse, middle(k), header->viewport()->mapToGlobal(middle(k)));
        QApplication::sendEvent(header->viewport(), &menuAt);
        QMenu* menu = w.mnuSort->Shown();
        ASSERT_NE(menu, nullptr) << view;
        ASSERT_EQ(menu->actions().size(), 3);
        EXPECT_EQ(menu->actions()[1]->text(), "Sort Descending");
        EXPECT_EQ(menu->actions()[2]->text(), "File Order");
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        EXPECT_FALSE(menu->isVisible());
        ExpectSorted(w, k, true, std::string(view) + " menu");

        // Ctrl+Shift+F10 on the table: "Sort by", the column, "Sort Ascending", by keys.
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.lvData->setFocus();
        QTest::keyClick(w.lvData, Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
        menu = w.mnuSort->Shown();
        ASSERT_NE(menu, nullptr) << view;
        ASSERT_EQ(menu->actions().size(), w.lvData->model()->columnCount() + 1);
        EXPECT_EQ(menu->actions().back()->text(), "File Order");
        for (int i = 0; i <= k; ++i) QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Right);
        QMenu* orders = menu->actions()[k]->menu();
        ASSERT_NE(orders, nullptr);
        EXPECT_TRUE(orders->isVisible());
        QTest::keyClick(orders, Qt::Key_Return);  // its first entry is active once it opens
        ExpectSorted(w, k, false, std::string(view) + " keys");
        EXPECT_EQ(Numbers(w, k), ascending);

        // The caption's "File Order": the rows as the file has them, no arrow.
        QContextMenuEvent again(QContextMenuEvent::Mouse, middle(k), header->viewport()->mapToGlobal(middle(k)));
        QApplication::sendEvent(header->viewport(), &again);
        menu = w.mnuSort->Shown();
        ASSERT_NE(menu, nullptr) << view;
        for (int i = 0; i < 3; ++i) QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        EXPECT_EQ(Numbers(w, k), fileOrder) << view;
        EXPECT_FALSE(header->isSortIndicatorShown()) << view;
    }
}

TEST(ViewerSort, DetailAndSelectionFollowTheRecordsAsShown) {
    Variant v{false, false};
    test::ElfImage img(v);
    img.AddSection(".zeta", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC, .addralign = 1}, "ZZZZ");
    img.AddSection(".alpha", {.type = elf::SHT_NOBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC, .size = 0x40,
                              .addralign = 1}, "", true);
    test::TempFile f(img.Build());
    Viewer w;
    w.Open(f.path());
    w.ChooseView("Sections");
    w.Select(1);
    ASSERT_EQ(w.Detail().substr(0, 5), ".zeta");
    w.lvData_HeaderClick(1);  // by name: "", ".alpha", ".shstrtab", ".zeta"
    ASSERT_EQ(w.Cell(3, 1), ".zeta");
    // The selection moved with its record.
    EXPECT_EQ(w.lvData->currentIndex().row(), 3);
    w.mnuCopyRow_Click();
    EXPECT_NE(w.Clipboard().find(".zeta"), std::string::npos);
    w.lvData_ItemClick(1);
    EXPECT_EQ(w.Detail(), ".alpha  (NOBITS / no file data)");
}

TEST_F(MixedSymbolView, FilterCountsRowsCopiesThemAndIsCleared) {
    using Texts = std::vector<std::string>;
    struct Case {
        const char* text;
        Texts names;
    };
    const std::vector<Case> cases = {
        {"ALPH", {"alpha"}},                             // case-insensitively
        {"object", {"\xC3\xA9t\xC3\xA9", "Zed"}},         // the type column
        {"0x1000", {"\xC3\xA9t\xC3\xA9"}},               // a value as shown, not 0x10
        {"65521", {"caf\xC3\xA9"}},                      // a section index as shown
        {"weak", {}},
        {"\xC3\x89T", {"\xC3\xA9t\xC3\xA9"}},            // a needle beyond ASCII, matched on the shown text,
        {"\xC3\x89", {"\xC3\xA9t\xC3\xA9", "caf\xC3\xA9", "\xC3\xA9lan"}},  // in UTF-8 and Latin-1 names
    };
    for (const Case& c : cases) {
        w.txtFilter->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(w.Column(6), c.names) << c.text;
        EXPECT_EQ(w.lblCount->text(), frmElfViewer::RowCountText(c.names.size(), 8)) << c.text;
    }

    // Typed one character at a time, each step within the last one's rows, sorted meanwhile.
    w.txtFilter->clear();
    w.lvData_HeaderClick(6);
    for (const char* step : {"z", "ze", "zed"}) w.txtFilter->setText(QString::fromLatin1(step));
    EXPECT_EQ(w.Column(6), (Texts{"Zed"}));
    w.txtFilter->setText(QStringLiteral("z"));
    EXPECT_EQ(w.Column(6), (Texts{"Zed", "_Z3foov"}));
    w.mnuCopyTable_Click();
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("4  \t0x10  "))) << lines[2].toStdString();

    // Escape clears the box; so do choosing a view and loading a file.
    w.txtFilter->setFocus();
    QTest::keyClick(w.txtFilter, Qt::Key_Escape);
    EXPECT_EQ(w.txtFilter->text(), "");
    EXPECT_EQ(w.Rows(), 8);
    EXPECT_EQ(w.lblCount->text(), "");
    w.txtFilter->setText(QStringLiteral("beta"));
    w.ChooseView("Sections");
    EXPECT_EQ(w.txtFilter->text(), "");
    w.txtFilter->setText(QStringLiteral("strtab"));
    EXPECT_EQ(w.Rows(), 2);
    w.Open(f.path());
    EXPECT_EQ(w.txtFilter->text(), "");
    EXPECT_EQ(w.Rows(), 4);
}

// At the smallest window the count of a large table shows a shorter form that fits, the
// whole text on hover; a view change empties the box and hides its clear button.
TEST(ViewerFilter, CountFitsAtTheSmallestSizeAndTheClearButtonFollowsTheBox) {
    std::vector<NamedSymbol> many;
    for (int i = 0; i < 1999000; i += 10) {
        std::string name = "s";
        name += std::to_string(i);
        many.push_back({name, 0x1000u + i, 0x12, 1});
    }
    test::TempFile f(SymbolFile(kLe64, many));
    Viewer w;
    w.Open(f.path());
    w.ChooseView("Symbols (.symtab)");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.txtFilter->setText(QStringLiteral("s1999"));
    QApplication::processEvents();
    const QString whole = frmElfViewer::RowCountText(static_cast<size_t>(w.Rows()), many.size() + 1);
    EXPECT_EQ(w.lblCount->text(), whole);
    const QString shown = w.lblCount->ShownText();
    EXPECT_NE(shown, whole);  // the whole text does not fit here
    EXPECT_EQ(shown.indexOf(QChar(0x2026)), -1) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QString::number(w.Rows()))) << shown.toStdString();
    EXPECT_LE(w.lblCount->fontMetrics().horizontalAdvance(shown), w.lblCount->contentsRect().width());
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), w.lblCount->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(w.lblCount, &help);
    EXPECT_EQ(QToolTip::text(), whole);

    QToolButton* clear = w.txtFilter->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    const auto opacity = [&] {
        QTest::qWait(400);  // the button fades
        return clear->property("opacity").toDouble();
    };
    EXPECT_GT(opacity(), 0.5);
    w.ChooseView("Sections");
    EXPECT_EQ(w.txtFilter->text(), "");
    EXPECT_LT(opacity(), 0.5);
}

// Every load sets the folder the open dialog starts in: the dialog's, the command line's
// (LoadPath) and a drop's.
TEST(ViewerWindow, EveryLoadKeepsItsFolder) {
    test::TempFile first(SymbolFile(kLe64, kMixed), "first.o"), second(SymbolFile(kLe64, kMixed), "second.o");
    ASSERT_NE(first.dir(), second.dir());
    const auto folder = [] {
        return QSettings(QStringLiteral("Kestrix"), QStringLiteral("Kestrix")).value(QStringLiteral("files/lastFolder")).toString().toStdString();
    };
    Viewer w;
    ASSERT_TRUE(w.LoadPath(first.path()));
    EXPECT_EQ(folder(), first.dir());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(second.path()))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    ASSERT_EQ(w.Editor()->LoadedFile, second.path());
    EXPECT_EQ(folder(), second.dir());
    w.Open(first.path());
    EXPECT_EQ(folder(), first.dir());
}

// A long copy shows the busy cursor and then a progress dialog (here at once); the copy
// runs to its end unless its Cancel is pressed, which leaves the clipboard empty.
TEST(ViewerWindow, CopyTableShowsItsProgressAndCanBeCancelled) {
    std::vector<NamedSymbol> many;
    for (int i = 0; i < 40000; ++i) many.push_back({"symbol", 0x1000u + i, 0x12, 1});
    test::TempFile f(SymbolFile(kLe64, many));
    Viewer w;
    w.Open(f.path());
    w.ChooseView("Symbols (.symtab)");
    w.copyFeedbackDelayMs = 0;
    for (const bool cancel : {false, true}) {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        bool busy = false, shown = false;
        QTimer::singleShot(0, [&] {
            busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            auto* dialog = w.findChild<QProgressDialog*>();
            shown = dialog && dialog->isVisible();
            if (dialog && cancel) QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        });
        w.mnuCopyTable_Click();
        EXPECT_TRUE(busy) << cancel;
        EXPECT_TRUE(shown) << cancel;
        EXPECT_EQ(w.findChild<QProgressDialog*>(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(w.copyFailures.empty());
        if (cancel) EXPECT_EQ(w.Clipboard(), "");
        else EXPECT_EQ(w.Clipboard(), modListCopy::ListViewToText(w.Table()));
    }
}

TEST(ViewText, TwipsAsPixels) {
    EXPECT_EQ(frmElfViewer::TwipsToPixels(8835, 96), 589);
    EXPECT_EQ(frmElfViewer::TwipsToPixels(1440, 144), 144);
}

TEST(ViewerFilter, RowCountText) {
    EXPECT_EQ(frmElfViewer::RowCountText(1204, 1999000), "1,204 of 1,999,000 rows");
    EXPECT_EQ(frmElfViewer::RowCountText(0, 999), "0 of 999 rows");
    EXPECT_EQ(frmElfViewer::RowCountText(100000, 1000000), "100,000 of 1,000,000 rows");
}

// f(A, B<A, A>, B<B<A, A>, B<A, A> >, ...): each parameter after the second names the one
// before it twice through back references, so the printed form doubles with every parameter
// while the mangled name grows by a few bytes.
std::string DoublingName(int params) {
    auto ref = [](int n) {  // back reference n: S_, S0_, S1_, ... S9_, SA_, ... (base 36)
        if (n == 0) return std::string("S_");
        std::string digits;
        for (int v = n - 1;; v /= 36) {
            digits.insert(digits.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36]);
            if (v < 36) break;
        }
        return "S" + digits + "_";
    };
    std::string name = "_Z1f1A1BIS_S_E";
    for (int j = 2; j < params; ++j) name += ref(1) + "I" + ref(j) + ref(j) + "E";
    return name;
}

TEST(Demangle, TheRuntimesFormsAndNamesLeftAlone) {
    struct Case {
        const char* name;
        const char* shown;  // null: shown as it is
    };
    std::vector<Case> cases = {
        {"_Z3foov", "foo()"},
        {"_ZN7kestrix4ReadEPKcm", "kestrix::Read(char const*, unsigned long)"},
        {"_Z3maxIiET_S0_S0_", "int max<int>(int, int)"},
        {"_ZNSt6vectorIiSaIiEE9push_backERKi@@GLIBCXX_3.4", "std::vector<int, std::allocator<int> >::push_back(int const&)@@GLIBCXX_3.4"},
        {"main", nullptr},
        {"_Zbroken", nullptr},
        {"_Z", nullptr},
        {"", nullptr},
    };
    std::string out;
    ASSERT_TRUE(CDemangledNames::Demangle(DoublingName(10), out));
    EXPECT_EQ(out.size(), 6611u);
    EXPECT_EQ(out.rfind("f(A, B<A, A>, B<B<A, A>, B<A, A> >, ", 0), 0u);
    // 2^50 bytes: given up at the longest form kept, in about a millisecond.
    const std::string doubling = DoublingName(50);
    cases.push_back({doubling.c_str(), nullptr});
    const std::string deep = "_Z1f" + std::string(1 << 20, 'i');  // beyond the demangler's depth
    cases.push_back({deep.c_str(), nullptr});
    for (const Case& c : cases) {
        std::string out = "unchanged";
        EXPECT_EQ(CDemangledNames::Demangle(c.name, out), c.shown != nullptr) << c.name;
        EXPECT_EQ(out, c.shown ? c.shown : "unchanged") << c.name;
    }
}

TEST(Demangle, TheCheckBoxShowsTheOtherFormAsTooltipAndFiltersAndCopiesTheShownForm) {
    test::TempFile f(SymbolFile(kLe64, {{"_Z3foov", 1, 0x12, 1}, {"_Z3maxIiET_S0_S0_", 2, 0x12, 1}, {"plain", 3, 0x12, 1},
                                        {"_Zbroken", 4, 0x12, 1}}));
    Viewer w;
    QAbstractItemModelTester tester(w.lvData->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    w.Open(f.path());
    w.ChooseView("Symbols (.symtab)");
    auto tip = [&](int r) { return w.lvData->model()->index(r, 6).data(Qt::ToolTipRole).toString().toStdString(); };
    EXPECT_EQ(w.Cell(1, 6), "_Z3foov");
    EXPECT_EQ(tip(1), "foo()");
    w.txtFilter->setText(QStringLiteral("max<"));
    EXPECT_EQ(w.Rows(), 0);

    w.chkDemangle->setChecked(true);
    EXPECT_EQ(w.Rows(), 1);
    EXPECT_EQ(w.Cell(0, 6), "int max<int>(int, int)");
    EXPECT_EQ(tip(0), "_Z3maxIiET_S0_S0_");
    w.txtFilter->clear();
    using Texts = std::vector<std::string>;
    EXPECT_EQ(w.Column(6), (Texts{"", "foo()", "int max<int>(int, int)", "plain", "_Zbroken"}));
    EXPECT_EQ(tip(3), "");
    w.lvData_HeaderClick(6);
    EXPECT_EQ(w.Column(6), (Texts{"", "_Zbroken", "foo()", "int max<int>(int, int)", "plain"}));
    w.Select(2);
    w.mnuCopyRow_Click();
    EXPECT_NE(w.Clipboard().find("\tfoo()  \t"), std::string::npos) << w.Clipboard();

    // The setting holds across views; unchecked, the raw names come back in the same order.
    w.ChooseView("Sections");
    w.ChooseView("Symbols (.symtab)");
    EXPECT_EQ(w.Cell(1, 6), "foo()");
    w.chkDemangle->setChecked(false);
    EXPECT_EQ(w.Cell(1, 6), "_Z3foov");
}

// Hundreds of symbols whose names would print petabytes: the box and the tooltips show them as
// they are, and the names beside them still demangle.
TEST(Demangle, NamesThatPrintWithoutBoundShowAsTheyAre) {
    const std::string doubling = DoublingName(60);
    std::vector<NamedSymbol> symbols{{"_Z3foov", 1, 0x12, 1}};
    for (int i = 0; i < 300; ++i) symbols.push_back({doubling, 2, 0x12, 1});
    symbols.push_back({"_Z3barv", 3, 0x12, 1});
    test::TempFile f(SymbolFile(kLe64, symbols));
    Viewer w;
    w.Open(f.path());
    w.ChooseView("Symbols (.symtab)");
    auto tip = [&](int r) { return w.lvData->model()->index(r, 6).data(Qt::ToolTipRole).toString().toStdString(); };
    EXPECT_EQ(tip(2), "");
    w.chkDemangle->setChecked(true);
    EXPECT_EQ(w.Cell(1, 6), "foo()");
    EXPECT_EQ(w.Cell(2, 6), doubling);
    EXPECT_EQ(w.Cell(301, 6), doubling);
    EXPECT_EQ(w.Cell(302, 6), "bar()");
    EXPECT_EQ(tip(2), "");
    w.txtFilter->setText(QStringLiteral("bar("));
    EXPECT_EQ(w.Rows(), 1);
}

// A little-endian ELF64 relocatable file with a .symtab of these entries over this string table.
std::vector<uint8_t> SymtabFile(const test::StrTab& str, const std::vector<test::SymbolFields>& fields) {
    test::ElfImage img(kLe64);
    img.header.type = elf::ET_REL;
    img.AddSection(".strtab", {.type = elf::SHT_STRTAB, .addralign = 1}, str.bytes());
    img.AddSection(".symtab", {.type = elf::SHT_SYMTAB, .link = 1, .info = 1, .addralign = 8,
                               .entsize = 24}, test::SymbolTableBytes(kLe64, fields));
    return img.Build();
}

// Thousands of symbols named by one huge string: each row shows, sorts, filters and copies the
// name's first 4097 bytes, so the view costs what a table of ordinary names does.
TEST(ViewerSymbols, HugeNamesShowCut) {
    const std::string huge = std::string(4097, 'h') + "tail" + std::string(1 << 20, 't');
    test::StrTab str;
    const uint32_t hugeAt = str.Add(huge), smallAt = str.Add("small");
    std::vector<test::SymbolFields> fields{{}};
    for (uint32_t i = 0; i < 3000; ++i) fields.push_back({.name = i % 2 ? hugeAt : smallAt, .value = i,
                                                          .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC),
                                                          .shndx = 1});
    test::TempFile f(SymtabFile(str, fields));
    Viewer w;
    w.Open(f.path());
    w.ChooseView("Symbols (.symtab)");
    EXPECT_EQ(w.Cell(2, 6), huge.substr(0, 4097));
    w.lvData_HeaderClick(6);
    EXPECT_EQ(w.Cell(1500, 6), huge.substr(0, 4097));
    EXPECT_EQ(w.Cell(1501, 6), "small");
    w.txtFilter->setText(QStringLiteral("tail"));
    EXPECT_EQ(w.Rows(), 0);
    w.txtFilter->setText(QStringLiteral("hhhh"));
    EXPECT_EQ(w.Rows(), 1500);
    w.mnuCopyTable_Click();
    EXPECT_LT(w.Clipboard().size(), 1500u * 2 * 4200);
}

// A table whose copied text would pass 2 GiB (half a million rows of a 4097-byte name) is
// not copied, and a box says so; the clipboard keeps nothing stale.
TEST(ViewerSymbols, ACopyPast2GiBIsRefusedWithAMessage) {
    test::StrTab str;
    const uint32_t hugeAt = str.Add(std::string(5000, 'h'));
    std::vector<test::SymbolFields> fields(530000, test::SymbolFields{.name = hugeAt, .info = 0x12, .shndx = 1});
    fields[0] = {};
    test::TempFile f(SymtabFile(str, fields));
    Viewer w;
    w.Open(f.path());
    w.ChooseView("Symbols (.symtab)");
    QApplication::clipboard()->setText(QStringLiteral("stale"));
    w.mnuCopyTable->trigger();
    EXPECT_EQ(w.copyFailures, std::vector<std::string>{"The table was not copied: its text would pass 2 GiB."});
    EXPECT_EQ(w.Clipboard(), "");
    w.lvData->selectAll();
    w.mnuCopyRow->trigger();
    ASSERT_EQ(w.copyFailures.size(), 2u);
    EXPECT_EQ(w.copyFailures[1], "The selected rows were not copied: their text would pass 2 GiB.");
}

TEST(ViewerWindow, GrowsWithASplitterAndRemembersItsPlace) {
    test::TempFile f(SymbolFile(kLe64, kMixed), "remembered.o");
    QSettings(QStringLiteral("Kestrix"), QStringLiteral("Kestrix")).clear();
    QSize size;
    QList<int> sizes;
    {
        Viewer w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        const QSize table = w.lvData->size(), detail = w.txtDetail->size();
        w.resize(w.size() + QSize(300, 200));
        QApplication::processEvents();
        EXPECT_EQ(w.lvData->width(), table.width() + 300);
        EXPECT_GT(w.lvData->height(), table.height());
        EXPECT_GE(w.txtDetail->height(), detail.height());
        EXPECT_EQ(w.lblFile->width() - 300, w.cmdLoad->width() * 7395 / 1335);
        // Giving the dump more lines.
        sizes = w.splitter->sizes();
        sizes[0] -= 60;
        sizes[1] += 60;
        w.splitter->setSizes(sizes);
        sizes = w.splitter->sizes();
        size = w.size();
        w.Open(f.path());
        w.close();
    }
    Viewer again;
    again.RestoreSettings();
    EXPECT_EQ(again.size(), size);
    EXPECT_EQ(again.splitter->sizes(), sizes);
    QString folder;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            folder = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    again.RealOpenDialog();
    EXPECT_EQ(folder.toStdString(), f.dir());
}

TEST(ViewerWindow, ColumnsLeaveRoomForTheVerticalScrollBarAndKeepWidthsTheUserSet) {
    std::vector<NamedSymbol> many;
    for (int i = 0; i < 300; ++i) many.push_back({"symbol_" + std::to_string(i), 0x1000u + i, 0x12, 1});
    many.push_back({"a_name_long_enough_to_need_a_wider_column_than_an_equal_share_" + std::string(40, 'x'), 0, 0x12, 1});
    test::TempFile f(SymbolFile(kLe64, many));
    Viewer w;
    w.Open(f.path());
    w.ChooseView("Symbols (.symtab)");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    QHeaderView* header = w.lvData->horizontalHeader();
    auto widths = [&] {
        std::vector<int> out;
        for (int k = 0; k < header->count(); ++k) out.push_back(header->sectionSize(k));
        return out;
    };
    const int free = w.lvData->viewport()->width();
    EXPECT_TRUE(w.lvData->verticalScrollBar()->isVisible());
    EXPECT_FALSE(w.lvData->horizontalScrollBar()->isVisible());
    EXPECT_EQ(widths(), std::vector<int>(7, free / 7));

    // Double-clicking the name column's border fits it; the width stays when the window
    // grows, and the next fill shares the width equally again.
    w.lvData->scrollToBottom();
    QApplication::processEvents();
    emit header->sectionHandleDoubleClicked(6);
    const int fitted = header->sectionSize(6);
    EXPECT_GT(fitted, free / 7);
    w.resize(w.size() + QSize(200, 0));
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(6), fitted);
    EXPECT_EQ(header->sectionSize(0), free / 7);
    // Back at the smallest size, where the shares are equal whatever the rows hold.
    w.resize(w.minimumSize());
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(6), fitted);
    w.ChooseView("Sections");
    w.ChooseView("Symbols (.symtab)");
    QApplication::processEvents();
    EXPECT_EQ(widths(), std::vector<int>(7, w.lvData->viewport()->width() / 7));
    EXPECT_FALSE(w.lvData->horizontalScrollBar()->isVisible());
}

TEST(ViewerWindow, TheOpenDialogsTitle) {
    Viewer w;
    QString title;
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            title = dialog->windowTitle();
            dialog->close();
        }
    });
    EXPECT_EQ(w.RealOpenDialog(), "");
    EXPECT_EQ(title, "Select an ELF file");
    EXPECT_TRUE(QGuiApplication::applicationDisplayName() == QGuiApplication::applicationName());
}

TEST(ViewerWindow, ALongFileLineIsElidedInTheMiddle) {
    test::TempFile f(SymbolFile(kLe64, kMixed), std::string(150, 'n') + ".o");
    Viewer w;
    w.Open(f.path());
    const QString whole = w.lblFile->text();
    EXPECT_TRUE(whole.startsWith(QString::fromStdString(f.path())));
    const QString shown = w.lblFile->ShownText();
    EXPECT_LT(shown.size(), whole.size());
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("REL (relocatable)]")));
    w.resize(w.lblFile->fontMetrics().horizontalAdvance(whole) + 400, w.height());
    EXPECT_EQ(w.lblFile->ShownText(), whole);
}

TEST(ViewerKeyboard, EveryCommandHasAKey) {
    Variant v{true, false};
    test::ElfImage img(v);
    for (const char* name : {".one", ".two", ".three"}) img.AddSection(name, {.type = elf::SHT_PROGBITS,
                                                                              .flags = elf::SHF_ALLOC,
                                                                              .addralign = 1}, "data");
    test::TempFile f(img.Build());
    Viewer w;
    w.Open(f.path());
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    QTest::keyClick(&w, Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(w.CurrentView(), "Sections");
    // The detail box follows the current row moved by the keyboard.
    w.lvData->setFocus();
    w.Select(1);
    ASSERT_EQ(w.Detail().substr(0, 4), ".one");
    QTest::keyClick(w.lvData, Qt::Key_Down);
    EXPECT_EQ(w.Detail().substr(0, 4), ".two");

    // Ctrl+C copies the selected rows as Copy Row does.
    w.mnuCopyRow_Click();
    const std::string copied = w.Clipboard();
    QApplication::clipboard()->clear();
    QTest::keyClick(w.lvData, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(w.Clipboard(), copied);

    for (const QKeySequence& key : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        QTest::keySequence(w.lvData, key);
        EXPECT_TRUE(w.mnuPopup->isVisible()) << key.toString().toStdString();
        w.mnuPopup->hide();
    }

    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w.txtFilter->hasFocus());
    const int dialogs = w.dialogs;
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(w.dialogs, dialogs + 1);

    // Tab order: Load, view list, filter, table, detail box.
    std::vector<QWidget*> order;
    QWidget* at = w.cmdLoad;
    for (int i = 0; i < 40 && order.size() < 5; ++i, at = at->nextInFocusChain())
        for (QWidget* want : {static_cast<QWidget*>(w.cmdLoad), static_cast<QWidget*>(w.cboView),
                              static_cast<QWidget*>(w.txtFilter), static_cast<QWidget*>(w.lvData),
                              static_cast<QWidget*>(w.txtDetail)})
            if (at == want && std::find(order.begin(), order.end(), at) == order.end()) order.push_back(at);
    EXPECT_EQ(order, (std::vector<QWidget*>{w.cmdLoad, w.cboView, w.txtFilter, w.lvData, w.txtDetail}));
}

}  // namespace
