#pragma once

#include "modViewText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrix::view {

// How a column sorts: numbers by their raw value, texts by their bytes.
enum class ColumnKind { Text, Number };
// Where a cell's text sits in its column.
enum class Align { Left, Right };
// How wide a column would be: an equal share of the table's free width, a fixed width in
// twips, or what the columns before it leave free.
struct Width {
    enum class Rule { Share, Fixed, Fill } rule = Rule::Share;
    int twips = 0;
};
inline constexpr Width kShare{};
constexpr Width Fixed(int twips) { return Width{Width::Rule::Fixed, twips}; }
inline constexpr Width kFill{Width::Rule::Fill, 0};

// What a table needs of a column whatever its rows are.
struct ColumnInfo {
    std::string_view caption;
    ColumnKind kind = ColumnKind::Text;
    Align align = Align::Left;
    Width width = kShare;
};

// One column of a view whose rows are records of type Rec: its description, the text of a
// cell, the raw value a number column sorts by, and for a text the record holds, that text
// in place (sorting and filtering then read it without a copy).
template <class Rec>
struct Column {
    ColumnInfo info;
    std::string (*text)(const Rec&);
    uint64_t (*key)(const Rec&) = nullptr;           // every number column has one
    // Text columns the record holds the bytes of; a view without data (std::string_view())
    // for a record that does not hold its cell's text, which is then made by text.
    std::string_view (*held)(const Rec&) = nullptr;
    // For a cell of ASCII characters made from numbers: writes the text (at most
    // modViewText::kMostWritten characters) and returns its length, so that copies measure
    // and place it without making a string. text then gives the same characters.
    size_t (*write)(const Rec&, char* out) = nullptr;
};

// The text of a cell a column writes (Column::write), as a string.
template <class Rec, size_t (*Write)(const Rec&, char*)>
std::string WrittenText(const Rec& rec) {
    char buf[modViewText::kMostWritten];
    return std::string(buf, Write(rec, buf));
}

// The sort key of a signed number: its order as unsigned numbers is the signed order.
constexpr uint64_t SignedKey(int64_t value) { return static_cast<uint64_t>(value) ^ (uint64_t{1} << 63); }

}  // namespace kestrix::view
