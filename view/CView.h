#pragma once

#include <kestrix/CElfWarning.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrix {
class CElfEditor;
class CElfSymbols;
}  // namespace kestrix

namespace kestrix::view {

class CDemangledNames;
class CSymbolRows;
class CViewTable;

// What filling a view may use besides the document.
struct CFillContext {
    // The demangled names of a symbol table; empty, or null returned, shows names as they are.
    std::function<std::shared_ptr<const CDemangledNames>(const std::shared_ptr<const kestrix::CElfSymbols>&)> demangled;
};

// What a filled view says of its rows.
struct CFilled {
    // The rows are records that may be sorted (not the header's fields, not a placeholder row).
    bool sortable = false;
    // The symbol rows shown, whose names can switch between their two forms; null for other views.
    std::shared_ptr<CSymbolRows> symbols;
};

// One view of a document: its name in the view list, the records its rows stand for, how it
// fills a table (columns first, then rows) and the detail text of a row. Each view is one
// file under views/ that defines its column table, its rows and its detail, and one line in
// the registry (modViews.cpp).
struct CView {
    std::string_view name;
    // The records a row stands for, File for rows that stand for no record.
    kestrix::CElfWarning::Subject shows = kestrix::CElfWarning::Subject::File;
    // Fills an empty table; rows hold what they show, so they outlive the document's lists.
    CFilled (*fill)(CViewTable& table, const std::shared_ptr<kestrix::CElfEditor>& doc, const CFillContext& context) =
        nullptr;
    // The detail text of table row row (in table order); null for a view without details.
    std::string (*detail)(const kestrix::CElfEditor& doc, size_t row) = nullptr;

    // The detail text, "" without one.
    std::string Detail(const kestrix::CElfEditor& doc, size_t row) const {
        return detail ? detail(doc, row) : std::string();
    }
};

}  // namespace kestrix::view
