#include <kestrix/CElfDynamic.h>
#include <kestrix/ElfConstants.h>

#include <kestrix/CElfEditor.h>
#include "CElfFile.h"
#include "CElfReader.h"
#include "CheckedMath.h"
#include "CNameBudget.h"

#include <algorithm>
#include "LineList.h"

#include <exception>

namespace kestrix {

using namespace elf;

namespace {
bool IsNameTag(int32_t tag) { return tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH; }
}  // namespace

void CElfDynamic::LoadDynamic(const CElfEditor& parent) {
    const CElfSegment* dyn = nullptr;
    for (const auto& seg : parent.Segments)
        if (seg->p_type == PT_DYNAMIC) {
            dyn = seg.get();
            break;
        }
    if (!dyn) return;
    const int32_t entSize = parent.is64bit ? 16 : 8;
    const int32_t offset = dyn->p_offset.LowPart(), size = dyn->p_filesz.LowPart();
    if (offset < 1 || size < 1) return;

    try {
        CElfFile file;
        std::unique_ptr<CElfReader> opened = parent.OpenReader(file);
        CElfReader& reader = *opened;

        // Only the entries that name a string are kept for the second pass; the table
        // ends at the first all-zero tag, which bytes past the end of the file also give.
        struct NamePair {
            int32_t tag, value;
        };
        std::vector<NamePair> names;
        U64Value strtab;
        bool hasStrtab = false;
        reader.SeekTo(offset);
        const int32_t count = size / entSize;
        for (int32_t i = 0; i < count; ++i) {
            U64Value tag = reader.ReadXword();
            U64Value value = reader.ReadXword();
            if (tag.IsZero()) break;
            int32_t t = tag.LowPart();
            if (IsNameTag(t)) names.push_back({t, value.LowPart()});
            if (t == DT_STRTAB) {
                strtab = value;
                hasStrtab = true;
            } else if (t == DT_TEXTREL) {
                TextRel = true;
            } else if (t == DT_FLAGS && (value.LowPart() & DF_TEXTREL) != 0) {
                TextRel = true;
            }
        }
        HasDynamic = true;

        if (hasStrtab) {
            int32_t strings = parent.VAtoOffset(strtab);
            if (strings >= 0) {
                CNameBudget budget(reader.FileSize());
                for (const NamePair& p : names) {
                    std::string text =
                        ReadStringAt(reader, CheckedMath::Add32(strings, p.value), std::min(kMaxName, budget.Left()));
                    budget.Spend(text.size());
                    if (p.tag == DT_NEEDED)
                        NeededLibs.push_back(std::move(text));
                    else if (p.tag == DT_SONAME)
                        SoName = std::move(text);
                    else if (p.tag == DT_RPATH)
                        RPath = std::move(text);
                    else
                        RunPath = std::move(text);
                }
            }
        }
        file.Close();
    } catch (const std::exception&) {
        // Decoders report nothing: what was read so far stays.
    }
}

std::string CElfDynamic::ReadStringAt(CElfReader& reader, int32_t offset, size_t maxLen) {
    if (offset < 0) return {};
    return reader.ReadZString(offset, maxLen);
}

std::string CElfDynamic::Report() const {
    LineList lines;
    PushLine(lines, "SONAME:  " + (SoName.empty() ? std::string("(none)") : SoName));
    if (!RPath.empty()) PushLine(lines, "RPATH:   " + RPath);
    if (!RunPath.empty()) PushLine(lines, "RUNPATH: " + RunPath);
    PushLine(lines, "NEEDED (" + std::to_string(NeededLibs.size()) + "):");
    for (const std::string& lib : NeededLibs) PushLine(lines, "   " + lib);
    if (TextRel) PushLine(lines, "** DT_TEXTREL set (writable text / relocs in code)");
    return JoinLines(lines);
}

}  // namespace kestrix
