#include "modListCopy.h"

#include "modDisplayText.h"

#include <algorithm>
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
void AppendCell(std::string& line, const std::string& text, size_t width) {
    const size_t length = modDisplayText::Utf8Length(text);
    line += text;
    if (length < width + 2) line.append(width + 2 - length, ' ');  // PadText(text, width + 2, ' ', true)
    line += '\t';
}

}  // namespace

void ListViewLines(const CTableSource& lv, bool selectedOnly, bool incHeader, bool autoPad, const LineSink& sink) {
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

std::string ListViewToText(const CTableSource& lv, bool selectedOnly, bool incHeader, bool autoPad) {
    std::string text;
    bool first = true;
    ListViewLines(lv, selectedOnly, incHeader, autoPad, [&](const std::string& line) {
        if (!first) text += "\r\n";
        first = false;
        text += line;
    });
    return text;
}

}  // namespace kestrix::view::modListCopy
