#pragma once

// The members the extended dump adds after the dump's own, one writer each (in a file of
// its own), listed once in mElfDumpExtended.cpp.

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrix {

class CElfEditor;
class JsonWriter;

namespace mElfDump::extended {

struct Member {
    std::string_view key;
    // Decodes what the member lists, before the output is opened; may raise.
    void (*prepare)(CElfEditor& doc);
    // Writes the member's value; raises nothing.
    void (*write)(JsonWriter& w, CElfEditor& doc);
};

// Every extended member in output order.
std::span<const Member> Members();

void PrepareRelocations(CElfEditor& doc);
void WriteRelocations(JsonWriter& w, CElfEditor& doc);
void PreparePointerArrays(CElfEditor& doc);
void WritePointerArrays(JsonWriter& w, CElfEditor& doc);
void PrepareDynamicEntries(CElfEditor& doc);
void WriteDynamicEntries(JsonWriter& w, CElfEditor& doc);
void PrepareSegmentMap(CElfEditor& doc);
void WriteSegmentMap(JsonWriter& w, CElfEditor& doc);

// Shared pieces: "key": and a 64-bit value as a quoted "0x..." text.
void Key(JsonWriter& w, std::string_view key);
void HexMember(JsonWriter& w, std::string_view key, uint64_t value);
void NumMember(JsonWriter& w, std::string_view key, int64_t value);
void StrMember(JsonWriter& w, std::string_view key, std::string_view text);

}  // namespace mElfDump::extended

}  // namespace kestrix
