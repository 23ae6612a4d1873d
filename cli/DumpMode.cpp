#include "DumpMode.h"

#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfEditor.h>
#include "CDumpOutput.h"
#include "CElfFileMap.h"
#include "FileSystem.h"
#include <kestrix/mElfDump.h>
#include "SetMode.h"
#include <kestrix/modFieldEdit.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <sys/stat.h>

namespace kestrix {

namespace DumpMode {

std::vector<std::string> GetArgs(int argc, char** argv) {
    std::vector<std::string> args;
    if (argv)
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    if (args.empty()) args.emplace_back();
    return args;
}

// ASCII-only lower-casing: the switches are plain ASCII, and a non-ASCII byte never
// folds onto one of their letters.
bool IsSwitch(const std::string& arg, std::string_view name) {
    if (arg.size() != name.size()) return false;
    for (size_t i = 0; i < arg.size(); ++i) {
        char c = arg[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

namespace {

void WriteAll(std::FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); }

}  // namespace

bool IsDumpSwitch(const std::string& arg) { return IsSwitch(arg, "-dump"); }

namespace {

// The dump mode; the document is handed to keep when given, so that a caller about to
// end the process can skip tearing down a document of many thousands of symbols.
// -xdump, looked for only when -dump is absent, writes the extended dump by the same rules.
// With mapped, the names of .dynsym are read through a memory map (EnableMappedReads),
// which only the kestrix executable asks for: it owns the process's signal handling.
std::optional<int> Run(const std::vector<std::string>& args, std::unique_ptr<CElfEditor>* keep, bool mapped) {
    size_t i = 0;
    while (i < args.size() && !IsDumpSwitch(args[i])) ++i;
    const bool extended = i == args.size();
    if (extended) {
        i = 0;
        while (i < args.size() && !IsSwitch(args[i], "-xdump")) ++i;
    }
    if (i == args.size()) return std::nullopt;
    if (i + 1 >= args.size()) return 1;  // nothing to dump
    const std::string& elfPath = args[i + 1];
    const std::string outArg = i + 2 < args.size() ? args[i + 2] : std::string();
    const std::string outPath = GetDumpPath(elfPath, outArg);

    // An output that is the ELF file itself, under any name, would replace the file by
    // its own description.
    struct stat in {}, out {};
    if (::stat(elfPath.c_str(), &in) == 0 && ::stat(outPath.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
        WriteAll(stderr, "kestrix: -dump: the output " + outPath + " is the ELF file itself; nothing is written\n");
        return 1;
    }
    if (mapped) EnableMappedReads();
    auto doc = std::make_unique<CElfEditor>();
    const int status =
        doc->LoadFile(elfPath) && (extended ? DumpJsonExtended(*doc, outPath) : DumpJson(*doc, outPath)) ? 0 : 1;
    // A refusal for the description's size is said; other failures stay silent.
    if (status != 0 && CDumpOutput::IsBudgetMessage(doc->errMessage())) {
        std::string line = doc->errMessage();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        WriteAll(stderr, "kestrix: " + line.substr(line.rfind('\n') + 1) + "\n");
    }
    if (keep) *keep = std::move(doc);
    return status;
}

}  // namespace

std::optional<int> RunDumpMode(const std::vector<std::string>& args) { return Run(args, nullptr, false); }

namespace {

std::optional<int> Check(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                         std::unique_ptr<CElfEditor>* keep) {
    size_t i = 0;
    while (i < args.size() && !IsSwitch(args[i], "-check")) ++i;
    if (i == args.size()) return std::nullopt;
    if (i + 1 >= args.size()) {
        WriteAll(err, "kestrix: -check needs the path of an ELF file\n");
        return 2;
    }
    auto doc = std::make_unique<CElfEditor>();
    int status = 0;
    if (!doc->LoadFile(args[i + 1])) {
        // One message a line, with the platform's line ends.
        std::string text;
        for (const char c : doc->errMessage())
            if (c != '\r') text += c;
        WriteAll(err, text);
        status = 2;
    } else {
        std::string text;
        for (const CElfWarning& w : doc->AllWarnings()) text += w.Text() + '\n';
        WriteAll(out, text);
        status = text.empty() ? 0 : 1;
    }
    std::fflush(out);
    if (keep) *keep = std::move(doc);
    return status;
}

}  // namespace

std::optional<int> RunCheckMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return Check(args, out, err, nullptr);
}

void CheckCommandLine(int argc, char** argv, FurtherMode further) {
    // std::exit does not unwind, so the kept document is left to the system to reclaim.
    const std::vector<std::string> args = GetArgs(argc, argv);
    std::unique_ptr<CElfEditor> doc;
    std::optional<int> status = Run(args, &doc, true);
    if (!status) status = Check(args, stdout, stderr, &doc);
    std::unique_ptr<CElfDependencies> deps;
    if (!status) status = RunDepsModeKept(args, &deps);
    if (!status) status = RunSecurityMode(args, stdout, stderr);
    if (!status) status = RunScanMode(args, stdout, stderr);
    if (!status && further) status = further(args, stdout, stderr);
    if (!status) status = SetMode::Run(args, stdout, stderr, modFieldEdit::CacheFolder());
    if (status) std::exit(*status);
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
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot >= 1) name.resize(dot);
    return name;
}

std::string GetParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash);
}

bool FolderExists(const std::string& path) { return FileSystem::FolderExists(path); }

std::string AddSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + '/';
}

}  // namespace DumpMode

}  // namespace kestrix
