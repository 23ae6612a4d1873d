#include "DumpMode.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSecurity.h>
#include <kestrix/ElfConstants.h>
#include "JsonWriter.h"
#include "SecurityReport.h"

#include <cstdio>
#include <cstring>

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
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(e_type) & 0xFFFF);
    return text;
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

namespace DumpMode {

std::optional<int> RunSecurityMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    size_t i = 0;
    while (i < args.size() && args[i] != "-security") ++i;
    if (i == args.size()) return std::nullopt;
    std::string file;
    bool json = false;
    for (size_t k = i + 1; k < args.size(); ++k) {
        if (args[k] == "--json")
            json = true;
        else if (file.empty())
            file = args[k];
    }
    if (file.empty()) {
        std::fputs("kestrix: -security needs the path of an ELF file\n", err);
        return 2;
    }
    CElfEditor doc;
    if (!doc.LoadFile(file)) {
        std::string text = doc.errMessage();
        std::erase(text, '\r');
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // The first message only: one line.
        std::fputs(("kestrix: " + text.substr(0, text.find('\n')) + "\n").c_str(), err);
        return 2;
    }
    CElfSecurity security;
    security.Load(doc);
    std::string text;
    if (json) {
        text = JsonWriter::ToString([&](JsonWriter& w) {
            w.Text("{\"file\":");
            w.Quoted(file);
            w.Text(",\"kind\":");
            w.Quoted(SecurityReport::KindName(doc.Header->e_type));
            w.Text(security.AnyWeak() ? ",\"weak\":true,\"properties\":" : ",\"weak\":false,\"properties\":");
            SecurityReport::WriteProperties(w, security);
            w.Text("}\n");
        });
    } else {
        text = SecurityReport::Text(security);
    }
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return security.AnyWeak() ? 1 : 0;
}

}  // namespace DumpMode

}  // namespace kestrix
