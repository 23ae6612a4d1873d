// The hex view widget on the offscreen platform, reached as a user reaches it: selecting by
// dragging and with Shift+keys, the highlight of a record's bytes in the four variants, going
// to an offset or address with Ctrl+G, finding with Ctrl+F and F3 / Shift+F3 while the window
// has shortcuts of its own on those keys, the bar's buttons, the wheel, the owner on hover,
// a file past the scroll bar's range, and the bytes a row from the context menu.
#include "CElidedLabel.h"
#include "CHexFindBar.h"
#include "CHexView.h"
#include "HexSample.h"
#include <kestrix/CElfEditor.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using kestrix::CElfEditor;
using kestrix::view::CHexRows;
using test::HexSample;

namespace {

// The view in a window that has shortcuts of its own on the view's find keys, as the viewer's
// main window has; each counts its uses.
struct Shown {
    explicit Shown(const std::vector<uint8_t>& bytes) : file(bytes), doc(std::make_shared<CElfEditor>()) {
        EXPECT_TRUE(doc->LoadFile(file.path())) << doc->errMessage();
        auto* layout = new QVBoxLayout(&window);
        view = new CHexView(&window);
        layout->addWidget(view);
        for (const QKeySequence& key : {QKeySequence(QKeySequence::Find), QKeySequence(Qt::CTRL | Qt::Key_G),
                                        QKeySequence(Qt::Key_F3)}) {
            auto* action = new QAction(&window);
            action->setShortcut(key);
            QObject::connect(action, &QAction::triggered, [this] { ++windowShortcuts; });
            window.addAction(action);
        }
        view->SetDocument(doc);
        window.resize(900, 420);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        view->setFocus();
    }
    QPoint At(int64_t offset) const { return view->ByteRect(offset).center(); }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), mods);
    }
    // Opens the context menu over the bytes and picks "Bytes per row" > choice: the arrow key
    // opens the submenu, a click picks the entry.
    void PickBytesPerRow(const QString& choice) {
        bool picked = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions())
                if (a->text() == "Bytes per row") menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Right);
            auto* sub = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(sub != nullptr && sub != menu);
            for (QAction* a : sub->actions())
                if (a->text() == choice) {
                    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(a).center());
                    picked = true;
                }
            if (!picked) menu->close();
        });
        const QPoint at = w().viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        EXPECT_TRUE(picked) << choice.toStdString();
        // The offscreen platform hands the window no focus back when a popup closes.
        QApplication::setActiveWindow(&window);
        view->setFocus();
    }
    const CHexView& w() const { return *view; }
    std::string Status() const { return view->findBar->lblStatus->text().toStdString(); }
    QColor Pixel(const QPoint& p) const { return view->viewport()->grab().toImage().pixelColor(p); }

    test::TempFile file;
    std::shared_ptr<CElfEditor> doc;
    QWidget window;
    CHexView* view = nullptr;
    int windowShortcuts = 0;
};

TEST(HexView, DragSelectsShiftKeysExtendAndCtrlCCopiesHex) {
    const HexSample s(test::Variant{true, true});
    Shown w(s.bytes);
    QWidget* vp = w.view->viewport();
    const auto start = static_cast<int64_t>(s.dataOff);
    QTest::mousePress(vp, Qt::LeftButton, {}, w.At(start));
    QTest::mouseMove(vp, w.At(start + 0x12));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, w.At(start + 0x12));
    EXPECT_EQ(w.view->SelectionStart(), start);
    EXPECT_EQ(w.view->SelectionSize(), 0x13);

    w.Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(w.view->SelectionSize(), 0x14);
    w.Key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(w.view->SelectionSize(), 0x4);
    w.Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "41 42 43 44");
    // Shift+click extends from the anchor; a plain click starts again.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, w.At(start + 0x20));
    EXPECT_EQ(w.view->SelectionStart(), start);
    EXPECT_EQ(w.view->SelectionSize(), 0x21);
    QTest::mouseClick(vp, Qt::LeftButton, {}, w.At(start + 2));
    EXPECT_EQ(w.view->SelectionStart(), start + 2);
    EXPECT_EQ(w.view->SelectionSize(), 1);
}

class HexViewVariants : public ::testing::TestWithParam<test::Variant> {};

TEST_P(HexViewVariants, ShowRangeHighlightsASectionAndTintsByKind) {
    const HexSample s(GetParam());
    Shown w(s.bytes);
    // Clicking a byte first, so the range is shown from elsewhere.
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, w.At(0));
    const auto data = static_cast<int64_t>(s.dataOff), size = static_cast<int64_t>(HexSample::kDataSize);
    w.view->ShowRange(data, size);
    EXPECT_EQ(w.view->HighlightStart(), data);
    EXPECT_EQ(w.view->HighlightSize(), size);
    EXPECT_EQ(w.view->SelectionStart(), data);
    EXPECT_EQ(w.view->SelectionSize(), size);

    // The cells are painted: a pixel in the blank just left of each byte's digits.
    auto fill = [&](int64_t offset) {
        const QRect r = w.view->ByteRect(offset);
        EXPECT_FALSE(r.isNull()) << offset;
        return w.Pixel(QPoint(r.left() - 2, r.top() + 1));
    };
    const QColor selected = w.view->palette().color(QPalette::Highlight);
    EXPECT_EQ(fill(data), selected);
    EXPECT_EQ(fill(data + size - 2), selected);
    EXPECT_NE(fill(data - 1), selected);
    EXPECT_NE(fill(data + size), selected);
    // Once the selection moves on, the record stays underlined over its tint.
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, w.At(0));
    const QRect first = w.view->ByteRect(data);
    EXPECT_EQ(w.Pixel(QPoint(first.left() - 2, first.bottom())), selected);
    EXPECT_NE(fill(data), selected);
    EXPECT_NE(fill(data), w.view->palette().color(QPalette::Base));
    // Code, a non-loaded section and bytes nothing owns are each tinted their own way.
    const QColor code = fill(static_cast<int64_t>(s.textOff)), comment = fill(static_cast<int64_t>(s.commentOff));
    w.view->GoToOffset(static_cast<int64_t>(s.bytes.size()) - 1);
    const QColor gap = fill(static_cast<int64_t>(s.bytes.size()) - 2);
    EXPECT_NE(code, comment);
    EXPECT_EQ(gap, w.view->palette().color(QPalette::Base));
    EXPECT_NE(code, gap);
    EXPECT_NE(comment, gap);
}

INSTANTIATE_TEST_SUITE_P(Variants, HexViewVariants, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

TEST(HexView, ShowRangeScrollsToAFarRecordAndHoverNamesTheOwner) {
    HexSample s(test::Variant{false, false}, 1 << 20);
    Shown w(s.bytes);
    const auto far = static_cast<int64_t>(s.bigOff) + (1 << 19) + 7;
    w.view->ShowRange(far, 3);
    EXPECT_EQ(w.view->TopRow(), far / 16);
    EXPECT_EQ(w.view->SelectionStart(), far);

    w.view->ShowRange(static_cast<int64_t>(s.textOff), 0);
    const QPoint at = w.At(static_cast<int64_t>(s.textOff) + 3);
    QHelpEvent help(QEvent::ToolTip, at, w.view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(w.view->viewport(), &help);
    const std::string tip = QToolTip::text().toStdString();
    EXPECT_NE(tip.find(": section [1] \".text\" (PROGBITS)\n"), std::string::npos) << tip;
    EXPECT_NE(tip.find("\nprogram header [0] (LOAD): "), std::string::npos) << tip;
    // The bar names the cursor's owner.
    EXPECT_NE(w.Status().find("section [1] \".text\" (PROGBITS)"), std::string::npos) << w.Status();
}

TEST(HexView, CtrlGGoesToAnOffsetOrAnAddress) {
    const HexSample s(test::Variant{true, false});
    Shown w(s.bytes);
    w.Key(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(w.view->findBar->barInput->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), w.view->findBar->txtBar);
    QTest::keyClicks(w.view->findBar->txtBar, "0x1A3");
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.view->CursorOffset(), 0x1A3);
    EXPECT_FALSE(w.view->findBar->barInput->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), w.view);

    // The address box, through the load segments; a refused address keeps the box open.
    w.Key(Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(w.view->findBar->cboBarMode, Qt::Key_Down);
    ASSERT_EQ(w.view->findBar->cboBarMode->currentText(), "Address");
    w.view->findBar->txtBar->selectAll();
    QTest::keyClicks(w.view->findBar->txtBar, "401005");
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.view->CursorOffset(), static_cast<int64_t>(s.textOff + 5));
    EXPECT_EQ(w.Status(), "address 0x401005 is at offset " + test::Hex(s.textOff + 5));

    w.Key(Qt::Key_G, Qt::ControlModifier);
    QTest::keyClicks(w.view->findBar->txtBar, "602020");
    w.Key(Qt::Key_Return);
    EXPECT_TRUE(w.view->findBar->barInput->isVisible());
    EXPECT_EQ(w.Status(), "address 0x602020 lies in the memory image of program header [1] (LOAD) past its file bytes");
    EXPECT_EQ(w.view->CursorOffset(), static_cast<int64_t>(s.textOff + 5));
    QTest::keyClick(w.view->findBar->cboBarMode, Qt::Key_Up);
    w.view->findBar->txtBar->setText(QString::fromStdString(test::Hex(s.bytes.size())));
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.Status(), "offset " + test::Hex(s.bytes.size()) + " is past the end of the file (" +
                              test::Hex(s.bytes.size()) + " bytes)");
    w.Key(Qt::Key_Escape);
    EXPECT_FALSE(w.view->findBar->barInput->isVisible());
    EXPECT_EQ(w.windowShortcuts, 0);
}

// In a narrow window the bar's mode list still reads whole in either box, and a message
// longer than its room ends in an ellipsis with the whole text as its tooltip.
TEST(HexView, TheBarsTextsReadWholeOrEndInAnEllipsisWhenNarrow) {
    const HexSample s(test::Variant{true, true});
    Shown w(s.bytes);
    w.window.resize(420, 300);
    QApplication::processEvents();
    QComboBox& modes = *w.view->findBar->cboBarMode;
    const auto readsWhole = [&modes] {
        QStyleOptionComboBox option;
        option.initFrom(&modes);
        const QRect field = modes.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &modes);
        return modes.fontMetrics().horizontalAdvance(modes.currentText()) <= field.width();
    };
    w.Key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(modes.currentText(), "Hex bytes");
    EXPECT_TRUE(readsWhole());
    w.Key(Qt::Key_Escape);
    w.Key(Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(&modes, Qt::Key_Down);
    ASSERT_EQ(modes.currentText(), "Address");
    EXPECT_TRUE(readsWhole());
    QTest::keyClicks(w.view->findBar->txtBar, "602020");
    w.Key(Qt::Key_Return);
    auto& status = static_cast<CElidedLabel&>(*w.view->findBar->lblStatus);
    const QString whole = status.text();
    ASSERT_TRUE(whole.endsWith("past its file bytes"));
    const QString shown = status.ShownText();
    ASSERT_NE(shown, whole);  // the box leaves it too little room at this width
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
    EXPECT_TRUE(status.ToolTipText().startsWith(whole));
}

TEST(HexView, FindNextAndPreviousWithF3) {
    HexSample s(test::Variant{true, true}, 1 << 20);
    const std::vector<uint8_t> marker = {0xDE, 0xAD, 0xBE, 0xEF, 0x42};
    const std::vector<int64_t> at = {static_cast<int64_t>(s.bigOff) + 3, static_cast<int64_t>(s.bigOff) + 0x8000,
                                     static_cast<int64_t>(s.bigOff) + 0xFFF00};
    for (int64_t p : at) s.Put(static_cast<uint64_t>(p), marker);
    Shown w(s.bytes);

    w.Key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(w.view->findBar->barInput->isVisible());
    QTest::keyClicks(w.view->findBar->txtBar, "de ad be ef 42");
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.view->SelectionStart(), at[0]);
    EXPECT_EQ(w.view->SelectionSize(), 5);
    w.Key(Qt::Key_F3);  // in the box
    EXPECT_EQ(w.view->SelectionStart(), at[1]);
    w.Key(Qt::Key_Escape);
    ASSERT_EQ(QApplication::focusWidget(), w.view);
    w.Key(Qt::Key_F3);  // in the view
    EXPECT_EQ(w.view->SelectionStart(), at[2]);
    EXPECT_EQ(w.view->TopRow() <= at[2] / 16 && at[2] / 16 < w.view->TopRow() + w.view->VisibleRows(), true);
    w.Key(Qt::Key_F3);
    EXPECT_EQ(w.Status(), "not found from " + test::Hex(static_cast<uint64_t>(at[2] + 1)));
    EXPECT_EQ(w.view->SelectionStart(), at[2]);
    w.Key(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(w.view->SelectionStart(), at[1]);
    w.Key(Qt::Key_F3, Qt::ShiftModifier);
    w.Key(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(w.view->SelectionStart(), at[0]);
    EXPECT_EQ(w.Status(), "not found before " + test::Hex(static_cast<uint64_t>(at[0])));

    // Text, from the top of the file, and a refused hex input.
    w.Key(Qt::Key_Home, Qt::ControlModifier);
    w.Key(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(w.view->findBar->cboBarMode, Qt::Key_Down);
    w.view->findBar->txtBar->selectAll();
    QTest::keyClicks(w.view->findBar->txtBar, "view sample");
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.view->SelectionStart(), static_cast<int64_t>(s.commentOff) + 4);
    EXPECT_EQ(w.view->SelectionSize(), 11);
    QTest::keyClick(w.view->findBar->cboBarMode, Qt::Key_Up);
    w.view->findBar->txtBar->setText("de ad g");
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.Status(), "\"g\" is not hexadecimal");
    EXPECT_EQ(w.windowShortcuts, 0);
}

// The bar's buttons as a user clicks them: Next and Previous through the matches, then Go for
// an offset; Ctrl+C in the box copies the box's text, not the bytes; a wheel turned in half
// notches scrolls once two halves make a notch.
TEST(HexView, TheBarsButtonsTheBoxsCopyAndHalfNotches) {
    HexSample s(test::Variant{false, true}, 1 << 16);
    const std::vector<uint8_t> marker = {0xCA, 0xFE, 0xF0, 0x0D};
    const auto a = static_cast<int64_t>(s.bigOff) + 0x100, b = static_cast<int64_t>(s.bigOff) + 0x8000;
    s.Put(static_cast<uint64_t>(a), marker);
    s.Put(static_cast<uint64_t>(b), marker);
    Shown w(s.bytes);
    CHexFindBar* bar = w.view->findBar;
    w.Key(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(bar->txtBar, "cafef00d");
    QTest::mouseClick(bar->cmdBarNext, Qt::LeftButton);
    EXPECT_EQ(w.view->SelectionStart(), a);
    EXPECT_EQ(w.view->SelectionSize(), 4);
    QTest::mouseClick(bar->cmdBarNext, Qt::LeftButton);
    EXPECT_EQ(w.view->SelectionStart(), b);
    QTest::mouseClick(bar->cmdBarPrevious, Qt::LeftButton);
    EXPECT_EQ(w.view->SelectionStart(), a);
    EXPECT_EQ(w.Status(), "found at " + test::Hex(static_cast<uint64_t>(a)));

    QTest::mouseClick(bar->txtBar, Qt::LeftButton);
    w.Key(Qt::Key_A, Qt::ControlModifier);
    w.Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "cafef00d");

    w.Key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_FALSE(bar->cmdBarPrevious->isVisible());
    EXPECT_EQ(bar->cmdBarNext->text(), "Go");
    QTest::keyClicks(bar->txtBar, "0x20");
    QTest::mouseClick(bar->cmdBarNext, Qt::LeftButton);
    EXPECT_EQ(w.view->CursorOffset(), 0x20);
    EXPECT_FALSE(bar->barInput->isVisible());

    const int64_t top = w.view->TopRow();
    auto turn = [&](int delta) {
        QWheelEvent wheel(QPointF(10, 10), w.view->viewport()->mapToGlobal(QPointF(10, 10)), {}, {0, delta},
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.view->viewport(), &wheel);
    };
    turn(-60);
    EXPECT_EQ(w.view->TopRow(), top);
    turn(-60);
    EXPECT_EQ(w.view->TopRow(), top + 3);
    EXPECT_EQ(w.windowShortcuts, 0);
}

TEST(HexView, AFileOfMoreRowsThanTheScrollBarCounts) {
    // 40 GiB, sparse: 2.7 billion rows, past the range of the scroll bar's int.
    const HexSample s(test::Variant{true, true});
    test::TempFile file(s.bytes);
    const uintmax_t huge = uintmax_t{40} << 30;
    std::error_code ec;
    std::filesystem::resize_file(file.path(), huge, ec);
    if (ec) GTEST_SKIP() << "cannot make a sparse file: " << ec.message();
    Shown w(s.bytes);
    ASSERT_TRUE(w.doc->LoadFile(file.path())) << w.doc->errMessage();
    w.view->SetDocument(w.doc);
    ASSERT_EQ(w.view->Rows().FileSize(), static_cast<int64_t>(huge));

    w.Key(Qt::Key_End, Qt::ControlModifier);
    const QScrollBar* bar = w.view->verticalScrollBar();
    EXPECT_EQ(w.view->CursorOffset(), static_cast<int64_t>(huge) - 1);
    EXPECT_EQ(w.view->TopRow(), static_cast<int64_t>(huge / 16) - w.view->VisibleRows());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(w.view->ByteRect(static_cast<int64_t>(huge) - 1).isNull());
    EXPECT_EQ(w.view->Rows().OffsetText(static_cast<int64_t>(huge) - 16), "00000009FFFFFFF0");
    // Rows scroll one at a time by key and wheel even where a bar step is several rows.
    const int64_t top = w.view->TopRow();
    w.Key(Qt::Key_PageUp);
    EXPECT_EQ(w.view->TopRow(), top - w.view->VisibleRows());
    QWheelEvent wheel(QPointF(10, 10), w.view->viewport()->mapToGlobal(QPointF(10, 10)), {}, {0, 120}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.view->viewport(), &wheel);
    EXPECT_EQ(w.view->TopRow(), top - w.view->VisibleRows() - 3);
    w.Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(w.view->TopRow(), 0);
    EXPECT_EQ(bar->value(), 0);
}

}  // namespace

// Bytes per row from the context menu: at 32 the keys step by 32, a click and Ctrl+G land on
// the row of 32, the scroll bar counts rows of 32, and a copy spanning rows breaks its lines
// every 32 bytes at a wide and a narrow window alike; 64 and back to 16 follow.
TEST(HexView, BytesPerRowFromTheContextMenu) {
    HexSample s(test::Variant{true, true}, 1 << 16);
    Shown w(s.bytes);
    const auto size = static_cast<int64_t>(s.bytes.size());
    EXPECT_EQ(w.view->BytesPerRow(), 16);
    EXPECT_TRUE(w.view->actBytes16->isChecked());

    w.PickBytesPerRow("32");
    ASSERT_EQ(w.view->BytesPerRow(), 32);
    EXPECT_TRUE(w.view->actBytes32->isChecked());
    EXPECT_EQ(w.view->BytesPerRowSetting(), 32);
    const QScrollBar* bar = w.view->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), (size + 31) / 32 - w.view->VisibleRows());
    const auto start = static_cast<int64_t>(s.dataOff);
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, w.At(start + 40));
    EXPECT_EQ(w.view->CursorOffset(), start + 40);
    // The byte 32 on is drawn right below.
    EXPECT_EQ(w.view->ByteRect(start + 40).left(), w.view->ByteRect(start + 72).left());
    EXPECT_GT(w.view->ByteRect(start + 72).top(), w.view->ByteRect(start + 40).top());
    w.Key(Qt::Key_Down);
    EXPECT_EQ(w.view->CursorOffset(), start + 72);
    w.Key(Qt::Key_Home);
    EXPECT_EQ(w.view->CursorOffset(), (start + 72) / 32 * 32);
    w.Key(Qt::Key_End);
    EXPECT_EQ(w.view->CursorOffset(), (start + 72) / 32 * 32 + 31);

    // A selection over three rows, copied at two window sizes.
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, w.At(start + 4));
    w.Key(Qt::Key_Down, Qt::ShiftModifier);
    w.Key(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(w.view->SelectionSize(), 65);
    std::string expected;
    for (int i = 0; i < 65; ++i) {
        if (i > 0) expected += i % 32 == 0 ? "\n" : " ";
        const uint8_t b = s.bytes[static_cast<size_t>(start + 4 + i)];
        expected += "0123456789ABCDEF"[b >> 4];
        expected += "0123456789ABCDEF"[b & 15];
    }
    for (const QSize& window : {QSize(1500, 500), QSize(500, 300)}) {
        w.window.resize(window);
        QApplication::processEvents();
        EXPECT_EQ(w.view->BytesPerRow(), 32);
        EXPECT_FALSE(w.view->ByteRect(w.view->CursorOffset()).isNull()) << window.width();
        w.Key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected) << window.width();
    }

    // Ctrl+G puts the offset's row of 32 at the top.
    const int64_t far = static_cast<int64_t>(s.bigOff) + 0x5005;
    w.Key(Qt::Key_G, Qt::ControlModifier);
    QTest::keyClicks(w.view->findBar->txtBar, QString::fromStdString(test::Hex(static_cast<uint64_t>(far))));
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.view->CursorOffset(), far);
    EXPECT_EQ(w.view->TopRow(), far / 32);

    w.PickBytesPerRow("64");
    EXPECT_EQ(w.view->BytesPerRow(), 64);
    EXPECT_EQ(bar->maximum(), (size + 63) / 64 - w.view->VisibleRows());
    EXPECT_FALSE(w.view->ByteRect(far).isNull());
    w.Key(Qt::Key_Up);
    EXPECT_EQ(w.view->CursorOffset(), far - 64);
    w.PickBytesPerRow("16");
    EXPECT_EQ(w.view->BytesPerRow(), 16);
    EXPECT_EQ(bar->maximum(), (size + 15) / 16 - w.view->VisibleRows());
}

// "Fit to width" takes the largest of 16, 32 and 64 bytes that shows whole, again at every
// resize, and keeps the cursor in view; a find's match shows in the rows it has then.
TEST(HexView, FitToWidthFollowsTheWindowsWidth) {
    HexSample s(test::Variant{true, true}, 1 << 16);
    const std::vector<uint8_t> marker = {0xDE, 0xAD, 0xBE, 0xEF, 0x42};
    const int64_t at = static_cast<int64_t>(s.bigOff) + 0x8003;
    s.Put(static_cast<uint64_t>(at), marker);
    Shown w(s.bytes);
    w.PickBytesPerRow("Fit to width");
    EXPECT_EQ(w.view->BytesPerRowSetting(), CHexView::kFitToWidth);
    w.Key(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.view->findBar->txtBar, "de ad be ef 42");
    w.Key(Qt::Key_Return);
    ASSERT_EQ(w.view->SelectionStart(), at);
    w.Key(Qt::Key_Escape);

    // The width of a row of n bytes: offsets, the hex column with its blanks, the characters.
    const qreal digit = QFontMetricsF(w.view->font()).horizontalAdvance(QLatin1Char('0'));
    const auto rowWidth = [&](int n) { return 2 * CHexView::kMargin + (8 + 2 + CHexRows::HexChars(n) + 1 + n) * digit; };
    const int frame = w.window.width() - w.view->viewport()->width();
    struct Case {
        qreal width;
        int bytes;
    };
    for (const Case& c : {Case{rowWidth(64) + 2, 64}, Case{rowWidth(64) - 2, 32}, Case{rowWidth(32) + 2, 32},
                          Case{rowWidth(32) - 2, 16}, Case{rowWidth(16) - 20, 16}, Case{rowWidth(64) + 200, 64}}) {
        w.window.resize(frame + static_cast<int>(c.width), 400);
        QApplication::processEvents();
        EXPECT_EQ(w.view->BytesPerRow(), c.bytes) << c.width;
        const QRect match = w.view->ByteRect(at);
        EXPECT_FALSE(match.isNull()) << c.width;
        EXPECT_EQ(w.view->ByteAt(match.center(), true), at) << c.width;
        if (c.bytes > 16) {
            EXPECT_EQ(w.view->horizontalScrollBar()->maximum(), 0) << c.width;
        }
    }
}
