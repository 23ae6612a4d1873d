// The kestrix executable: prints its help, runs the headless mode the table of modes
// chooses, or starts the viewer. The viewer lives in a shared library loaded only when it
// is needed, so a headless mode never pays for loading the GUI toolkit.
#include "DumpMode.h"
#include "modDisplay.h"
#include "modModes.h"
#include "modProgramSignals.h"
#include <kestrix/support/Path.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrix;

#ifndef KESTRIX_INSTALL_LIBDIR
// Has to be a string literal, because ViewerCandidates joins it to its neighbours by literal
// concatenation, which a char pointer would not allow.
#define KESTRIX_INSTALL_LIBDIR "lib"
#endif
#ifndef KESTRIX_VERSION
#define KESTRIX_VERSION "0"
#endif

namespace {

constexpr const char* kViewerLib = "libkestrix_viewer.so";
using ViewerMain = int (*)(int, char**);

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    return kestrix::support::FolderPrefix(std::string_view(buf, static_cast<size_t>(n)));
}

// Next to the executable (the build tree), then the installed library folder.
std::vector<std::string> ViewerCandidates() {
    const std::string dir = ExecutableFolder();
    // Each path contains a slash, so dlopen opens just that file and does not search
    // LD_LIBRARY_PATH or the system folders.
    std::vector<std::string> out{dir + "/" + kViewerLib, dir + "/../lib/kestrix/" + kViewerLib};
    const std::string installed = dir + "/../" KESTRIX_INSTALL_LIBDIR "/kestrix/" + kViewerLib;
    // With KESTRIX_INSTALL_LIBDIR as "lib" this text equals the second candidate, and the same
    // file would be tried twice; with "lib64" it becomes a third candidate.
    if (installed != out.back()) out.push_back(installed);
    return out;
}

[[noreturn]] void CannotLoad(const std::string& why) {
    std::fprintf(stderr, "kestrix: cannot load the viewer: %s\n", why.c_str());
    std::exit(1);
}

// Hands the unchanged command line to the first candidate that loads and returns its result as the
// exit status. The library is left open, since code of it may still have to run at exit.
int RunViewer(int argc, char** argv) {
    // The error of the first candidate that exists explains the failure best; when none
    // exists, the last attempt's error names the missing file.
    std::string error;
    // While this is false each failure replaces the error; once it is true the error is kept. If
    // the first path is missing, the second exists but lacks a dependency and the third is
    // missing, the second's message is printed.
    bool haveExisting = false;
    for (const std::string& path : ViewerCandidates()) {
        // RTLD_NOW resolves functions at load, so a missing one fails here, where the next
        // candidate can still be tried, and not later in a running window. RTLD_LOCAL keeps the
        // viewer's symbols out of lookups by libraries loaded afterwards.
        void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib) {
            auto entry = reinterpret_cast<ViewerMain>(::dlsym(lib, "KestrixViewerMain"));
            if (!entry) {
                const char* e = ::dlerror();
                CannotLoad(e ? e : "KestrixViewerMain not found");
            }
            return entry(argc, argv);
        }
        // Fetched once and kept, because dlerror clears its text when it returns it, and before
        // stat, so that nothing comes between the failure and its message.
        const char* e = ::dlerror();
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (!haveExisting) {
            error = e ? e : path;
            haveExisting = exists;
        }
    }
    CannotLoad(error);
}

// --help and --version count only as the one argument, and a mode's --help only after its
// switch; anywhere else they are ordinary arguments, as before.
bool PrintInfo(int argc, char** argv) {
    const std::vector<std::string> args = DumpMode::GetArgs(argc, argv);
    if (const CMode* mode = modModes::HelpAsked(args)) {
        std::fputs(modModes::ModeHelp(*mode).c_str(), stdout);
    } else if (args.size() != 2) {
        return false;
    } else if (args[1] == "--help") {
        std::fputs(modModes::HelpText().c_str(), stdout);
    } else if (args[1] == "--version") {
        std::fputs("kestrix " KESTRIX_VERSION "\n", stdout);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (PrintInfo(argc, argv)) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    DumpMode::CheckCommandLine(argc, argv);
    // Without a display it can open the toolkit would abort with a core dump.
    if (const std::optional<std::string> why = modDisplay::WhyNoDisplay(argc, argv)) {
        std::fputs(modModes::NoDisplayLine(*why).c_str(), stderr);
        return 2;
    }
    // The window writes dumps too (its Diff).
    ProgramSignals::Prepare(CMode::kDumpOutput);
    return RunViewer(argc, argv);
}
