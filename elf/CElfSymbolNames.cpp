#include <kestrix/CElfSymbolNames.h>

#include <kestrix/CElfEditor.h>
#include "CElfByteSource.h"
#include <kestrix/CElfReader.h>
#include "CElfStringTable.h"
#include "CElfSymbolDecoder.h"
#include "SymbolKinds.h"

#include <exception>
#include <memory>

namespace kestrix {

void CElfSymbolNames::LoadFromSection(const CElfEditor& parent, const std::string& secName) {
    std::shared_ptr<CElfSection> sec;
    if (!parent.isLoaded || !parent.ByteSource() || !parent.getSection(secName, sec)) return;
    const CElfSymbolDecoder decoder(parent, *sec);
    if (!decoder.Readable()) return;
    size_t read = 0;
    try {
        // With no count of names to measure, the string table is taken without a zero index:
        // it is read once, as the names are visited. Its warnings are CElfSymbols' to give.
        std::vector<CElfWarning> unused;
        std::string where;
        strings_ = decoder.ReadStringTable(0, false, unused, where);
        if (!strings_) return;
        const size_t entries = static_cast<size_t>(decoder.Entries());
        // Left uninitialised: each entry is stored at both lists' ends, which move on only
        // past a picked one, so the kinds cost no branch and only what is kept is touched.
        imports_.at.reset(new uint32_t[entries + 1]);
        exports_.at.reset(new uint32_t[entries + 1]);
        // One block of entries at a time; the kinds are those of SymbolKinds::IsImport and
        // IsExport, whose name test waits for the visit.
        CElfSymbolDecoder::List block;
        decoder.Decode(block, [&](size_t) {
            uint32_t* const imports = imports_.at.get();
            uint32_t* const exports = exports_.at.get();
            size_t picked = imports_.size, shown = exports_.size;
            for (const CElfSymbol& sym : block) {
                imports[picked] = exports[shown] = static_cast<uint32_t>(sym.st_name);
                picked += SymbolKinds::IsImportKind(sym);
                shown += SymbolKinds::IsExportKind(sym);
            }
            imports_.size = picked;
            exports_.size = shown;
            read += block.size();
            block.clear();
        });
    } catch (const std::exception& e) {
        // What was read so far stays; Stopped says why the rest is missing.
        stopped_ = "reading " + secName + " stopped after entry " + std::to_string(read) + ": " + e.what();
    }
}

CElfSymbolNames::CElfSymbolNames() = default;
CElfSymbolNames::~CElfSymbolNames() = default;

std::string_view CElfSymbolNames::Strings() const {
    return strings_ ? std::string_view(strings_->data(), static_cast<size_t>(strings_->held())) : std::string_view();
}

}  // namespace kestrix
