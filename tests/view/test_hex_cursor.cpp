// The hex view's position without a widget: the keys' moves at the ends of a file whose last
// row is short, a range shown past the end of the file, and a file of more rows than the
// scroll bar's int counts.
#include "CHexCursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using kestrix::view::CHexCursor;
using Move = CHexCursor::Move;

namespace {

// 100 bytes: rows 0 to 6, the last holding bytes 96 to 99; four rows in view.
CHexCursor SmallFile(int64_t cursor) {
    CHexCursor c;
    c.Reset(100);
    c.SetVisibleRows(4);
    c.UpdateBarScale();
    c.MoveCursor(cursor, false);
    return c;
}

TEST(HexCursor, MovesStopAtTheEndsOfTheFile) {
    struct Case {
        int64_t from;
        Move move;
        int64_t to;
    };
    const std::vector<Case> cases = {
        {3, Move::Up, 3},          {0, Move::Left, 0},         {90, Move::Down, 90},  {85, Move::Down, 85},
        {99, Move::Right, 99},     {97, Move::RowEnd, 99},     {97, Move::RowStart, 96}, {40, Move::FileEnd, 99},
        {40, Move::FileStart, 0},  {90, Move::PageDown, 99},   {10, Move::PageUp, 0},    {20, Move::Up, 4},
    };
    for (const Case& c : cases) {
        CHexCursor pos = SmallFile(c.from);
        pos.Step(c.move, false);
        EXPECT_EQ(pos.Cursor(), c.to) << c.from << " " << static_cast<int>(c.move);
        EXPECT_TRUE(pos.RowInView(pos.Cursor() / 16)) << c.from;
        EXPECT_LE(pos.TopRow(), pos.MaxTopRow());
    }
    // Shift extends from the anchor either way.
    CHexCursor pos = SmallFile(40);
    pos.Step(Move::Up, true);
    EXPECT_EQ(pos.SelectionStart(), 24);
    EXPECT_EQ(pos.SelectionSize(), 17);
}

TEST(HexCursor, ARangeIsCutAtTheEndAndAnEmptyFileHasNoCursor) {
    CHexCursor pos = SmallFile(0);
    EXPECT_TRUE(pos.ShowRange(90, 50));
    EXPECT_EQ(pos.HighlightStart(), 90);
    EXPECT_EQ(pos.HighlightSize(), 10);
    EXPECT_EQ(pos.SelectionStart(), 90);
    EXPECT_EQ(pos.SelectionSize(), 10);
    EXPECT_EQ(pos.Cursor(), 99);

    CHexCursor empty;
    empty.Reset(0);
    EXPECT_FALSE(empty.MoveCursor(5, false));
    EXPECT_FALSE(empty.Step(Move::Down, false));
    EXPECT_EQ(empty.SelectionSize(), 0);
}

TEST(HexCursor, TheScrollBarStepsSeveralRowsPastItsRange) {
    // 40 GiB: 2.7 billion rows.
    CHexCursor pos;
    pos.Reset(int64_t{40} << 30);
    pos.SetVisibleRows(30);
    pos.UpdateBarScale();
    ASSERT_GT(pos.BarScale(), 1);
    const int max = pos.BarMaximum();
    EXPECT_LE(static_cast<int64_t>(max) * pos.BarScale(), pos.MaxTopRow() + pos.BarScale());
    // The bar's end is the last rows; a row one short of it is not at the bar's end.
    pos.ScrollToBarValue(max, max);
    EXPECT_EQ(pos.TopRow(), pos.MaxTopRow());
    EXPECT_EQ(pos.BarValue(max), max);
    pos.ScrollToRow(pos.MaxTopRow() - 1);
    EXPECT_LT(pos.BarValue(max), max);
    pos.ScrollToBarValue(max / 2, max);
    EXPECT_EQ(pos.TopRow(), (max / 2) * pos.BarScale());
    pos.Step(Move::FileStart, false);
    EXPECT_EQ(pos.BarValue(max), 0);
}

}  // namespace

// Another width keeps the byte at the top of the view at the top (its row now), and the cursor
// in view when it was; the moves then go by the new rows.
TEST(HexCursor, AnotherWidthKeepsTheTopByteAndTheCursorInView) {
    // 1000 bytes, four rows in view from byte 160, the cursor on byte 200.
    auto shown = [](int64_t cursor) {
        CHexCursor pos;
        pos.Reset(1000);
        pos.SetVisibleRows(4);
        pos.UpdateBarScale();
        pos.ScrollToRow(10);
        pos.MoveCursor(cursor, false);
        pos.ScrollToRow(10);
        return pos;
    };
    struct Case {
        int bytes;
        int64_t top, down, rowEnd;
    };
    for (const Case& c : {Case{32, 5, 232, 255}, Case{64, 2, 264, 319}, Case{40, 10, 216, 223}}) {
        CHexCursor pos = shown(200);
        pos.SetBytesPerRow(c.bytes);
        pos.UpdateBarScale();
        EXPECT_EQ(pos.TopRow(), c.top) << c.bytes;
        EXPECT_TRUE(pos.RowInView(200 / pos.BytesPerRow())) << c.bytes;
        EXPECT_EQ(pos.RowCount(), (1000 + pos.BytesPerRow() - 1) / pos.BytesPerRow()) << c.bytes;
        pos.Step(Move::Down, false);
        EXPECT_EQ(pos.Cursor(), c.down) << c.bytes;
        pos.Step(Move::RowEnd, false);
        EXPECT_EQ(pos.Cursor(), c.rowEnd) << c.bytes;
    }
    // A cursor out of view stays out of it: the top byte decides.
    CHexCursor pos = shown(900);
    pos.SetBytesPerRow(32);
    EXPECT_EQ(pos.TopRow(), 5);
    // From 64 back to 16 the cursor's row may lie below the top byte's four rows.
    pos = shown(200);
    pos.SetBytesPerRow(64);
    pos.SetBytesPerRow(16);
    EXPECT_EQ(pos.TopRow(), 9);
    EXPECT_TRUE(pos.RowInView(200 / 16));
}
