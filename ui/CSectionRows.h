#pragma once

#include "CRowBlock.h"

#include <kestrix/CElfSection.h>

#include <memory>
#include <vector>

// The rows of the sections view, one per section header, each cell computed from the record
// when asked; sorting and filtering read the names where the document holds them. A hostile
// table of 100,000 sections named by one long string so holds no copies of it.
class CSectionRows : public CRowBlock {
public:
    explicit CSectionRows(std::vector<std::shared_ptr<kestrix::CElfSection>> sections)
        : sections_(std::move(sections)) {}

    size_t Count() const override { return sections_.size(); }
    std::string Cell(size_t row, int column) const override;
    bool TextView(size_t row, int column, std::string_view& text) const override;

private:
    std::vector<std::shared_ptr<kestrix::CElfSection>> sections_;
};
