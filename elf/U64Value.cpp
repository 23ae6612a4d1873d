#include <kestrix/U64Value.h>

#include <kestrix/support/Hex.h>

namespace kestrix {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string U64Value::ToText() const { return support::HexDigits(value_); }

bool U64Value::FromText(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    std::string_view t = text.substr(b, e - b);
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    if (t.empty() || t.front() == '`' || t.back() == '`') return false;

    uint64_t v = 0;
    int significant = 0;
    bool lastWasAccent = false;
    for (char c : t) {
        if (c == '`') {
            if (lastWasAccent) return false;
            lastWasAccent = true;
            continue;
        }
        lastWasAccent = false;
        int d = HexDigit(c);
        if (d < 0) return false;
        if (significant > 0 || d != 0) ++significant;
        if (significant > 16) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    value_ = v;
    return true;
}

}  // namespace kestrix
