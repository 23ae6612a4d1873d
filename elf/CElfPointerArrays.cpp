#include <kestrix/CElfPointerArrays.h>

#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfRelocations.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/CheckedMath.h>
#include <kestrix/DynamicTags.h>
#include "ElfAddress.h"
#include <kestrix/WarningText.h>
#include <kestrix/ElfNames.h>

#include <algorithm>

namespace kestrix {

using namespace elf;
using WarningText::Hex;

void CElfPointerArrays::Load(CElfEditor& doc, const CElfDynamicEntries& dynamic, const CElfRelocations& relocations) {
    doc_ = &doc;
    dynsym_ = doc.Symbols();
    symtab_ = doc.SymbolsAll();
    for (const auto& sec : doc.Sections)
        if (sec->sh_type == SHT_INIT_ARRAY || sec->sh_type == SHT_FINI_ARRAY || sec->sh_type == SHT_PREINIT_ARRAY) {
            CElfPointerArray a;
            a.section = sec->index;
            a.address = sec->sh_addr.Value();
            a.size = sec->sh_size.Value();
            Read(a);
        }
    const int64_t tags[][2] = {{DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}, {DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
                               {DT_FINI_ARRAY, DT_FINI_ARRAYSZ}};
    for (const auto& [tag, sizeTag] : tags) {
        CElfPointerArray a;
        if (!dynamic.Find(tag, a.address)) continue;
        dynamic.Find(sizeTag, a.size);
        a.tag = tag;
        const bool known = std::any_of(Arrays.begin(), Arrays.end(), [&](const CElfPointerArray& b) {
            return b.section >= 0 && b.address == a.address;
        });
        if (!known) Read(a);
    }
    if (Slots.empty()) return;

    const uint64_t word = doc.is64bit ? 8 : 4;
    const uint64_t mask = doc.is64bit ? ~uint64_t{0} : 0xFFFFFFFFu;
    const uint32_t relative = RelocationTypes::RelativeType(doc.Header->e_machine);
    const auto apply = [&](CElfPointerSlot& s, const CElfRelocationTable& t, const CElfRelocation& r) {
        const CElfSymbol* sym = relocations.Symbol(t, r);
        const uint32_t type = relocations.PrimaryType(r);
        const uint64_t base = type != relative && sym ? sym->st_value.Value() : 0;
        s.runtime = (base + static_cast<uint64_t>(r.r_addend)) & mask;
        s.relocated = true;
        s.relocType = type;
    };
    if (doc.Header->e_type == ET_REL) {
        LoadObjectRelocations(relocations, apply);
        return;
    }
    // The relocation of each slot, from one pass over the relocations; the arrays are
    // looked up by address.
    std::vector<const CElfPointerArray*> byAddress;
    for (const CElfPointerArray& a : Arrays)
        if (a.count != 0) byAddress.push_back(&a);
    std::sort(byAddress.begin(), byAddress.end(),
              [](const CElfPointerArray* x, const CElfPointerArray* y) { return x->address < y->address; });
    for (const CElfRelocationTable& t : relocations.Tables)
        for (const CElfRelocation& r : relocations.Entries(t)) {
            const uint64_t at = relocations.Address(t, r);
            auto next = std::upper_bound(byAddress.begin(), byAddress.end(), at,
                                         [](uint64_t v, const CElfPointerArray* x) { return v < x->address; });
            // The nearest array at or below the address (arrays do not overlap).
            if (next == byAddress.begin()) continue;
            const CElfPointerArray& a = **(next - 1);
            if (at - a.address >= a.count * word || (at - a.address) % word != 0) continue;
            apply(Slots[a.first + (at - a.address) / word], t, r);
        }
    // The function or object each run-time value points to: the symbols by value, once.
    for (const CElfSymbols* table : {symtab_.get(), dynsym_.get()}) {
        if (!table) continue;
        std::vector<const CElfSymbol*> byValue;
        for (const CElfSymbol& sym : table->All)
            if (sym.st_shndx != SHN_UNDEF && sym.HasName() && !sym.st_value.IsZero() &&
                (sym.SymType() == STT_FUNC || sym.SymType() == STT_OBJECT || sym.SymType() == STT_NOTYPE))
                byValue.push_back(&sym);
        // Equal values keep table order, so the first symbol of a value is named.
        std::stable_sort(byValue.begin(), byValue.end(), [](const CElfSymbol* x, const CElfSymbol* y) {
            return x->st_value.Value() < y->st_value.Value();
        });
        for (CElfPointerSlot& s : Slots) {
            if (s.runtime == 0 || !s.symbol.empty()) continue;
            auto at = std::lower_bound(byValue.begin(), byValue.end(), s.runtime,
                                       [](const CElfSymbol* x, uint64_t v) { return x->st_value.Value() < v; });
            if (at != byValue.end() && (*at)->st_value.Value() == s.runtime) s.symbol = table->NameOf(**at);
        }
    }
}

// In a relocatable object every section sits at address 0: a relocation table applies to
// the section its sh_info names, at r_offset into it. The run-time value is then an offset
// into the symbol's section, named by the function or object there, else by the symbol
// the relocation names (a section symbol: its section).
template <typename Apply>
void CElfPointerArrays::LoadObjectRelocations(const CElfRelocations& relocations, const Apply& apply) {
    const uint64_t word = doc_->is64bit ? 8 : 4;
    std::vector<const CElfSymbol*> named;  // defined, named functions and objects by (section, value)
    if (symtab_)
        for (const CElfSymbol& sym : symtab_->All)
            if (sym.st_shndx != SHN_UNDEF && sym.HasName() &&
                (sym.SymType() == STT_FUNC || sym.SymType() == STT_OBJECT || sym.SymType() == STT_NOTYPE))
                named.push_back(&sym);
    const auto key = [](const CElfSymbol* x) { return std::pair<uint16_t, uint64_t>(x->st_shndx, x->st_value.Value()); };
    std::stable_sort(named.begin(), named.end(), [&](const CElfSymbol* x, const CElfSymbol* y) { return key(x) < key(y); });
    // The first array of each section, so that tables times arrays are not compared.
    std::vector<int64_t> arrayOf(doc_->Sections.size(), -1);
    for (size_t i = Arrays.size(); i-- > 0;)
        if (Arrays[i].section >= 0 && static_cast<size_t>(Arrays[i].section) < arrayOf.size())
            arrayOf[static_cast<size_t>(Arrays[i].section)] = static_cast<int64_t>(i);
    for (const CElfRelocationTable& t : relocations.Tables) {
        if (t.target < 0 || static_cast<size_t>(t.target) >= arrayOf.size() || arrayOf[static_cast<size_t>(t.target)] < 0)
            continue;
        const auto a = Arrays.begin() + arrayOf[static_cast<size_t>(t.target)];
        for (const CElfRelocation& r : relocations.Entries(t)) {
            if (r.r_offset % word != 0 || r.r_offset / word >= a->count) continue;
            CElfPointerSlot& s = Slots[a->first + r.r_offset / word];
            apply(s, t, r);
            s.symbol = relocations.SymbolName(t, r);
            const CElfSymbol* sym = relocations.Symbol(t, r);
            if (!sym || sym->st_shndx == SHN_UNDEF || t.symbols < 0 ||
                doc_->Sections[static_cast<size_t>(t.symbols)]->NameView() != ".symtab")
                continue;
            const std::pair<uint16_t, uint64_t> want(sym->st_shndx, s.runtime);
            const auto at = std::lower_bound(named.begin(), named.end(), want,
                                             [&](const CElfSymbol* x, const auto& v) { return key(x) < v; });
            if (at != named.end() && key(*at) == want) s.symbol = symtab_->NameOf(**at);
        }
    }
}

// Completes the given array with its range in Slots, appends the slots and stores it. Bytes after
// the last whole word give a warning but no slot.
void CElfPointerArrays::Read(CElfPointerArray a) {
    const uint64_t word = doc_->is64bit ? 8 : 4;
    auto warn = [&](std::string problem) {
        if (a.section >= 0)
            Warnings.push_back(WarningText::ForSection(*doc_->Sections[static_cast<size_t>(a.section)], std::move(problem)));
        else
            Warnings.push_back(WarningText::For(CElfWarning::Subject::Dynamic, "dynamic section", std::move(problem)));
    };
    if (a.size % word != 0) warn("the pointer array's size " + Hex(a.size) + " is not a multiple of " + Hex(word));
    uint64_t n = a.size / word;
    // The cap is shared by all arrays, so an early large one leaves less for the later ones. Slots
    // does not grow beyond the cap here, which keeps the subtraction from wrapping.
    if (n > kMaxSlots - Slots.size()) {
        warn("the pointer array's " + std::to_string(n) + " slots pass the cap of " + std::to_string(kMaxSlots) +
             " slots of all arrays; the first are read");
        n = kMaxSlots - Slots.size();
    }
    a.first = Slots.size();
    // The stored values: the array's bytes inside the file, read at once.
    const bool nobits = a.section >= 0 && !doc_->Sections[static_cast<size_t>(a.section)]->HasFileData();
    // A section without file data has an address but no bytes to read, so the lookup is skipped
    // and the slots are made without stored values.
    const int64_t at = nobits || n == 0 ? -1 : ElfAddress::FileOffset(*doc_, a.address);
    std::vector<uint8_t> bytes;
    if (at >= 0)
        bytes = doc_->ReadBytes(at, static_cast<size_t>(CheckedMath::BytesInFile(at, static_cast<int64_t>(n * word),
                                                                                doc_->LoadedFileSize())));
    for (uint64_t i = 0; i < n; ++i) {
        CElfPointerSlot s;
        s.address = a.address + i * word;
        // A slot whose word is not wholly inside the bytes read still gets its entry, because a
        // relocation can give it a run-time value later.
        if ((i + 1) * word <= bytes.size())
            s.stored = ElfAddress::Word(bytes.data() + i * word, static_cast<int>(word), doc_->isLittleEndian);
        // Holds unless Load finds a relocation for the slot and replaces it.
        s.runtime = s.stored;
        Slots.push_back(s);
    }
    a.count = Slots.size() - a.first;
    Arrays.push_back(a);
}

// An array known only from a tag is named after that tag, and a tag without a name gives an empty
// view.
std::string_view CElfPointerArrays::ArrayName(const CElfPointerArray& a) const {
    if (a.section >= 0) return doc_->Sections[static_cast<size_t>(a.section)]->NameView();
    const char* name = DynamicTags::Name(0, static_cast<uint64_t>(a.tag));
    return name ? name : "";
}

}  // namespace kestrix
