#pragma once

#include "CColumn.h"
#include "modViewText.h"

#include <kestrix/U64Value.h>

#include <string_view>

namespace kestrix::view {

// The column forms the record views share: a 64-bit field as "0x" and hexadecimal digits,
// a 32-bit field as a signed decimal, a text the record makes; each sorting by the raw value.
namespace modColumnForms {

template <class Rec, kestrix::U64Value Rec::*Field>
constexpr Column<Rec> Hex(std::string_view caption, Width width = kShare) {
    return {{caption, ColumnKind::Number, Align::Left, width},
            [](const Rec& r) { return modViewText::HexText(r.*Field); },
            [](const Rec& r) { return (r.*Field).Value(); }};
}

template <class Rec, int32_t Rec::*Field>
constexpr Column<Rec> Decimal(std::string_view caption, Width width = kShare) {
    return {{caption, ColumnKind::Number, Align::Left, width},
            [](const Rec& r) { return modViewText::Decimal(r.*Field); },
            [](const Rec& r) { return SignedKey(r.*Field); }};
}

template <class Rec, std::string (Rec::*Method)() const>
constexpr Column<Rec> Text(std::string_view caption, Width width = kShare) {
    return {{caption, ColumnKind::Text, Align::Left, width}, [](const Rec& r) { return (r.*Method)(); }};
}

}  // namespace modColumnForms

}  // namespace kestrix::view
