#include "modListCopy.h"

#include <kestrix/ParallelFor.h>
#include "modDisplayText.h"
#include "modViewText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrix::view::modListCopy {

std::string PadText(const std::string& value, size_t width, char fill, bool padRight) {
    const size_t length = modDisplayText::Utf8Length(value);
    if (length >= width) return value;
    const std::string filler(width - length, fill);
    return padRight ? value + filler : filler + value;
}

namespace {

// One cell as display text.
std::string CellText(const CTableSource& lv, size_t row, int column) {
    return modDisplayText::ToUtf8(lv.Cell(row, column));  // moves a valid text, no copy
}

std::string CaptionText(const CTableSource& lv, int column) { return modDisplayText::ToUtf8(lv.Caption(column)); }

bool Copied(const CTableSource& lv, size_t row, bool selectedOnly) { return !selectedOnly || lv.IsSelected(row); }

// Appends the padded cell and its tab to line.
void AppendCell(std::string& line, std::string_view text, size_t width) {
    const size_t length = modDisplayText::Utf8Length(text);
    line += text;
    if (length < width + 2) line.append(width + 2 - length, ' ');  // PadText(text, width + 2, ' ', true)
    line += '\t';
}

}  // namespace

void ListViewLines(const CTableSource& lv, const CopyOptions& options, const LineSink& sink) {
    const bool selectedOnly = options.selectedOnly, incHeader = options.header, autoPad = options.padded;
    const int columns = std::max(0, lv.ColumnCount());
    const size_t rows = lv.RowCount();
    std::vector<size_t> widths(static_cast<size_t>(columns), 0);

    if (autoPad) {
        if (incHeader)
            for (int k = 0; k < columns; ++k)
                widths[static_cast<size_t>(k)] =
                    std::max(widths[static_cast<size_t>(k)], modDisplayText::Utf8Length(CaptionText(lv, k)));
        for (size_t r = 0; r < rows; ++r) {
            if (!Copied(lv, r, selectedOnly)) continue;
            for (int k = 0; k < columns; ++k)
                widths[static_cast<size_t>(k)] =
                    std::max(widths[static_cast<size_t>(k)], modDisplayText::Utf8Length(CellText(lv, r, k)));
        }
    }

    std::string line;
    if (incHeader) {
        for (int k = 0; k < columns; ++k) AppendCell(line, CaptionText(lv, k), widths[static_cast<size_t>(k)]);
        sink(line);
        sink(std::string(50, '-'));
    }
    for (size_t r = 0; r < rows; ++r) {
        if (!Copied(lv, r, selectedOnly)) continue;
        line.clear();
        for (int k = 0; k < columns; ++k) AppendCell(line, CellText(lv, r, k), widths[static_cast<size_t>(k)]);
        sink(line);
    }
}

std::string ListViewToText(const CTableSource& lv, const CopyOptions& options) {
    std::string text;
    bool first = true;
    ListViewLines(lv, options, [&](const std::string& line) {
        if (!first) text += "\r\n";
        first = false;
        text += line;
    });
    return text;
}

namespace {

// True when every byte is ASCII (then the bytes are their own display text, one character
// each); read eight bytes at a time.
bool IsAscii(std::string_view bytes) {
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        any |= word;
    }
    for (; i < bytes.size(); ++i) any |= static_cast<unsigned char>(bytes[i]);
    return (any & 0x8080808080808080u) == 0;
}

// A cell's display text (see modDisplayText) appended to out; returns its length in
// characters. ASCII and valid UTF-8 bytes are copied as they are, without a string made.
size_t AppendDisplay(std::string& out, std::string_view bytes) {
    if (IsAscii(bytes)) {
        out += bytes;
        return bytes.size();
    }
    if (modDisplayText::IsValidUtf8(bytes)) {
        out += bytes;
        return modDisplayText::Utf8Length(bytes);
    }
    const std::string text = modDisplayText::ToUtf8(std::string(bytes));
    out += text;
    return modDisplayText::Utf8Length(text);
}

// The length in characters of a cell's display text.
size_t DisplayLength(std::string_view bytes) {
    if (IsAscii(bytes)) return bytes.size();
    if (modDisplayText::IsValidUtf8(bytes)) return modDisplayText::Utf8Length(bytes);
    return modDisplayText::Utf8Length(modDisplayText::ToUtf8(std::string(bytes)));
}

// The threads that make a list's text: every hardware thread for a long list (the work is
// all cell making and copying, and scales with them).
size_t CopyThreadsFor(size_t rows) { return ThreadsFor(ThreadedWork::CopiedRows, rows); }

// Cell sinks: the widest display text of each column; a line of padded cells (AppendCell's
// form); tab-separated cells.
struct CMeasure final : CCellSink {
    explicit CMeasure(size_t columns) : widths(columns, 0) {}
    void operator()(int column, std::string_view bytes) override {
        size_t& w = widths[static_cast<size_t>(column)];
        w = std::max(w, DisplayLength(bytes));
    }
    char* Room(int, size_t most) override { return most <= sizeof scratch ? scratch : nullptr; }
    void Written(int column, size_t count) override {
        size_t& w = widths[static_cast<size_t>(column)];
        w = std::max(w, count);  // ASCII: one character a byte
    }
    std::vector<size_t> widths;
    char scratch[modViewText::kMostWritten];
};

struct CPadded final : CCellSink {
    CPadded(std::string& to, const std::vector<size_t>& w) : out(to), widths(w) {}
    void operator()(int column, std::string_view bytes) override {
        const size_t length = AppendDisplay(out, bytes);
        const size_t width = widths[static_cast<size_t>(column)] + 2;
        if (length < width) out.append(width - length, ' ');
        out += '\t';
    }
    std::string& out;
    const std::vector<size_t>& widths;
};

// A row's line written over a copy of the line of blanks and tabs every row starts as: each
// ASCII cell no wider than its column is copied into its place. A row with another cell is
// left to CPadded (the line is cut back and plain comes back false).
struct CPlaced final : CCellSink {
    CPlaced(std::string& to, const std::vector<size_t>& w, const std::vector<size_t>& s, std::string_view b)
        : out(to), widths(w), starts(s), blank(b) {}
    bool Row(const CTableSource& lv, size_t row, int columns) {
        base = out.size();
        out += blank;
        plain = true;
        lv.VisitRow(row, columns, *this);
        if (!plain) out.resize(base);
        return plain;
    }
    void operator()(int column, std::string_view bytes) override {
        const auto k = static_cast<size_t>(column);
        if (!plain || bytes.size() > widths[k] + 2 || !IsAscii(bytes)) {
            plain = false;
            return;
        }
        if (!bytes.empty()) std::memcpy(out.data() + base + starts[k], bytes.data(), bytes.size());
    }
    // A written cell goes straight into its place when it cannot be wider than its column.
    char* Room(int column, size_t most) override {
        const auto k = static_cast<size_t>(column);
        return plain && most <= widths[k] + 2 ? out.data() + base + starts[k] : nullptr;
    }
    std::string& out;
    const std::vector<size_t>& widths;
    const std::vector<size_t>& starts;
    std::string_view blank;
    size_t base = 0;
    bool plain = true;
};

struct CTabbed final : CCellSink {
    explicit CTabbed(std::string& to) : out(to) {}
    void operator()(int column, std::string_view bytes) override {
        if (column > 0) out += '\t';
        AppendDisplay(out, bytes);
    }
    char* Room(int, size_t most) override { return most <= sizeof scratch ? scratch : nullptr; }
    void Written(int column, size_t count) override {
        if (column > 0) out += '\t';
        out.append(scratch, count);
    }
    std::string& out;
    char scratch[modViewText::kMostWritten];
};

// The lines of rows [0, rows), line(r, out) appending row r's, handed to sink in order: the
// rows are cut into pieces made on threads of their own into a ring of buffers that are
// reused, so the memory held stays a few pieces' worth however long the list.
// lineBytes, when known, is the length of most lines: a buffer gets room for a piece's
// lines at once instead of growing through copies.
template <class Line>
void ParallelLines(size_t rows, size_t lineBytes, const Line& line, const PieceSink& sink) {
    constexpr size_t kRowsPerPiece = 256;
    const size_t pieces = (rows + kRowsPerPiece - 1) / kRowsPerPiece;
    ParallelOrdered<std::string>(
        pieces, CopyThreadsFor(rows),
        [&](size_t piece, std::string& out) {
            out.clear();
            out.reserve(kRowsPerPiece * lineBytes);
            const size_t to = std::min(rows, (piece + 1) * kRowsPerPiece);
            for (size_t r = piece * kRowsPerPiece; r < to; ++r) line(r, out);
        },
        [&](const std::string& out) {
            if (!out.empty()) sink(out);
        });
}

}  // namespace

void ListViewPieces(const CTableSource& lv, bool incHeader, bool autoPad, std::string_view lineEnd,
                    const PieceSink& sink, const std::function<void(uint64_t bytes)>& atLeast) {
    const int columns = std::max(0, lv.ColumnCount());
    const auto cols = static_cast<size_t>(columns);
    const size_t rows = lv.RowCount();
    // The widths first, every part measuring its rows; the cells are made again for the lines.
    std::vector<size_t> widths(cols, 0);
    if (autoPad) {
        if (incHeader)
            for (size_t k = 0; k < cols; ++k)
                widths[k] = modDisplayText::Utf8Length(CaptionText(lv, static_cast<int>(k)));
        // Each run of rows, taken in turn, is measured in a sink of its own on the thread's
        // stack (no shared cache lines), then kept as its part's widths.
        std::vector<std::vector<size_t>> partWidths(CopyThreadsFor(rows), std::vector<size_t>(cols, 0));
        ParallelRuns(rows, 4096, partWidths.size(), [&](size_t part, size_t from, size_t to) {
            CMeasure mine(cols);
            for (size_t r = from; r < to; ++r) lv.VisitRow(r, columns, mine);
            for (size_t k = 0; k < cols; ++k) partWidths[part][k] = std::max(partWidths[part][k], mine.widths[k]);
        });
        for (const std::vector<size_t>& mine : partWidths)
            for (size_t k = 0; k < cols; ++k) widths[k] = std::max(widths[k], mine[k]);
    }
    // Where each cell starts in a line of cells no wider than their columns, and that line
    // blank: no line is shorter.
    uint64_t least = 0;
    for (size_t k = 0; k < cols; ++k) least += widths[k] + 3;
    least += lineEnd.size();
    std::vector<size_t> starts(cols, 0);
    std::string blank;
    if (atLeast) atLeast(least * rows);
    for (size_t k = 0; k < cols; ++k) {
        starts[k] = blank.size();
        blank.append(widths[k] + 2, ' ');
        blank += '\t';
    }
    blank += lineEnd;
    if (incHeader) {
        std::string head;
        for (size_t k = 0; k < cols; ++k) AppendCell(head, CaptionText(lv, static_cast<int>(k)), widths[k]);
        head += lineEnd;
        head.append(50, '-');
        head += lineEnd;
        sink(head);
    }
    ParallelLines(rows, blank.size(), [&](size_t r, std::string& out) {
        CPlaced placed(out, widths, starts, blank);
        if (placed.Row(lv, r, columns)) return;
        CPadded cells(out, widths);
        lv.VisitRow(r, columns, cells);
        out += lineEnd;
    }, sink);
}

void TsvPieces(const CTableSource& lv, const PieceSink& sink) {
    const int columns = std::max(0, lv.ColumnCount());
    std::string head;
    for (int k = 0; k < columns; ++k) {
        if (k > 0) head += '\t';
        head += CaptionText(lv, k);
    }
    sink(head += '\n');
    ParallelLines(lv.RowCount(), 0, [&](size_t r, std::string& out) {
        CTabbed cells(out);
        lv.VisitRow(r, columns, cells);
        out += '\n';
    }, sink);
}

}  // namespace kestrix::view::modListCopy
