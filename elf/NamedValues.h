#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kestrix {

// A value of an ELF table (a relocation type, a dynamic tag, a flag bit) and its name.
struct NamedValue {
    uint64_t value;
    const char* name;
};

// The name of value in a table sorted by value, or null.
template <size_t N>
const char* FindName(const NamedValue (&table)[N], uint64_t value) {
    const NamedValue* at = std::lower_bound(std::begin(table), std::end(table), value,
                                            [](const NamedValue& n, uint64_t v) { return n.value < v; });
    return at != std::end(table) && at->value == value ? at->name : nullptr;
}

}  // namespace kestrix
