#pragma once

#include <kestrix/ElfNames.h>

#include <algorithm>
#include <cstdint>
#include <span>

namespace kestrix {

// The entry with value in a table sorted by value, or null.
inline const NamedValue* Lookup(std::span<const NamedValue> table, uint64_t value) {
    const auto at = std::lower_bound(table.begin(), table.end(), value,
                                     [](const NamedValue& n, uint64_t v) { return n.value < v; });
    return at != table.end() && at->value == value ? &*at : nullptr;
}

// The name of value in a table sorted by value, or null.
inline const char* FindName(std::span<const NamedValue> table, uint64_t value) {
    const NamedValue* at = Lookup(table, value);
    return at ? at->name : nullptr;
}

// Whether a table is sorted by value without repeats, as Lookup needs.
constexpr bool ByValue(std::span<const NamedValue> table) {
    for (size_t i = 1; i < table.size(); ++i)
        if (table[i - 1].value >= table[i].value) return false;
    return true;
}

}  // namespace kestrix
