#pragma once

#include <kestrix/CElfWarning.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrix {

class CElfSection;
class CElfSegment;

// The wording shared by every warning: values as "0x" and upper-case hexadecimal digits,
// records named by their table and position.
namespace WarningText {

std::string Hex(uint64_t value);
// Text from the file as every text output shows it: control bytes and bytes that are no part
// of a valid UTF-8 sequence as \xHH, the rest as they are, so a name stays on its line and
// in its column and a terminal never takes it for a command.
std::string Visible(std::string_view text);
// True when Visible(text) is text itself.
bool IsVisible(std::string_view text);
// A name from the file as warnings quote it: in double quotes, made Visible (so a warning
// stays one line), cut after kQuotedBytes bytes with its length added, so that
// thousands of records named by one huge string cost little: "AAAA..."... (0x800000 bytes).
constexpr size_t kQuotedBytes = 64;
std::string Quoted(std::string_view name);
// section [5] ".data", or section [5] when the section has no name.
std::string SectionWhere(const CElfSection& sec);
// program header [3] (LOAD)
std::string SegmentWhere(const CElfSegment& seg);

CElfWarning ForSection(const CElfSection& sec, std::string problem);
CElfWarning ForSegment(const CElfSegment& seg, std::string problem);
CElfWarning For(CElfWarning::Subject subject, std::string where, std::string problem);

// "off + size runs past the end of the file (0x..)", for a record's file bytes named by
// their two fields.
std::string PastEnd(const char* offName, uint64_t off, const char* sizeName, uint64_t size, int64_t fileSize);

}  // namespace WarningText

}  // namespace kestrix
