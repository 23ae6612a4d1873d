#include <kestrix/WarningText.h>

#include <kestrix/CElfSection.h>
#include <kestrix/CElfSegment.h>
#include <kestrix/support/Hex.h>

#include <utility>

namespace kestrix {

namespace WarningText {

std::string Hex(uint64_t value) { return support::Hex(value); }

std::string Quoted(std::string_view name) {
    std::string out = "\"";
    for (const char ch : name.substr(0, kQuotedBytes)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char escaped[4] = {'\\', 'x'};
            support::WriteHexByte(escaped + 2, c);
            out.append(escaped, sizeof escaped);
        } else {
            out.push_back(ch);
        }
    }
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
    return CElfWarning{subject, -1, std::move(where), std::move(problem)};
}

std::string PastEnd(const char* offName, uint64_t off, const char* sizeName, uint64_t size, int64_t fileSize) {
    return std::string(offName) + " " + Hex(off) + " + " + sizeName + " " + Hex(size) +
           " runs past the end of the file (" + Hex(static_cast<uint64_t>(fileSize)) + ")";
}

}  // namespace WarningText

}  // namespace kestrix
