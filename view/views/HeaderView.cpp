// The "Header" view: the file header's sixteen fields, a Field/Value row each.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modViewText.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/modElfConst.h>

namespace kestrix::view {

namespace {

using modViewText::Decimal;
using modViewText::HexText;

// Pairs each header field's label with a function that formats its value, and builds the table
// from those pairs by index. Fill sets the columns, then hands over a block whose row function
// joins entry i of kFields with the document's header; the columns turn that pair into text. Row
// count and order are those of kFields, so adding or moving a field is done there alone.
struct HeaderField {
    std::string_view name;
    std::string (*value)(const CElfHeader&);
};

constexpr HeaderField kFields[] = {
    {"Class", [](const CElfHeader& h) { return h.ClassName(); }},
    {"Data", [](const CElfHeader& h) { return h.DataName(); }},
    {"OS/ABI", [](const CElfHeader& h) { return h.AbiName(); }},
    {"Type", [](const CElfHeader& h) { return h.TypeName(); }},
    {"Machine", [](const CElfHeader& h) { return h.MachineName(); }},
    {"Version", [](const CElfHeader& h) { return Decimal(h.e_version); }},
    {"Entry", [](const CElfHeader& h) { return HexText(h.e_entry); }},
    {"PhOff", [](const CElfHeader& h) { return HexText(h.e_phoff); }},
    {"ShOff", [](const CElfHeader& h) { return HexText(h.e_shoff); }},
    {"Flags", [](const CElfHeader& h) { return modElfConst::Hex8(h.e_flags); }},
    {"EhSize", [](const CElfHeader& h) { return Decimal(h.e_ehsize); }},
    {"PhEntSize", [](const CElfHeader& h) { return Decimal(h.e_phentsize); }},
    {"PhNum", [](const CElfHeader& h) { return Decimal(h.e_phnum); }},
    {"ShEntSize", [](const CElfHeader& h) { return Decimal(h.e_shentsize); }},
    {"ShNum", [](const CElfHeader& h) { return Decimal(h.e_shnum); }},
    {"ShStrNdx", [](const CElfHeader& h) { return Decimal(h.e_shstrndx); }},
};

// Holds references, not copies: the field lies in the static kFields, and the header must be kept
// alive by whoever makes the row.
struct HeaderRow {
    const HeaderField& field;
    const CElfHeader& header;
};

// Field can also give a view, as its name lives in kFields; Value builds a new string on each
// call, so a view of it would dangle.
constexpr Column<HeaderRow> kColumns[] = {
    {{"Field"}, [](const HeaderRow& r) { return std::string(r.field.name); }, nullptr,
     [](const HeaderRow& r) { return r.field.name; }},
    {{"Value"}, [](const HeaderRow& r) { return r.field.value(r.header); }},
};

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext&) {
    table.SetColumns(kColumns);
    // The row function captures this pointer by value, so the header lives as long as the function
    // that dereferences it.
    std::shared_ptr<const CElfHeader> header = doc->Header;
    const auto row = [header](size_t i) { return HeaderRow{kFields[i], *header}; };
    table.AddBlock(RecordRows(kColumns, IndexRecords(std::size(kFields), row)));
    return {};
}

}  // namespace

extern const CView kHeaderView{"Header", CElfWarning::Subject::Header, Fill};

}  // namespace kestrix::view
