#include "SecurityReport.h"

#include <kestrix/CElfSecurity.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/JsonWriter.h>
#include "SecurityReport.h"
#include <kestrix/support/Hex.h>

#include <cstdio>

namespace kestrix {

namespace SecurityReport {

std::string KindName(int32_t e_type) {
    switch (e_type) {
        case elf::ET_REL: return "REL";
        case elf::ET_EXEC: return "EXEC";
        case elf::ET_DYN: return "DYN";
        case elf::ET_CORE: return "CORE";
        default: break;
    }
    return support::Hex(static_cast<unsigned>(e_type) & 0xFFFF);
}

std::string Text(const CElfSecurity& security) {
    std::string out;
    for (const CElfSecurityProperty& p : security.Properties) {
        char head[64];
        std::snprintf(head, sizeof head, "%-10s %-18s ", p.name, CElfSecurity::VerdictText(p).c_str());
        out += head + p.reason;
        const std::string record = CElfSecurity::DecidingRecord(p);
        if (!record.empty()) out += " [" + record + "]";
        out += '\n';
    }
    return out;
}

void WriteProperties(JsonWriter& w, const CElfSecurity& security) {
    w.Char('[');
    bool first = true;
    for (const CElfSecurityProperty& p : security.Properties) {
        w.Text(first ? "{\"name\":" : ",{\"name\":");
        first = false;
        w.Quoted(p.name);
        w.Text(",\"verdict\":");
        w.Quoted(p.verdict);
        w.Text(p.weak ? ",\"weak\":true,\"reason\":" : ",\"weak\":false,\"reason\":");
        w.Quoted(p.reason);
        w.Text(",\"record\":");
        if (p.record.kind == CElfSecurityRecord::Kind::None) {
            w.Text("null}");
            continue;
        }
        w.Text("{\"kind\":");
        w.Quoted(CElfSecurity::KindName(p.record.kind));
        w.Text(",\"index\":");
        w.Text(std::to_string(p.record.index));
        w.Text("}}");
    }
    w.Char(']');
}

void WriteVerdicts(JsonWriter& w, const CElfSecurity& security) {
    w.Char('{');
    bool first = true;
    for (const CElfSecurityProperty& p : security.Properties) {
        if (!first) w.Char(',');
        first = false;
        w.Quoted(p.name);
        w.Char(':');
        w.Quoted(p.verdict);
    }
    w.Char('}');
}

}  // namespace SecurityReport

}  // namespace kestrix
