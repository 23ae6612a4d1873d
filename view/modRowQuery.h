#pragma once

#include "CViewTable.h"

#include <cstdint>
#include <vector>

namespace kestrix::view {

class CTextNeedle;

// Sorting and filtering the rows of a view table, as lists of table row positions.
namespace modRowQuery {

using Rows = std::vector<uint32_t>;

// Every row of the table ordered by one column: numeric columns by value, text columns by
// their bytes (unsigned); equal keys keep table order, in either direction.
Rows SortRows(const CViewTable& table, int column, bool descending);

// The rows among candidates (in their order) of which some cell contains the needle; all
// rows in table order when candidates is null. Large tables are searched on several threads.
Rows FilterRows(const CViewTable& table, const CTextNeedle& needle, const Rows* candidates);

}  // namespace modRowQuery

}  // namespace kestrix::view
