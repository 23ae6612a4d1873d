/*
 * Decides whether a byte text is UTF-8 and converts it if not. ToUtf8 relies on IsValidUtf8 for
 * the whole text, so a single malformed sequence makes every byte be read as Latin-1, including
 * sequences that were well formed.
 */
#include "modDisplayText.h"

namespace kestrix::view::modDisplayText {

bool IsValidUtf8(std::string_view bytes) {
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // C0 and C1 are left out because they could only start overlong forms of ASCII, and 80 to
        // BF cannot start a character.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // Stops a sequence cut off by the end of the text before its missing bytes are read.
        if (n - i < len) return false;
        const unsigned char c1 = static_cast<unsigned char>(bytes[i + 1]);
        if (c1 < lo || c1 > hi) return false;
        for (size_t k = 2; k < len; ++k) {
            const unsigned char ck = static_cast<unsigned char>(bytes[i + k]);
            if (ck < 0x80 || ck > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

std::string ToUtf8(std::string bytes) {
    if (IsValidUtf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Byte E9 becomes C3 A9: its top two bits go into the first byte and its low six into
            // the second.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

size_t Utf8Length(std::string_view utf8) {
    size_t count = 0;
    // Continuation bytes have the form 10xxxxxx, so counting the others counts characters.
    for (char ch : utf8)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace kestrix::view::modDisplayText
