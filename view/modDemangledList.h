#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::view::modDemangledList {

// The demangled forms of count names (name(i) gives the i-th), "" where a name is not a
// mangled one; made once when a view fills while names show demangled.
template <class NameOf>
std::shared_ptr<const std::vector<std::string>> Make(size_t count, NameOf name);

// The i-th name as shown: its demangled form when there is one, else raw.
inline std::string_view Shown(const std::vector<std::string>* forms, size_t i, std::string_view raw) {
    return forms && i < forms->size() && !(*forms)[i].empty() ? std::string_view((*forms)[i]) : raw;
}

}  // namespace kestrix::view::modDemangledList

#include "CDemangledNames.h"

template <class NameOf>
std::shared_ptr<const std::vector<std::string>> kestrix::view::modDemangledList::Make(size_t count, NameOf name) {
    auto forms = std::make_shared<std::vector<std::string>>(count);
    for (size_t i = 0; i < count; ++i) CDemangledNames::Demangle(name(i), (*forms)[i]);
    return forms;
}
