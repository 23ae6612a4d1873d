#include "JsonWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrix {

namespace {

inline bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// True when one of the eight bytes is below 0x20, a double quote or a backslash.
inline bool WordNeedsEscape(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const uint64_t control = (w - kOnes * 0x20) & ~w;
    const uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
    return ((control | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs) != 0;
}

// Writes the escape of c, a byte for which NeedsEscape holds; returns the end.
inline char* EscapeByte(char* dst, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    dst[0] = '\\';
    switch (c) {
        case '\\': dst[1] = '\\'; return dst + 2;
        case '"': dst[1] = '"'; return dst + 2;
        case '\r': dst[1] = 'r'; return dst + 2;
        case '\n': dst[1] = 'n'; return dst + 2;
        case '\t': dst[1] = 't'; return dst + 2;
        default:
            dst[1] = 'u';
            dst[2] = dst[3] = '0';
            dst[4] = kHex[c >> 4];
            dst[5] = kHex[c & 15];
            return dst + 6;
    }
}

#if defined(__SSE2__)
// One bit for each of the 16 bytes that needs an escape.
inline unsigned EscapeMask(__m128i v) {
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
#endif

}  // namespace

JsonWriter::JsonWriter(Sink sink, void* context, size_t capacity) : sink_(sink), context_(context) {
    if (capacity < kQuotedChunk * kMaxEscape + 2 + kSlack) throw std::invalid_argument("JsonWriter: buffer too small");
    buf_.reset(new char[capacity]);
    pos_ = buf_.get();
    end_ = buf_.get() + capacity - kSlack;
}

void JsonWriter::Flush() {
    if (pos_ != buf_.get()) sink_(context_, buf_.get(), static_cast<size_t>(pos_ - buf_.get()));
    pos_ = buf_.get();
}

void JsonWriter::LongText(std::string_view text) {
    while (!text.empty()) {
        if (Room() == 0) Flush();
        const size_t take = std::min(text.size(), Room());
        std::memcpy(pos_, text.data(), take);
        pos_ += take;
        text.remove_prefix(take);
    }
}

void JsonWriter::LongQuoted(std::string_view text) {
    Char('"');
    while (!text.empty()) {
        const size_t take = std::min(text.size(), kQuotedChunk);
        Need(take * kMaxEscape);
        pos_ = Escape(pos_, text.data(), take);
        text.remove_prefix(take);
    }
    Char('"');
}

// Names rarely need an escape: 16 bytes at a time are copied and checked together, and
// only a block that holds a byte to escape is taken apart. dst has room for n * kMaxEscape
// bytes plus kSlack.
char* JsonWriter::Escape(char* dst, const char* src, size_t n) {
    const char* const end = src + n;
#if defined(__SSE2__)
    while (end - src >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
        const unsigned mask = EscapeMask(v);
        if (mask == 0) {
            src += 16;
            dst += 16;
            continue;
        }
        const int plain = std::countr_zero(mask);
        src += plain;
        dst = EscapeByte(dst + plain, static_cast<unsigned char>(*src++));
    }
    if (src == end) return dst;
    if (n >= 16) {
        // The last 16 bytes of the text overlap what was done. When none of them needs an
        // escape, the overlapped ones were copied as they are, and one store ends the text.
        const size_t left = static_cast<size_t>(end - src);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
        if (EscapeMask(v) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst - (16 - left)), v);
            return dst + left;
        }
    }
#endif
    if (n >= 8 && n < 16) {
        // Two overlapping words cover the text.
        uint64_t first, last;
        std::memcpy(&first, src, 8);
        std::memcpy(&last, end - 8, 8);
        if (!WordNeedsEscape(first) && !WordNeedsEscape(last)) {
            std::memcpy(dst, &first, 8);
            std::memcpy(dst + n - 8, &last, 8);
            return dst + n;
        }
    }
    for (; src < end; ++src) {
        const unsigned char c = static_cast<unsigned char>(*src);
        if (NeedsEscape(c))
            dst = EscapeByte(dst, c);
        else
            *dst++ = static_cast<char>(c);
    }
    return dst;
}

void JsonWriter::Num(int32_t value) {
    Need(11);
    pos_ = std::to_chars(pos_, end_, value).ptr;
}

void JsonWriter::Hex(uint64_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    Need(18);
    *pos_++ = '0';
    *pos_++ = 'x';
    const int digits = value == 0 ? 1 : (std::bit_width(value) + 3) / 4;
    for (int i = digits - 1; i >= 0; --i, value >>= 4) pos_[i] = kHex[value & 15];
    pos_ += digits;
}

void JsonWriter::AppendTo(void* context, const char* data, size_t size) {
    static_cast<std::string*>(context)->append(data, size);
}

}  // namespace kestrix
