#include "CTextNeedle.h"

#include <kestrix/support/CaseFold.h>

#include <array>

namespace kestrix::view {

namespace {

// ASCII lower-case of every byte value; other bytes map to themselves.
constexpr std::array<unsigned char, 256> kFold = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<unsigned char>(support::LowerAscii(c));
    return t;
}();

}  // namespace

bool CTextNeedle::Found(std::string_view bytes) const {
    // This has to come before the length test: bytes_ is empty for a needle that is not ASCII and
    // would match every cell.
    if (!ascii_) return wide_->found(*text_, bytes);
    const size_t m = bytes_.size(), n = bytes.size();
    if (m == 0) return true;
    // Keeps n - m below from wrapping around.
    if (n < m) return false;
    const auto* hay = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* pin = reinterpret_cast<const unsigned char*>(bytes_.data());
    const unsigned char first = pin[0];
    for (size_t i = 0, last = n - m; i <= last; ++i) {
        if (kFold[hay[i]] != first) continue;
        size_t k = 1;
        while (k < m && kFold[hay[i + k]] == pin[k]) ++k;
        if (k == m) return true;
    }
    return false;
}

bool CTextNeedle::Refines(const CTextNeedle& earlier) const { return wide_->contains(*text_, *earlier.text_); }

}  // namespace kestrix::view
