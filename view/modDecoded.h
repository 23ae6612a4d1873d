#pragma once

#include <memory>

namespace kestrix {
class CElfDebugFiles;
class CElfEditor;
class CElfNotes;
class CElfSymbols;
class CElfVersions;
}  // namespace kestrix

namespace kestrix::view {

// The decoded parts a view's detail or the calculator reads from a document it holds
// read-only: the document's own when it has decoded them (the viewer's load does), else
// decoded now for the caller alone. Null before a load.
namespace modDecoded {

std::shared_ptr<const kestrix::CElfVersions> Versions(const kestrix::CElfEditor& doc);
std::shared_ptr<const kestrix::CElfNotes> Notes(const kestrix::CElfEditor& doc);
std::shared_ptr<const kestrix::CElfDebugFiles> DebugFiles(const kestrix::CElfEditor& doc);
std::shared_ptr<const kestrix::CElfSymbols> DynamicSymbols(const kestrix::CElfEditor& doc);

}  // namespace modDecoded

}  // namespace kestrix::view
