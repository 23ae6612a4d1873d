#pragma once

#include <memory>
#include <string>

namespace kestrix {
class CElfDependencies;
class CElfEditor;
}  // namespace kestrix

namespace kestrix::view {

// The libraries a loaded document needs and its imports bound, as the system's loader would
// find them, worked out when a view first asks (the Dependencies and Bindings views) and
// kept while the document lives, so loading a file never waits for it.
namespace modDependencies {

// Works them out for doc on the first call, then hands out the same result.
std::shared_ptr<const CElfDependencies> For(const std::shared_ptr<CElfEditor>& doc);
// The result for doc when a view has worked it out already, else null.
std::shared_ptr<const CElfDependencies> Cached(const CElfEditor& doc);
// "loads here" or "would fail: 2 missing libraries, 1 missing version" when worked out; "" else.
std::string Verdict(const CElfEditor& doc);

}  // namespace modDependencies

}  // namespace kestrix::view
