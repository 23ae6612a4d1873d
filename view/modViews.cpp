/*
 * Gathers the views into one fixed array whose order decides both list positions and the numbers
 * Find accepts. The macro list is expanded twice, to declare the views and to take their
 * addresses, so the two cannot drift apart. Lookups scan or index that array.
 */
#include "modViews.h"

#include <kestrix/support/CaseFold.h>

#include <array>
#include <charconv>

namespace kestrix::view {

// Every view, one line each, in the order of the view list.
#define KESTRIX_VIEWS(X)   \
    X(kHeaderView)         \
    X(kProgramHeadersView) \
    X(kSectionsView)       \
    X(kDynamicView)        \
    X(kImportsView)        \
    X(kExportsView)        \
    X(kSymbolsView)        \
    X(kProblemsView)       \
    X(kRelocationsView)    \
    X(kPointerArraysView)  \
    X(kDynamicEntriesView) \
    X(kSegmentsSectionsView) \
    X(kVersionsView)       \
    X(kSymbolVersionsView) \
    X(kNotesView)          \
    X(kDependenciesView)   \
    X(kBindingsView)       \
    X(kSecurityView)       \
    /* every line above ends in a backslash, so a view is added by one line */

#define KESTRIX_DECLARE_VIEW(name) extern const CView name;
KESTRIX_VIEWS(KESTRIX_DECLARE_VIEW)

namespace modViews {

namespace {

#define KESTRIX_VIEW_ADDRESS(name) &name,
// The size follows from the list. Storing just addresses means no view has to be constructed
// before the array is.
const std::array kViews{KESTRIX_VIEWS(KESTRIX_VIEW_ADDRESS)};

}  // namespace

std::span<const CView* const> All() { return kViews; }

const CView* At(int index) {
    return index >= 0 && static_cast<size_t>(index) < kViews.size() ? kViews[static_cast<size_t>(index)] : nullptr;
}

int IndexOf(const CView* view) {
    for (size_t i = 0; i < kViews.size(); ++i)
        if (kViews[i] == view) return static_cast<int>(i);
    return -1;
}

const CView* Find(std::string_view nameOrNumber) {
    for (const CView* v : kViews)
        if (support::EqualsIgnoringCase(v->name, nameOrNumber)) return v;
    int number = 0;
    const auto [end, error] = std::from_chars(nameOrNumber.data(), nameOrNumber.data() + nameOrNumber.size(), number);
    // The whole text must be a number: "3x" stops early, and empty text or a value too large for
    // int reports an error.
    if (error != std::errc() || end != nameOrNumber.data() + nameOrNumber.size()) return nullptr;
    // "1" is the first view, at index 0.
    return At(number - 1);
}

const CView* Showing(kestrix::CElfWarning::Subject subject) {
    // Several views carry File, so matching it would merely return the first of them; it gives
    // null instead.
    for (const CView* v : kViews)
        if (v->shows == subject && subject != kestrix::CElfWarning::Subject::File) return v;
    return nullptr;
}

}  // namespace modViews

}  // namespace kestrix::view
