#pragma once

#include "CColumn.h"
#include "CRowBlock.h"
#include "CTableSource.h"
#include "CView.h"
#include "CViewTable.h"

#include <kestrix/CElfEditor.h>

#include <memory>
#include <span>
#include <utility>

namespace kestrix::view {

// The rows of a view whose rows are records, one a row, each cell computed from its record
// by the view's column table when asked. Records is a list the block keeps (alive as long as
// the block) with size() and at(i) giving row i's record (by reference or by value).
template <class Rec, class Records>
class CRecordRows : public CRowBlock {
public:
    CRecordRows(std::span<const Column<Rec>> columns, Records records)
        : columns_(columns), records_(std::move(records)) {}

    size_t Count() const override { return records_.size(); }
    std::string Cell(size_t row, int column) const override {
        const Column<Rec>* c = At(column);
        return c ? c->text(records_.at(row)) : std::string();
    }
    void VisitRow(size_t row, int columns, CCellSink& sink) const override {
        decltype(auto) rec = records_.at(row);  // made once for all the row's cells
        for (int k = 0; k < columns; ++k) {
            const Column<Rec>* c = At(k);
            if (!c) {
                sink(k, std::string_view());
                continue;
            }
            if (c->write) {
                if (char* room = sink.Room(k, modViewText::kMostWritten)) {
                    sink.Written(k, c->write(rec, room));
                } else {
                    char buf[modViewText::kMostWritten];
                    sink(k, std::string_view(buf, c->write(rec, buf)));
                }
                continue;
            }
            if (c->held) {
                const std::string_view text = c->held(rec);
                if (text.data() != nullptr) {
                    sink(k, text);
                    continue;
                }
            }
            const std::string text = c->text(rec);
            sink(k, text);
        }
    }
    uint64_t NumberKey(size_t row, int column) const override {
        const Column<Rec>* c = At(column);
        return c && c->key ? c->key(records_.at(row)) : 0;
    }
    bool TextView(size_t row, int column, std::string_view& text) const override {
        const Column<Rec>* c = At(column);
        if (!c || !c->held) return false;
        text = c->held(records_.at(row));
        return text.data() != nullptr;  // a view without data: the cell's text is made
    }

private:
    const Column<Rec>* At(int column) const {
        return column >= 0 && static_cast<size_t>(column) < columns_.size() ? &columns_[static_cast<size_t>(column)]
                                                                           : nullptr;
    }

    std::span<const Column<Rec>> columns_;
    Records records_;
};

// The block of a view's column table over records.
template <class Rec, size_t N, class Records>
std::shared_ptr<const CRowBlock> RecordRows(const Column<Rec> (&columns)[N], Records records) {
    return std::make_shared<const CRecordRows<Rec, Records>>(std::span<const Column<Rec>>(columns), std::move(records));
}

// A list of records by index: size() and at(i) = make(i), for records made when asked.
template <class Make>
struct CIndexRecords {
    size_t count;
    Make make;
    size_t size() const { return count; }
    auto at(size_t i) const { return make(i); }
};
template <class Make>
CIndexRecords<Make> IndexRecords(size_t count, Make make) {
    return CIndexRecords<Make>{count, std::move(make)};
}

// A list of records held through shared pointers (the document's section or segment list).
template <class Ptrs>
struct CPointedRecords {
    Ptrs list;
    size_t size() const { return list.size(); }
    const auto& at(size_t i) const { return *list[i]; }
};
template <class Ptrs>
CPointedRecords<Ptrs> PointedRecords(Ptrs list) {
    return CPointedRecords<Ptrs>{std::move(list)};
}

// The fill of a view whose rows are one of the document's record lists (List, a member of
// CElfEditor holding shared pointers), in list order and sortable.
template <const auto& Columns, auto List>
CFilled FillList(CViewTable& table, const std::shared_ptr<kestrix::CElfEditor>& doc, const CFillContext&) {
    table.SetColumns(Columns);
    table.AddBlock(RecordRows(Columns, PointedRecords((*doc).*List)));
    return {true, nullptr};
}

}  // namespace kestrix::view
