#include "CElfSymbols.h"

#include "CElfEditor.h"
#include "CElfFile.h"
#include "CElfReader.h"
#include "CElfStringTable.h"
#include "CheckedMath.h"
#include "LineList.h"

#include <exception>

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
        file.Open(parent.LoadedFile, CElfFile::Mode::Read);
        CElfReader reader;
        reader.AttachFile(file);
        reader.is64 = parent.is64bit;
        reader.LittleEndian = parent.isLittleEndian;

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
        // All is reserved up front: Imports and Exports point into it.
        All.reserve(static_cast<size_t>(count));
        int32_t base = sec->sh_offset.LowPart();
        for (int32_t i = 0; i < count; ++i) {
            reader.SeekTo(CheckedMath::Position32(base, entSize, i));
            CElfSymbol& sym = All.emplace_back();
            sym.LoadStruc(reader);
            sym.index = i;
            if (hasNames) sym.symName = StrFromTable(names, sym.st_name);
            if (sym.isImport()) Imports.push_back(&sym);
            if (sym.isExport()) Exports.push_back(&sym);
        }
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

std::string CElfSymbols::StrFromTable(const CElfStringTable& table, int32_t offset) { return table.At(offset); }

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
