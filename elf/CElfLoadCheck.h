#pragma once

#include <kestrix/CElfWarning.h>

#include <cstdint>
#include <vector>

namespace kestrix {

class CElfEditor;

// Findings about where the loaded records lie, made once the header tables are read:
// file bytes of sections and segments past the end of the file, PT_LOAD segments out of
// address order or overlapping in memory, the entry point in no PT_LOAD, sections sharing
// file bytes, an e_ehsize unlike the class's, and loaded sections whose address and offset
// differ modulo their segment's page size. Each check sorts once, so hostile tables of 100000 records stay cheap.
namespace CElfLoadCheck {

void Layout(const CElfEditor& doc, int64_t fileSize, std::vector<CElfWarning>& out);

}  // namespace CElfLoadCheck

}  // namespace kestrix
