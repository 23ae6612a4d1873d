#pragma once

#include "CElfBinder.h"
#include <kestrix/CElfDependencies.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// The search for the library tree of one file, as the system's dynamic loader performs it:
// the interpreter, then breadth first each object's needs through DT_RPATH, LD_LIBRARY_PATH,
// DT_RUNPATH, the loader's cache and the default folders, with $ORIGIN, $LIB and $PLATFORM
// expanded, the glibc-hwcaps subdirectories, secure execution and a sysroot. Each candidate
// is read to its headers alone and checked as the loader checks it.
class CElfLibrarySearch {
public:
    CElfLibrarySearch(CElfDependencies& deps, const CElfSearchOptions& options);
    ~CElfLibrarySearch();
    CElfLibrarySearch(const CElfLibrarySearch&) = delete;
    CElfLibrarySearch& operator=(const CElfLibrarySearch&) = delete;

    // Fills deps' Nodes, Objects, Interpreter, Secure, MissingLibraries and the missing
    // libraries' Problems for the file at path, loaded as doc. The file's own tables are
    // read beside the search where that pays, into fileTables.
    void Run(const std::string& path, std::unique_ptr<CElfEditor> doc, std::optional<CElfBinder::Tables>& fileTables);

private:
    struct Context;
    int32_t Load(const std::string& name, int32_t loaderObject, int32_t parentNode);
    void Describe(CElfLoadedObject& o);

    CElfDependencies& deps_;
    std::unique_ptr<Context> cx_;
};

}  // namespace kestrix
