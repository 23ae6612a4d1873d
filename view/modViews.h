#pragma once

#include "CView.h"

#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kestrix {
class CElfSection;
}  // namespace kestrix

namespace kestrix::view {

// The registry of views, in the order of the viewer's view list.
namespace modViews {

std::span<const CView* const> All();
// The view at a position of the list (from 0); null past the end.
const CView* At(int index);
// The position of a view in the list; -1 for one not in it.
int IndexOf(const CView* view);
// The view named name (any letter case) or numbered so (from 1, as Alt+1 ...); null for none.
const CView* Find(std::string_view nameOrNumber);
// The view whose rows stand for the records subject names; null for none.
const CView* Showing(kestrix::CElfWarning::Subject subject);

// The offset calculator's list of sections (name, address, size, offset, type, flags), from
// the Sections view's file; the rows hold the records themselves.
void FillCalculatorSections(CViewTable& table, std::vector<std::shared_ptr<kestrix::CElfSection>> sections);

}  // namespace modViews

}  // namespace kestrix::view
