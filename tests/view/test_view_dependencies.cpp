// The Dependencies and Bindings views over a scratch library tree: the tree's rows with the
// path and rule of each library, a missing one's trail in its detail, the imports with the
// unresolved ones first, and the verdict once worked out.
#include "CViewTable.h"
#include "LibraryTree.h"
#include "modDependencies.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::view;

namespace {

// Joins no text: each cell stays a separate string, so a failed comparison shows which column
// differs.
std::vector<std::string> Row(const CViewTable& t, size_t row) {
    std::vector<std::string> cells;
    for (int c = 0; c < t.ColumnCount(); ++c) cells.push_back(t.Cell(row, c));
    return cells;
}

TEST(DependencyViews, TreeRowsTrailBindingsAndVerdict) {
    test::TempDir dir;
    const std::string d = dir.path();
    const test::Variant v{true, true};
    // The program needs one library that is written beside it and one that never is; $ORIGIN makes
    // the scratch directory the search path.
    test::Lib prog("", {"libkva.so", "libkx-absent-7.so"}, "$ORIGIN");
    prog.imports = {"kv_a", "kv_v", "kv_gone"};
    // Matched to imports by position: only kv_v asks for a version, KVA_2, while libkva.so exports
    // it under KVA_1, so it stays unbound although the name exists.
    prog.importVersions = {{}, {"libkva.so", "KVA_2"}, {}};
    prog.weakImports = {"kv_opt"};
    test::Put(d + "/prog", test::MakeLib(v, prog));
    test::Lib a("libkva.so");
    a.exports = {"kv_a", "kv_v"};
    a.exportVersion = "KVA_1";
    test::Put(d + "/libkva.so", test::MakeLib(v, a));

    auto doc = std::make_shared<CElfEditor>();
    ASSERT_TRUE(doc->LoadFile(d + "/prog"));
    // Must come before the tree is filled, since the same call returns a full verdict further
    // down.
    EXPECT_EQ(modDependencies::Verdict(*doc), "");  // not worked out by loading

    const CView* tree = modViews::Find("Dependencies");
    ASSERT_TRUE(tree);
    CViewTable t;
    tree->fill(t, doc, {});
    // Rows 0, 1 and the last are read below; the exact count is left open.
    ASSERT_GE(t.RowCount(), 3u);
    EXPECT_EQ(Row(t, 0), (std::vector<std::string>{d + "/prog", d + "/prog", "file"}));
    EXPECT_EQ(Row(t, 1), (std::vector<std::string>{"    libkva.so", d + "/libkva.so", "DT_RPATH of " + d + "/prog"}));
    const size_t last = t.RowCount() - 1;
    EXPECT_EQ(Row(t, last), (std::vector<std::string>{"    libkx-absent-7.so", "(not found)",
                                                      "cannot open shared object file: No such file or directory"}));
    // Detail takes the document and a row number, not the table, so the number must come from a
    // fill of this same document.
    const std::string detail = tree->Detail(*doc, last);
    EXPECT_NE(detail.find("tried:\n    " + d + "/libkx-absent-7.so: not found\n"), std::string::npos) << detail;
    // The two undefined symbols are kv_v and kv_gone; kv_v also accounts for the missing version,
    // and the weak kv_opt counts as neither.
    EXPECT_EQ(modDependencies::Verdict(*doc), "would fail: 1 missing library, 1 missing version, 2 undefined symbols");

    const CView* bindings = modViews::Find("Bindings");
    ASSERT_TRUE(bindings);
    CViewTable b;
    bindings->fill(b, doc, {});
    // Three strong imports plus one weak: two undefined first, then the unbound weak one, then the
    // bound kv_a.
    ASSERT_EQ(b.RowCount(), 4u);
    EXPECT_EQ(Row(b, 0), (std::vector<std::string>{"kv_v", "KVA_2", d + "/prog", "(undefined)"}));
    EXPECT_EQ(Row(b, 1), (std::vector<std::string>{"kv_gone", "", d + "/prog", "(undefined)"}));
    EXPECT_EQ(Row(b, 2), (std::vector<std::string>{"kv_opt", "", d + "/prog", "(weak, unbound)"}));
    EXPECT_EQ(Row(b, 3), (std::vector<std::string>{"kv_a", "", d + "/prog", d + "/libkva.so"}));
    EXPECT_NE(bindings->Detail(*doc, 0).find("no object in the scope defines it\nsearched:\n    " + d + "/prog\n"),
              std::string::npos);
}

// A long DT_RPATH: a detail lists the first paths tried, counts the rest, and then names the
// path taken.
TEST(DependencyViews, LongTrailCountsWhatItLeavesOut) {
    test::TempDir dir;
    const std::string d = dir.path();
    const test::Variant v{true, true};
    std::string rpath;
    for (int k = 0; k < 150; ++k) rpath += (k ? ":" : "") + d + "/r" + std::to_string(k);
    test::Put(d + "/prog", test::MakeLib(v, test::Lib("", {"libkvfar.so", "libkx-absent-8.so"}, rpath)));
    test::Put(d + "/r100/libkvfar.so", test::MakeLib(v, test::Lib("libkvfar.so")));
    auto doc = std::make_shared<CElfEditor>();
    ASSERT_TRUE(doc->LoadFile(d + "/prog"));
    const CView* tree = modViews::Find("Dependencies");
    CViewTable t;
    tree->fill(t, doc, {});
    ASSERT_GE(t.RowCount(), 3u);
    const std::string found = tree->Detail(*doc, 1);
    EXPECT_NE(found.find("    " + d + "/r63/libkvfar.so: not found\n"
                         "    and 36 more paths tried\n"
                         "    " + d + "/r100/libkvfar.so: taken\n"),
              std::string::npos)
        << found;
    const std::string missing = tree->Detail(*doc, t.RowCount() - 1);
    EXPECT_EQ(missing.find(d + "/r64/"), std::string::npos) << missing;
    EXPECT_TRUE(missing.ends_with(" more paths tried\n")) << missing;
}

}  // namespace
