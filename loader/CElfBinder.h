#pragma once

#include <kestrix/CElfDependencies.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

class CElfSymbolIndex;

// The binding of every import of the loaded objects, as the loader binds them in the one
// global scope: each object's symbol index and versions read, then each import looked up in
// the objects in load order, the first definition that fits taken.
class CElfBinder {
public:
    // What the binding reads of one object: its symbol index and versions, and its imports'
    // count.
    struct Tables {
        std::shared_ptr<CElfSymbolIndex> index;
        CElfVersionInfo versions;
        bool hasVersions = false;
        size_t imports = 0;
    };
    // Reads the tables of doc as the binding reads them; may run on several threads at once,
    // for different documents.
    static Tables ReadTables(CElfEditor& doc, const CElfSearchOptions& opt);

    // fileTables: the file's tables when they were read beforehand.
    CElfBinder(CElfDependencies& deps, const CElfSearchOptions& opt, std::optional<Tables> fileTables)
        : deps_(deps), opt_(opt), fileTables_(std::move(fileTables)) {}
    // Fills deps' Bindings, Unresolved and MissingVersions, and adds their lines to
    // Problems, in the loader's words for the file mainName.
    void Bind(const std::string& mainName);

private:
    CElfDependencies& deps_;
    const CElfSearchOptions& opt_;
    std::optional<Tables> fileTables_;
};

}  // namespace kestrix
