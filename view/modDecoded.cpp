/*
 * Hands out decoded parts of a document. Each function passes the document's own part and a loader
 * to one template, which picks between them. A part made here is not stored back into the
 * document, so a later call decodes it again unless the document has its own by then.
 */
#include "modDecoded.h"

#include <kestrix/CElfEditor.h>

namespace kestrix::view::modDecoded {

namespace {

// The document's own part when it has decoded it, else one load decodes now.
template <class T, class Load>
std::shared_ptr<const T> KeptOrMade(const CElfEditor& doc, std::shared_ptr<const T> kept, Load load) {
    // Tested before kept, so an unloaded document gives null whatever it holds.
    if (!doc.isLoaded) return nullptr;
    if (kept) return kept;
    auto made = std::make_shared<T>();
    load(*made);
    return made;
}

}  // namespace

std::shared_ptr<const CElfVersions> Versions(const CElfEditor& doc) {
    return KeptOrMade<CElfVersions>(doc, doc.DecodedVersions(), [&](CElfVersions& v) { v.Load(doc); });
}

std::shared_ptr<const CElfNotes> Notes(const CElfEditor& doc) {
    return KeptOrMade<CElfNotes>(doc, doc.DecodedNotes(), [&](CElfNotes& n) { n.Load(doc); });
}

std::shared_ptr<const CElfDebugFiles> DebugFiles(const CElfEditor& doc) {
    // Notes cannot give null inside this loader, which runs only once isLoaded has been found
    // true.
    return KeptOrMade<CElfDebugFiles>(doc, doc.DecodedDebugFiles(),
                                      [&](CElfDebugFiles& d) { d.Load(doc, *Notes(doc)); });
}

std::shared_ptr<const CElfSymbols> DynamicSymbols(const CElfEditor& doc) {
    return KeptOrMade<CElfSymbols>(doc, doc.DecodedSymbols(),
                                   [&](CElfSymbols& s) { s.LoadFromSection(doc, ".dynsym"); });
}

}  // namespace kestrix::view::modDecoded
