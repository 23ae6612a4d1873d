#include "CVisibleTable.h"

#include <kestrix/WarningText.h>

namespace kestrix::view {

std::string CVisibleTable::Caption(int column) const { return WarningText::Visible(table_.Caption(column)); }

std::string CVisibleTable::Cell(size_t row, int column) const {
    return WarningText::Visible(table_.Cell(row, column));
}

void CVisibleTable::VisitRow(size_t row, int columns, CCellSink& sink) const {
    struct Escaping final : CCellSink {
        explicit Escaping(CCellSink& to) : to(to) {}
        void operator()(int column, std::string_view bytes) override {
            if (WarningText::IsVisible(bytes))
                to(column, bytes);
            else
                to(column, WarningText::Visible(bytes));
        }
        // A cell the source writes itself is ASCII digits and letters.
        char* Room(int column, size_t most) override { return to.Room(column, most); }
        void Written(int column, size_t count) override { to.Written(column, count); }
        CCellSink& to;
    } escaping(sink);
    table_.VisitRow(row, columns, escaping);
}

}  // namespace kestrix::view
