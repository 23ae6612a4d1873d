#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrix {
class CElfEditor;
}  // namespace kestrix

namespace kestrix::view {

// What the file map draws, without any pixels: the file's bytes from offset 0 to its end
// as spans in lanes. The upper lanes hold the segments (which contain sections, so they
// get lanes of their own); the lower lanes hold what owns the bytes: the ELF header, the
// two header tables and every section with file bytes. Bytes none of those own are gap
// spans. Spans of the lower lanes that share bytes are flagged as overlaps and moved to
// further lanes, so both stay visible. A core file's mapped files (NT_FILE) get lanes of
// their own below: the bytes of the PT_LOAD segments that hold their memory.
class CFileMapModel {
public:
    enum class Kind {
        ElfHeader,
        ProgramHeaders,
        SectionHeaders,
        Code,            // sections with SHF_EXECINSTR
        Data,            // writable allocated sections
        ReadOnly,        // other allocated sections
        SymbolsStrings,  // symbol, string, hash and version tables
        NonAlloc,        // sections not loaded: debug information, comments
        LoadSegment,
        OtherSegment,
        Gap,
        MappedFile,  // a core file's bytes of a file its NT_FILE notes map
    };
    // The record a span stands for, so a click can show it.
    enum class Record { None, Section, Segment };

    struct Span {
        Kind kind;
        uint64_t start, end;  // file offsets [start, end), cut at the end of the file
        int lane;             // 0 at the top
        Record record = Record::None;
        int32_t index = -1;  // the record's table position
        bool overlap = false;
        std::string label;  // what hovering shows: the span's name and its offset range
        bool cut = false;   // the record runs past the end of the file
        std::string name;   // the record's name alone
    };

    // The most lanes each group takes; spans beyond share the group's last lane.
    static constexpr int kMaxSegmentLanes = 4;
    static constexpr int kMaxStructureLanes = 3;
    static constexpr int kMaxMappedLanes = 2;

    void Build(const kestrix::CElfEditor& doc);
    void Clear();

    const std::vector<Span>& Spans() const { return spans_; }
    uint64_t FileSize() const { return fileSize_; }
    int SegmentLanes() const { return segmentLanes_; }
    int Lanes() const { return segmentLanes_ + structureLanes_ + mappedLanes_; }
    // Whether any span is of a mapped file.
    bool HasMappedFiles() const { return mappedLanes_ > 0; }

    // The horizontal position of a file offset in a band width units wide.
    double X(uint64_t offset, double width) const;
    // The span's left and right edge in such a band; at least minWidth apart, so that
    // a span of a few bytes in a large file stays visible.
    std::pair<double, double> Edges(const Span& span, double width, double minWidth) const;
    // The span drawn at x in the lane, or null; the last drawn (topmost) wins.
    const Span* SpanAt(double x, int lane, double width, double minWidth) const;

    // The legend's text for a kind.
    static const char* KindName(Kind kind);

private:
    void AddMappedFiles(const kestrix::CElfEditor& doc);

    std::vector<Span> spans_;
    uint64_t fileSize_ = 0;
    int segmentLanes_ = 0;
    int structureLanes_ = 0;
    int mappedLanes_ = 0;
};

}  // namespace kestrix::view
