#pragma once

#include <cstdint>

namespace kestrix {

class CElfEditor;

// Where addresses and file bytes of a loaded document lie, in 64-bit arithmetic: the
// decoders of tables that the dynamic section or relocations locate by address.
namespace ElfAddress {

// The file offset of the byte at va: the first PT_LOAD segment whose file bytes hold it;
// -1 when none does.
int64_t FileOffset(const CElfEditor& doc, uint64_t va);
// The table position of the first PT_LOAD segment whose memory image holds va, or -1.
int32_t Segment(const CElfEditor& doc, uint64_t va);
// The table position of the first section of non-zero size holding va in the image (see
// CElfSection::OccupiesImage), or -1.
int32_t Section(const CElfEditor& doc, uint64_t va);
// The value of the n bytes (1 to 8) at p in the given byte order.
uint64_t Word(const uint8_t* p, int n, bool little);
// value with its sign taken from bit 31 when the class is ELF32.
int64_t Signed(uint64_t value, bool is64);

}  // namespace ElfAddress

}  // namespace kestrix
