/*
 * Maps virtual addresses to file offsets and table indexes by scanning the document's segments or
 * sections in order, the first match winning. Word and Signed decode raw values and need no
 * document.
 */
#include "ElfAddress.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>

namespace kestrix::ElfAddress {

namespace {
// va - start when va lies in [start, start + size).
bool Inside(uint64_t va, uint64_t start, uint64_t size) { return va >= start && va - start < size; }
}  // namespace

int64_t FileOffset(const CElfEditor& doc, uint64_t va) {
    for (const auto& seg : doc.Segments) {
        if (seg->p_type != elf::PT_LOAD || !Inside(va, seg->p_vaddr.Value(), seg->p_filesz.Value())) continue;
        const uint64_t off = seg->p_offset.Value() + (va - seg->p_vaddr.Value());
        // A sum below p_offset has wrapped past 64 bits.
        if (off < seg->p_offset.Value() || off > static_cast<uint64_t>(INT64_MAX)) return -1;
        return static_cast<int64_t>(off);
    }
    return -1;
}

// Tests p_memsz where FileOffset tests p_filesz, so a zero-filled address can have a segment but
// no offset.
int32_t Segment(const CElfEditor& doc, uint64_t va) {
    for (const auto& seg : doc.Segments)
        if (seg->p_type == elf::PT_LOAD && Inside(va, seg->p_vaddr.Value(), seg->p_memsz.Value())) return seg->index;
    return -1;
}

int32_t Section(const CElfEditor& doc, uint64_t va) {
    for (const auto& sec : doc.Sections)
        if (sec->OccupiesImage() && Inside(va, sec->sh_addr.Value(), sec->sh_size.Value()))
            return sec->index;
    return -1;
}

uint64_t Word(const uint8_t* p, int n, bool little) {
    uint64_t v = 0;
    // Takes the most significant byte first: bytes 34 12 in little order give 0x1234.
    for (int i = 0; i < n; ++i) v = v << 8 | p[little ? n - 1 - i : i];
    return v;
}

int64_t Signed(uint64_t value, bool is64) {
    // For ELF32, 0xFFFFFFFF becomes -1.
    return is64 ? static_cast<int64_t>(value) : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

}  // namespace kestrix::ElfAddress
