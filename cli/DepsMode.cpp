#include "DumpMode.h"

#include <kestrix/CElfDependencies.h>
#include "CElfFileMap.h"
#include "ParallelFor.h"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace kestrix {

namespace DumpMode {

namespace {

// The tree, one library a line, indented by depth: each library in full (path, rule, the
// paths tried before it and its own needs) at its first appearance, named once more at the
// later ones.
void WriteTree(const CElfDependencies& deps, std::string& out) {
    for (const CElfTreeRow& row : deps.TreeRows()) {
        const CElfLibraryNode& node = deps.Nodes[static_cast<size_t>(row.node)];
        const CElfLibraryNode& shown = deps.Nodes[static_cast<size_t>(row.shown)];
        const std::string indent(static_cast<size_t>(row.depth) * 4, ' ');
        if (row.node == 0) {
            out += node.name;
            if (!deps.Interpreter.empty()) out += " (interpreter => " + deps.Interpreter + ")";
            out += '\n';
            continue;
        }
        out += indent + node.name + " => ";
        out += shown.path.empty() ? (shown.error.empty() ? std::string("not found") : shown.error) : shown.path;
        const std::string rule = row.first ? shown.rule : std::string("already loaded");
        if (!rule.empty()) out += " [" + rule + "]";
        out += '\n';
        // The trail: every path tried before the one taken, or all of them when none was.
        if (row.first)
            for (const CElfSearchTry& t : shown.tried)
                if (!t.result.empty()) out += indent + "    tried " + t.path + ": " + t.result + '\n';
    }
}

// The mode; the result is handed to keep when given, so that a caller about to end the
// process can skip tearing down the documents of a tree of many libraries. With mapped, the
// symbol tables are read through memory maps (EnableMappedReads), which only the kestrix
// executable asks for: it owns the process's signal handling.
std::optional<int> Deps(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                        std::unique_ptr<CElfDependencies>* keep, bool mapped) {
    size_t i = 0;
    while (i < args.size() && args[i] != "-deps") ++i;
    if (i == args.size()) return std::nullopt;
    std::string file;
    CElfSearchOptions opt;
    for (size_t k = i + 1; k < args.size(); ++k) {
        const std::string& a = args[k];
        if ((a == "--sysroot" || a == "--library-path") && k + 1 < args.size()) {
            const std::string& v = args[++k];
            if (a == "--sysroot") {
                opt.sysroot = v;
                while (opt.sysroot.size() > 1 && opt.sysroot.back() == '/') opt.sysroot.pop_back();
            } else {
                size_t start = 0;
                for (size_t p = 0; p <= v.size(); ++p)
                    if (p == v.size() || v[p] == ':' || v[p] == ';') {
                        opt.libraryPath.push_back(v.substr(start, p - start));
                        start = p + 1;
                    }
            }
        } else if (a == "--library-path-from-env") {
            if (const char* env = std::getenv("LD_LIBRARY_PATH")) opt.libraryPath.push_back(env);
        } else if (file.empty()) {
            file = a;
        }
    }
    if (file.empty()) {
        std::fputs("kestrix: -deps needs the path of an ELF file\n", err);
        return 2;
    }
    if (mapped) EnableMappedReads();
    auto held = std::make_unique<CElfDependencies>();
    CElfDependencies& deps = *held;
    const bool resolved = deps.Resolve(file, opt);
    // A process about to end lets the engine's threads end now, while their processors are
    // awake, rather than have its end wake each.
    if (keep) EndWorkThreads();
    if (!resolved) {
        std::fputs(("kestrix: " + deps.Error + "\n").c_str(), err);
        return 2;
    }
    std::string text;
    WriteTree(deps, text);
    for (const std::string& p : deps.Problems) text += p + '\n';
    if (!deps.Unresolved.empty()) {
        text += "searched:";
        for (const CElfLoadedObject& o : deps.Objects) text += ' ' + o.path;
        text += '\n';
    }
    text += deps.Verdict() + '\n';
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    const int status = deps.WouldLoad() ? 0 : 1;
    if (keep) *keep = std::move(held);
    return status;
}

}  // namespace

std::optional<int> RunDepsMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return Deps(args, out, err, nullptr, false);
}

std::optional<int> RunDepsModeKept(const std::vector<std::string>& args, std::unique_ptr<CElfDependencies>* keep) {
    return Deps(args, stdout, stderr, keep, true);
}

}  // namespace DumpMode

}  // namespace kestrix
