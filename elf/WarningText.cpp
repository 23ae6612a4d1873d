#include <kestrix/WarningText.h>

#include <kestrix/CElfSection.h>
#include <kestrix/CElfSegment.h>
#include <kestrix/support/Hex.h>

#include <utility>

namespace kestrix {

namespace WarningText {

std::string Hex(uint64_t value) { return support::Hex(value); }

namespace {

// The length of the valid UTF-8 sequence of printable characters at text[at], or 0 for a
// byte shown as \xHH.
size_t ShownAsIs(std::string_view text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return c < 0x20 || c == 0x7F ? 0 : 1;
    // The second byte's range after each lead byte; the bytes after it are 0x80..0xBF.
    unsigned char low = 0x80, high = 0xBF;
    size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    if (n == 0 || text.size() - at < n) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[at + k]);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    }
    return n;
}

void AppendVisible(std::string& out, std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t n = ShownAsIs(text, at);
        if (n > 0) {
            out.append(text.substr(at, n));
            at += n;
            continue;
        }
        char escaped[4] = {'\\', 'x'};
        support::WriteHexByte(escaped + 2, static_cast<unsigned char>(text[at++]));
        out.append(escaped, sizeof escaped);
    }
}

}  // namespace

bool IsVisible(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t n = ShownAsIs(text, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string Visible(std::string_view text) {
    if (IsVisible(text)) return std::string(text);
    std::string out;
    AppendVisible(out, text);
    return out;
}

std::string Quoted(std::string_view name) {
    std::string out = "\"";
    AppendVisible(out, name.substr(0, kQuotedBytes));
    out.push_back('"');
    if (name.size() > kQuotedBytes) out.append("... (").append(Hex(name.size())).append(" bytes)");
    return out;
}

std::string SectionWhere(const CElfSection& sec) {
    std::string where = "section [" + std::to_string(sec.index) + "]";
    if (!sec.NameView().empty()) where.append(" ").append(Quoted(sec.NameView()));
    return where;
}

std::string SegmentWhere(const CElfSegment& seg) {
    return "program header [" + std::to_string(seg.index) + "] (" + seg.TypeName() + ")";
}

CElfWarning ForSection(const CElfSection& sec, std::string problem) {
    return CElfWarning{CElfWarning::Subject::Section, sec.index, SectionWhere(sec), std::move(problem)};
}

CElfWarning ForSegment(const CElfSegment& seg, std::string problem) {
    return CElfWarning{CElfWarning::Subject::Segment, seg.index, SegmentWhere(seg), std::move(problem)};
}

CElfWarning For(CElfWarning::Subject subject, std::string where, std::string problem) {
    // The index -1 marks a warning tied to no table position.
    return CElfWarning{subject, -1, std::move(where), std::move(problem)};
}

// Offset and size are printed separately and never added, so a sum beyond 64 bits cannot wrap.
std::string PastEnd(const char* offName, uint64_t off, const char* sizeName, uint64_t size, int64_t fileSize) {
    return std::string(offName) + " " + Hex(off) + " + " + sizeName + " " + Hex(size) +
           " runs past the end of the file (" + Hex(static_cast<uint64_t>(fileSize)) + ")";
}

}  // namespace WarningText

}  // namespace kestrix
