/*
 * Converts a 64-bit value to hexadecimal text and back, ignoring the mode argument both ways.
 * Parsing works on a local copy and stores it only at the end, so rejected text leaves the value
 * unchanged.
 */
#include <kestrix/U64Value.h>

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

std::string U64Value::ToText(int /*mode*/) const {
    static const char digits[] = "0123456789ABCDEF";
    char buf[16];
    int n = 0;
    uint64_t v = value_;
    // Runs at least once, so zero gives "0"; digits come out lowest first and are reversed below.
    do {
        buf[n++] = digits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    std::string out(static_cast<size_t>(n), '0');
    for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = buf[n - 1 - i];
    return out;
}

bool U64Value::FromText(std::string_view text, int /*mode*/) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    std::string_view t = text.substr(b, e - b);
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    // An accent may only stand singly between digits: "1`0" reads as 0x10, while "`10" and "1``0"
    // fail.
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
        // Leading zeros are not counted, so sixteen counted digits fill exactly 64 bits and the
        // shift loses none.
        if (significant > 0 || d != 0) ++significant;
        if (significant > 16) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    value_ = v;
    return true;
}

}  // namespace kestrix
