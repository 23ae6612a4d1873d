// The "Program Headers" view: one row per program header, its summary and bytes as detail.
#include "CRecordRows.h"
#include "modColumnForms.h"
#include "modDetail.h"

#include <kestrix/CElfEditor.h>

namespace kestrix::view {

namespace {

using S = CElfSegment;
namespace F = modColumnForms;

// Lists the document's Segments through the shared FillList template and describes one as a
// summary line followed by a hex dump from its file offset. A row is a position in Segments, so
// another view holding a segment's index can ask for its detail directly.
constexpr Column<S> kColumns[] = {
    F::Decimal<S, &S::index>("#"),      F::Text<S, &S::TypeName>("Type"),  F::Text<S, &S::FlagsStr>("Flg"),
    F::Hex<S, &S::p_offset>("Offset"),  F::Hex<S, &S::p_vaddr>("VAddr"),   F::Hex<S, &S::p_paddr>("PAddr"),
    F::Hex<S, &S::p_filesz>("FileSz"),  F::Hex<S, &S::p_memsz>("MemSz"),   F::Hex<S, &S::p_align>("Align"),
};

std::string Detail(const CElfEditor& doc, size_t row) {
    // An index past the last segment gives empty text, which matters when it comes from another
    // view's record.
    if (row >= doc.Segments.size()) return {};
    const CElfSegment& seg = *doc.Segments[row];
    return seg.TypeName() + "  off=" + modViewText::HexText(seg.p_offset) + "  filesz=" +
           modViewText::HexText(seg.p_filesz) + "\r\n" +
           modDetail::HexDumpAt(doc, seg.p_offset.LowPart(), modDetail::kDumpBytes);
}

}  // namespace

extern const CView kProgramHeadersView{"Program Headers", CElfWarning::Subject::Segment,
                                       FillList<kColumns, &CElfEditor::Segments>, Detail};

}  // namespace kestrix::view
