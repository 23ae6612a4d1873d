#include <kestrix/DumpMode.h>

#include <kestrix/CElfDependencies.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace kestrix {

namespace DumpMode {

namespace {

// The tree below node n, one library a line, indented by depth; a library loaded before is
// named once more but not followed again.
void WriteTree(const CElfDependencies& deps, int32_t n, int depth, std::string& out) {
    const CElfLibraryNode& node = deps.Nodes[static_cast<size_t>(n)];
    const std::string indent(static_cast<size_t>(depth) * 4, ' ');
    if (n == 0) {
        out += node.name;
        if (!deps.Interpreter.empty()) out += " (interpreter => " + deps.Interpreter + ")";
        out += '\n';
    } else {
        out += indent + node.name + " => ";
        out += node.path.empty() ? (node.error.empty() ? std::string("not found") : node.error) : node.path;
        if (!node.rule.empty()) out += " [" + node.rule + "]";
        out += '\n';
        // The trail: every path tried before the one taken, or all of them when none was.
        for (const CElfSearchTry& t : node.tried)
            if (!t.result.empty()) out += indent + "    tried " + t.path + ": " + t.result + '\n';
    }
    if (node.duplicate) return;
    for (const int32_t c : node.children)
        if (deps.Nodes[static_cast<size_t>(c)].rule != "interpreter" || n != 0) WriteTree(deps, c, depth + 1, out);
}

// The mode; the result is handed to keep when given, so that a caller about to end the
// process can skip tearing down the documents of a tree of many libraries.
std::optional<int> Deps(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                        std::unique_ptr<CElfDependencies>* keep) {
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
    auto held = std::make_unique<CElfDependencies>();
    CElfDependencies& deps = *held;
    if (!deps.Resolve(file, opt)) {
        std::fputs(("kestrix: " + deps.Error + "\n").c_str(), err);
        return 2;
    }
    std::string text;
    WriteTree(deps, 0, 0, text);
    for (const std::string& p : deps.Problems) text += p + '\n';
    if (!deps.Unresolved.empty()) {
        text += "searched:";
        for (const CElfLoadedObject& o : deps.Objects) text += ' ' + o.path;
        text += '\n';
    }
    if (deps.WouldLoad()) {
        text += "loads here\n";
    } else {
        std::string verdict;
        auto count = [&](size_t n, const char* one, const char* many) {
            if (n == 0) return;
            verdict += (verdict.empty() ? " " : ", ") + std::to_string(n) + ' ' + (n == 1 ? one : many);
        };
        count(static_cast<size_t>(deps.MissingLibraries), "missing library", "missing libraries");
        count(deps.MissingVersions.size(), "missing version", "missing versions");
        count(deps.Unresolved.size(), "undefined symbol", "undefined symbols");
        text += "would fail:" + (verdict.empty() ? std::string(" the interpreter") : verdict) + '\n';
    }
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    const int status = deps.WouldLoad() ? 0 : 1;
    if (keep) *keep = std::move(held);
    return status;
}

}  // namespace

std::optional<int> RunDepsMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return Deps(args, out, err, nullptr);
}

std::optional<int> RunDepsModeKept(const std::vector<std::string>& args, std::unique_ptr<CElfDependencies>* keep) {
    return Deps(args, stdout, stderr, keep);
}

}  // namespace DumpMode

}  // namespace kestrix
