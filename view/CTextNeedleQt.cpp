// The parts of CTextNeedle that read Qt text: the needle's characters and the matching of
// needles that are not ASCII on the decoded cell text.
#include "CTextNeedle.h"

#include "modQtText.h"

#include <kestrix/support/CaseFold.h>

#include <QString>

namespace kestrix::view {

namespace {

bool FoundDecoded(const QString& needle, std::string_view bytes) {
    return modQtText::DisplayQString(std::string(bytes)).contains(needle, Qt::CaseInsensitive);
}

bool Contains(const QString& text, const QString& needle) { return text.contains(needle, Qt::CaseInsensitive); }

}  // namespace

CTextNeedle::CTextNeedle(const QString& text) : text_(std::make_shared<const QString>(text)), empty_(text.isEmpty()) {
    static constexpr Wide kWide{FoundDecoded, Contains};
    wide_ = &kWide;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x80) ascii_ = false;
        const bool digit = c >= '0' && c <= '9';
        const char16_t lower = support::LowerAscii(c);
        if (!digit) decimal_ = false;
        if (!digit && !(lower >= 'a' && lower <= 'f') && lower != 'x') hex_ = false;
        if (ascii_) bytes_ += static_cast<char>(lower);
    }
    if (!ascii_) bytes_.clear();
}

}  // namespace kestrix::view
