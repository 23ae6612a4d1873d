#pragma once

#include "CTableSource.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Turning a list into column-aligned text for the clipboard.
namespace kestrix::view::modListCopy {

// value filled with fill to width characters, on the right (padRight) or the left;
// a value at least width characters long comes back unchanged (never cut).
// value is UTF-8 and lengths count its characters.
std::string PadText(const std::string& value, size_t width, char fill, bool padRight);

// What a copy of a list takes; callers name what differs: ListViewToText(lv, {.selectedOnly = true}).
struct CopyOptions {
    bool selectedOnly = false;  // only the selected rows, copied and measured
    bool header = true;         // a header line and a rule of 50 dashes first
    bool padded = true;         // cells filled to their column's width (else every width is 0)
};

// The list as text: every cell filled with spaces to its column's width plus 2 and
// followed by a tab, lines joined by CR LF, as options say. The result is UTF-8; no lines
// gives "". What the source raises (a cell that cannot be made) reaches the caller.
std::string ListViewToText(const CTableSource& lv, const CopyOptions& options = {});

// The lines ListViewToText joins, handed to sink one by one in order, for callers that
// write a large table somewhere without holding all its lines at once.
using LineSink = std::function<void(const std::string& line)>;
void ListViewLines(const CTableSource& lv, const CopyOptions& options, const LineSink& sink);

// Every row's line as ListViewLines makes it (no selection), each followed by lineEnd, handed
// to sink in pieces in order, one call at a time but for a large list from any of the threads
// that make them. The source's cells are made on several threads for a large list, so its
// Cell and VisitRow must allow calls from several threads at once.
// atLeast, when given, is told the fewest bytes the text will take once the columns are
// measured and before the first piece, so that a caller with a budget can stop (by throwing)
// before a hostile widest cell pads every row.
using PieceSink = std::function<void(std::string_view piece)>;
void ListViewPieces(const CTableSource& lv, bool incHeader, bool autoPad, std::string_view lineEnd,
                    const PieceSink& sink, const std::function<void(uint64_t bytes)>& atLeast = {});

// The list as tab-separated lines: a line of the captions, then one per row with its cells as
// shown, whole and unpadded, between tabs; each line ended by LF. Made as ListViewPieces.
void TsvPieces(const CTableSource& lv, const PieceSink& sink);

}  // namespace kestrix::view::modListCopy
