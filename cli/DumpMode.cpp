#include "DumpMode.h"

#include <kestrix/CDumpOutput.h>
#include "CMode.h"
#include <kestrix/CElfEditor.h>
#include <kestrix/mElfDump.h>
#include <kestrix/support/FileSystem.h>
#include <kestrix/support/Path.h>

#include <memory>

#include <sys/stat.h>

namespace kestrix {

namespace DumpMode {

namespace {

void WriteAll(std::FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); }

// The dump, or with extended the extended dump, of the file the first operand names into the
// file the second names (see GetDumpPath).
int Dump(const CModeCall& call, bool extended) {
    const std::vector<std::string> operands = call.Operands();
    if (operands.empty()) return 1;  // nothing to dump
    const std::string& elfPath = operands[0];
    const std::string outArg = operands.size() > 1 ? operands[1] : std::string();
    const std::string outPath = GetDumpPath(elfPath, outArg);

    // An output that is the ELF file itself, under any name, would replace the file by
    // its own description.
    const auto refuse = [&] {
        WriteAll(call.err, "kestrix: -dump: " + CDumpOutput::InputMessage(outPath) + "\n");
        return 1;
    };
    struct stat in {}, out {};
    if (::stat(elfPath.c_str(), &in) == 0 && ::stat(outPath.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        return refuse();
    auto doc = std::make_shared<CElfEditor>();
    if (!doc->LoadFile(elfPath)) return 1;
    // Decided again on what the output replaces: the file loaded, by its descriptor. The
    // default name next to FILE, which the user did not type, is never followed as a link.
    DumpTarget target{outPath, !outArg.empty()};
    if (const struct stat* opened = doc->OpenedFile()) {
        target.guardInput = true;
        target.inputDevice = static_cast<uint64_t>(opened->st_dev);
        target.inputInode = static_cast<uint64_t>(opened->st_ino);
    }
    const int status = (extended ? DumpJsonExtended(*doc, target) : DumpJson(*doc, target)) ? 0 : 1;
    if (status != 0 && doc->errMessage().find(CDumpOutput::InputMessage(outPath)) != std::string::npos) {
        if (call.keep) *call.keep = std::move(doc);
        return refuse();
    }
    // A refusal for the description's size is said; other failures stay silent.
    if (status != 0 && CDumpOutput::IsBudgetMessage(doc->errMessage())) {
        std::string line = doc->errMessage();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        WriteAll(call.err, "kestrix: " + line.substr(line.rfind('\n') + 1) + "\n");
    }
    // A document of many thousands of symbols is not torn down by a process about to end.
    if (call.keep) *call.keep = std::move(doc);
    return status;
}

}  // namespace

bool IsDumpSwitch(const std::string& arg) { return IsSwitch(arg, "-dump"); }

}  // namespace DumpMode

extern const CMode kDumpMode{
    .name = "-dump",
    .anyCase = true,
    .precedence = 1,
    .synopsis = "FILE [OUT]",
    .help = "Write the JSON description of FILE without opening the window: next to FILE as its name without "
            "the last extension plus .json, into the folder OUT, or to the file OUT. The switch may stand "
            "anywhere and in any letter case; the two arguments after it are FILE and OUT. The output is "
            "written to a temporary file in its folder that replaces it only once complete, so a failed dump "
            "leaves the previous output as it was; the name next to FILE is never followed as a symbolic link. "
            "Prints nothing but two refusals on standard error: an OUT that is FILE itself (decided on the file "
            "that would be replaced), and a description past its budget of 64 times the size of FILE plus 64 "
            "MiB. "
            "Exit status 0 when the dump was written, 1 otherwise.",
    .run = [](const CModeCall& call) { return DumpMode::Dump(call, false); },
    .leading = 2,
    .needs = CMode::kMappedReads | CMode::kDumpOutput};

extern const CMode kXdumpMode{
    .name = "-xdump",
    .anyCase = true,
    .precedence = 2,
    .synopsis = "FILE [OUT]",
    .help = "As -dump, with members added after the dump's own: every relocation table with its entries, the "
            "pointer arrays with each slot's stored and run-time value, every entry of the dynamic table, the "
            "sections each segment holds, the symbol version tables and the notes.",
    .run = [](const CModeCall& call) { return DumpMode::Dump(call, true); },
    .leading = 2,
    .needs = CMode::kMappedReads | CMode::kDumpOutput};

namespace DumpMode {

std::optional<int> RunDumpMode(const std::vector<std::string>& args) {
    const std::optional<int> status = kDumpMode.RunOn(args, stdout, stderr);
    return status ? status : kXdumpMode.RunOn(args, stdout, stderr);
}

std::string GetDumpPath(const std::string& elfPath, const std::string& outArg) {
    const std::string name = GetBaseName(elfPath) + ".json";
    if (outArg.empty()) return AddSlash(GetParentFolder(elfPath)) + name;
    if (FolderExists(outArg)) {
        // Exactly one '/' between folder and name, however many the argument ends with.
        std::string folder = outArg;
        while (folder.size() > 1 && folder.back() == '/' && folder[folder.size() - 2] == '/') folder.pop_back();
        return AddSlash(folder) + name;
    }
    return outArg;
}

std::string GetBaseName(const std::string& path) {
    std::string name(support::FileName(path));
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot >= 1) name.resize(dot);
    return name;
}

std::string GetParentFolder(const std::string& path) { return support::FolderPrefix(path); }

bool FolderExists(const std::string& path) { return support::FolderExists(path); }

std::string AddSlash(const std::string& folder) { return support::JoinPath(folder, {}); }

}  // namespace DumpMode

}  // namespace kestrix
