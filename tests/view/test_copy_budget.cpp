// The copy of a list without a window: which rows it takes from a selection made of ranges
// in any order, the text it writes, and where it stops: past the byte limit (at once from the
// first line's estimate, or as the text grows) or when memory runs out.
#include "CCopiedRows.h"
#include "CCopyBudget.h"
#include "modListCopy.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using kestrix::view::CCopiedRows;
using kestrix::view::CCopyBudget;
using kestrix::view::CTableSource;
using Outcome = CCopyBudget::Outcome;

namespace {

// Three rows of two one-letter cells: every padded line is 8 bytes, the rule 50.
struct SmallList : CTableSource {
    explicit SmallList(const CCopiedRows& rows) : copied(rows) {}
    int ColumnCount() const override { return 2; }
    std::string Caption(int k) const override { return k == 0 ? "a" : "b"; }
    size_t RowCount() const override { return 3; }
    std::string Cell(size_t r, int) const override {
        if (failAt == r) throw std::runtime_error("cell failed");
        return std::string(1, static_cast<char>('x' + r));
    }
    bool IsSelected(size_t r) const override { return copied.Contains(r); }
    const CCopiedRows& copied;
    size_t failAt = SIZE_MAX;
};

struct Written {
    std::string text;
    size_t reserved = 0;
    bool throwOnReserve = false;
    CCopyBudget::Target Target() {
        return {[this](size_t n) {
                    if (throwOnReserve) throw std::bad_alloc();
                    reserved = n;
                },
                [this](std::string_view piece) { text += piece; }};
    }
};

TEST(CopiedRows, SelectedRangesAreMergedAndFound) {
    const CCopiedRows rows({{8, 9}, {0, 2}, {3, 4}, {1, 1}, {20, 25}, {22, 23}});
    EXPECT_TRUE(rows.SelectedOnly());
    EXPECT_EQ(rows.Ranges(), (std::vector<std::pair<size_t, size_t>>{{0, 4}, {8, 9}, {20, 25}}));
    EXPECT_EQ(rows.Count(), 13u);
    for (auto [row, in] : std::vector<std::pair<size_t, bool>>{
             {0, true}, {4, true}, {5, false}, {7, false}, {8, true}, {10, false}, {25, true}, {26, false}})
        EXPECT_EQ(rows.Contains(row), in) << row;

    const CCopiedRows all(3);
    EXPECT_FALSE(all.SelectedOnly());
    EXPECT_EQ(all.Count(), 3u);
    EXPECT_TRUE(all.Contains(2));
    EXPECT_EQ(CCopiedRows(std::vector<std::pair<size_t, size_t>>{}).Count(), 0u);
}

TEST(CopyBudget, WritesTheListTextOrRefusesPastTheLimit) {
    const CCopiedRows all(3), picked({{2, 2}, {0, 0}});
    {
        const SmallList lv(all);
        Written w;
        EXPECT_EQ(CCopyBudget().Write(lv, false, all.Count(), w.Target()), Outcome::Copied);
        EXPECT_EQ(w.text, kestrix::view::modListCopy::ListViewToText(lv));
        EXPECT_EQ(w.text.size(), 90u);
        EXPECT_EQ(w.reserved, 50u);  // (header line + CR LF) * (rows + 2)
    }
    {
        const SmallList lv(picked);
        Written w;
        EXPECT_EQ(CCopyBudget().Write(lv, true, picked.Count(), w.Target()), Outcome::Copied);
        EXPECT_EQ(w.text, kestrix::view::modListCopy::ListViewToText(lv, {.selectedOnly = true}));
    }
    // The limit: the whole text fits at 90 bytes, not at 89; an estimate past it refuses
    // before anything is written.
    struct Case {
        uint64_t limit;
        Outcome outcome;
        bool reserved;
    };
    for (const Case& c : {Case{90, Outcome::Copied, true}, Case{89, Outcome::TooLarge, true},
                          Case{50, Outcome::TooLarge, true}, Case{49, Outcome::TooLarge, false}}) {
        const SmallList lv(all);
        Written w;
        EXPECT_EQ(CCopyBudget(c.limit).Write(lv, false, all.Count(), w.Target()), c.outcome) << c.limit;
        EXPECT_EQ(w.reserved != 0, c.reserved) << c.limit;
        EXPECT_LE(w.text.size(), c.limit);
    }
    EXPECT_EQ(CCopyBudget::Refusal(false, Outcome::TooLarge), "The table was not copied: its text would pass 2 GiB.");
}

TEST(CopyBudget, NoMemoryIsAnOutcomeOtherFailuresReachTheCaller) {
    const CCopiedRows all(3);
    SmallList lv(all);
    Written w;
    w.throwOnReserve = true;
    EXPECT_EQ(CCopyBudget().Write(lv, false, all.Count(), w.Target()), Outcome::NoMemory);
    EXPECT_EQ(CCopyBudget::Refusal(true, Outcome::NoMemory),
              "The selected rows were not copied: their text would not fit in memory.");
    lv.failAt = 1;
    Written w2;
    EXPECT_THROW(CCopyBudget().Write(lv, false, all.Count(), w2.Target()), std::runtime_error);
}

// The dialog waits for the delay, then is brought up to date at most every kUpdateMs.
TEST(CopyBudget, ProgressDialogPace) {
    struct Case {
        int64_t elapsed;
        int delay;
        bool shown;
        int64_t shownAt;
        bool due;
    };
    for (const Case& c : {Case{499, 500, false, 0, false}, Case{500, 500, false, 0, true}, Case{0, 0, false, 0, true},
                          Case{549, 500, true, 500, false}, Case{550, 500, true, 500, true}})
        EXPECT_EQ(CCopyBudget::DueForLook(c.elapsed, c.delay, c.shown, c.shownAt), c.due) << c.elapsed;
    EXPECT_EQ(CCopyBudget::ProgressValue(5, 10), 500);
    EXPECT_EQ(CCopyBudget::ProgressValue(20, 10), CCopyBudget::kProgressScale);
}

}  // namespace
