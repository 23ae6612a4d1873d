// The kestrix executable. The dump mode is checked first, before anything of the viewer
// is loaded; the viewer lives in a shared library loaded only when it is needed, so the
// headless dump never pays for loading the GUI toolkit.
#include "DumpMode.h"
#ifdef KESTRIX_TABLE_MODE
#include "TableMode.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrix;

#ifndef KESTRIX_INSTALL_LIBDIR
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
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Next to the executable (the build tree), then the installed library folder.
std::vector<std::string> ViewerCandidates() {
    const std::string dir = ExecutableFolder();
    std::vector<std::string> out{dir + "/" + kViewerLib, dir + "/../lib/kestrix/" + kViewerLib};
    const std::string installed = dir + "/../" KESTRIX_INSTALL_LIBDIR "/kestrix/" + kViewerLib;
    if (installed != out.back()) out.push_back(installed);
    return out;
}

[[noreturn]] void CannotLoad(const std::string& why) {
    std::fprintf(stderr, "kestrix: cannot load the viewer: %s\n", why.c_str());
    std::exit(1);
}

int RunViewer(int argc, char** argv) {
    // The error of the first candidate that exists explains the failure best; when none
    // exists, the last attempt's error names the missing file.
    std::string error;
    bool haveExisting = false;
    for (const std::string& path : ViewerCandidates()) {
        void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib) {
            auto entry = reinterpret_cast<ViewerMain>(::dlsym(lib, "KestrixViewerMain"));
            if (!entry) {
                const char* e = ::dlerror();
                CannotLoad(e ? e : "KestrixViewerMain not found");
            }
            return entry(argc, argv);
        }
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

constexpr const char* kHelp =
    "Usage: kestrix [FILE]\n"
    "       kestrix -dump FILE [OUT]\n"
    "       kestrix -xdump FILE [OUT]\n"
    "       kestrix -check FILE\n"
    "       kestrix -deps FILE [--sysroot DIR] [--library-path DIRS]\n"
    "       kestrix -security FILE [--json]\n"
    "       kestrix -scan PATH... [--jobs N] [--json] [--deps]\n"
    "       kestrix -table VIEW FILE [--tsv]\n"
    "       kestrix -set FILE FIELD=VALUE... [--dry-run] [--backup]\n"
    "       kestrix --help | --version\n"
    "\n"
    "Shows the header, program headers, sections, dynamic section and symbols of an ELF\n"
    "file in a window; FILE, when given, is loaded at start-up.\n"
    "\n"
    "  -dump FILE [OUT]  write the JSON dump of FILE without opening the window: next to\n"
    "                    FILE as its name without the last extension plus .json, into the\n"
    "                    folder OUT, or to the file OUT. Prints nothing; exit status 0 when\n"
    "                    the dump was written, 1 otherwise. The switch may stand anywhere\n"
    "                    and in any letter case.\n"
    "  -xdump FILE [OUT] the same, with the relocations, pointer arrays, dynamic entries,\n"
    "                    the sections of each segment, the symbol versions and the notes\n"
    "                    added. Looked for only when -dump is absent.\n"
    "  -check FILE       print what is wrong with FILE, one warning a line, without\n"
    "                    opening the window; exit status 0 when nothing is, 1 when\n"
    "                    something is, 2 when FILE cannot be loaded (the reason goes to\n"
    "                    standard error). Looked for only when -dump and -xdump\n"
    "                    are absent.\n"
    "  -deps FILE        print the libraries FILE needs as the dynamic loader would find\n"
    "                    them (a tree: each with the path and the rule that chose it, or\n"
    "                    every path tried), then the imports and versions no library\n"
    "                    provides; never runs FILE. --sysroot DIR looks inside DIR (its\n"
    "                    ld.so.cache or ld.so.conf); --library-path DIRS stands for\n"
    "                    LD_LIBRARY_PATH (--library-path-from-env takes the variable).\n"
    "                    Exit status 0 when FILE would load, 1 when not, 2 when FILE\n"
    "                    cannot be read. Looked for only when -dump, -xdump and -check\n"
    "                    are absent.\n"
    "  -security FILE [--json]\n"
    "                    print the hardening properties of FILE one a line: PIE, RELRO,\n"
    "                    stack, writable and executable segments, stack protector,\n"
    "                    FORTIFY, text relocations, RPATH/RUNPATH, IBT, SHSTK, BTI, PAC,\n"
    "                    ISA level, symbols, debug information, build ID, debug file;\n"
    "                    each with its verdict, reason and deciding record. Exit status\n"
    "                    0 when none is weak, 1 when one is, 2 when FILE cannot be read.\n"
    "  -scan PATH... [--jobs N] [--json] [--deps]\n"
    "                    walk files and folders (links to folders not followed) and print\n"
    "                    for each ELF file its kind, problem count, verdicts and, with\n"
    "                    --deps, whether it would load; then a summary. --json: one JSON\n"
    "                    object a line. Exit status 0 when no file is weak or unreadable,\n"
    "                    1 otherwise, 2 for a bad command line.\n"
    "  -table VIEW FILE [--tsv]\n"
    "                    print the rows of one view of FILE without opening the window,\n"
    "                    as the window's Copy Table writes them; with --tsv a header line\n"
    "                    and a line per row, the cells whole and separated by tabs. VIEW\n"
    "                    is a view's name in any letter case or its number (see below).\n"
    "                    Exit status 0 when printed, 1 for no such view (the names go to\n"
    "                    standard error), 2 when FILE cannot be loaded. Looked for only\n"
    "                    when -dump, -xdump and -check are absent.\n"
    "  -set FILE FIELD=VALUE...\n"
    "                    set header fields of FILE in place: FIELD as the views name\n"
    "                    it (e_flags, phdr[2].p_flags, section[.text].sh_addr,\n"
    "                    section[5].sh_addr), VALUE a name (ET_DYN, PT_LOAD,\n"
    "                    SHT_PROGBITS), flag letters (RWX, WAX) or a number (0x for\n"
    "                    hexadecimal). All are checked before anything is written;\n"
    "                    prints each changed field's offset, old and new bytes.\n"
    "                    --dry-run writes nothing, --backup first keeps FILE.bak (or a\n"
    "                    copy in the cache folder). Exit status 0 written, 1 refused\n"
    "                    (the reason goes to standard error), 2 FILE unreadable.\n"
    "                    Looked for only when no other mode's switch is given.\n"
    "  --help            show this text and exit\n"
    "  --version         show the version and exit\n";

// Without a display the toolkit would abort with a core dump: a window needs an X or a
// Wayland display unless another platform is asked for (QT_QPA_PLATFORM, -platform).
bool HaveDisplay(int argc, char** argv) {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0 && std::strncmp(platform, "wayland", 7) != 0)
        return true;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "-platform") == 0) return true;
    return false;
}

// --help and --version count only as the one argument; anywhere else they are ordinary
// arguments, as before.
bool PrintInfo(int argc, char** argv) {
    if (argc != 2 || !argv[1]) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
#ifdef KESTRIX_TABLE_MODE
        std::fputs(("\nThe views, by number and name:\n" + TableMode::ViewList()).c_str(), stdout);
#endif
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs("kestrix " KESTRIX_VERSION "\n", stdout);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (PrintInfo(argc, argv)) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
#ifdef KESTRIX_TABLE_MODE
    DumpMode::CheckCommandLine(argc, argv, TableMode::Run);
#else
    DumpMode::CheckCommandLine(argc, argv);
#endif
    if (!HaveDisplay(argc, argv)) {
        std::fputs("kestrix: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "without one use -dump, -xdump, -check, -table, -deps, -security, -scan or -set "
                   "(kestrix --help lists every mode)\n",
                   stderr);
        return 2;
    }
    return RunViewer(argc, argv);
}
