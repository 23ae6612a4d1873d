// The Security view over the hardened sample of the four variants: a row per property with
// its verdict, reason and deciding record, weak verdicts marked in the text a copy takes, and
// the details that lead to the deciding record.
#include "CViewTable.h"
#include "ElfBuilder.h"
#include "SecuritySample.h"
#include "modListCopy.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSecurity.h>

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::view;

namespace {

using test::SecurityShape;
using test::Variant;

constexpr uint32_t PT_GNU_RELRO = 0x6474E552;

struct Shown {
    std::shared_ptr<CElfEditor> doc = std::make_shared<CElfEditor>();
    CViewTable table;
    const CView* view = modViews::Find("security");

    Shown(Variant v, const SecurityShape& shape) : file(test::SecurityImage(v, shape)) {
        EXPECT_TRUE(doc->LoadFile(file.path())) << doc->errMessage();
        EXPECT_NE(view, nullptr);
        EXPECT_TRUE(view->fill(table, doc, {}).sortable);
    }
    // The row of the property named name, or RowCount().
    size_t Row(const std::string& name) const {
        for (size_t r = 0; r < table.RowCount(); ++r)
            if (table.Cell(r, 0) == name) return r;
        return table.RowCount();
    }
    int RelroSegment() const {
        for (size_t i = 0; i < doc->Segments.size(); ++i)
            if (doc->Segments[i]->p_type == PT_GNU_RELRO) return static_cast<int>(i);
        return -1;
    }
    test::TempFile file;
};

TEST(SecurityView, HardenedFileRowsAndTheirDetails) {
    for (const Variant v : test::AllVariants()) {
        SCOPED_TRACE(v.Name());
        Shown s(v, {});
        ASSERT_EQ(s.table.ColumnCount(), 4);
        EXPECT_EQ(s.table.Caption(0), "Property");
        EXPECT_EQ(s.table.Caption(1), "Verdict");
        EXPECT_EQ(s.table.Caption(2), "Reason");
        EXPECT_EQ(s.table.Caption(3), "Record");
        ASSERT_EQ(s.table.RowCount(), CElfSecurity::kCount);
        for (size_t r = 0; r < CElfSecurity::kCount; ++r) EXPECT_EQ(s.table.Cell(r, 0), CElfSecurity::kNames[r]);

        const std::string relroSegment = "segment " + std::to_string(s.RelroSegment());
        const size_t relro = s.Row("relro");
        EXPECT_EQ(s.table.Cell(relro, 1), "full");
        EXPECT_EQ(s.table.Cell(relro, 3), relroSegment);
        const std::string reason = s.table.Cell(relro, 2);
        EXPECT_EQ(reason.rfind("PT_GNU_RELRO 0x", 0), 0u) << reason;
        EXPECT_NE(reason.find("covers .dynamic, .got and .got.plt; DF_BIND_NOW"), std::string::npos) << reason;
        // Decided by nothing found: no record named.
        EXPECT_EQ(s.table.Cell(s.Row("rwx"), 1), "none");
        EXPECT_EQ(s.table.Cell(s.Row("rwx"), 3), "");
        // Notes are numbered as the Notes view's # column numbers them.
        EXPECT_EQ(s.table.Cell(s.Row("ibt"), 3), "note 1");
        CViewTable notes;
        (void)modViews::Find("Notes")->fill(notes, s.doc, {});
        ASSERT_GT(notes.RowCount(), 1u);
        EXPECT_EQ(notes.Caption(0), "#");
        EXPECT_EQ(notes.Cell(0, 0), "1");
        EXPECT_NE(s.table.Cell(s.Row("ibt"), 2).find("(note 1)"), std::string::npos) << s.table.Cell(s.Row("ibt"), 2);
        EXPECT_EQ(s.table.Cell(s.Row("buildid"), 3), "note " + notes.Cell(1, 0));

        // The detail: the property, its reason, then the deciding segment as the Program
        // Headers view details it; kinds without such a view are summed up in a line.
        EXPECT_EQ(s.view->Detail(*s.doc, relro), "relro: full\r\n" + reason + "\r\n\r\n" + relroSegment + ":\r\n" +
                                                     modViews::Find("Program Headers")
                                                         ->Detail(*s.doc, static_cast<size_t>(s.RelroSegment())));
        const std::string canary = s.view->Detail(*s.doc, s.Row("canary"));
        EXPECT_NE(canary.find("dynamic symbol 1:\r\n__stack_chk_fail  FUNC GLOBAL  value=0x0"), std::string::npos)
            << canary;
        const std::string ibt = s.view->Detail(*s.doc, s.Row("ibt"));
        // A note decides it: the detail ends in the Notes view's detail of that note.
        const std::string noteDetail = modViews::Find("Notes")->Detail(*s.doc, 0);
        ASSERT_NE(noteDetail.find("x86 feature: IBT, SHSTK"), std::string::npos) << noteDetail;
        EXPECT_TRUE(ibt.size() > noteDetail.size() && ibt.ends_with(noteDetail)) << ibt;
        EXPECT_EQ(s.view->Detail(*s.doc, s.Row("rwx")), "rwx: none\r\n" + s.table.Cell(s.Row("rwx"), 2));
        EXPECT_EQ(s.view->Detail(*s.doc, CElfSecurity::kCount), "");
    }
}

// Weak verdicts say so in the cell, so Copy Table carries it; a dynamic entry decides RPATH.
TEST(SecurityView, WeakVerdictsMarkedInTheCopiedText) {
    for (const Variant v : test::AllVariants()) {
        SCOPED_TRACE(v.Name());
        SecurityShape shape;
        shape.stack = false;
        shape.runpath = "lib";
        Shown s(v, shape);
        EXPECT_EQ(s.table.Cell(s.Row("stack"), 1), "executable (weak)");
        EXPECT_EQ(s.table.Cell(s.Row("rpath"), 1), "risky (weak)");
        EXPECT_EQ(s.table.Cell(s.Row("relro"), 1), "full");
        // The deciding entry as the Dynamic entries view details it.
        const std::string record = s.table.Cell(s.Row("rpath"), 3);
        ASSERT_EQ(record.rfind("dynamic entry ", 0), 0u) << record;
        const std::string entry =
            modViews::Find("Dynamic entries")->Detail(*s.doc, std::stoul(record.substr(std::size("dynamic entry"))));
        EXPECT_NE(entry.find("DT_RUNPATH = 0x"), std::string::npos) << entry;
        const std::string rpath = s.view->Detail(*s.doc, s.Row("rpath"));
        EXPECT_EQ(rpath.substr(rpath.size() - std::min(rpath.size(), entry.size() + 3)), ":\r\n" + entry) << rpath;
        const std::string copied = modListCopy::ListViewToText(s.table);
        EXPECT_NE(copied.find("executable (weak)"), std::string::npos) << copied;
    }
}

}  // namespace
