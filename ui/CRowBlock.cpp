/*
 * Turns a cell's text into a numeric sort key and a needle into a row filter.
 */
#include "CRowBlock.h"

#include "CTextNeedle.h"

#include <charconv>

uint64_t CRowBlock::NumberKey(size_t row, int column) const { return NumberKeyOf(Cell(row, column)); }

CRowBlock::RowTest CRowBlock::Matcher(const CTextNeedle& needle, int columns) const {
    // The test keeps references to the needle and this block, so both must outlive it.
    return [this, &needle, columns](size_t row) {
        // Cells the block holds are searched where they are, not copied.
        for (int k = 0; k < columns; ++k) {
            std::string_view text;
            if (TextView(row, k, text) ? needle.Found(text) : needle.Found(Cell(row, k))) return true;
        }
        return false;
    };
}

uint64_t CRowBlock::NumberKeyOf(std::string_view text) {
    // "0x1F" gives 31 directly, decimals pass through SignedKey; text that does not parse or
    // overflows counts as 0.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint64_t value = 0;
        std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
        return value;
    }
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 10);
    return SignedKey(value);
}
