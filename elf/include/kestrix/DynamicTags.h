#pragma once

#include <kestrix/ElfNames.h>

#include <cstdint>

namespace kestrix {

class CElfDynamicEntries;
class CElfEditor;

// Dynamic tags: their names (kestrix/ElfNames.h), and where the decoders of files without
// section headers find the tables the dynamic entries name, read through the document's
// public bytes.
namespace DynamicTags {

// The file offset of the byte loaded at va and the file bytes of its PT_LOAD segment from
// there on; false when no PT_LOAD segment's file bytes hold it.
bool FileRange(const CElfEditor& doc, uint64_t va, uint64_t& offset, uint64_t& bytes);
// The dynamic symbol count: DT_HASH's nchain or, failing that, one past the last symbol the
// chains of DT_GNU_HASH reach; 0 without either.
// The tags are those of the PT_DYNAMIC segment (CElfDynamicEntries::FindInSegment).
uint64_t SymbolCount(const CElfEditor& doc, const CElfDynamicEntries& dynamic);

}  // namespace DynamicTags

}  // namespace kestrix
