#include "SetMode.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/modFieldEdit.h>

#include <cctype>
#include <string_view>

namespace kestrix {

namespace SetMode {

namespace {

bool IsArg(const std::string& arg, std::string_view name) {
    if (arg.size() != name.size()) return false;
    for (size_t i = 0; i < arg.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(arg[i])) != name[i]) return false;
    return true;
}

// The last recorded message of the document, without its line end.
std::string LastMessage(const CElfEditor& doc) {
    std::string text = doc.errMessage();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

void Say(std::FILE* to, const std::string& line) {
    const std::string text = "kestrix: -set: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), to);
}

}  // namespace

std::optional<int> Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                       const std::string& cacheFolder) {
    size_t i = 0;
    while (i < args.size() && !IsArg(args[i], "-set")) ++i;
    if (i == args.size()) return std::nullopt;
    if (i + 1 >= args.size()) {
        Say(err, "needs an ELF file and FIELD=VALUE assignments");
        return 1;
    }
    bool dryRun = false, backup = false;
    std::vector<std::string> assignments;
    for (size_t n = i + 2; n < args.size(); ++n) {
        if (args[n] == "--dry-run")
            dryRun = true;
        else if (args[n] == "--backup")
            backup = true;
        else if (args[n].find('=') == std::string::npos) {
            Say(err, "\"" + args[n] + "\" is not FIELD=VALUE; nothing is written");
            return 1;
        } else
            assignments.push_back(args[n]);
    }
    CElfEditor doc;
    if (!doc.LoadFile(args[i + 1])) {
        Say(err, LastMessage(doc));
        return 2;
    }
    if (assignments.empty()) {
        Say(err, "no FIELD=VALUE given; nothing is written");
        return 1;
    }
    // All of them are applied to the document in memory first: one that is refused leaves
    // the file untouched.
    for (const std::string& a : assignments) {
        const size_t eq = a.find('=');
        modFieldEdit::Target target;
        std::string why;
        uint64_t value = 0;
        if (!modFieldEdit::ParseTarget(doc, std::string_view(a).substr(0, eq), target, why) ||
            !modFieldEdit::ParseValue(*target.field, doc.is64bit, std::string_view(a).substr(eq + 1),
                                      modFieldEdit::Get(doc, target), value, why)) {
            Say(err, why + "; nothing is written");
            return 1;
        }
        modFieldEdit::Set(doc, target, value);
    }
    const std::vector<modFieldEdit::Change> changes = modFieldEdit::Preview(doc);
    const std::string text = modFieldEdit::PreviewText(changes);
    if (!dryRun && !changes.empty()) {
        std::string where, why;
        if (backup && !modFieldEdit::WriteBackup(doc, cacheFolder, where, why)) {
            Say(err, why + "; nothing is written");
            return 1;
        }
        if (!doc.SaveChanges()) {
            Say(err, LastMessage(doc));
            return 1;
        }
        if (backup) {
            const std::string line = "backup " + where + "\n";
            std::fwrite(line.data(), 1, line.size(), out);
        }
    }
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return 0;
}

}  // namespace SetMode

}  // namespace kestrix
