#include "CMode.h"
#include "DumpMode.h"

#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfFileMap.h>
#include <kestrix/ParallelFor.h>
#include <kestrix/WarningText.h>

#include <cstdlib>
#include <memory>

namespace kestrix {

namespace DumpMode {

namespace {

// The tree, one library a line, indented by depth: each library in full (path, rule, the
// paths tried before it and its own needs) at its first appearance, named once more at the
// later ones. Every text from the files is made visible, so a name forges no line.
void WriteTree(const CElfDependencies& deps, std::string& out) {
    const auto v = [](const std::string& text) { return WarningText::Visible(text); };
    for (const CElfTreeRow& row : deps.TreeRows()) {
        const CElfLibraryNode& node = deps.Nodes[static_cast<size_t>(row.node)];
        const CElfLibraryNode& shown = deps.Nodes[static_cast<size_t>(row.shown)];
        const std::string indent(static_cast<size_t>(row.depth) * 4, ' ');
        if (row.node == 0) {
            out += v(node.name);
            if (!deps.Interpreter.empty()) out += " (interpreter => " + v(deps.Interpreter) + ")";
            out += '\n';
            continue;
        }
        out += indent + v(node.name) + " => ";
        out += shown.path.empty() ? (shown.error.empty() ? std::string("not found") : v(shown.error)) : v(shown.path);
        const std::string rule = row.first ? v(shown.rule) : std::string("already loaded");
        if (!rule.empty()) out += " [" + rule + "]";
        out += '\n';
        // The trail: every path tried before the one taken, or all of them when none was.
        if (row.first)
            for (const CElfSearchTry& t : shown.tried)
                if (!t.result.empty()) out += indent + "    tried " + v(t.path) + ": " + v(t.result) + '\n';
    }
}

int Deps(const CModeCall& call) {
    std::string file;
    CElfSearchOptions opt;
    for (const CModeArg& a : call.Parse()) {
        if (a.value && a.text == "--sysroot") {
            opt.sysroot = *a.value;
            while (opt.sysroot.size() > 1 && opt.sysroot.back() == '/') opt.sysroot.pop_back();
        } else if (a.value) {
            const std::string& v = *a.value;
            size_t start = 0;
            for (size_t p = 0; p <= v.size(); ++p)
                if (p == v.size() || v[p] == ':' || v[p] == ';') {
                    opt.libraryPath.push_back(v.substr(start, p - start));
                    start = p + 1;
                }
        } else if (a.text == "--library-path-from-env") {
            if (const char* env = std::getenv("LD_LIBRARY_PATH")) opt.libraryPath.push_back(env);
        } else if (file.empty()) {
            file = a.text;  // an operand, or an option that wants a value and stands last
        }
    }
    std::FILE* const out = call.out;
    std::FILE* const err = call.err;
    if (file.empty()) {
        std::fputs("kestrix: -deps needs the path of an ELF file\n", err);
        return 2;
    }
    auto held = std::make_shared<CElfDependencies>();
    CElfDependencies& deps = *held;
    const bool resolved = deps.Resolve(file, opt);
    // A process about to end lets the engine's threads end now, while their processors are
    // awake, rather than have its end wake each.
    if (call.keep) EndWorkThreads();
    if (!resolved) {
        std::fputs(("kestrix: " + WarningText::Visible(deps.Error) + "\n").c_str(), err);
        return 2;
    }
    std::string text;
    WriteTree(deps, text);
    for (const std::string& p : deps.Problems) text += WarningText::Visible(p) + '\n';
    if (!deps.Unresolved.empty()) {
        text += "searched:";
        for (const CElfLoadedObject& o : deps.Objects) text += ' ' + WarningText::Visible(o.path);
        text += '\n';
    }
    text += deps.Verdict() + '\n';
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    const int status = deps.WouldLoad() ? 0 : 1;
    // The documents of a tree of many libraries are not torn down by a process about to end.
    if (call.keep) *call.keep = std::move(held);
    return status;
}

constexpr CModeOption kOptions[] = {{"--sysroot", true}, {"--library-path", true}, {"--library-path-from-env"}};

}  // namespace

}  // namespace DumpMode

extern const CMode kDepsMode{
    .name = "-deps",
    .anyCase = false,
    .precedence = 4,
    .synopsis = "FILE [--sysroot DIR] [--library-path DIRS]",
    .help = "Print the libraries FILE needs as the dynamic loader would find them, without running or mapping "
            "FILE: a tree with each library's path and the rule that chose it (DT_RPATH of the loading objects, "
            "LD_LIBRARY_PATH, DT_RUNPATH, the loader's cache, the system folders), or every path tried and why "
            "a candidate was passed over; a library is shown in full where it first appears and named again "
            "further on. Then the imports no loaded library defines, the versions missing, and the verdict. "
            "--sysroot DIR looks inside DIR (its etc/ld.so.cache, or its etc/ld.so.conf); --library-path DIRS "
            "(colon-separated) stands for LD_LIBRARY_PATH, which --library-path-from-env takes from the "
            "environment. Exit status 0 when FILE would load, 1 when not, 2 when FILE cannot be read or the tree cannot be written.",
    .run = DumpMode::Deps,
    .options = DumpMode::kOptions,
    .needs = CMode::kMappedReads,
    .cannot = 2};

std::optional<int> DumpMode::RunDepsMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return kDepsMode.RunOn(args, out, err);
}

}  // namespace kestrix
