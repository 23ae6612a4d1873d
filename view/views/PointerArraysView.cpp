// The "Pointer arrays" view: every slot of .preinit_array, .init_array and .fini_array (or
// the arrays the dynamic section names), with the value the file stores and the value the
// slot holds at run time once its relocation is applied; the detail sums up the array.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include <kestrix/ElfNames.h>
#include "modDemangledList.h"
#include "modViewText.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfPointerArrays.h>

#include <algorithm>

namespace kestrix::view {

namespace {

using modViewText::HexText;

struct Slot {
    const CElfPointerArrays& arrays;
    const CElfPointerArray& array;
    const CElfPointerSlot& s;
    int32_t machine;
    const std::vector<std::string>* demangled = nullptr;  // the symbols' demangled forms, while shown so
};

// The array holding slot i of Slots (arrays are in slot order).
size_t ArrayOf(const CElfPointerArrays& p, size_t i) {
    const auto& a = p.Arrays;
    const auto it =
        std::upper_bound(a.begin(), a.end(), i, [](size_t v, const CElfPointerArray& x) { return v < x.first; });
    return static_cast<size_t>(it - a.begin()) - 1;
}

constexpr ColumnKind N = ColumnKind::Number;

std::string_view ArrayName(const Slot& x) { return modViewText::ShownName(x.arrays.ArrayName(x.array)); }
std::string_view SymbolName(const Slot& x) {
    return modViewText::ShownName(
        modDemangledList::Shown(x.demangled, static_cast<size_t>(&x.s - x.arrays.Slots.data()), x.s.symbol));
}

template <uint64_t CElfPointerSlot::*Field>
constexpr Column<Slot> Address(std::string_view caption) {
    return {{caption, N}, [](const Slot& x) { return HexText(x.s.*Field); }, [](const Slot& x) { return x.s.*Field; }};
}

constexpr Column<Slot> kColumns[] = {
    {{"Array"}, [](const Slot& x) { return std::string(ArrayName(x)); }, nullptr, ArrayName},
    Address<&CElfPointerSlot::address>("Slot"),
    Address<&CElfPointerSlot::stored>("Stored"),
    Address<&CElfPointerSlot::runtime>("Run time"),
    // The relocation that sets the slot, empty when none does.
    {{"Relocation"},
     [](const Slot& x) { return x.s.relocated ? RelocationTypes::Text(x.machine, x.s.relocType) : std::string(); }},
    {{"Symbol"}, [](const Slot& x) { return std::string(SymbolName(x)); }, nullptr, SymbolName},
};

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext& context) {
    table.SetColumns(kColumns);
    std::shared_ptr<const CElfPointerArrays> arrays = doc->PointerArrays();
    if (arrays->Slots.empty()) {
        table.AddRow({"(none)", "", "", "", "", "no pointer arrays"});
        return {};
    }
    // The slots' symbol names are views into the document's symbol tables: it stays alive.
    std::shared_ptr<const CElfEditor> held = doc;
    const int32_t machine = doc->Header->e_machine;
    std::shared_ptr<const std::vector<std::string>> demangled;
    if (context.demangled)
        demangled = modDemangledList::Make(arrays->Slots.size(), [&](size_t i) { return arrays->Slots[i].symbol; });
    const auto row = [held, arrays, machine, demangled](size_t i) {
        return Slot{*arrays, arrays->Arrays[ArrayOf(*arrays, i)], arrays->Slots[i], machine, demangled.get()};
    };
    table.AddBlock(RecordRows(kColumns, IndexRecords(arrays->Slots.size(), row)));
    return {true, nullptr};
}

std::string Detail(const CElfEditor& constDoc, size_t row) {
    // Decoded by the fill; the document hands them out again.
    const std::shared_ptr<const CElfPointerArrays> arrays = const_cast<CElfEditor&>(constDoc).PointerArrays();
    if (row >= arrays->Slots.size()) return {};
    const CElfPointerArray& a = arrays->Arrays[ArrayOf(*arrays, row)];
    const CElfPointerSlot& s = arrays->Slots[row];
    size_t relocated = 0;
    for (const CElfPointerSlot& each : arrays->SlotsOf(a)) relocated += each.relocated ? 1 : 0;
    std::string text = std::string(modViewText::ShownName(arrays->ArrayName(a))) + "  at " + HexText(a.address) +
                       ", " + HexText(a.size) + " bytes, " + std::to_string(a.count) + " slots, " +
                       std::to_string(relocated) + " set by relocations";
    if (a.section < 0) text += " (named by the dynamic section)";
    text += "\r\nslot " + std::to_string(row - a.first) + " at " + HexText(s.address) + ": stored " +
            HexText(s.stored) + ", at run time " + HexText(s.runtime);
    if (!s.symbol.empty()) text += " (" + std::string(modViewText::ShownName(s.symbol)) + ")";
    return text;
}

}  // namespace

extern const CView kPointerArraysView{"Pointer arrays", CElfWarning::Subject::File, Fill, Detail};

}  // namespace kestrix::view
