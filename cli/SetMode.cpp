#include "SetMode.h"

#include "CMode.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/modFieldEdit.h>
#include <kestrix/support/CaseFold.h>

#include <string_view>

namespace kestrix {

extern const CMode kSetMode;

namespace SetMode {

namespace {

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

int Set(const CModeCall& call, const std::string& cacheFolder) {
    std::FILE* const out = call.out;
    std::FILE* const err = call.err;
    const std::vector<CModeArg> parsed = call.Parse();
    if (parsed.empty()) {
        Say(err, "needs an ELF file and FIELD=VALUE assignments");
        return 1;
    }
    bool dryRun = false, backup = false;
    std::vector<std::string> assignments;
    for (size_t n = 1; n < parsed.size(); ++n) {
        const CModeArg& a = parsed[n];
        if (a.text == "--dry-run")
            dryRun = true;
        else if (a.option)
            backup = true;
        else if (a.text.find('=') == std::string::npos) {
            Say(err, "\"" + a.text + "\" is not FIELD=VALUE; nothing is written");
            return 1;
        } else
            assignments.push_back(a.text);
    }
    CElfEditor doc;
    if (!doc.LoadFile(parsed[0].text)) {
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

constexpr CModeOption kOptions[] = {{"--dry-run"}, {"--backup"}};

}  // namespace

std::optional<int> Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                       const std::string& cacheFolder) {
    const size_t at = kSetMode.Find(args);
    if (at == args.size()) return std::nullopt;
    return Set(CModeCall{kSetMode, args, at, out, err}, cacheFolder);
}

}  // namespace SetMode

extern const CMode kSetMode{
    .name = "-set",
    .anyCase = true,
    .precedence = 8,
    .synopsis = "FILE FIELD=VALUE... [--dry-run] [--backup]",
    .help = "Set fields of the file header, program headers and section headers of FILE in place, without "
            "opening the window: FIELD as the views name it (e_flags, phdr[2].p_flags, section[.text].sh_addr, "
            "section[5].sh_addr), VALUE a name (ET_DYN, PT_LOAD, SHT_PROGBITS, with or without the prefix; names "
            "joined by |), flag letters (RWX for p_flags, WAX for sh_flags; bits without a letter keep their "
            "value) or a number, read in the base the field is shown in: hexadecimal in a hex field (6200 is "
            "0x6200; 0x optional), decimal in a decimal one. In any field 0x1F or 1Fh is hexadecimal, 6200. (a "
            "trailing dot) decimal, 0b101 binary; a sign, an exponent (1e3), a fraction or 0d before digits is "
            "refused with the reason. A value that does not fit the field is refused, and every assignment is "
            "checked before anything is written; prints each changed field's offset, old and new bytes. A field "
            "that moves a table or changes its entry size is written alone (the records stay where they are); a "
            "change over a record it does not change, or past the end of FILE, is refused. A file changed on "
            "disk since it was read is not written. --dry-run writes nothing; --backup first keeps FILE.bak (or "
            "a copy in the cache folder when the file's folder is not writable) and removes it again when the "
            "write is then refused. Exit status 0 written, 1 refused (the reason goes to standard error), 2 FILE "
            "unreadable.",
    .run = [](const CModeCall& call) { return SetMode::Set(call, modFieldEdit::CacheFolder()); },
    .leading = 1,
    .options = SetMode::kOptions};

}  // namespace kestrix
