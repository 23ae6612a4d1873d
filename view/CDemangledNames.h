#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {
class CElfSymbols;
}  // namespace kestrix

namespace kestrix::view {

// The demangled forms of the C++ (Itanium ABI) names of one symbol table, through GCC's
// demangler (the one the C++ runtime carries, here with its callback interface so that the
// output can be bounded), computed once on several threads and held in one block.
class CDemangledNames {
public:
    explicit CDemangledNames(const kestrix::CElfSymbols& symbols);

    // The shown form of entry i of the table's All, whose name is raw: the demangled form,
    // or raw itself when it is not a mangled name or does not demangle.
    std::string_view Name(size_t i, std::string_view raw) const;

    // One name demangled; a version suffix ("@..." or "@@...") is kept as it is. Returns
    // false and leaves out alone when the name is not a mangled name or does not demangle.
    static bool Demangle(std::string_view name, std::string& out);

    // The longest demangled form kept, and the most text the demangler may print for the
    // whole table (names cut off at the first limit count too); past either, names show
    // as they are.
    static constexpr size_t kMaxNameBytes = 64 * 1024;
    static constexpr size_t kMaxTotalBytes = 256u * 1024 * 1024;

private:
    std::string text_;
    std::vector<uint32_t> ends_;  // entry i's text is [ends_[i-1], ends_[i]); empty when not demangled
};

}  // namespace kestrix::view
