#pragma once

#include <kestrix/CElfSecurity.h>

#include <string>

namespace kestrix {

class CElfEditor;
class JsonWriter;

// The texts -security and -scan share.
namespace SecurityReport {

// "EXEC", "DYN", "REL", "CORE", or e_type in hexadecimal.
std::string KindName(int32_t e_type);
// One property a line: name, verdict (with "weak" after a weak one), reason, the record.
std::string Text(const CElfSecurity& security);
// The properties as a JSON array of {"name","verdict","weak","reason","record":{kind,index}}.
void WriteProperties(JsonWriter& w, const CElfSecurity& security);
// The properties as one JSON object of name: verdict.
void WriteVerdicts(JsonWriter& w, const CElfSecurity& security);

}  // namespace SecurityReport

}  // namespace kestrix
