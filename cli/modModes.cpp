#include "modModes.h"

#include "DumpMode.h"
#include "modProgramSignals.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kestrix {

// Every headless mode, one line each, in the order the help lists them; each row is defined
// in the mode's own file.
#ifdef KESTRIX_TABLE_MODE
#define KESTRIX_TABLE_ROW(X) X(kTableMode)
#else
#define KESTRIX_TABLE_ROW(X)
#endif
#define KESTRIX_MODES(X) \
    X(kDumpMode)         \
    X(kXdumpMode)        \
    X(kCheckMode)        \
    KESTRIX_TABLE_ROW(X) \
    X(kDepsMode)         \
    X(kSecurityMode)     \
    X(kScanMode)         \
    X(kSetMode)          \
    /* every line above ends in a backslash, so a mode is added by one line */

#define KESTRIX_DECLARE_MODE(name) extern const CMode name;
KESTRIX_MODES(KESTRIX_DECLARE_MODE)

namespace modModes {

namespace {

#define KESTRIX_MODE_ADDRESS(name) &name,
const std::array kModes{KESTRIX_MODES(KESTRIX_MODE_ADDRESS)};

// What stands before item i of a list of n: a space, a comma, or the last word.
const char* Separator(size_t i, size_t n, const char* last) { return i == 0 ? " " : i + 1 == n ? last : ", "; }

}  // namespace

std::span<const CMode* const> All() { return kModes; }

std::vector<const CMode*> ByPrecedence() {
    std::vector<const CMode*> modes(kModes.begin(), kModes.end());
    std::stable_sort(modes.begin(), modes.end(),
                     [](const CMode* a, const CMode* b) { return a->precedence < b->precedence; });
    return modes;
}

const CMode* Find(std::string_view arg) {
    for (const CMode* m : kModes)
        if (m->Is(arg)) return m;
    return nullptr;
}

const CMode* Chosen(const std::vector<std::string>& args) {
    for (const CMode* m : ByPrecedence())
        if (m->Find(args) < args.size()) return m;
    return nullptr;
}

std::string Usage(const CMode& mode) { return std::string("kestrix ") + mode.name + " " + mode.synopsis; }

std::string Precedence() {
    std::string text = "With the switches of several modes given, the first of";
    const std::vector<const CMode*> modes = ByPrecedence();
    for (size_t i = 0; i < modes.size(); ++i) text.append(Separator(i, modes.size(), " and ")).append(modes[i]->name);
    return text + " runs; a switch counts only as a whole argument.";
}

std::string Wrap(std::string_view text, size_t width) {
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) out += line + '\n';
    return out;
}

std::string HelpText() {
    std::string text = "Usage: kestrix [FILE]\n";
    for (const CMode* m : kModes) text += "       " + Usage(*m) + "\n";
    text += "       kestrix -MODE --help\n"
            "       kestrix --help | --version\n"
            "\n";
    text += Wrap("Shows the header, program headers, sections, dynamic section and symbols of an ELF file in a "
                 "window; FILE, when given, is loaded at start-up. Each -MODE runs without the window and ends "
                 "with its exit status.",
                 80);
    text += '\n';
    text += Wrap(Precedence(), 80);
    text += '\n';
    text += Wrap("kestrix -MODE --help describes a mode (kestrix -table --help also lists the views); "
                 "man kestrix describes them all. --help and --version count only as the one argument.",
                 80);
    return text;
}

std::string ModeHelp(const CMode& mode) {
    std::string text = "Usage: " + Usage(mode) + "\n\n";
    text += Wrap(mode.help, 80);
    if (mode.more) {
        text += '\n';
        text += mode.more();
    }
    return text;
}

const CMode* HelpAsked(const std::vector<std::string>& args) {
    return args.size() == 3 && args[2] == "--help" ? Find(args[1]) : nullptr;
}

std::string NoDisplayLine(std::string_view why) {
    std::string text = "kestrix: no display to open the window on (" + std::string(why) + "); without one use";
    for (size_t i = 0; i < kModes.size(); ++i) text.append(Separator(i, kModes.size(), " or ")).append(kModes[i]->name);
    return text + " (kestrix --help lists every mode)\n";
}

}  // namespace modModes

namespace DumpMode {

void CheckCommandLine(int argc, char** argv) {
    const std::vector<std::string> args = GetArgs(argc, argv);
    const CMode* mode = modModes::Chosen(args);
    if (!mode) return;
    ProgramSignals::Prepare(mode->needs);
    // What the mode keeps is left to the system to reclaim: std::exit does not unwind.
    std::shared_ptr<void> kept;
    std::exit(*mode->RunOn(args, stdout, stderr, &kept));
}

}  // namespace DumpMode

}  // namespace kestrix
