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
