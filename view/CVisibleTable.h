#pragma once

#include "CTableSource.h"

namespace kestrix::view {

// A table with every caption and cell made visible (WarningText::Visible), for text outputs:
// a name's newline or tab would otherwise end its row or column.
class CVisibleTable final : public CTableSource {
public:
    explicit CVisibleTable(const CTableSource& table) : table_(table) {}
    int ColumnCount() const override { return table_.ColumnCount(); }
    std::string Caption(int column) const override;
    size_t RowCount() const override { return table_.RowCount(); }
    std::string Cell(size_t row, int column) const override;
    void VisitRow(size_t row, int columns, CCellSink& sink) const override;
    bool IsSelected(size_t row) const override { return table_.IsSelected(row); }

private:
    const CTableSource& table_;
};

}  // namespace kestrix::view
