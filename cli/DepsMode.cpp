#include "CBudgetOut.h"
#include "CMode.h"
#include "DumpMode.h"

#include <kestrix/CDumpOutput.h>
#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfFileMap.h>
#include <kestrix/ParallelFor.h>
#include <kestrix/WarningText.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kestrix {

namespace DumpMode {

namespace {

// The tree, one library a line, indented by depth: each library in full (path, rule, the
// paths tried before it and its own needs) at its first appearance, named once more at the
// later ones. Every text from the files is made visible, so a name forges no line. Each line
// goes out as it is made.
void WriteTree(const CElfDependencies& deps, CBudgetOut& out) {
    const auto v = [](const std::string& text) { return WarningText::Visible(text); };
    std::string line;
    for (const CElfTreeRow& row : deps.TreeRows()) {
        const CElfLibraryNode& node = deps.Nodes[static_cast<size_t>(row.node)];
        const CElfLibraryNode& shown = deps.Nodes[static_cast<size_t>(row.shown)];
        const std::string indent(static_cast<size_t>(row.depth) * 4, ' ');
        if (row.node == 0) {
            line = v(node.name);
            if (!deps.Interpreter.empty()) line += " (interpreter => " + v(deps.Interpreter) + ")";
            out.Add(line += '\n');
            continue;
        }
        line = indent + v(node.name) + " => ";
        line += shown.path.empty() ? (shown.error.empty() ? std::string("not found") : v(shown.error)) : v(shown.path);
        const std::string rule = row.first ? v(shown.rule) : std::string("already loaded");
        if (!rule.empty()) line += " [" + rule + "]";
        out.Add(line += '\n');
        // The trail: every path tried before the one taken, or all of them when none was.
        if (!row.first) continue;
        for (const CElfSearchTry& t : shown.tried)
            if (!t.result.empty()) out.Add(line = indent + "    tried " + v(t.path) + ": " + v(t.result) + '\n');
        if (shown.triedMore) out.Add(line = indent + "    and " + shown.TriedMoreText() + '\n');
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
    // The dump's budget: a tree's text passing it comes from needs that all name the same
    // missing libraries, or a search list tried for each.
    struct stat st{};
    const uint64_t size = ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)) : 0;
    CBudgetOut to(out, CDumpOutput::BudgetFor(size));
    try {
        WriteTree(deps, to);
        for (const std::string& p : deps.Problems) to.Add(WarningText::Visible(p) + '\n');
        if (!deps.Unresolved.empty()) {
            to.Add("searched:");
            for (const CElfLoadedObject& o : deps.Objects) to.Add(' ' + WarningText::Visible(o.path));
            to.Add("\n");
        }
        to.Add(deps.Verdict() + '\n');
    } catch (const CBudgetOut::OverBudget&) {
        to.Finish();
        std::fputs(("kestrix: -deps: the tree passes its " + CDumpOutput::BudgetText(size) + "; " + to.WrittenText() +
                    "\n").c_str(),
                   err);
        if (call.keep) *call.keep = std::move(held);
        return 1;
    }
    // A failed write is said once the mode returns (CMode::RunOn).
    to.Finish();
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
            "environment. The text keeps the budget of -dump. Exit status 0 when FILE would load, 1 when not or when the tree passes the budget, 2 when FILE cannot be read or the tree cannot be written.",
    .run = DumpMode::Deps,
    .options = DumpMode::kOptions,
    .needs = CMode::kMappedReads,
    .cannot = 2};

std::optional<int> DumpMode::RunDepsMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return kDepsMode.RunOn(args, out, err);
}

}  // namespace kestrix
