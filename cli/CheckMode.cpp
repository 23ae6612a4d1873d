#include "CMode.h"
#include "DumpMode.h"

#include <kestrix/CElfEditor.h>

#include <memory>

namespace kestrix {

namespace {

int Check(const CModeCall& call) {
    const std::vector<std::string> operands = call.Operands();
    const auto write = [](std::FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); };
    if (operands.empty()) {
        write(call.err, "kestrix: -check needs the path of an ELF file\n");
        return 2;
    }
    auto doc = std::make_shared<CElfEditor>();
    int status = 0;
    if (!doc->LoadFile(operands[0])) {
        // One message a line, with the platform's line ends.
        std::string text;
        for (const char c : doc->errMessage())
            if (c != '\r') text += c;
        write(call.err, text);
        status = 2;
    } else {
        std::string text;
        for (const CElfWarning& w : doc->AllWarnings()) text += w.Text() + '\n';
        write(call.out, text);
        status = text.empty() ? 0 : 1;
    }
    std::fflush(call.out);
    if (call.keep) *call.keep = std::move(doc);
    return status;
}

}  // namespace

extern const CMode kCheckMode{
    .name = "-check",
    .anyCase = true,
    .precedence = 3,
    .synopsis = "FILE",
    .help = "Print what is wrong with FILE, one warning a line, without opening the window: a file header or "
            "header tables cut short by the end of the file, indexes out of range, overlapping records, damaged "
            "version tables and notes and the like. Exit status 0 when nothing is, 1 when something is, 2 when "
            "FILE cannot be loaded (the reason goes to standard error) or the warnings cannot be written.",
    .run = Check,
    .leading = 1,
    .cannot = 2};

std::optional<int> DumpMode::RunCheckMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return kCheckMode.RunOn(args, out, err);
}

}  // namespace kestrix
