/*
 * Resolves a document's dependencies and keeps each result in one process-wide list under a mutex.
 * For looks in the list, resolves on a miss and looks again before adding, while Cached and
 * Verdict never start that work.
 */
#include "modDependencies.h"

#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfEditor.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace kestrix::view::modDependencies {

namespace {

// The documents worked out, by address; an entry whose document has ended is dropped.
struct Entry {
    const CElfEditor* doc;
    std::weak_ptr<CElfEditor> alive;
    std::shared_ptr<const CElfDependencies> deps;
};
std::mutex gLock;
std::vector<Entry> gEntries;

// The caller must hold gLock. Expired entries go first because a new document may occupy a dead
// one's address and would otherwise match its result.
std::shared_ptr<const CElfDependencies> Find(const CElfEditor& doc) {
    std::erase_if(gEntries, [](const Entry& e) { return e.alive.expired(); });
    for (const Entry& e : gEntries)
        if (e.doc == &doc) return e.deps;
    return nullptr;
}

}  // namespace

std::shared_ptr<const CElfDependencies> For(const std::shared_ptr<CElfEditor>& doc) {
    if (!doc) return nullptr;
    if (auto known = Cached(*doc)) return known;
    auto deps = std::make_shared<CElfDependencies>();
    // Runs without gLock, so lookups for other documents need not wait.
    deps->Resolve(doc->LoadedFile);
    const std::lock_guard<std::mutex> hold(gLock);
    if (auto known = Find(*doc)) return known;  // another thread was quicker
    gEntries.push_back({doc.get(), doc, deps});
    return deps;
}

std::shared_ptr<const CElfDependencies> Cached(const CElfEditor& doc) {
    const std::lock_guard<std::mutex> hold(gLock);
    return Find(doc);
}

std::string Verdict(const CElfEditor& doc) {
    const auto deps = Cached(doc);
    if (!deps) return {};
    // A result with an Error stays cached but gives no verdict.
    return deps->Error.empty() ? deps->Verdict() : std::string();
}

}  // namespace kestrix::view::modDependencies
