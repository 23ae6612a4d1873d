/*
 * Turns engine bytes into a QString; the Latin-1 fallback maps each byte to one character, so none
 * is lost.
 */
#include "modQtText.h"

#include "modDisplayText.h"

namespace kestrix::view::modQtText {

QString DisplayQString(const std::string& bytes) {
    const auto size = static_cast<qsizetype>(bytes.size());
    if (modDisplayText::IsValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), size);
    return QString::fromLatin1(bytes.data(), size);
}

}  // namespace kestrix::view::modQtText
