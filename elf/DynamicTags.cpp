#include "DynamicTags.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include "ByteFields.h"
#include "CheckedMath.h"

namespace kestrix::DynamicTags {

std::vector<Entry> Read(const CElfEditor& doc) {
    std::vector<Entry> out;
    for (const auto& seg : doc.Segments) {
        if (seg->p_type != elf::PT_DYNAMIC) continue;
        const int64_t off = static_cast<int64_t>(seg->p_offset.Value() & INT64_MAX);
        const int64_t size = CheckedMath::BytesInFile(off, static_cast<int64_t>(seg->p_filesz.Value() & INT64_MAX),
                                                      doc.LoadedFileSize());
        const std::vector<uint8_t> bytes = doc.ReadBytes(off, static_cast<size_t>(size));
        const ByteFields f(bytes, doc.isLittleEndian);
        const int w = doc.is64bit ? 8 : 4;
        for (size_t at = 0; at + 2 * static_cast<size_t>(w) <= bytes.size(); at += 2 * static_cast<size_t>(w)) {
            const Entry e{f.U(at, w), f.U(at + static_cast<size_t>(w), w)};
            if (e.tag == elf::DT_NULL) break;
            out.push_back(e);
        }
        break;
    }
    return out;
}

bool Find(const std::vector<Entry>& entries, uint64_t tag, uint64_t& value) {
    for (const Entry& e : entries)
        if (e.tag == tag) {
            value = e.value;
            return true;
        }
    return false;
}

bool FileRange(const CElfEditor& doc, uint64_t va, uint64_t& offset, uint64_t& bytes) {
    for (const auto& seg : doc.Segments) {
        if (!seg->IsLoad()) continue;
        const uint64_t start = seg->p_vaddr.Value(), filesz = seg->p_filesz.Value();
        if (va < start || va - start >= filesz) continue;
        offset = seg->p_offset.Value() + (va - start);
        bytes = filesz - (va - start);
        return true;
    }
    return false;
}

}  // namespace kestrix::DynamicTags
