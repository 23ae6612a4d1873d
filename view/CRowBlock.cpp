/*
 * Supplies the defaults for a block that offers only its cell texts: visiting and matching both
 * walk a row through Cell, and matching asks TextView first.
 */
#include "CRowBlock.h"

#include "CTableSource.h"
#include "CTextNeedle.h"

namespace kestrix::view {

void CRowBlock::VisitRow(size_t row, int columns, CCellSink& sink) const {
    for (int k = 0; k < columns; ++k) {
        const std::string text = Cell(row, k);
        sink(k, text);
    }
}

// The test keeps a reference to needle, so the needle must outlive it too.
CRowBlock::RowTest CRowBlock::Matcher(const CTextNeedle& needle, int columns) const {
    return [this, &needle, columns](size_t row) {
        // Cells the block holds are searched where they are, not copied.
        for (int k = 0; k < columns; ++k) {
            std::string_view text;
            if (TextView(row, k, text) ? needle.Found(text) : needle.Found(Cell(row, k))) return true;
        }
        return false;
    };
}

}  // namespace kestrix::view
