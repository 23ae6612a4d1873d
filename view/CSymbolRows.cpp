/*
 * Turns symbol records into cells, sort keys and filter tests on demand. A row number becomes a
 * symbol, through the picked list or the whole table, and a column number becomes a field; the
 * text, key and filter methods then branch on that field. Shown names come from one lookup, which
 * uses the demangled set while there is one, so cells, sorting and filtering agree on them. Bind
 * and type texts are made once for each st_info value, in the constructor.
 */
#include "CSymbolRows.h"

#include "CDemangledNames.h"
#include "CTextNeedle.h"

#include "modViewText.h"

#include <charconv>

namespace kestrix::view {

namespace {

// Whether the needle occurs in the number as shown: decimal, or "0x" and upper-case hex digits.
bool DecimalHas(const CTextNeedle& needle, uint64_t value) {
    // The longest uint64_t has 20 decimal digits, so to_chars cannot run out of room.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return needle.Found(std::string_view(buf, static_cast<size_t>(end - buf)));
}

// to_chars writes lower-case digits, which does no harm because matching ignores case: 255 becomes
// "0xff" and a needle typed as "FF" still finds it.
bool HexHas(const CTextNeedle& needle, uint64_t value) {
    char buf[24] = {'0', 'x'};
    const auto end = std::to_chars(buf + 2, buf + sizeof buf, value, 16).ptr;
    return needle.Found(std::string_view(buf, static_cast<size_t>(end - buf)));
}

}  // namespace

CSymbolRows::CSymbolRows(std::shared_ptr<const CElfSymbols> symbols, std::span<const SymbolColumn> columns, Pick pick)
    : symbols_(std::move(symbols)), columns_(columns) {
    // picked_ points into the object symbols_ keeps alive; Pick::All leaves it null.
    if (pick == Pick::Imports) picked_ = &symbols_->Imports;
    if (pick == Pick::Exports) picked_ = &symbols_->Exports;
    CElfSymbol sym;
    for (size_t info = 0; info < 256; ++info) {
        sym.st_info = static_cast<uint8_t>(info);
        bindText_[info] = sym.BindStr();
        typeText_[info] = sym.TypeStr();
    }
}

size_t CSymbolRows::Count() const { return picked_ ? picked_->size() : symbols_->All.size(); }

const CElfSymbol& CSymbolRows::Symbol(size_t row) const { return picked_ ? *(*picked_)[row] : symbols_->All[row]; }

// sym must be an element of All itself, not a copy: its distance from the start of All is its
// index in the demangled set.
std::string_view CSymbolRows::Name(const CElfSymbol& sym) const {
    const std::string_view raw = modViewText::ShownName(symbols_->NameOf(sym));
    if (!demangled_) return raw;
    return demangled_->Name(static_cast<size_t>(&sym - symbols_->All.data()), raw);
}

// A column out of range counts as Name, so Cell and ToolTip check the range themselves, while
// NumberKey gives 0 for it.
SymbolField CSymbolRows::Field(int column) const {
    return column >= 0 && static_cast<size_t>(column) < columns_.size() ? columns_[static_cast<size_t>(column)].field
                                                                       : SymbolField::Name;
}

std::string CSymbolRows::FieldText(const CElfSymbol& sym, std::string_view name, SymbolField field) {
    switch (field) {
        case SymbolField::Index: return modViewText::Decimal(sym.index);
        case SymbolField::Value: return modViewText::HexText(sym.st_value);
        case SymbolField::Size: return modViewText::HexText(sym.st_size);
        case SymbolField::Bind: return sym.BindStr();
        case SymbolField::Type: return sym.TypeStr();
        case SymbolField::Shndx: return modViewText::Decimal(sym.st_shndx);
        case SymbolField::Name: return std::string(name);
    }
    return {};
}

std::string CSymbolRows::Cell(size_t row, int column) const {
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return {};
    const CElfSymbol& sym = Symbol(row);
    const SymbolField field = Field(column);
    if (field == SymbolField::Name) return std::string(Name(sym));
    return FieldText(sym, {}, field);
}

std::string CSymbolRows::ToolTip(size_t row, int column) const {
    if (column < 0 || static_cast<size_t>(column) >= columns_.size() || Field(column) != SymbolField::Name) return {};
    const CElfSymbol& sym = Symbol(row);
    const std::string_view shown = Name(sym);
    const std::string_view raw = modViewText::ShownName(symbols_->NameOf(sym));
    // Under a demangled name the raw one is the tooltip, unless both are equal. Without a set the
    // name is demangled here for this one cell, and a failure gives no tooltip.
    if (demangled_) return shown == raw ? std::string() : std::string(raw);
    std::string other;
    return CDemangledNames::Demangle(shown, other) ? other : std::string();
}

uint64_t CSymbolRows::NumberKey(size_t row, int column) const {
    const CElfSymbol& sym = Symbol(row);
    switch (Field(column)) {
        case SymbolField::Index: return SignedKey(sym.index);
        case SymbolField::Value: return sym.st_value.Value();
        case SymbolField::Size: return sym.st_size.Value();
        case SymbolField::Shndx: return SignedKey(sym.st_shndx);
        default: return 0;  // text fields
    }
}

// Number fields have no stored text, so they return false and the caller falls back to Cell.
bool CSymbolRows::TextView(size_t row, int column, std::string_view& text) const {
    const CElfSymbol& sym = Symbol(row);
    switch (Field(column)) {
        case SymbolField::Bind: text = bindText_[sym.st_info]; return true;
        case SymbolField::Type: text = typeText_[sym.st_info]; return true;
        case SymbolField::Name: text = Name(sym); return true;
        default: return false;
    }
}

CRowBlock::RowTest CSymbolRows::Matcher(const CTextNeedle& needle, int columns) const {
    // Which st_info values show a bind or type text with the needle, worked out once.
    auto infoHas = std::make_shared<std::array<bool, 256>>();
    bool useInfo = false, useIndex = false, useValue = false, useSize = false, useShndx = false, useName = false;
    for (int k = 0; k < columns && static_cast<size_t>(k) < columns_.size(); ++k) {
        switch (columns_[static_cast<size_t>(k)].field) {
            case SymbolField::Bind:
            case SymbolField::Type: {
                const bool bind = columns_[static_cast<size_t>(k)].field == SymbolField::Bind;
                // Bind and type columns mark the same table, so a set entry means that at least
                // one of them shows the needle.
                for (size_t info = 0; info < 256; ++info)
                    if (needle.Found(bind ? bindText_[info] : typeText_[info])) (*infoHas)[info] = useInfo = true;
                break;
            }
            // A needle with a character the number cannot show turns that column's test off for
            // every row: "x4" skips the decimal columns but is still tried on the hexadecimal
            // ones, where 64 shows as 0x40 and matches.
            case SymbolField::Index: useIndex = needle.CanBeDecimal(); break;
            case SymbolField::Value: useValue = needle.CanBeHex(); break;
            case SymbolField::Size: useSize = needle.CanBeHex(); break;
            case SymbolField::Shndx: useShndx = needle.CanBeDecimal(); break;
            case SymbolField::Name: useName = true; break;
        }
    }
    // Copies of the test share the one infoHas table, while needle is held by reference and must
    // outlive them.
    return [=, this, &needle](size_t row) {
        const CElfSymbol& sym = Symbol(row);
        return (useInfo && (*infoHas)[sym.st_info]) || (useIndex && DecimalHas(needle, static_cast<uint32_t>(sym.index))) ||
               (useShndx && DecimalHas(needle, sym.st_shndx)) || (useValue && HexHas(needle, sym.st_value.Value())) ||
               (useSize && HexHas(needle, sym.st_size.Value())) || (useName && needle.Found(Name(sym)));
    };
}

}  // namespace kestrix::view
