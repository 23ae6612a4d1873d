// The "Sections" view: one row per section header, its summary and bytes as detail; and the
// offset calculator's list of the same sections.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modColumnForms.h"
#include "modDetail.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>

namespace kestrix::view {

namespace {

using S = CElfSection;
namespace F = modColumnForms;

// The name as shown, viewed where the document holds it: a hostile table of 100,000 sections
// named by one long string so holds no copies of it.
constexpr Column<S> Name(std::string_view caption, Width width = kShare) {
    return {{caption, ColumnKind::Text, Align::Left, width},
            [](const S& s) { return std::string(modViewText::ShownName(s.NameView())); }, nullptr,
            [](const S& s) { return modViewText::ShownName(s.NameView()); }};
}

// Hexadecimal digits without "0x", as the calculator lists them.
template <U64Value S::*Field>
constexpr Column<S> Digits(std::string_view caption) {
    return {{caption, ColumnKind::Number, Align::Left, Fixed(1000)}, [](const S& s) { return (s.*Field).ToText(); },
            [](const S& s) { return (s.*Field).Value(); }};
}

constexpr Column<S> kColumns[] = {
    F::Decimal<S, &S::index>("#"),      Name("Name"),                        F::Text<S, &S::TypeName>("Type"),
    F::Text<S, &S::FlagsStr>("Flg"),    F::Hex<S, &S::sh_addr>("Addr"),      F::Hex<S, &S::sh_offset>("Offset"),
    F::Hex<S, &S::sh_size>("Size"),     F::Decimal<S, &S::sh_link>("Lnk"),   F::Decimal<S, &S::sh_info>("Inf"),
    F::Hex<S, &S::sh_entsize>("EntSz"),
};

constexpr Column<S> kCalculatorColumns[] = {
    Name("Name", Fixed(1000)),
    Digits<&S::sh_addr>("Address"),
    Digits<&S::sh_size>("Size"),
    Digits<&S::sh_offset>("Offset"),
    F::Text<S, &S::TypeName>("Type", Fixed(1000)),
    F::Text<S, &S::FlagsStr>("Flags", kFill),
};

std::string Detail(const CElfEditor& doc, size_t row) {
    if (row >= doc.Sections.size()) return {};
    const CElfSection& sec = *doc.Sections[row];
    const std::string name(modViewText::ShownName(sec.NameView()));
    if (sec.sh_type == elf::SHT_NULL) return name + "  (NULL: an unused entry, no file data)";
    if (!sec.HasFileData()) return name + "  (NOBITS / no file data)";
    return name + "  off=" + modViewText::HexText(sec.sh_offset) + "  size=" + modViewText::HexText(sec.sh_size) +
           "\r\n" + modDetail::HexDumpAt(doc, sec.sh_offset.LowPart(), modDetail::kDumpBytes);
}

}  // namespace

extern const CView kSectionsView{"Sections", CElfWarning::Subject::Section, FillList<kColumns, &CElfEditor::Sections>,
                                 Detail};

namespace modViews {

void FillCalculatorSections(CViewTable& table, std::vector<std::shared_ptr<CElfSection>> sections) {
    table.SetColumns(kCalculatorColumns);
    table.AddBlock(RecordRows(kCalculatorColumns, PointedRecords(std::move(sections))));
}

}  // namespace modViews

}  // namespace kestrix::view
