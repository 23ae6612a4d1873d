#include <kestrix/CElfSymbols.h>

#include <kestrix/CElfEditor.h>
#include "CElfFile.h"
#include "CElfReader.h"
#include "CElfStringTable.h"
#include "CNameBudget.h"
#include "CheckedMath.h"
#include "MemoryHints.h"
#include "RecordIo.h"
#include "LineList.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace kestrix {

namespace {
// Bytes of symbol entries read per block.
constexpr int64_t kBlockBytes = 1 << 20;
}  // namespace

void CElfSymbols::LoadFromSection(const CElfEditor& parent, const std::string& secName) {
    std::shared_ptr<CElfSection> sec;
    if (!parent.getSection(secName, sec)) return;
    Source = secName;
    int32_t entSize = sec->sh_entsize.LowPart();
    if (entSize < 1) entSize = parent.is64bit ? 24 : 16;
    int32_t count = sec->sh_size.LowPart() / entSize;
    if (count < 1 || count > kMaxSymbols) return;

    try {
        CElfFile file;
        std::unique_ptr<CElfReader> opened = parent.OpenReader(file);
        CElfReader& reader = *opened;

        CElfStringTable names;
        bool hasNames = false;
        int32_t link = sec->sh_link;
        if (link >= 0 && static_cast<size_t>(link) < parent.Sections.size()) {
            const CElfSection& strSec = *parent.Sections[static_cast<size_t>(link)];
            int32_t offset = strSec.sh_offset.LowPart(), size = strSec.sh_size.LowPart();
            if (offset > 0 && size > 0) {
                reader.SeekTo(offset);
                names.Read(reader, size);
                hasNames = true;
            }
        }

        // Every entry is at its own position, so padding between entries is honoured.
        // Entries are decoded from blocks of about 1 MiB read in one go; bytes past the
        // end of the file read as zeros. An entry whose position leaves the signed 32-bit
        // range ends the table there, with Loaded left false.
        // All is reserved up front: Imports and Exports point into it.
        const int64_t base = sec->sh_offset.LowPart();
        if (base < 0) return;
        const int64_t lastPos = base + int64_t{entSize} * (count - 1);
        int64_t readable = count;
        if (lastPos > INT32_MAX) readable = (INT32_MAX - base) / entSize + 1;
        const int64_t recSize = parent.is64bit ? 24 : 16;
        const int64_t perBlock = std::max<int64_t>(1, kBlockBytes / entSize);
        All.reserve(static_cast<size_t>(readable));
        MemoryHints::AdviseHugePages(All.data(), All.capacity() * sizeof(CElfSymbol));
        CNameBudget budget(names.held());
        uint8_t padded[24];
        std::vector<uint8_t> block(static_cast<size_t>(entSize * (std::min(perBlock, readable) - 1) + recSize));
        for (int64_t first = 0; first < readable; first += perBlock) {
            const int64_t n = std::min(perBlock, readable - first);
            reader.SeekTo(static_cast<int32_t>(base + entSize * first));
            const uint8_t* bytes = block.data();
            const int64_t have = reader.ReadInFile(block.data(), static_cast<int32_t>(entSize * (n - 1) + recSize));
            for (int64_t j = 0; j < n; ++j) {
                const int64_t at = entSize * j;
                const uint8_t* rec = bytes + at;
                if (at + recSize > have) {  // part or all of the entry lies past the end of the file
                    std::memset(padded, 0, sizeof padded);
                    if (at < have) std::memcpy(padded, bytes + at, static_cast<size_t>(have - at));
                    rec = padded;
                }
                CElfSymbol& sym = All.emplace_back();
                FieldDecoder io{reader, rec};
                CElfSymbol::Fields(io, sym);
                sym.index = static_cast<int32_t>(first + j);
                if (hasNames) {
                    sym.symName = StrFromTable(names, sym.st_name, budget.Left());
                    budget.Spend(sym.symName.size());
                }
                if (sym.isImport()) Imports.push_back(&sym);
                if (sym.isExport()) Exports.push_back(&sym);
            }
        }
        if (readable < count) return;
        Loaded = true;
        file.Close();
    } catch (const std::exception&) {
        // Decoders report nothing: what was read so far stays.
    }
}

std::vector<std::string> CElfSymbols::ImportNames() const {
    std::vector<std::string> out;
    out.reserve(Imports.size());
    for (const CElfSymbol* s : Imports) out.push_back(s->symName);
    return out;
}

std::vector<std::string> CElfSymbols::ExportNames() const {
    std::vector<std::string> out;
    out.reserve(Exports.size());
    for (const CElfSymbol* s : Exports) out.push_back(s->symName);
    return out;
}

std::string CElfSymbols::StrFromTable(const CElfStringTable& table, int32_t offset, size_t maxLen) {
    return table.At(offset, maxLen);
}

std::string CElfSymbols::Report() const {
    LineList lines;
    PushLine(lines, Source + ": " + std::to_string(All.size()) + " symbols, " + std::to_string(Imports.size()) +
                        " imported, " + std::to_string(Exports.size()) + " exported");
    PushLine(lines, "");
    PushLine(lines, "Imports:");
    for (const CElfSymbol* s : Imports) PushLine(lines, "  " + s->BindStr() + " " + s->TypeStr() + "  " + s->symName);
    PushLine(lines, "");
    PushLine(lines, "Exports:");
    for (const CElfSymbol* s : Exports)
        PushLine(lines, "  0x" + s->st_value.ToText(2) + "  " + s->TypeStr() + "  " + s->symName);
    return JoinLines(lines);
}

}  // namespace kestrix
