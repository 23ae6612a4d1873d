#pragma once

#include "CRowBlock.h"

#include <memory>

namespace kestrix {
class CElfDynamic;
}  // namespace kestrix

// The Tag/Value rows of the dynamic view, read from the decoded section when asked: a table
// of a million DT_NEEDED entries naming one long string holds no copies of it.
class CDynamicRows : public CRowBlock {
public:
    explicit CDynamicRows(std::shared_ptr<const kestrix::CElfDynamic> dynamic);

    size_t Count() const override;
    std::string Cell(size_t row, int column) const override;
    bool TextView(size_t row, int column, std::string_view& text) const override;

private:
    std::shared_ptr<const kestrix::CElfDynamic> dynamic_;
    size_t count_;
};
