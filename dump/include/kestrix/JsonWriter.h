#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kestrix {

// Writes JSON text through a fixed buffer that is handed to a sink each time it fills, so
// a dump of many megabytes streams to its file in one pass without ever being held whole:
// the buffer stays in the cache and no memory beyond it is touched.
class JsonWriter {
public:
    // Takes the next size bytes of the text.
    using Sink = void (*)(void* context, const char* data, size_t size);

    // Buffer sizes: one for a file, a small one for texts made into strings.
    static constexpr size_t kFileBuffer = 128 * 1024, kStringBuffer = 8 * 1024;

    // The vectors the escapes copy with: the widest the processor has, or the 16-byte ones
    // that every x86-64 processor has (the same text; for tests of both).
    enum class Vectors { Best, Narrow };

    JsonWriter(Sink sink, void* context, size_t capacity, Vectors vectors = Vectors::Best);
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Appends the text unchanged.
    void Text(std::string_view text) {
        if (text.size() > Room()) return LongText(text);
        std::memcpy(pos_, text.data(), text.size());
        pos_ += text.size();
    }
    void Char(char c) {
        if (Room() < 1) Flush();
        *pos_++ = c;
    }
    // Appends the text as a JSON string literal: backslash, double quote, CR, LF and tab get
    // their two-character escapes, every other byte below 0x20 becomes \u00xx; bytes 0x80
    // and above pass unchanged, so names keep their bytes.
    void Quoted(std::string_view text) {
        if (text.size() > kQuotedChunk) return LongQuoted(text);
        Need(text.size() * kMaxEscape + 2);
        *pos_++ = '"';
        pos_ = Escape(pos_, text.data(), text.size());
        *pos_++ = '"';
    }
    // Appends, as Quoted, the name that starts at text and ends before its first zero byte
    // or after room bytes, whichever comes first. The name is measured as it is copied, so
    // its bytes are read once; none past its end, or past room, is read.
    void QuotedName(const char* text, size_t room);
    // A decimal integer, "-" before a negative one.
    void Num(int32_t value);
    // "0x" and the value's lower-case hexadecimal digits without leading zeros.
    void Hex(uint64_t value);
    // Hands everything buffered to the sink.
    void Flush();

    // Whether the processor has the 32-byte vectors that Vectors::Best then uses.
    static bool HasWideVectors();

    // The text that a writer into a string produces.
    template <class Fill>
    static std::string ToString(Fill fill, Vectors vectors = Vectors::Best) {
        std::string out;
        JsonWriter w(&AppendTo, &out, kStringBuffer, vectors);
        fill(w);
        w.Flush();
        return out;
    }

private:
    // The most bytes one input byte becomes (\u00xx), and the bytes the block copy in
    // Escape may store past what it keeps.
    static constexpr size_t kMaxEscape = 6, kSlack = 16;
    // The longest text Quoted escapes in one piece; longer ones go piece by piece, which
    // is the same text, as every byte is escaped on its own.
    static constexpr size_t kQuotedChunk = 1024;

    size_t Room() const { return static_cast<size_t>(end_ - pos_); }
    void Need(size_t n) {
        if (Room() < n) Flush();
    }
    void LongText(std::string_view text);
    void LongQuoted(std::string_view text);
public:
    // The escape routines of one vector width (JsonWriter.cpp).
    struct Escaper;

private:
    static const Escaper& EscaperFor(Vectors vectors);
    char* Escape(char* dst, const char* src, size_t n) const;
    // The buffer room that one step of QuotedName's copy needs: a vector stored whole.
    static constexpr size_t kNameStep = 64;
    static void AppendTo(void* context, const char* data, size_t size);

    const Escaper* escaper_;
    std::unique_ptr<char[]> buf_;
    char* pos_ = nullptr;
    char* end_ = nullptr;  // the end of the buffer less kSlack
    Sink sink_;
    void* context_;
};

}  // namespace kestrix
