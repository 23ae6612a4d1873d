#include "CMode.h"
#include "DumpMode.h"
#include "SecurityReport.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSecurity.h>
#include <kestrix/JsonWriter.h>

#include <cstdio>

namespace kestrix {

namespace {

int Security(const CModeCall& call) {
    std::FILE* const out = call.out;
    std::FILE* const err = call.err;
    std::string file;
    bool json = false;
    for (const CModeArg& a : call.Parse()) {
        if (a.option)
            json = true;
        else if (file.empty())
            file = a.text;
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

constexpr CModeOption kOptions[] = {{"--json"}};

}  // namespace

extern const CMode kSecurityMode{
    .name = "-security",
    .anyCase = false,
    .precedence = 5,
    .synopsis = "FILE [--json]",
    .help = "Print the hardening properties of FILE one a line: PIE, RELRO, the stack, writable and executable "
            "segments, the stack protector, FORTIFY, text relocations, RPATH and RUNPATH, IBT, SHSTK, BTI, PAC, "
            "the ISA level, symbols, debug information, the build ID and the debug file; each with its verdict, "
            "the reason with the values read and the record that decided it. With --json one JSON object "
            "instead. Exit status 0 when none is weak, 1 when one is (an executable stack, a writable and "
            "executable segment, no RELRO, text relocations, a risky RPATH or RUNPATH), 2 when FILE cannot be "
            "read or the properties cannot be written.",
    .run = Security,
    .options = kOptions,
    .cannot = 2};

std::optional<int> DumpMode::RunSecurityMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return kSecurityMode.RunOn(args, out, err);
}

}  // namespace kestrix
