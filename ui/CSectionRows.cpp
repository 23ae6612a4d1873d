/*
 * Computes section cells on demand; TextView lends the name column's text and returns false for
 * the other columns.
 */
#include "CSectionRows.h"

#include "modViewText.h"

std::string CSectionRows::Cell(size_t row, int column) const {
    return modViewText::SectionCell(*sections_[row], column);
}

bool CSectionRows::TextView(size_t row, int column, std::string_view& text) const {
    if (column != modViewText::kSectionNameColumn) return false;
    text = modViewText::ShownName(sections_[row]->NameView());
    return true;
}
