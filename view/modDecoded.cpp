#include "modDecoded.h"

#include <kestrix/CElfEditor.h>

namespace kestrix::view::modDecoded {

std::shared_ptr<const CElfVersions> Versions(const CElfEditor& doc) {
    if (!doc.isLoaded) return nullptr;
    if (auto kept = doc.DecodedVersions()) return kept;
    auto made = std::make_shared<CElfVersions>();
    made->Load(doc);
    return made;
}

std::shared_ptr<const CElfNotes> Notes(const CElfEditor& doc) {
    if (!doc.isLoaded) return nullptr;
    if (auto kept = doc.DecodedNotes()) return kept;
    auto made = std::make_shared<CElfNotes>();
    made->Load(doc);
    return made;
}

std::shared_ptr<const CElfDebugFiles> DebugFiles(const CElfEditor& doc) {
    if (!doc.isLoaded) return nullptr;
    if (auto kept = doc.DecodedDebugFiles()) return kept;
    const std::shared_ptr<const CElfNotes> notes = Notes(doc);
    auto made = std::make_shared<CElfDebugFiles>();
    made->Load(doc, *notes);
    return made;
}

std::shared_ptr<const CElfSymbols> DynamicSymbols(const CElfEditor& doc) {
    if (!doc.isLoaded) return nullptr;
    if (auto kept = doc.DecodedSymbols()) return kept;
    auto made = std::make_shared<CElfSymbols>();
    made->LoadFromSection(doc, ".dynsym");
    return made;
}

}  // namespace kestrix::view::modDecoded
