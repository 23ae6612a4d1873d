#pragma once

#include <kestrix/CElfWarning.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kestrix {

class CElfEditor;

// One note: its header fields, owner and descriptor. owner and desc view the bytes the
// notes object holds (those the file has: desc may be shorter than n_descsz when cut).
struct CElfNote {
    uint32_t n_namesz = 0, n_descsz = 0, n_type = 0;
    std::string_view owner;  // the name without its terminating zero
    std::span<const uint8_t> desc;
    uint64_t offset = 0;      // the file offset of the note's header
    uint64_t descOffset = 0;  // and of its descriptor
    int32_t source = -1;      // the section's or program header's table position
    bool inSection = false;   // from an SHT_NOTE section, else from a PT_NOTE segment
    uint8_t align = 4;        // 4 or 8, as the section or segment says
};

// A file a core file's NT_FILE note maps: [start, end) of memory from fileOffset on.
struct CElfMappedFile {
    uint64_t start = 0, end = 0, fileOffset = 0;
    std::string_view name;
    size_t note = 0;  // the note's position in Notes
};

// One property of an NT_GNU_PROPERTY_TYPE_0 note. pr_data views the bytes the note holds:
// shorter than pr_datasz when the property is cut by the descriptor's end (it is then the last).
struct CElfGnuProperty {
    uint32_t pr_type = 0, pr_datasz = 0;
    std::span<const uint8_t> pr_data;
    uint32_t word = 0;  // pr_data's first 32-bit word in the file's byte order; 0 when shorter
    bool Cut() const { return pr_data.size() < pr_datasz; }
};

// A register of a thread's NT_PRSTATUS note.
struct CElfRegister {
    const char* name;  // "r15", "x0"; "reg[N]" texts are made by the caller for unnamed ones
    uint64_t value;
};

// The notes of the file: every SHT_NOTE section or, when the file has no section headers
// (core files), every PT_NOTE segment. Only the notes' own bytes are read, so a core file of
// gigabytes costs the size of its note segments. A block that an earlier section or segment
// names already is listed once, and the blocks read together hold at most as many bytes as
// the file has, so sections that all name the same bytes cost those bytes once.
class CElfNotes {
public:
    std::vector<CElfNote> Notes;
    // Notes running past their section or segment, a build ID of unusual length.
    std::vector<CElfWarning> Warnings;

    // The most notes read from one section or segment.
    static constexpr size_t kMaxNotes = 1u << 20;

    CElfNotes() = default;
    CElfNotes(const CElfNotes&) = delete;
    CElfNotes& operator=(const CElfNotes&) = delete;

    void Load(const CElfEditor& doc);

    // "NT_GNU_BUILD_ID", "NT_PRSTATUS", ...; the type in hex for one this does not know.
    std::string TypeName(const CElfNote& note) const;
    // The decoded value of a note of Notes as text, one line per item ("Build ID: 1f2e...");
    // the descriptor in hex for a note this does not decode.
    std::string Describe(const CElfNote& note) const;

    // The first NT_GNU_BUILD_ID's bytes in lower-case hex; "" when there is none.
    std::string BuildId() const;
    // The files every NT_FILE note maps, in note order.
    std::vector<CElfMappedFile> MappedFiles() const;

    // The fields of an NT_PRSTATUS note (the layout of the file's machine and class).
    struct Prstatus {
        int32_t signal = 0, pid = 0, ppid = 0;
        std::vector<CElfRegister> registers;  // by name where the machine's layout is known
    };
    Prstatus ThreadStatus(const CElfNote& note) const;
    // The properties of an NT_GNU_PROPERTY_TYPE_0 note in order, up to and with a cut one.
    std::vector<CElfGnuProperty> GnuProperties(const CElfNote& note) const;
    // The (a_type, a_val) pairs of an NT_AUXV note up to AT_NULL.
    std::vector<std::pair<uint64_t, uint64_t>> Auxv(const CElfNote& note) const;
    // "AT_PAGESZ", or "" for a type this does not name.
    static const char* AuxName(uint64_t type);

    // Each note's position and its descriptor as a note kind: which owner and type it has.
    static bool Is(const CElfNote& note, std::string_view owner, uint32_t type) {
        return note.owner == owner && note.n_type == type;
    }
    bool IsCore() const { return core_; }

private:
    void ReadBlock(const CElfEditor& doc, uint64_t offset, uint64_t size, uint64_t align, int32_t source,
                   bool inSection, const std::string& where);
    // Each block read, by its offset, bytes held and alignment: the record that named it first.
    std::map<std::tuple<uint64_t, uint64_t, uint64_t>, std::string> read_;
    uint64_t readBytes_ = 0;  // the bytes of every block read
    std::string Properties(const CElfNote& note) const;
    // Appends the files the NT_FILE note at position index of Notes maps.
    void AddMappedFiles(size_t index, std::vector<CElfMappedFile>& out) const;

    std::vector<std::vector<uint8_t>> blocks_;  // one per section or segment read
    bool le_ = true, is64_ = true, core_ = false;
    int32_t machine_ = 0;
};

}  // namespace kestrix
