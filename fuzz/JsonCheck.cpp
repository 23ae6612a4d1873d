/*
 * Checks that a text is exactly one JSON value in compact form, without building anything from it.
 * A recursive descent moves one shared position forward, each method consuming what it recognises.
 * The first false ends the check, so the position after a failure has no meaning. Blanks between
 * tokens and exponents in numbers are not accepted.
 */
#include "JsonCheck.h"

namespace {

class Parser {
public:
    explicit Parser(std::string_view t) : t_(t) {}
    bool Document() { return Value(0) && p_ == t_.size(); }

private:
    bool Value(int depth) {
        // The depth limit bounds the recursion: 65 nested empty arrays pass, since the innermost
        // is at depth 64, and 66 fail.
        if (depth > 64 || p_ >= t_.size()) return false;
        char c = t_[p_];
        if (c == '{') return Object(depth);
        if (c == '[') return Array(depth);
        if (c == '"') return String();
        if (c == '-' || (c >= '0' && c <= '9')) return Number();
        return Literal("true") || Literal("false") || Literal("null");
    }
    bool Object(int depth) {
        ++p_;
        if (Peek('}')) return ++p_, true;
        for (;;) {
            if (!String() || !Eat(':') || !Value(depth + 1)) return false;
            if (Peek('}')) return ++p_, true;
            // After a comma the loop demands another key, so {"a":1,} fails.
            if (!Eat(',')) return false;
        }
    }
    bool Array(int depth) {
        ++p_;
        if (Peek(']')) return ++p_, true;
        for (;;) {
            if (!Value(depth + 1)) return false;
            if (Peek(']')) return ++p_, true;
            if (!Eat(',')) return false;
        }
    }
    bool String() {
        if (!Eat('"')) return false;
        while (p_ < t_.size()) {
            // Unsigned, because a plain char may be signed and bytes from 0x80 up would then count
            // as control characters below.
            unsigned char c = static_cast<unsigned char>(t_[p_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (p_ >= t_.size()) return false;
            char e = t_[p_++];
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++p_)
                    if (p_ >= t_.size() || !IsHex(t_[p_])) return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }
    bool Number() {
        size_t start = p_;
        if (Peek('-')) ++p_;
        // A leading zero ends the integer part: in "01" the 1 stays unread and the caller rejects
        // it.
        if (Peek('0')) {
            ++p_;
        } else {
            if (!Digits()) return false;
        }
        if (Peek('.')) {
            ++p_;
            if (!Digits()) return false;
        }
        return p_ > start;
    }
    bool Digits() {
        size_t s = p_;
        while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
        return p_ > s;
    }
    bool Literal(std::string_view w) {
        // Near the end substr returns fewer characters, so "tru" simply differs. A mismatch leaves
        // p_ in place for the next word Value tries.
        if (t_.substr(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }
    static bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    bool Peek(char c) const { return p_ < t_.size() && t_[p_] == c; }
    bool Eat(char c) {
        if (!Peek(c)) return false;
        ++p_;
        return true;
    }
    std::string_view t_;
    size_t p_ = 0;
};

}  // namespace

bool IsStrictJson(std::string_view text) { return Parser(text).Document(); }
