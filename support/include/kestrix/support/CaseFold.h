#pragma once

#include <string_view>

// ASCII letter-case folding, as switches, view names and field choices are matched: A to Z
// become a to z and every other value stays, so no byte outside ASCII folds onto a letter,
// whatever the locale.
namespace kestrix::support {

template <class Char>
constexpr Char LowerAscii(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// a and b equal but for the case of ASCII letters.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

}  // namespace kestrix::support
