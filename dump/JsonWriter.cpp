#include "JsonWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRIX_HAVE_AVX2_COPY 1
#include <immintrin.h>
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

namespace {

// The plain copies below: they copy the n bytes to dst as whole vectors, the last ones
// overlapping the ones before instead of a loop down to single bytes, and say whether
// none of them needed an escape. When one did, what they stored is to be overwritten.

// True when none of the n bytes (n below 16) needs an escape; they are then copied.
inline bool CopyShortIfPlain(char* dst, const char* src, size_t n) {
    if (n >= 8) {
        uint64_t first, last;
        std::memcpy(&first, src, 8);
        std::memcpy(&last, src + n - 8, 8);
        if (WordNeedsEscape(first) || WordNeedsEscape(last)) return false;
        std::memcpy(dst, &first, 8);
        std::memcpy(dst + n - 8, &last, 8);
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        if (NeedsEscape(static_cast<unsigned char>(src[i]))) return false;
        dst[i] = src[i];
    }
    return true;
}

#if defined(__SSE2__)
// The bytes of v that need an escape, as 0xFF bytes.
inline __m128i EscapeBytes(__m128i v) {
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return _mm_or_si128(control, _mm_or_si128(quote, backslash));
}

// Copies the 16 bytes at src + at to dst + at; returns the bytes among them that need an escape.
inline __m128i Copy16(char* dst, const char* src, size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), v);
    return EscapeBytes(v);
}

// n of 16 or more.
inline bool CopyIfPlain16(char* dst, const char* src, size_t n) {
    __m128i bad = _mm_setzero_si128();
    size_t at = 0;
    for (; at + 64 <= n; at += 64)
        bad = _mm_or_si128(bad, _mm_or_si128(_mm_or_si128(Copy16(dst, src, at), Copy16(dst, src, at + 16)),
                                             _mm_or_si128(Copy16(dst, src, at + 32), Copy16(dst, src, at + 48))));
    // What is left (under 64 bytes) as the text's last 16, 32 or 64 bytes.
    const size_t left = n - at;
    if (left > 32 || (left > 0 && n >= 64)) {
        // The last 64 bytes, or under 64 bytes in all: the first 32 and the last 32.
        const size_t from = n >= 64 ? n - 64 : 0;
        bad = _mm_or_si128(bad, _mm_or_si128(Copy16(dst, src, from), Copy16(dst, src, from + 16)));
        bad = _mm_or_si128(bad, _mm_or_si128(Copy16(dst, src, n - 32), Copy16(dst, src, n - 16)));
    } else if (left > 16) {
        bad = _mm_or_si128(bad, _mm_or_si128(Copy16(dst, src, at), Copy16(dst, src, n - 16)));
    } else if (left > 0) {
        bad = _mm_or_si128(bad, Copy16(dst, src, n - 16));
    }
    return _mm_movemask_epi8(bad) == 0;
}
#endif

#if defined(KESTRIX_HAVE_AVX2_COPY)

// EscapeBytes with 32 bytes.
__attribute__((target("avx2"), always_inline)) inline __m256i EscapeBytes32(__m256i v) {
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    return _mm256_or_si256(control, _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')),
                                                    _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))));
}

// Copy16 with 32 bytes.
__attribute__((target("avx2"), always_inline)) inline __m256i Copy32(char* dst, const char* src, size_t at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), v);
    return EscapeBytes32(v);
}

// CopyIfPlain16 with 32-byte vectors, for processors that have them; n of 32 or more.
__attribute__((target("avx2"))) bool CopyIfPlainAvx2(char* dst, const char* src, size_t n) {
    __m256i bad = _mm256_setzero_si256();
    size_t at = 0;
    for (; at + 128 <= n; at += 128)
        bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_or_si256(Copy32(dst, src, at), Copy32(dst, src, at + 32)),
                                                   _mm256_or_si256(Copy32(dst, src, at + 64), Copy32(dst, src, at + 96))));
    const size_t left = n - at;
    if (left > 64 || (left > 0 && n >= 128)) {
        const size_t from = n >= 128 ? n - 128 : 0;
        bad = _mm256_or_si256(bad, _mm256_or_si256(Copy32(dst, src, from), Copy32(dst, src, from + 32)));
        bad = _mm256_or_si256(bad, _mm256_or_si256(Copy32(dst, src, n - 64), Copy32(dst, src, n - 32)));
    } else if (left > 32) {
        bad = _mm256_or_si256(bad, _mm256_or_si256(Copy32(dst, src, at), Copy32(dst, src, n - 32)));
    } else if (left > 0) {
        bad = _mm256_or_si256(bad, Copy32(dst, src, n - 32));
    }
    return _mm256_testz_si256(bad, bad) != 0;
}

#endif

// The name copies below: they copy the name at src to dst, escaped, a vector at a time,
// while src has room for a whole vector, then byte by byte. Each vector is stored whole
// and its first byte to escape or zero byte found, so a name is read once. They stop at
// the name's end (done) or once dst passes stop, and say where they got to.
struct NameCopy {
    char* dst;
    const char* src;
    size_t room;
    bool done;
};

// Byte by byte: the last bytes of a table, or a processor without vectors.
inline NameCopy CopyNameEach(char* dst, const char* stop, const char* src, size_t room) {
    for (; room > 0; ++src, --room) {
        if (dst > stop) return {dst, src, room, false};
        const unsigned char c = static_cast<unsigned char>(*src);
        if (c == 0) break;
        if (NeedsEscape(c))
            dst = EscapeByte(dst, c);
        else
            *dst++ = static_cast<char>(c);
    }
    return {dst, src, room, true};
}

// Moves a copy on past the plain bytes of a vector of width bytes, whose bytes to stop at
// are the set bits of mask, then past the byte it stops at, escaped; true when that byte is
// the zero that ends the name.
inline bool PassVector(char*& dst, const char*& src, size_t& room, uint32_t mask, size_t width) {
    const size_t plain = mask == 0 ? width : static_cast<size_t>(std::countr_zero(mask));
    dst += plain;
    src += plain;
    room -= plain;
    if (plain == width) return false;
    const unsigned char c = static_cast<unsigned char>(*src);
    if (c == 0) return true;
    dst = EscapeByte(dst, c);
    ++src;
    --room;
    return false;
}

#if defined(__SSE2__)
NameCopy CopyName16(char* dst, const char* stop, const char* src, size_t room) {
    while (room >= 16) {
        if (dst > stop) return {dst, src, room, false};
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
        if (PassVector(dst, src, room, static_cast<uint32_t>(_mm_movemask_epi8(EscapeBytes(v))), 16))
            return {dst, src, room, true};
    }
    return CopyNameEach(dst, stop, src, room);
}
#endif

#if defined(KESTRIX_HAVE_AVX2_COPY)
// CopyName16 with 32-byte vectors.
__attribute__((target("avx2"))) NameCopy CopyNameAvx2(char* dst, const char* stop, const char* src, size_t room) {
    while (room >= 32) {
        if (dst > stop) return {dst, src, room, false};
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
        if (PassVector(dst, src, room, static_cast<uint32_t>(_mm256_movemask_epi8(EscapeBytes32(v))), 32))
            return {dst, src, room, true};
    }
#if defined(__SSE2__)
    return CopyName16(dst, stop, src, room);
#else
    return CopyNameEach(dst, stop, src, room);
#endif
}
#endif

using NameCopier = NameCopy (*)(char* dst, const char* stop, const char* src, size_t room);

NameCopier NameCopierFor(bool wide) {
#if defined(KESTRIX_HAVE_AVX2_COPY)
    if (wide) return CopyNameAvx2;
#endif
    (void)wide;
#if defined(__SSE2__)
    return CopyName16;
#else
    return CopyNameEach;
#endif
}

bool useAvx2 = JsonWriter::HasWideVectors();
NameCopier copyName = NameCopierFor(useAvx2);

}  // namespace

bool JsonWriter::HasWideVectors() {
#if defined(KESTRIX_HAVE_AVX2_COPY)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void JsonWriter::UseWideVectors(bool use) {
    useAvx2 = use && HasWideVectors();
    copyName = NameCopierFor(useAvx2);
}

// Names rarely need an escape: a text is first copied whole, a vector at a time, and only
// one that holds a byte to escape is then taken apart byte by byte. dst has room for
// n * kMaxEscape bytes plus kSlack.
char* JsonWriter::Escape(char* dst, const char* src, size_t n) {
#if defined(KESTRIX_HAVE_AVX2_COPY)
    if (n >= 32 && useAvx2) {
        if (CopyIfPlainAvx2(dst, src, n)) return dst + n;
        return EscapeEach(dst, src, n);
    }
#endif
#if defined(__SSE2__)
    if (n >= 16) return CopyIfPlain16(dst, src, n) ? dst + n : EscapeEach(dst, src, n);
#endif
    if (n < 16 && CopyShortIfPlain(dst, src, n)) return dst + n;
    return EscapeEach(dst, src, n);
}

// A step stores at most a vector (or an escape) past stop, which kNameStep leaves room for.
void JsonWriter::QuotedName(const char* text, size_t room) {
    Char('"');
    for (;;) {
        Need(2 * kNameStep);
        const NameCopy step = copyName(pos_, end_ - kNameStep, text, room);
        pos_ = step.dst;
        text = step.src;
        room = step.room;
        if (step.done) break;
    }
    Char('"');
}

// Escapes byte by byte, for a text that holds a byte to escape.
char* JsonWriter::EscapeEach(char* dst, const char* src, size_t n) {
    for (const char* const end = src + n; src < end; ++src) {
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
