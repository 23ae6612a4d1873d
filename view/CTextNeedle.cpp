#include "CTextNeedle.h"

#include "modQtText.h"

#include <array>

namespace kestrix::view {

namespace {

// ASCII lower-case of every byte value; other bytes map to themselves.
constexpr std::array<unsigned char, 256> kFold = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
}();

}  // namespace

CTextNeedle::CTextNeedle(const QString& text) : text_(text) {
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x80) ascii_ = false;
        const bool digit = c >= '0' && c <= '9';
        const char16_t lower = c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c;
        if (!digit) decimal_ = false;
        if (!digit && !(lower >= 'a' && lower <= 'f') && lower != 'x') hex_ = false;
        if (ascii_) bytes_ += static_cast<char>(lower);
    }
    if (!ascii_) bytes_.clear();
}

bool CTextNeedle::Found(std::string_view bytes) const {
    if (!ascii_) return modQtText::DisplayQString(std::string(bytes)).contains(text_, Qt::CaseInsensitive);
    const size_t m = bytes_.size(), n = bytes.size();
    if (m == 0) return true;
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

bool CTextNeedle::Refines(const CTextNeedle& earlier) const {
    return text_.contains(earlier.text_, Qt::CaseInsensitive);
}

}  // namespace kestrix::view
