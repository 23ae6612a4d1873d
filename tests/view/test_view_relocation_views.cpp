// The views of relocations, pointer arrays, dynamic entries and the segment mapping on the
// relocation sample of the four variants, with and without section headers: decisive cells
// and detail texts.
#include "CViewTable.h"
#include "ElfBuilder.h"
#include "ObjectSample.h"
#include "FillContexts.h"
#include "RelocationSample.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::view;
using test::RelocationSample;
using test::Variant;

namespace {

struct Filled {
    std::shared_ptr<CElfEditor> doc = std::make_shared<CElfEditor>();
    CViewTable table;
    const CView* view = nullptr;
    // The first row whose column k holds text, or -1.
    int Find(int k, const std::string& text) const {
        for (size_t r = 0; r < table.RowCount(); ++r)
            if (table.Cell(r, k) == text) return static_cast<int>(r);
        return -1;
    }
    std::string Cell(int row, const char* caption) const {
        for (int k = 0; k < table.ColumnCount(); ++k)
            if (table.Caption(k) == caption) return row < 0 ? "(no row)" : table.Cell(static_cast<size_t>(row), k);
        return "(no column " + std::string(caption) + ")";
    }
    int Column(const char* caption) const {
        for (int k = 0; k < table.ColumnCount(); ++k)
            if (table.Caption(k) == caption) return k;
        return -1;
    }
};

void Fill(Filled& f, const test::TempFile& file, const char* view, const CFillContext& context = {}) {
    ASSERT_TRUE(f.doc->LoadFile(file.path()));
    f.view = modViews::Find(view);
    ASSERT_NE(f.view, nullptr) << view;
    (void)f.view->fill(f.table, f.doc, context);
}

std::string Hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Every entry once, with its table, type, symbol, value, addend (REL's read at the target,
// negative ones signed), section and segment; RELR expanded to relative relocations; the
// detail shows the target's bytes in the file's byte order.
TEST(RelocationViews, EveryEntryWithItsTableSymbolAddendAndPlace) {
    for (Variant v : test::AllVariants())
        for (bool withSections : {true, false}) {
            SCOPED_TRACE(v.Name() + (withSections ? " sections" : " dynamic only"));
            test::TempFile file(RelocationSample::Build(v, withSections));
            Filled f;
            Fill(f, file, "relocations");
            ASSERT_EQ(f.table.RowCount(), 5u + RelocationSample::RelrAddresses(v).size());
            const std::string rel = v.is64 ? "R_X86_64_" : "R_386_";
            const int off = f.Column("Offset");
            const int glob = f.Find(off, "0x308");
            EXPECT_EQ(f.Cell(glob, "Type"), rel + "GLOB_DAT");
            EXPECT_EQ(f.Cell(glob, "Info"), v.is64 ? "0x100000006" : "0x106");
            // Without section headers the engine has no symbol table to name symbols from.
            EXPECT_EQ(f.Cell(glob, "Symbol"), withSections ? "func" : "");
            EXPECT_EQ(f.Cell(glob, "Value"), withSections ? "0x210" : "");
            EXPECT_EQ(f.Cell(glob, "Table"), withSections ? ".rela.dyn" : "DT_RELA");
            EXPECT_EQ(f.Cell(glob, "Section"), withSections ? ".data" : "");
            EXPECT_EQ(f.Cell(glob, "Segment"), "1");
            const int text = f.Find(off, "0x200");
            EXPECT_EQ(f.Cell(text, "Addend"), "-0x4");
            EXPECT_EQ(f.Cell(text, "Symbol"), withSections ? "var" : "");
            EXPECT_EQ(f.Cell(text, "Segment"), "0");
            // Symbol index 7 is past the table: no name and no value.
            const int past = f.Find(f.Column("Sym"), "7");
            EXPECT_EQ(f.Cell(past, "Symbol"), "");
            EXPECT_EQ(f.Cell(past, "Value"), "");
            const int implicit = f.Find(off, "0x300");
            EXPECT_EQ(f.Cell(implicit, "Table"), withSections ? ".rel.dyn" : "DT_REL");
            EXPECT_EQ(f.Cell(implicit, "Addend"), "0x1234");
            for (uint64_t a : RelocationSample::RelrAddresses(v)) {
                const int r = f.Find(off, Hex(a));
                EXPECT_EQ(f.Cell(r, "Type"), rel + "RELATIVE") << Hex(a);
                EXPECT_EQ(f.Cell(r, "Table"), withSections ? ".relr.dyn" : "DT_RELR") << Hex(a);
            }
            const int slot1 = f.Find(off, Hex(RelocationSample::kInitArray + RelocationSample::Word(v)));
            EXPECT_EQ(f.Cell(slot1, "Addend"), "0x220");

            const std::string detail = f.view->Detail(*f.doc, static_cast<size_t>(implicit));
            const std::string bytes = v.is64 ? (v.le ? "34 12 00 00 00 00 00 00" : "00 00 00 00 00 00 12 34")
                                             : (v.le ? "34 12 00 00" : "00 00 12 34");
            EXPECT_NE(detail.find("REL table, 1 entries"), std::string::npos) << detail;
            EXPECT_NE(detail.find("(read at the target)"), std::string::npos) << detail;
            EXPECT_NE(detail.find("target at file offset 0x300: " + bytes), std::string::npos) << detail;
        }
}

// The init array's slots: a PIE's zero made the function's address by a RELATIVE
// relocation, the others by RELR; each with the symbol it points to.
// An ARM object's REL entries: the Thumb BL's addend is the -4 it encodes, a MOVT's the
// signed immediate, and a group relocation's addend is said to be in the instruction, in the
// cell and in the detail (types by the names the view shows).
TEST(RelocationViews, InstructionAddendsOfAnArmObject) {
    for (Variant v : {Variant{false, true}, Variant{false, false}}) {
        SCOPED_TRACE(v.Name());
        test::TempFile file(test::ObjectSample::Object(v, elf::EM_ARM));
        Filled f;
        Fill(f, file, "relocations");
        const int type = f.Column("Type");
        EXPECT_EQ(f.Cell(f.Find(type, "R_ARM_THM_PC22"), "Addend"), "-0x4");
        EXPECT_EQ(f.Cell(f.Find(type, "R_ARM_MOVT_ABS"), "Addend"), "-0x8000");
        EXPECT_EQ(f.Cell(f.Find(type, "R_ARM_ABS32"), "Addend"), "0x10");
        const int group = f.Find(type, "R_ARM_PC13");
        EXPECT_EQ(f.Cell(group, "Addend"), "in the instruction");
        const std::string detail = f.view->detail(*f.doc, static_cast<size_t>(group));
        EXPECT_NE(detail.find("for ext, addend in the instruction\r\n"), std::string::npos) << detail;
    }
}

TEST(RelocationViews, PointerArraysShowRunTimeValues) {
    for (Variant v : test::AllVariants()) {
        SCOPED_TRACE(v.Name());
        test::TempFile file(RelocationSample::Build(v, true));
        Filled f;
        Fill(f, file, "Pointer ARRAYS");
        ASSERT_EQ(f.table.RowCount(), 3u);
        EXPECT_EQ(f.Cell(0, "Array"), ".init_array");
        EXPECT_EQ(f.Cell(0, "Slot"), "0x340");
        EXPECT_EQ(f.Cell(0, "Stored"), "0x0");
        EXPECT_EQ(f.Cell(0, "Run time"), "0x210");
        EXPECT_EQ(f.Cell(0, "Symbol"), "func");
        EXPECT_EQ(f.Cell(2, "Run time"), "0x230");
        EXPECT_EQ(f.Cell(2, "Relocation"), v.is64 ? "R_X86_64_RELATIVE" : "R_386_RELATIVE");
        EXPECT_NE(f.view->Detail(*f.doc, 0).find("3 slots, 3 set by relocations"), std::string::npos)
            << f.view->Detail(*f.doc, 0);
    }
}

// Every dynamic entry up to DT_NULL with its name and meaning; DT_FLAGS spelled out.
TEST(RelocationViews, DynamicEntriesWithNamesAndMeanings) {
    for (Variant v : test::AllVariants()) {
        SCOPED_TRACE(v.Name());
        test::TempFile file(RelocationSample::Build(v, true));
        Filled f;
        Fill(f, file, "dynamic entries");
        ASSERT_EQ(f.table.RowCount(), 16u);
        EXPECT_EQ(f.Cell(0, "Name"), "DT_RELA");
        EXPECT_EQ(f.Cell(0, "Value"), "0x400");
        const int flags = f.Find(f.Column("Name"), "DT_FLAGS");
        EXPECT_EQ(f.Cell(flags, "Tag"), "0x1E");
        EXPECT_EQ(f.Cell(flags, "Meaning"), "DF_TEXTREL");
        EXPECT_EQ(f.Cell(15, "Name"), "DT_NULL");
        EXPECT_NE(f.view->Detail(*f.doc, static_cast<size_t>(flags)).find("DT_FLAGS = 0x4: DF_TEXTREL"),
                  std::string::npos);
    }
}

// Each segment with the sections it holds, then those outside every segment; a segment's
// detail is its program header's.
TEST(RelocationViews, SegmentsWithTheirSections) {
    for (Variant v : test::AllVariants()) {
        SCOPED_TRACE(v.Name());
        test::TempFile file(RelocationSample::Build(v, true));
        Filled f;
        Fill(f, file, "12");
        ASSERT_EQ(f.table.RowCount(), 4u);
        EXPECT_EQ(f.Cell(0, "Segment"), "00");
        EXPECT_EQ(f.Cell(0, "Type"), "LOAD");
        EXPECT_EQ(f.Cell(0, "Names"), ".text");
        EXPECT_EQ(f.Cell(2, "Type"), "DYNAMIC");
        EXPECT_EQ(f.Cell(2, "Names"), ".dynamic");
        EXPECT_EQ(f.Cell(3, "Type"), "(no segment)");
        EXPECT_EQ(f.Cell(3, "Names"), ".shstrtab");
        EXPECT_EQ(f.view->Detail(*f.doc, 1), modViews::Find("Program Headers")->Detail(*f.doc, 1));
    }
}

// While names show demangled, the Relocations and Pointer arrays views name the symbol
// demangled; otherwise as the file has it.
TEST(RelocationViews, DemangledNamesReachRelocationsAndPointerArrays) {
    test::TempFile file(RelocationSample::Build(Variant{true, true}, true, false, "_Z4funcv"));
    for (const bool demangled : {false, true}) {
        const std::string name = demangled ? "func()" : "_Z4funcv";
        const CFillContext context = test::FillContext(demangled);
        Filled relocations, slots;
        Fill(relocations, file, "relocations", context);
        EXPECT_NE(relocations.Find(relocations.Column("Symbol"), name), -1) << name;
        Fill(slots, file, "Pointer arrays", context);
        EXPECT_EQ(slots.Cell(0, "Symbol"), name);
    }
}

}  // namespace
