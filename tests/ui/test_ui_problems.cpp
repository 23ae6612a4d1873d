// The viewer's problems and its file map: the count on the file line, the Problems view and
// its details, the map's spans computed from a small fixture, hovering and clicking them.
#include <kestrix/CElfEditor.h>
#include "CFileMap.h"
#include "CFileMapModel.h"
#include "CViewTableModel.h"
#include "ElfBuilder.h"
#include "VersionNoteSample.h"
#include "SecuritySample.h"
#include "frmElfViewer.h"
#include "modViews.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrix;
using namespace kestrix::view;

namespace {

using test::Hex;
using test::Variant;
using Kind = CFileMapModel::Kind;
using Record = CFileMapModel::Record;

// The window with the failure box recorded instead of shown.
class Viewer : public frmElfViewer {
public:
    std::vector<std::string> failures;
    // Takes the low byte of each UTF-16 unit instead of encoding UTF-8, so the text compares byte
    // for byte with a std::string as long as no character lies above 0xFF.
    std::string Detail() const {
        std::string out;
        for (QChar c : txtDetail->toPlainText()) out += static_cast<char>(c.unicode());
        return out;
    }
    std::string Cell(size_t row, int column) const { return Table().Cell(row, column); }
    // Gives -1 both for no selection and for several rows, so a test that expects a row number
    // also proves that it is the sole selected one. selectedRows() counts a row only when all its
    // columns are selected.
    int SelectedRow() const {
        const auto rows = lvData->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].row() : -1;
    }

protected:
    // An empty path stands for a cancelled dialog, so no modal dialog can block the run.
    QString RunOpenDialog() override { return {}; }
    void ShowLoadFailure(const QString& text) override { failures.push_back(text.toStdString()); }
};

// A QPlainTextEdit hands its lines back separated by "\n" alone, so text taken straight from a
// view loses its "\r" here before it is compared with Detail().
std::string NoCr(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// A small file: a PT_LOAD over all of it and a PT_NOTE inside it over ".data", which holds an
// ABI tag note; ".text", ".data" and ".bss" (no file bytes), then ".shstrtab" and the section
// header table, which leaves a gap of alignment before the table. Nothing in it is wrong.
struct Small {
    // Works in two steps, because the segments need offsets that are known only after the layout.
    // Build() runs with two blank program headers that hold the room, then the real ones are
    // written over them in place, which moves nothing.
    explicit Small(Variant v) : v(v) {
        test::ElfImage img(v);
        // Has to lie in the PT_LOAD written below, since an entry point outside each PT_LOAD
        // counts as a problem and the clean file must have none.
        img.header.entry = 0x10;
        img.segments.resize(2);
        img.AddSection(".text", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                                 .addralign = 8}, std::string(16, '\x90'));
        img.AddSection(".data", {.type = elf::SHT_PROGBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC,
                                 .addralign = 8}, AbiTagNote());
        img.AddSection(".bss", {.type = elf::SHT_NOBITS, .flags = elf::SHF_WRITE | elf::SHF_ALLOC, .addr = 0x4000,
                                .size = 0x100, .addralign = 8}, "", true);
        b.data() = img.Build();
        // Starts at the null section, so that an index into off is also the section's index:
        // off[1] is ".text", off[2] is ".data".
        for (int i = 0; i < 4; ++i) off.push_back(img.OffsetOf(i));
        // ".bss" takes no file bytes, so the names come right after the 32 bytes of ".data". With
        // ".data" at 192, that is 224, already a multiple of 8, and the rounding leaves it alone.
        off.push_back((off[2] + 32 + 7) & ~uint64_t{7});  // ".shstrtab" follows, 8-aligned
        shoff = img.SectionHeaderOffset();
        const uint64_t size = b.data().size();
        // The program header table begins right after the ELF header, so EhSize() is where entry 0
        // goes and PhEntSize() further on is entry 1.
        b.Segment(b.EhSize(), {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .filesz = size,
                               .memsz = size, .align = 0x1000});
        b.Segment(b.EhSize() + b.PhEntSize(), {.type = elf::PT_NOTE, .flags = elf::PF_R, .offset = off[2], .filesz = 32,
                                               .memsz = 32, .align = 4});
    }
    // 32 bytes: n_namesz 4, n_descsz 16, NT_GNU_ABI_TAG, "GNU", Linux 3.2.0.
    std::string AbiTagNote() const { return test::Note(v, "GNU", 1, test::Enc{v, {}}.U32(0).U32(3).U32(2).U32(0).out); }
    // Must stay declared before b, whose initializer reads it; members are initialized in the
    // order of declaration.
    Variant v;
    test::ElfBuilder b{v};
    std::vector<uint64_t> off;  // sh_offset of each section; [4] is ".shstrtab"
    uint64_t shoff = 0;
};

// A comparable copy of one span of the model, for checking a complete list with a single
// EXPECT_EQ. The label and the cut mark are not carried over, so tests check those on the model's
// own spans.
struct SpanText {
    Kind kind;
    uint64_t start, end;
    int lane;
    Record record;
    int index;
    bool overlap;
    bool operator==(const SpanText&) const = default;
};

// Keeps the model's order, so a comparison checks the sequence of the spans as well as their
// contents.
std::vector<SpanText> Spans(const CFileMapModel& m) {
    std::vector<SpanText> out;
    for (const auto& s : m.Spans()) out.push_back({s.kind, s.start, s.end, s.lane, s.record, s.index, s.overlap});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in SpanText's namespace;
// without it a failed comparison would print raw bytes. The record is not printed, so two spans
// that differ only there look the same in the output.
void PrintTo(const SpanText& s, std::ostream* os) {
    *os << CFileMapModel::KindName(s.kind) << " " << Hex(s.start) << "-" << Hex(s.end) << " lane " << s.lane << " #"
        << s.index << (s.overlap ? " overlap" : "");
}

// Loads an intact file, then the same image with three fields damaged, into one window. The second
// load must add the count to the file line and refill the Problems view that is already showing.
TEST(ViewerProblems, CountOnTheFileLineAndTheProblemsView) {
    const Variant v{true, false};
    Small s(v);
    // Made before the patches below, so it keeps the intact bytes although s.b changes later.
    test::TempFile clean(s.b.data(), "clean.elf");
    {
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(clean.path()));
        ASSERT_EQ(doc.Notes()->Notes.size(), 1u);  // the ABI tag, read through the PT_NOTE
        EXPECT_EQ(doc.Notes()->Describe(doc.Notes()->Notes[0]), "OS: Linux, ABI: 3.2.0");
    }
    // e_entry sits at byte 24 of the file header in both ELF classes, so this position needs no
    // case for the class.
    s.b.Native(24, 0x90000);                                 // e_entry in no PT_LOAD
    // Section header 2 begins 2 * 64 bytes into the table and its sh_offset is 24 bytes further,
    // so for this ELF64 image the write lands at shoff + 152. The 40 and 16 are the ELF32
    // counterparts.
    s.b.Native(s.shoff + 2 * (v.is64 ? 64 : 40) + (v.is64 ? 24 : 16), 0x10000);  // ".data" past the end
    // Replaces program header 0 alone. The PT_NOTE in entry 1 still points at the old note bytes
    // inside the file, so it adds no fourth problem.
    s.b.Segment(v.is64 ? 64 : 52, {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0x10000,
                                   .filesz = 0x40, .memsz = 0x40, .align = 0x1000});    // the PT_LOAD too
    test::TempFile damaged(s.b.data(), "damaged.elf");

    Viewer w;
    // Attached before the first load, so it follows the model through both loads and the change of
    // view. In Fatal mode an inconsistent model aborts the test program.
    QAbstractItemModelTester tester(w.lvData->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(w.LoadPath(clean.path()));
    EXPECT_EQ(w.lblFile->text().toStdString(), clean.path() + "   [ELF64 BE x86-64 EXEC (executable)]");
    w.cboView->setCurrentText("Problems");
    EXPECT_EQ(w.Table().ColumnCount(), 3);
    // An empty list still yields one placeholder row, so the row count alone does not tell a clean
    // file from one with a single problem.
    ASSERT_EQ(w.Table().RowCount(), 1u);
    EXPECT_EQ(w.Cell(0, 0), "(none)");
    EXPECT_EQ(w.Cell(0, 2), "no problems found");

    ASSERT_TRUE(w.LoadPath(damaged.path()));
    EXPECT_EQ(w.lblFile->text().toStdString(), damaged.path() + "   [ELF64 BE x86-64 EXEC (executable)]   3 problems");
    EXPECT_EQ(w.CurrentView(), "Problems");
    EXPECT_EQ(w.Table().Caption(0), "#");
    EXPECT_EQ(w.Table().Caption(1), "Where");
    EXPECT_EQ(w.Table().Caption(2), "Problem");
    ASSERT_EQ(w.Table().RowCount(), 3u);
    const size_t size = s.b.data().size();
    // The order is part of the check: the section comes before the program header, and the file
    // header comes last, although the fields were damaged in another order.
    const std::vector<std::vector<std::string>> rows = {
        {"1", "section [2] \".data\"", "sh_offset 0x10000 + sh_size 0x20 runs past the end of the file (" + Hex(size) + ")"},
        {"2", "program header [0] (LOAD)", "p_offset 0x10000 + p_filesz 0x40 runs past the end of the file (" + Hex(size) + ")"},
        {"3", "file header", "e_entry 0x90000 lies in no PT_LOAD segment"},
    };
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(w.Cell(r, c), rows[r][static_cast<size_t>(c)]) << r << " " << c;

    // A warning about a record shows that record's detail; any other shows itself.
    const CElfEditor& doc = *w.Editor();
    w.lvData_ItemClick(0);
    EXPECT_EQ(w.Detail(), NoCr(modViews::Find("Sections")->Detail(doc, 2)));
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the detail is left open.
    EXPECT_EQ(w.Detail().rfind(".data  off=0x10000  size=0x20\n(offset past EOF)", 0), 0u) << w.Detail();
    w.lvData_ItemClick(1);
    EXPECT_EQ(w.Detail(), NoCr(modViews::Find("Program Headers")->Detail(doc, 0)));
    w.lvData_ItemClick(2);
    EXPECT_EQ(w.Detail(), "file header: e_entry 0x90000 lies in no PT_LOAD segment");
}

// Two variants cover both header sizes and both byte orders. The expected list is worked out from
// the fixture's offsets, not copied from the model.
TEST(FileMapModel, SpansOfASmallFile) {
    for (const Variant v : {Variant{true, true}, Variant{false, false}}) {
        Small s(v);
        test::TempFile f(s.b.data());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        CFileMapModel m;
        m.Build(doc);
        // The program headers end at 64 + 2 * 56 = 176 for ELF64 and at 52 + 2 * 32 = 116 for
        // ELF32.
        const uint64_t eh = v.is64 ? 64 : 52, ph = eh + 2 * (v.is64 ? 56 : 32), size = s.b.data().size();
        // The names with their terminating zeros take 1 + 6 + 6 + 5 + 10 = 28 bytes.
        const uint64_t strEnd = s.off[4] + 28;  // "", ".text", ".data", ".bss", ".shstrtab"
        ASSERT_LT(strEnd, s.shoff) << "the fixture must leave a gap before the table";
        EXPECT_EQ(m.FileSize(), size);
        // The PT_NOTE lies inside the PT_LOAD, so the two cannot share a lane. The headers,
        // sections and gaps share one more below them, which makes three.
        EXPECT_EQ(m.SegmentLanes(), 2);
        EXPECT_EQ(m.Lanes(), 3);
        std::vector<SpanText> expected = {
            {Kind::LoadSegment, 0, size, 0, Record::Segment, 0, false},
            {Kind::OtherSegment, s.off[2], s.off[2] + 32, 1, Record::Segment, 1, false},
        };
        // ".text" is aligned to 8. The ELF64 headers end at 176, a multiple of 8, and leave no
        // gap; the ELF32 ones end at 116 and do.
        if (ph < s.off[1]) expected.push_back({Kind::Gap, ph, s.off[1], 2, Record::None, -1, false});  // ELF32
        expected.push_back({Kind::Gap, strEnd, s.shoff, 2, Record::None, -1, false});
        // Section 3, ".bss", is absent because it has no bytes in the file. The gaps go into the
        // list ahead of these spans, so the order is not purely by offset.
        const SpanText owners[] = {
            {Kind::ElfHeader, 0, eh, 2, Record::None, -1, false},
            {Kind::ProgramHeaders, eh, ph, 2, Record::None, -1, false},
            {Kind::Code, s.off[1], s.off[1] + 16, 2, Record::Section, 1, false},
            {Kind::Data, s.off[2], s.off[2] + 32, 2, Record::Section, 2, false},
            {Kind::SymbolsStrings, s.off[4], strEnd, 2, Record::Section, 4, false},
            {Kind::SectionHeaders, s.shoff, size, 2, Record::None, -1, false},
        };
        for (const SpanText& o : owners) expected.push_back(o);
        EXPECT_EQ(Spans(m), expected) << v.Name();
        ASSERT_EQ(m.Spans().size(), expected.size());
        // Counted from the end, because the additional ELF32 gap shifts the indexes from the
        // front. The six owners come last, so ".data" is third from the end and the gap before the
        // table seventh.
        const auto& data = m.Spans()[expected.size() - 3];
        const auto& gap = m.Spans()[expected.size() - 7];
        EXPECT_EQ(data.label, "section [2] \".data\" (PROGBITS): " + Hex(s.off[2]) + "-" + Hex(s.off[2] + 32) +
                                  " (0x20 bytes)");
        EXPECT_EQ(gap.label, "gap: " + Hex(strEnd) + "-" + Hex(s.shoff) + " (" + Hex(s.shoff - strEnd) +
                                          " bytes no header, table or section owns)");

        // Positions scale with the band; a span narrower than the minimum is widened to it.
        const double width = static_cast<double>(size) * 2;
        EXPECT_DOUBLE_EQ(m.X(s.off[2], width), static_cast<double>(s.off[2]) * 2);
        // An offset past the end of the file is clamped to the right edge of the band.
        EXPECT_DOUBLE_EQ(m.X(size * 4, width), width);
        EXPECT_EQ(m.Edges(data, width, 1).second, static_cast<double>(s.off[2] + 32) * 2);
        // On a band of 10 pixels the 32 bytes of ".data" would get less than one pixel, as the
        // file is several hundred bytes long, so the minimum of 3 applies.
        EXPECT_EQ(m.Edges(data, 10, 3).second - m.Edges(data, 10, 3).first, 3);
        EXPECT_EQ(m.SpanAt(static_cast<double>(s.off[2]) * 2 + 1, 2, width, 1), &data);
        // Lane 1 holds just the PT_NOTE over ".data", so the same lane above ".text" is empty.
        EXPECT_EQ(m.SpanAt(static_cast<double>(s.off[1]) * 2 + 1, 1, width, 1), nullptr);
    }
}

TEST(FileMapModel, OverlapsAreFlaggedAndGetALaneOfTheirOwn) {
    const Variant v{true, true};
    Small s(v);
    // In an ELF64 section header sh_offset is at byte 24 and sh_size at byte 32. With ".text" at
    // 176 to 192, ".data" now covers 184 to 192, the last half of it.
    s.b.Native(s.shoff + 2 * 64 + 24, s.off[1] + 8);  // ".data" starts inside ".text"
    s.b.Native(s.shoff + 2 * 64 + 32, 8);
    test::TempFile f(s.b.data());
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    CFileMapModel m;
    m.Build(doc);
    // Two segment lanes, the lane of the sections and headers, and one more for the section that
    // no longer fits there.
    EXPECT_EQ(m.Lanes(), 4);
    int flagged = 0;
    for (const auto& span : m.Spans()) {
        if (span.record == Record::Section && span.index == 2) {
            EXPECT_TRUE(span.overlap);
            EXPECT_EQ(span.lane, 3);
            EXPECT_NE(span.label.find("overlaps another span"), std::string::npos) << span.label;
        }
        // Each names the other.
        if (span.record == Record::Section && (span.index == 1 || span.index == 2)) {
            const std::string other = span.index == 1 ? "[2] \".data\"" : "[1] \".text\"";
            EXPECT_NE(span.label.find(", overlaps another span: section " + other), std::string::npos) << span.label;
        }
        flagged += span.overlap;
    }
    // The sum runs over the segments too, so it also shows that a PT_NOTE inside a PT_LOAD is not
    // flagged as an overlap.
    EXPECT_EQ(flagged, 2);  // ".text" and ".data"
    // The bytes ".data" left are a gap now.
    EXPECT_EQ(m.Spans()[2].kind, Kind::Gap);
    EXPECT_EQ(m.Spans()[2].start, s.off[1] + 16);
}

// The wheel zooms about the pointer, a drag pans without clicking, a record past the end of
// the file is marked as cut.
TEST(FileMapWidget, ZoomsPansAndMarksARecordPastTheEnd) {
    Small s({true, true});
    s.b.Native(s.shoff + 2 * 64 + 32, 0x1000);  // ".data" claims 0x1000 bytes, past the end
    test::TempFile f(s.b.data());
    Viewer w;
    ASSERT_TRUE(w.LoadPath(f.path()));
    CFileMap& map = *w.fileMap;
    // Points into the map's own model, so the SpanAt check below compares addresses, and the
    // pointer must not be used after another file is loaded.
    const CFileMapModel::Span* data = nullptr;
    for (const auto& span : map.Model().Spans())
        if (span.record == Record::Section && span.index == 2) data = &span;
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->cut);
    EXPECT_NE(data->label.find("cut by the end of the file"), std::string::npos) << data->label;
    // Qt reports 120 units of angle for one wheel notch. Positive notches zoom in, negative ones
    // zoom out. The event is sent directly, so the map has handled it when the call returns.
    const auto wheel = [&](QPointF at, int notches, Qt::KeyboardModifiers mods = {}) {
        QWheelEvent e(at, map.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&map, &e);
    };
    const QRectF before = map.SpanRect(*data);
    const QPointF at = before.center();
    wheel(at, 4);
    const QRectF zoomed = map.SpanRect(*data);
    EXPECT_NEAR(zoomed.width(), before.width() * std::pow(1.25, 4), 0.01);
    // The pointer's relative place within the span has to survive the zoom: it was at the centre,
    // 0.5, and stays there while the width grows by 1.25 to the fourth, about 2.44.
    EXPECT_NEAR((at.x() - zoomed.left()) / zoomed.width(), (at.x() - before.left()) / before.width(), 0.001);
    EXPECT_EQ(map.SpanAt(at), data);

    // A drag of 30 pixels moves the band as far and shows no record.
    const QString view = w.cboView->currentText();
    QTest::mousePress(&map, Qt::LeftButton, {}, at.toPoint());
    QTest::mouseMove(&map, (at + QPointF(-30, 0)).toPoint());
    QTest::mouseRelease(&map, Qt::LeftButton, {}, (at + QPointF(-30, 0)).toPoint());
    EXPECT_NEAR(map.SpanRect(*data).left(), zoomed.left() - 30, 0.01);
    EXPECT_EQ(w.cboView->currentText(), view);
    // With Shift held the wheel pans instead of zooming, and positive notches move the band to the
    // right, against the drag.
    wheel(at, 2, Qt::ShiftModifier);  // panned back a little
    EXPECT_GT(map.SpanRect(*data).left(), zoomed.left() - 30);

    // Out again: never smaller than the whole file.
    wheel(at, -40);
    // Forty notches are far more than the four that zoomed in, so this checks the lower limit, and
    // that reaching it also undoes the panning.
    EXPECT_EQ(map.SpanRect(*data), before);
    EXPECT_FALSE(map.grab().isNull());
}

TEST(FileMapWidget, HoverNamesASpanAndAClickShowsItsRecord) {
    Small s({true, true});
    test::TempFile f(s.b.data());
    Viewer w;
    ASSERT_TRUE(w.LoadPath(f.path()));
    CFileMap& map = *w.fileMap;
    // The fixed indexes below rely on this count: two segments, one gap, then six owners, which
    // puts the PT_NOTE at 1, the gap at 2 and ".data" at 6.
    ASSERT_EQ(map.Model().Spans().size(), 9u);
    EXPECT_NE(map.KindColor(Kind::Code), map.KindColor(Kind::Data));
    EXPECT_FALSE(map.grab().isNull());  // paints without a display

    const auto& data = map.Model().Spans()[6];
    const QPoint inData = map.SpanRect(data).center().toPoint();
    EXPECT_EQ(map.SpanAt(inData), &data);
    // Sending the tooltip event by hand avoids waiting for the hover delay.
    QHelpEvent hover(QEvent::ToolTip, inData, w.fileMap->mapToGlobal(inData));
    QApplication::sendEvent(w.fileMap, &hover);
    EXPECT_EQ(QToolTip::text().toStdString(), data.label);

    QTest::mouseClick(w.fileMap, Qt::LeftButton, {}, inData);
    EXPECT_EQ(w.CurrentView(), "Sections");
    // The null section occupies row 0, so a section's index is also its row.
    EXPECT_EQ(w.SelectedRow(), 2);
    EXPECT_EQ(w.Detail(), NoCr(modViews::Find("Sections")->Detail(*w.Editor(), 2)));

    const auto& note = map.Model().Spans()[1];
    QTest::mouseClick(w.fileMap, Qt::LeftButton, {}, map.SpanRect(note).center().toPoint());
    EXPECT_EQ(w.CurrentView(), "Program Headers");
    EXPECT_EQ(w.SelectedRow(), 1);
    EXPECT_EQ(w.Detail().rfind("NOTE  off=" + Hex(s.off[2]) + "  filesz=0x20\n", 0), 0u) << w.Detail();

    // A gap is no record: clicking it changes nothing.
    QTest::mouseClick(w.fileMap, Qt::LeftButton, {}, map.SpanRect(map.Model().Spans()[2]).center().toPoint());
    EXPECT_EQ(w.CurrentView(), "Program Headers");
}

// A click on the Security view's RELRO row shows the property and the deciding PT_GNU_RELRO
// segment's detail, as a Problems row shows its warning's record.
TEST(ViewerSecurity, ClickOnRelroRowShowsTheDecidingSegment) {
    const Variant v{true, true};
    test::TempFile f(test::SecurityImage(v, {}));
    Viewer w;
    // The click further down goes to a real cell, so the table must be shown and laid out before
    // visualRect is asked for its place.
    w.show();
    ASSERT_TRUE(w.LoadPath(f.path()));
    w.cboView->setCurrentText("Security");
    ASSERT_EQ(w.CurrentView(), "Security");
    int relro = -1;
    for (size_t r = 0; r < w.Table().RowCount(); ++r)
        if (w.Cell(r, 0) == "relro") relro = static_cast<int>(r);
    ASSERT_GE(relro, 0);
    const CElfEditor& doc = *w.Editor();
    // The number of segments serves as "not found", which the assertion after the loop rules out
    // before the index is used.
    size_t segment = doc.Segments.size();
    for (size_t i = 0; i < doc.Segments.size(); ++i)
        if (doc.Segments[i]->p_type == 0x6474E552) segment = i;  // PT_GNU_RELRO
    ASSERT_LT(segment, doc.Segments.size());
    EXPECT_EQ(w.Cell(static_cast<size_t>(relro), 3), "segment " + std::to_string(segment));

    const QRect cell = w.lvData->visualRect(w.lvData->model()->index(relro, 2));
    // A cell scrolled out of sight would make the click miss, so this fails first and with a
    // clearer cause.
    ASSERT_TRUE(w.lvData->viewport()->rect().contains(cell.center()));
    QTest::mouseClick(w.lvData->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w.SelectedRow(), relro);
    const std::string detail = w.Detail();
    EXPECT_EQ(detail.rfind("relro: full\n" + w.Cell(static_cast<size_t>(relro), 2) + "\n\nsegment ", 0), 0u) << detail;
    const std::string shown = NoCr(modViews::Find("Program Headers")->Detail(doc, segment));
    // Tests that the detail ends with the segment's text. The min keeps the start from wrapping
    // below zero: with 10 characters against 30 it is 0, and the comparison fails instead of
    // substr throwing.
    EXPECT_EQ(detail.substr(detail.size() - std::min(detail.size(), shown.size())), shown) << detail;
    // Also guards the check above, which an empty text would pass.
    EXPECT_EQ(shown.rfind("GNU_RELRO  off=0x", 0), 0u) << shown;
}

}  // namespace
