/*
 * Serves a two-column table from the decoded dynamic section: the row count is taken once at
 * construction, and a cell's text is looked up on request.
 */
#include "CDynamicRows.h"

#include "modViewText.h"

#include <kestrix/CElfDynamic.h>

// count_ is computed from dynamic_, so dynamic_ has to stay declared first.
CDynamicRows::CDynamicRows(std::shared_ptr<const kestrix::CElfDynamic> dynamic)
    : dynamic_(std::move(dynamic)), count_(modViewText::DynamicRowCount(*dynamic_)) {}

size_t CDynamicRows::Count() const { return count_; }

std::string CDynamicRows::Cell(size_t row, int column) const {
    std::string_view text;
    TextView(row, column, text);
    return std::string(text);
}

bool CDynamicRows::TextView(size_t row, int column, std::string_view& text) const {
    text = column == 0 || column == 1 ? modViewText::DynamicRow(*dynamic_, row)[static_cast<size_t>(column)]
                                      : std::string_view();
    return true;
}
