// The views without a window: the registry, every view filled for a document as the headless
// table mode and the viewer do, and sorting and filtering of their rows.
#include "CTextNeedle.h"
#include "CViewTable.h"
#include "ElfBuilder.h"
#include "RelocationSample.h"
#include "VersionNoteSample.h"
#include "ViewSample.h"
#include "modListCopy.h"
#include "modRowQuery.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfRelocations.h>

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <numeric>

using namespace kestrix;
using namespace kestrix::view;

namespace {

using test::Variant;

TEST(ViewRegistry, NamesInListOrderFoundByNameOrNumber) {
    const std::vector<std::string_view> names = {"Header",  "Program Headers",   "Sections",          "Dynamic",
                                                 "Imports (.dynsym)", "Exports (.dynsym)", "Symbols (.symtab)",
                                                 "Problems",          "Relocations",       "Pointer arrays",
                                                 "Dynamic entries",   "Segments and sections", "Versions",
                                                 "Symbol versions",   "Notes",             "Dependencies",
                                                 "Bindings",          "Security"};
    ASSERT_EQ(modViews::All().size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const CView* v = modViews::All()[i];
        EXPECT_EQ(v->name, names[i]);
        EXPECT_EQ(modViews::At(static_cast<int>(i)), v);
        EXPECT_EQ(modViews::IndexOf(v), static_cast<int>(i));
        EXPECT_EQ(modViews::Find(std::to_string(i + 1)), v);
    }
    EXPECT_EQ(modViews::Find("program HEADERS"), modViews::At(1));
    EXPECT_EQ(modViews::Find("symbols (.SYMTAB)"), modViews::At(6));
    EXPECT_EQ(modViews::Find("RELOCATIONS"), modViews::At(8));
    const std::string past = std::to_string(names.size() + 1);
    for (const char* none : {"", "0", past.c_str(), "-1", "3x", "Symbols", "Header "})
        EXPECT_EQ(modViews::Find(none), nullptr) << none;
    EXPECT_EQ(modViews::At(static_cast<int>(names.size())), nullptr);
    EXPECT_EQ(modViews::At(-1), nullptr);
    EXPECT_EQ(modViews::Showing(CElfWarning::Subject::Section), modViews::Find("Sections"));
    EXPECT_EQ(modViews::Showing(CElfWarning::Subject::Segment), modViews::Find("Program Headers"));
    EXPECT_EQ(modViews::Showing(CElfWarning::Subject::File), nullptr);
}

// The value a number cell shows: "0x" and hexadecimal digits (after a minus sign for a
// negative addend), or a signed decimal; an empty cell (a relocation without a symbol has no
// value) sorts as 0.
long double Shown(const std::string& text) {
    if (text.empty()) return 0;
    if (text.rfind("-0x", 0) == 0) return -static_cast<long double>(std::stoull(text.substr(3), nullptr, 16));
    if (text.rfind("0x", 0) == 0) return static_cast<long double>(std::stoull(text.substr(2), nullptr, 16));
    return static_cast<long double>(std::stoll(text));
}

// Every view of the four variants (of three files): each number column sorts as its shown values do, in both
// directions, each text column by its bytes, cells stop at the last column, and the copied
// table has a line per row.
TEST(Views, EveryNumberColumnSortsByTheValueItShows) {
    for (Variant v : test::AllVariants()) {
      // The versioned library and the core file give the version and note views rows.
      for (const std::vector<uint8_t>& sample : {test::ViewSample(v), test::BuildLibrary(v), test::CoreSample(v)}) {
        test::TempFile f(sample);
        auto doc = std::make_shared<CElfEditor>();
        ASSERT_TRUE(doc->LoadFile(f.path())) << v.Name();
        for (const CView* view : modViews::All()) {
            CViewTable table;
            const CFilled filled = view->fill(table, doc, {});
            SCOPED_TRACE(v.Name() + " " + std::string(view->name));
            if (sample != test::ViewSample(v) && table.RowCount() == 0) continue;  // a core file has no sections
            ASSERT_GT(table.RowCount(), 0u);
            const size_t n = table.RowCount();
            EXPECT_EQ(table.Cell(0, table.ColumnCount()), "");
            EXPECT_EQ(table.Caption(table.ColumnCount()), "");
            const std::string copied = modListCopy::ListViewToText(table);
            EXPECT_EQ(static_cast<size_t>(std::count(copied.begin(), copied.end(), '\n')), n + 1);
            if (!filled.sortable) continue;
            for (int k = 0; k < table.ColumnCount(); ++k) {
                for (bool descending : {false, true}) {
                    std::vector<uint32_t> want(n);
                    std::iota(want.begin(), want.end(), 0u);
                    const auto less = [&](uint32_t a, uint32_t b) {
                        if (table.Kind(k) == ColumnKind::Number) {
                            const long double x = Shown(table.Cell(a, k)), y = Shown(table.Cell(b, k));
                            return descending ? x > y : x < y;
                        }
                        return descending ? table.Cell(a, k) > table.Cell(b, k) : table.Cell(a, k) < table.Cell(b, k);
                    };
                    std::stable_sort(want.begin(), want.end(), less);
                    EXPECT_EQ(modRowQuery::SortRows(table, k, descending), want) << table.Caption(k);
                }
            }
        }
      }
    }
}

// The calculator's list of sections: its captions and the digits without "0x".
TEST(Views, TheCalculatorsSectionList) {
    test::TempFile f(test::ViewSample({true, true}));
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    CViewTable table;
    modViews::FillCalculatorSections(table, doc.Sections);
    const std::vector<std::string> captions = {"Name", "Address", "Size", "Offset", "Type", "Flags"};
    ASSERT_EQ(table.ColumnCount(), 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(table.Caption(k), captions[static_cast<size_t>(k)]);
    EXPECT_EQ(table.Cell(1, 0), ".text");
    EXPECT_EQ(table.Cell(1, 1), "90000000");
    EXPECT_EQ(table.Cell(1, 2), "40");
    EXPECT_EQ(table.Column(5).width.rule, Width::Rule::Fill);
}

// Sorting and filtering of a table large enough to be split over threads match a plain
// sort and search of the same texts.
TEST(RowQuery, LargeTablesMatchAPlainSortAndSearch) {
    constexpr size_t n = 150000;
    auto text = [](size_t i) {
        std::string t = std::to_string((i * 7919) % 1000);
        t.insert(0, 1, 'n');
        t.append(i % 3 ? "_x" : "_Y");
        return t;
    };
    auto number = [](size_t i) {
        std::string t = std::to_string((i * 31) % 977);  // read as hexadecimal digits
        t.insert(0, "0x");
        return t;
    };
    auto value = [&](size_t i) { return std::stoull(number(i).substr(2), nullptr, 16); };
    CViewTable table;
    table.AddColumn({"Name", ColumnKind::Text});
    table.AddColumn({"Value", ColumnKind::Number});
    table.AddRows(n, [&](size_t i, int k) { return k == 0 ? text(i) : number(i); },
                  [&](size_t i, int) { return value(i); });

    std::vector<uint32_t> want(n);
    std::iota(want.begin(), want.end(), 0u);
    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) { return text(a) < text(b); });
    EXPECT_EQ(modRowQuery::SortRows(table, 0, false), want);
    std::iota(want.begin(), want.end(), 0u);
    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) { return text(a) > text(b); });
    EXPECT_EQ(modRowQuery::SortRows(table, 0, true), want);
    std::iota(want.begin(), want.end(), 0u);
    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
        return value(a) > value(b);
    });
    EXPECT_EQ(modRowQuery::SortRows(table, 1, true), want);

    const CTextNeedle needle(QStringLiteral("7_y"));
    std::vector<uint32_t> found;
    for (uint32_t r : want)
        if (text(r).find("7_Y") != std::string::npos) found.push_back(r);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(modRowQuery::FilterRows(table, needle, &want), found);
}

}  // namespace

// Text sorting when every row starts with the same bytes (relocation types all start
// "R_X86_64_"): rows that are only that start, differ right after it, or differ only past
// the sixteen bytes after it, in a table large enough to be split over threads.
TEST(RowQuery, TextsWithACommonStartSortAsTheirBytes) {
    constexpr size_t n = 120000;
    const std::vector<std::string> tails = {"", "RELATIVE", "GLOB_DAT", "JUMP_SLOT", "64", "RELATIVE64",
                                            "TLSDESC_CALL_LONG_NAME_A", "TLSDESC_CALL_LONG_NAME_B", "\xC3\xA9"};
    auto text = [&](size_t i) {
        // Mostly one value, as a relocation table mostly holds relative entries.
        const size_t pick = i % 5 == 0 ? (i * 7919) % tails.size() : 1;
        return "R_X86_64_" + tails[pick];
    };
    CViewTable table;
    table.AddColumn({"Type", ColumnKind::Text});
    table.AddRows(n, [&](size_t i, int) { return text(i); });
    for (const bool descending : {false, true}) {
        std::vector<uint32_t> want(n);
        std::iota(want.begin(), want.end(), 0u);
        std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
            return descending ? text(a) > text(b) : text(a) < text(b);
        });
        EXPECT_EQ(modRowQuery::SortRows(table, 0, descending), want) << descending;
    }
}

// The Relocations view's "Section" column names the first section in table order holding the
// target, as the engine's scan does, also where sections overlap: a .text grown over .data
// and .init_array, a .dynamic moved onto .init_array, a zero-sized .data.
TEST(Views, RelocationTargetsInOverlappingSections) {
    struct Move {
        size_t section;
        uint64_t addr, size;  // addr 0 keeps the address
    };
    const std::vector<std::vector<Move>> cases = {
        {}, {{1, 0, 0x180}}, {{9, 0x340, 0x40}}, {{2, 0, 0}, {9, 0x300, 0x40}}, {{1, 0, 0x180}, {9, 0x300, 0x40}}};
    for (const Variant v : test::AllVariants()) {
        for (const std::vector<Move>& moves : cases) {
            test::ElfBuilder b(v);
            b.data() = test::RelocationSample::Build(v, true);
            const size_t header = 0x600, addrAt = v.is64 ? 16 : 12, sizeAt = v.is64 ? 32 : 20;
            for (const Move& m : moves) {
                const size_t at = header + m.section * b.ShEntSize();
                if (m.addr) b.Native(at + addrAt, m.addr);
                b.Native(at + sizeAt, m.size);
            }
            test::TempFile f(b.data());
            auto doc = std::make_shared<CElfEditor>();
            ASSERT_TRUE(doc->LoadFile(f.path()));
            CViewTable table;
            (void)modViews::Find("relocations")->fill(table, doc, {});
            const auto rel = doc->Relocations();
            ASSERT_EQ(table.RowCount(), rel->All().size());
            for (size_t row = 0; row < table.RowCount(); ++row) {
                const auto& t = *std::find_if(rel->Tables.rbegin(), rel->Tables.rend(),
                                              [&](const auto& x) { return x.first <= row; });
                const int32_t index = rel->SectionOf(t, rel->All()[row]);
                const std::string want = index < 0 ? "" : std::string(doc->Sections[static_cast<size_t>(index)]->NameView());
                EXPECT_EQ(table.Cell(row, 8), want) << v.is64 << " case " << (&moves - cases.data()) << " row " << row;
            }
        }
    }
}
