#include <kestrix/JsonWriter.h>

#include <kestrix/support/Hex.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRIX_HAVE_AVX2_COPY 1
#include <immintrin.h>
// glibc's <sys/platform/x86.h> is C with _Bool, which only GCC accepts in C++.
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KESTRIX_HAVE_X86_PLATFORM 1
#endif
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
            return support::WriteHexByte(dst + 4, c, support::HexCase::Lower);
    }
}


}  // namespace

JsonWriter::JsonWriter(Sink sink, void* context, size_t capacity, Vectors vectors)
    : escaper_(&EscaperFor(vectors)), sink_(sink), context_(context) {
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

// True when none of the n bytes (n below the narrowest vector) needs an escape; they are
// then copied, as two overlapping words from 8 bytes on.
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

// Escapes byte by byte, for a text that holds a byte to escape.
char* EscapeEach(char* dst, const char* src, size_t n) {
    for (const char* const end = src + n; src < end; ++src) {
        const unsigned char c = static_cast<unsigned char>(*src);
        if (NeedsEscape(c))
            dst = EscapeByte(dst, c);
        else
            *dst++ = static_cast<char>(c);
    }
    return dst;
}

// Where a name copy got to: it stops at the name's end (done) or once dst passes its stop.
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

// The vector widths the copies below use. Each gives kWidth; Bad, which copies kWidth
// bytes at a time (from src + at to dst + at) and gathers the bytes among them that need
// an escape; CopyMask, which copies kWidth bytes and returns a bit for each byte that
// needs an escape (a zero byte is one); and Narrower, the width for what is left below kWidth
// bytes (void: none, the bytes go one by one). No vector crosses a call, so the 32-byte
// members need no special calling convention.
#if defined(__SSE2__)
struct Vectors16 {
    using Narrower = void;
    static constexpr size_t kWidth = 16;
    static __m128i Escapes(__m128i v) {
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
        return _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    }
    static __m128i Copy(char* dst, const char* src) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
        return v;
    }
    struct Bad {
        __m128i bad = _mm_setzero_si128();
        void Copy(char* dst, const char* src, size_t at) {
            bad = _mm_or_si128(bad, Escapes(Vectors16::Copy(dst + at, src + at)));
        }
        bool Any() const { return _mm_movemask_epi8(bad) != 0; }
    };
    static uint32_t CopyMask(char* dst, const char* src) {
        const __m128i v = Copy(dst, src);
        return static_cast<uint32_t>(_mm_movemask_epi8(Escapes(v)));
    }
};
#endif

#if defined(KESTRIX_HAVE_AVX2_COPY)
// Its members are compiled for the processors that have 32-byte vectors; the copies that
// use them are made inline into functions compiled so too (the wide entry points below).
#define KESTRIX_AVX2 __attribute__((target("avx2")))
struct Vectors32 {
    using Narrower = Vectors16;
    static constexpr size_t kWidth = 32;
    struct Bad {
        __m256i bad;
        KESTRIX_AVX2 Bad() : bad(_mm256_setzero_si256()) {}
        KESTRIX_AVX2 void Copy(char* dst, const char* src, size_t at) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), v);
            bad = _mm256_or_si256(bad, Escapes(v));
        }
        KESTRIX_AVX2 bool Any() const { return _mm256_testz_si256(bad, bad) == 0; }
        KESTRIX_AVX2 static __m256i Escapes(__m256i v) {
            const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
            return _mm256_or_si256(control, _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')),
                                                            _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))));
        }
    };
    KESTRIX_AVX2 static uint32_t CopyMask(char* dst, const char* src) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
        return static_cast<uint32_t>(_mm256_movemask_epi8(Bad::Escapes(v)));
    }
};
#undef KESTRIX_AVX2
#endif

// The copies of one vector width. Names rarely need an escape: a text is first copied
// whole, a vector at a time, and only one that holds a byte to escape is then taken apart
// byte by byte. A name is copied a vector at a time while its room holds a whole vector,
// each vector stored whole and searched for its first byte to escape or zero byte, so the
// name is read once.
template <class V>
struct Escape {
    // Copies n bytes (n of kWidth or more) as whole vectors, the last ones overlapping the
    // ones before instead of a loop down to single bytes; true when none needed an escape.
    // When one did, what was stored is to be overwritten.
    static bool CopyIfPlain(char* dst, const char* src, size_t n) {
        constexpr size_t w = V::kWidth;
        typename V::Bad bad;
        size_t at = 0;
        for (; at + 4 * w <= n; at += 4 * w) {
            bad.Copy(dst, src, at);
            bad.Copy(dst, src, at + w);
            bad.Copy(dst, src, at + 2 * w);
            bad.Copy(dst, src, at + 3 * w);
        }
        // What is left (under four vectors) as the text's last one, two or four vectors.
        const size_t left = n - at;
        if (left > 2 * w || (left > 0 && n >= 4 * w)) {
            // The last four vectors, or under four in all: the first two and the last two.
            const size_t from = n >= 4 * w ? n - 4 * w : 0;
            bad.Copy(dst, src, from);
            bad.Copy(dst, src, from + w);
            bad.Copy(dst, src, n - 2 * w);
            bad.Copy(dst, src, n - w);
        } else if (left > w) {
            bad.Copy(dst, src, at);
            bad.Copy(dst, src, n - w);
        } else if (left > 0) {
            bad.Copy(dst, src, n - w);
        }
        return !bad.Any();
    }
    // The escaped text; dst has room for n * kMaxEscape bytes plus a vector.
    static char* Text(char* dst, const char* src, size_t n) {
        if (n >= V::kWidth) return CopyIfPlain(dst, src, n) ? dst + n : EscapeEach(dst, src, n);
        if constexpr (!std::is_void_v<typename V::Narrower>) return Escape<typename V::Narrower>::Text(dst, src, n);
        return CopyShortIfPlain(dst, src, n) ? dst + n : EscapeEach(dst, src, n);
    }
    static NameCopy Name(char* dst, const char* stop, const char* src, size_t room) {
        while (room >= V::kWidth) {
            if (dst > stop) return {dst, src, room, false};
            if (PassVector(dst, src, room, V::CopyMask(dst, src), V::kWidth)) return {dst, src, room, true};
        }
        if constexpr (!std::is_void_v<typename V::Narrower>)
            return Escape<typename V::Narrower>::Name(dst, stop, src, room);
        return CopyNameEach(dst, stop, src, room);
    }
};

// No vectors at all.
struct NoVectors {};
template <>
struct Escape<NoVectors> {
    static char* Text(char* dst, const char* src, size_t n) {
        return n < 16 && CopyShortIfPlain(dst, src, n) ? dst + n : EscapeEach(dst, src, n);
    }
    static NameCopy Name(char* dst, const char* stop, const char* src, size_t room) {
        return CopyNameEach(dst, stop, src, room);
    }
};

#if defined(__SSE2__)
using NarrowVectors = Vectors16;
#else
using NarrowVectors = NoVectors;
#endif

}  // namespace

// The entry points of each width, made once, all steps inline.
struct JsonWriter::Escaper {
    char* (*text)(char* dst, const char* src, size_t n);
    NameCopy (*name)(char* dst, const char* stop, const char* src, size_t room);
};

namespace {

const JsonWriter::Escaper kNarrow{
    [](char* dst, const char* src, size_t n) { return Escape<NarrowVectors>::Text(dst, src, n); },
    [](char* dst, const char* stop, const char* src, size_t room) {
        return Escape<NarrowVectors>::Name(dst, stop, src, room);
    }};

#if defined(KESTRIX_HAVE_AVX2_COPY)
__attribute__((target("avx2"), flatten)) char* WideText(char* dst, const char* src, size_t n) {
    return Escape<Vectors32>::Text(dst, src, n);
}
__attribute__((target("avx2"), flatten)) NameCopy WideName(char* dst, const char* stop, const char* src, size_t room) {
    return Escape<Vectors32>::Name(dst, stop, src, room);
}
const JsonWriter::Escaper kWide{WideText, WideName};
#else
const JsonWriter::Escaper kWide = kNarrow;
#endif

}  // namespace

bool JsonWriter::HasWideVectors() {
#if defined(KESTRIX_HAVE_AVX2_COPY) && defined(KESTRIX_HAVE_X86_PLATFORM)
    // Read from what the loader found at start-up: the compiler's own check would link a
    // start-up routine that asks the processor again, in every run of every mode.
    return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(KESTRIX_HAVE_AVX2_COPY)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const JsonWriter::Escaper& JsonWriter::EscaperFor(Vectors vectors) {
    // Picked once: the processor does not change while the program runs.
    static const bool wide = HasWideVectors();
    return vectors == Vectors::Best && wide ? kWide : kNarrow;
}

char* JsonWriter::Escape(char* dst, const char* src, size_t n) const { return escaper_->text(dst, src, n); }

// A step stores at most a vector (or an escape) past stop, which kNameStep leaves room for.
void JsonWriter::QuotedName(const char* text, size_t room) {
    Char('"');
    for (;;) {
        Need(2 * kNameStep);
        const NameCopy step = escaper_->name(pos_, end_ - kNameStep, text, room);
        pos_ = step.dst;
        text = step.src;
        room = step.room;
        if (step.done) break;
    }
    Char('"');
}

void JsonWriter::Num(int32_t value) {
    Need(11);
    pos_ = std::to_chars(pos_, end_, value).ptr;
}

void JsonWriter::Hex(uint64_t value) {
    Need(18);
    *pos_++ = '0';
    *pos_++ = 'x';
    pos_ = support::WriteHexDigits(pos_, value, support::HexCase::Lower);
}

void JsonWriter::AppendTo(void* context, const char* data, size_t size) {
    static_cast<std::string*>(context)->append(data, size);
}

}  // namespace kestrix
