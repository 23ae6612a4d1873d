#pragma once

// The fill contexts of the views' tests: names as the file has them, or demangled as the
// viewer's Demangle box asks.

#include "CDemangledNames.h"
#include "CView.h"

#include <memory>

namespace test {

inline kestrix::view::CFillContext FillContext(bool demangled) {
    kestrix::view::CFillContext context;
    if (demangled)
        context.demangled = [](const std::shared_ptr<const kestrix::CElfSymbols>& symbols) {
            return std::make_shared<const kestrix::view::CDemangledNames>(*symbols);
        };
    return context;
}

}  // namespace test
