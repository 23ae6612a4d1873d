/*
 * Works out what loading an ELF file would pull in and words the result. Resolve loads the file,
 * lets the library search fill the object's public fields, then has the binder match imports
 * against the loaded objects. Imports, TreeRows and Verdict read what the last Resolve left there,
 * so they come after it.
 */
#include <kestrix/CElfDependencies.h>

#include "CElfBinder.h"
#include "CElfLibrarySearch.h"
#include "CElfSymbolIndex.h"
#include <kestrix/CElfEditor.h>

#include <algorithm>

namespace kestrix {

CElfDependencies::CElfDependencies() = default;
CElfDependencies::~CElfDependencies() = default;

// False means that the file itself could not be loaded, with the reason in Error; missing
// libraries or symbols still give true.
bool CElfDependencies::Resolve(const std::string& path, const CElfSearchOptions& options) {
    // Bind appends to Problems, Unresolved and MissingVersions, so without this reset a second
    // call would mix in the earlier file's results.
    Nodes.clear();
    Objects.clear();
    Bindings.clear();
    Problems.clear();
    Unresolved.clear();
    MissingVersions.clear();
    Interpreter.clear();
    NotLoadable.clear();
    Error.clear();
    MissingLibraries = 0;
    auto doc = std::make_unique<CElfEditor>();
    if (!doc->LoadFile(path)) {
        Error = path + ": " + doc->errMessage();
        while (!Error.empty() && (Error.back() == '\n' || Error.back() == '\r')) Error.pop_back();
        return false;
    }
    // When set, Bind takes these as the tables of object 0 instead of reading them again.
    std::optional<CElfBinder::Tables> fileTables;
    CElfLibrarySearch(*this, options).Run(path, std::move(doc), fileTables);
    // Binding is skipped here, so Bindings stays empty and Bind gives no object an index.
    if (!NotLoadable.empty()) return true;
    CElfBinder(*this, options, std::move(fileTables)).Bind(path);
    return true;
}

std::vector<ImportNeed> CElfDependencies::Imports(int32_t object) {
    if (object < 0 || static_cast<size_t>(object) >= Objects.size()) return {};
    CElfLoadedObject& o = Objects[static_cast<size_t>(object)];
    // Builds the index if Bind has not, and keeps it in the object; calls for the same object must
    // therefore not overlap.
    if (!o.index) {
        o.index = std::make_shared<CElfSymbolIndex>();
        o.index->Read(*o.doc);
    }
    std::vector<ImportNeed> out;
    o.index->ForEachImport(o.hasVersions ? &o.versions : nullptr, [&](const ImportNeed& need) { out.push_back(need); });
    return out;
}

// Each object is expanded at its first row only, which also ends cycles: if A needs B and B needs
// A, the rows are A, B, A.
std::vector<CElfTreeRow> CElfDependencies::TreeRows() const {
    std::vector<CElfTreeRow> rows;
    if (Nodes.empty()) return rows;
    std::vector<bool> expanded(Objects.size(), false);
    // PT_INTERP's own node is left out; a DT_NEEDED entry naming the interpreter keeps its row.
    const int32_t interpreterNode = Interpreter.empty() ? -1 : 1;
    std::vector<int32_t> once;
    // Depth first with an explicit stack (a hostile tree may be deep): node, depth.
    std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [n, depth] = stack.back();
        stack.pop_back();
        const CElfLibraryNode& node = Nodes[static_cast<size_t>(n)];
        CElfTreeRow row{n, n, depth, true};
        const int32_t object = node.object;
        if (object >= 0 && static_cast<size_t>(object) < Objects.size()) {
            if (expanded[static_cast<size_t>(object)]) {
                row.first = false;
            } else {
                expanded[static_cast<size_t>(object)] = true;
                // The children hang on the object's own node, which may differ from the node
                // reached first.
                row.shown = Objects[static_cast<size_t>(object)].node;
            }
        }
        rows.push_back(row);
        if (!row.first) continue;
        // A library a parent names more than once (by the same name, by its soname and its
        // path) is listed once under it.
        const std::vector<int32_t>& children = Nodes[static_cast<size_t>(row.shown)].children;
        std::vector<int32_t> listed;
        for (const int32_t c : children) {
            if (n == 0 && c == interpreterNode) continue;
            const int32_t object = Nodes[static_cast<size_t>(c)].object;
            // Nodes without an object are not merged, so each keeps its row.
            if (object >= 0 && std::find(listed.begin(), listed.end(), object) != listed.end()) continue;
            if (object >= 0) listed.push_back(object);
            once.push_back(c);
        }
        // Pushed in reverse so that children pop in their listed order, each with its subtree
        // before the next.
        for (auto it = once.rbegin(); it != once.rend(); ++it) stack.emplace_back(*it, depth + 1);
        once.clear();
    }
    return rows;
}

std::string CElfLibraryNode::TriedMoreText() const {
    return std::to_string(triedMore) + (triedMore == 1 ? " more path tried" : " more paths tried");
}

std::string CElfDependencies::Verdict() const {
    if (WouldLoad()) return "loads here";
    if (!NotLoadable.empty()) return "would fail: " + NotLoadable;
    std::string verdict;
    // Two missing libraries and one undefined symbol give "would fail: 2 missing libraries, 1
    // undefined symbol".
    auto count = [&](size_t n, const char* one, const char* many) {
        if (n == 0) return;
        verdict += (verdict.empty() ? " " : ", ") + std::to_string(n) + ' ' + (n == 1 ? one : many);
    };
    count(static_cast<size_t>(MissingLibraries), "missing library", "missing libraries");
    count(MissingVersions.size(), "missing version", "missing versions");
    count(Unresolved.size(), "undefined symbol", "undefined symbols");
    // With every count zero, the interpreter is named as the cause.
    return "would fail:" + (verdict.empty() ? std::string(" the interpreter") : verdict);
}

}  // namespace kestrix
