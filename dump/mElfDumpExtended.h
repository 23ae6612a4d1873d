#pragma once

// The members the extended dump adds after the dump's own, one writer each (in a file of
// its own), listed once in mElfDumpExtended.cpp.

#include <kestrix/JsonWriter.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrix {

class CElfEditor;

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

// "[" + what item writes for each element of the list, joined with "," + "]".
template <class List, class Item>
void Array(JsonWriter& w, const List& list, Item item) {
    w.Char('[');
    bool first = true;
    for (const auto& element : list) {
        if (!first) w.Char(',');
        first = false;
        item(element);
    }
    w.Char(']');
}

// An object: "{", members separated by "," (Next before each), "}".
class Object {
public:
    explicit Object(JsonWriter& w) : w_(w) { w_.Char('{'); }
    ~Object() { w_.Char('}'); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    JsonWriter& Next() {
        if (!first_) w_.Char(',');
        first_ = false;
        return w_;
    }

private:
    JsonWriter& w_;
    bool first_ = true;
};

}  // namespace mElfDump::extended

}  // namespace kestrix
