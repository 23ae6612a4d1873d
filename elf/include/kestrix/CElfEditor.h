#pragma once

#include <kestrix/CElfBytes.h>
#include <kestrix/CElfDebugFiles.h>
#include <kestrix/CElfDynamic.h>
#include <kestrix/CElfHeader.h>
#include <kestrix/CElfNotes.h>
#include <kestrix/CElfSection.h>
#include <kestrix/CElfSegment.h>
#include <kestrix/CElfSymbols.h>
#include <kestrix/CElfVersions.h>
#include <kestrix/CElfWarning.h>
#include <kestrix/U64Value.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace kestrix {

class CElfDynamicEntries;
class CElfByteSource;
class CElfFile;
class CElfPointerArrays;
class CElfReader;
class CElfRelocations;
class CElfSegmentMap;
class CElfStringTable;

// The document: one ELF file loaded as its header, program header table and section
// header table with the section names resolved. The dynamic section and the two symbol
// tables are decoded on first request and kept until the next load. Records are shared:
// hosts that hold a record edit the same object that SaveChanges writes.
//
// LoadFile, SaveChanges and the lookups raise nothing; failures are recorded and read back
// through errMessage. The one exception is OffsetToVA (see there). What is wrong with a file
// that still loads (tables cut by the end of the file, overlapping records, indexes out of
// range) is kept apart, as warnings: Warnings and AllWarnings.
class CElfEditor {
public:
    std::shared_ptr<CElfHeader> Header = std::make_shared<CElfHeader>();
    std::vector<std::shared_ptr<CElfSegment>> Segments;
    std::vector<std::shared_ptr<CElfSection>> Sections;
    bool isLoaded = false;
    bool is64bit = false;
    // True once an ELF32 header is read: read as a member like is64bit, but derived from it
    // (and from a header's class having been read), so that the two never disagree.
    class Elf32Flag {
    public:
        explicit Elf32Flag(const CElfEditor& doc) : doc_(doc) {}
        operator bool() const { return doc_.classRead_ && !doc_.is64bit; }

    private:
        const CElfEditor& doc_;
    };
    const Elf32Flag is32Bit{*this};
    bool isLittleEndian = false;
    std::string MachineType;
    std::string LoadedFile;

    // The most sections a table may have to be read at all.
    static constexpr int32_t kMaxSections = 100000;

    CElfEditor();
    ~CElfEditor();
    CElfEditor(const CElfEditor&) = delete;
    CElfEditor& operator=(const CElfEditor&) = delete;

    // Every recorded message, each followed by CR LF; empty when none is recorded.
    std::string errMessage() const;
    // Appends a message; never replaces the recorded ones.
    void errMessage(const std::string& Msg);

    // Loads the file; false after recording a message. Raises nothing.
    bool LoadFile(const std::string& fpath);
    // Loads the file header and the program headers alone, what a loader reads of a file,
    // for a reader that needs no section (the dependency search); FinishLoad reads the rest,
    // as LoadFile would have. Until then the document has no sections and is not saved.
    bool LoadFileHeaders(const std::string& fpath);
    // Completes a document loaded with LoadFileHeaders; true, doing nothing, on one loaded
    // whole. False after recording a message.
    bool FinishLoad();
    // Loaded with LoadFileHeaders and not yet finished.
    bool IsPartial() const { return partial_; }

    // The warnings found since the last LoadFile began: those of the load itself, then those
    // of each decoder run so far, in the order found. Emptied by the next LoadFile.
    const std::vector<CElfWarning>& Warnings() const { return warnings; }
    // Decodes the dynamic section, both symbol tables, the relocations, pointer arrays,
    // version tables, notes and debug files (if not done yet), then returns every warning
    // about the file. Empty when the file is clean or nothing is loaded.
    const std::vector<CElfWarning>& AllWarnings();
    // The size in bytes of the file when it was loaded; 0 before a successful load.
    int64_t LoadedFileSize() const { return loadedSize; }
    bool sectExists(const std::string& Name) const;
    // The first section in table order named Name (exact, case-sensitive).
    bool getSection(const std::string& Name, std::shared_ptr<CElfSection>& out_sect) const;

    // The first PT_LOAD segment whose memory image holds va, or null.
    std::shared_ptr<CElfSegment> getSegmentForVA(const U64Value& va) const;
    // The file offset holding the byte at va, or -1.
    int32_t VAtoOffset(const U64Value& va) const;
    // The virtual address at which the byte at fOffset is loaded, or 0.
    // Raises CElfError when, for a PT_LOAD segment tried, the low 32 bits of p_offset plus
    // those of p_filesz (as signed 32-bit integers) overflow: hosts must catch it.
    U64Value OffsetToVA(int32_t fOffset) const;
    U64Value EntryPoint() const;
    int32_t EntryOffset() const;

    // The decoded parts, built on first request while loaded. Before a successful load
    // each request returns a new empty object that is not kept.
    std::shared_ptr<CElfDynamic> Dynamic();
    std::shared_ptr<CElfSymbols> Symbols();     // ".dynsym"
    std::shared_ptr<CElfSymbols> SymbolsAll();  // ".symtab"
    // ".dynsym" when Symbols() has decoded it already, else null: for a host that makes do
    // with less than the whole table when it is not (CElfSymbolNames).
    std::shared_ptr<CElfSymbols> DecodedSymbols() const { return cachedSymbols; }
    bool IsStripped() const;

    // count bytes of the loaded file from offset, as they were when it was loaded: read
    // through the descriptor the load opened, so a file replaced under its path since is
    // still read as loaded. Bytes past its end (or before a load), and bytes a file that
    // shrank since no longer holds, read as 0. Raises nothing; may be called from several
    // threads at once.
    std::vector<uint8_t> ReadBytes(int64_t offset, size_t count) const;
    // The part of the size bytes at offset that the loaded file holds, in place in its map
    // when the program opted in to mapped reads, else read (CElfBytes): what ReadBytes
    // reads, without the zeros past the end and, when mapped, without a copy. Empty before
    // a load; raises nothing; may be called from several threads at once.
    CElfBytes Bytes(uint64_t offset, uint64_t size) const;
    // Empty while the loaded file is as it was loaded; else how it changed since (it shrank,
    // grew or was rewritten, or a read came back short), as one sentence with the values.
    // Each decoder run records the same text as a warning.
    std::string FileChange() const;
    // The loaded bytes, for the engine's decoders (opaque to hosts); null before a load.
    const CElfByteSource* ByteSource() const { return source_.get(); }
    // The status of the file the load opened (its device, inode, size and times), taken once
    // at the open; null before a load.
    const struct stat* OpenedFile() const;

    // Writes back in place the header, program header and section header records whose
    // bytes changed since the load (or the last save); the others are left as the file has
    // them. Records are written where the load read them: a header edit that moves a table
    // or changes its entry size writes the header alone. Refuses, writing nothing, when the
    // file at the path is no longer the one loaded (another device or inode, another size or
    // modification time), when a changed record overlaps a changed one of another table (or
    // the file header) or any record it does not change, and when one ends past the end of
    // the file. What it writes, and where, is what PlanSave says. The records go through a
    // map of the file, so a file that shrinks while it is written is never grown back: the
    // save stops there and fails. A backup noted with NoteBackup since the last save is
    // removed when the save fails with nothing written.
    bool SaveChanges();
    // The copy of the file made for the next save (modFieldEdit::WriteBackup notes it).
    void NoteBackup(const std::string& path) const;

    // One record a save writes: the file header, or entry index of a header table; the file
    // offset of its first byte and its bytes as written (the header with its identification
    // bytes).
    struct RecordWrite {
        enum class Table { Header, Segment, Section };
        Table table = Table::Header;
        size_t index = 0;
        int64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    // What SaveChanges would write now, and where: the records it writes, the header first,
    // then each table in order. refusal is why the save would write none of them (a changed
    // record over another record, or past the end of the file), empty when it would.
    // Empty before a load. The save writes these bytes alone, so a preview made of them is
    // what it does.
    struct SavePlan {
        std::vector<RecordWrite> records;
        std::string refusal;
    };
    SavePlan PlanSave() const;
    std::string Report() const;

    // Which file was loaded: compared by SaveChanges with the file at the path.
    struct FileIdentity {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    // Opens the offset calculator window on this document and returns once it is shown (the
    // window is not modal); without a widget application it does nothing. Defined by the
    // viewer's window library (kestrix_ui), which a host calling it links; the engine holds no
    // window code. A bound window lets go of a document destroyed while bound.
    void ShowOffsetCalculator() const;

    // The header's entry sizes, or the class's record sizes where the header gives 0: the
    // distance between the entries of each header table as read.
    int32_t ProgramHeaderSize() const;
    int32_t SectionHeaderSize() const;

    // Every dynamic entry, the relocation tables, the pointer arrays and the sections each
    // segment holds, decoded on first request while loaded and kept until the next load
    // (the relocations decode both symbol tables for their names).
    std::shared_ptr<const CElfDynamicEntries> DynamicEntries();
    std::shared_ptr<const CElfRelocations> Relocations();
    std::shared_ptr<const CElfPointerArrays> PointerArrays();
    std::shared_ptr<const CElfSegmentMap> SegmentMap();

    // The symbol version tables, the notes and the separate debug files, decoded on first
    // request like Dynamic() and kept until the next load; their warnings join the
    // document's once requested (AllWarnings requests all three).
    std::shared_ptr<CElfVersions> Versions();
    std::shared_ptr<CElfNotes> Notes();
    std::shared_ptr<CElfDebugFiles> DebugFiles();
    // The same when decoded already, else null: for hosts holding the document read-only.
    std::shared_ptr<const CElfVersions> DecodedVersions() const { return cachedVersions; }
    std::shared_ptr<const CElfNotes> DecodedNotes() const { return cachedNotes; }
    std::shared_ptr<const CElfDebugFiles> DecodedDebugFiles() const { return cachedDebugFiles; }

private:
    // A warning when the file of fileSize bytes is shorter than its class's ELF header.
    void CheckHeaderEnd(int64_t fileSize);
    // Records FileChange as a warning when it says something not recorded yet.
    void NoteChange();
    void LoadSegments();
    bool Load(const std::string& fpath, bool whole);
    // What LoadFile reads past the program headers; reader holds the file.
    void LoadRest();
    void LoadSections();
    // Warnings about a header table of count entries at off (start: off as a 32-bit file
    // offset, -1 beyond that range): its entry size, its offset and its end.
    void CheckTable(CElfWarning::Subject subject, const char* table, const char* offName, const U64Value& off,
                    int32_t start, const std::string& countText, int32_t count, const char* entName,
                    int32_t entSize, int32_t classSize);
    void Warn(CElfWarning warning);
    void LoadSectionNames(int32_t strIndex);
    static std::string_view ReadCString(const CElfStringTable& block, int32_t start);
    static int32_t ToLongOffset(const U64Value& value);
    // SaveChanges without the backup's removal; wrote: a record's write was begun.
    bool Save(bool& wrote);
    // The first n characters of text, space-filled to n, then one space (n + 1 in all).
    static std::string FitColumn(const std::string& text, size_t n);
    std::shared_ptr<CElfSymbols> CachedSymbols(std::shared_ptr<CElfSymbols>& slot, const char* secName);
    // The table of section secName, decoded; reads the document only.
    std::shared_ptr<CElfSymbols> DecodeSymbols(const char* secName) const;
    // Puts a decoded table in its slot and its warnings after the document's.
    void KeepSymbols(std::shared_ptr<CElfSymbols>& slot, std::shared_ptr<CElfSymbols> table);
    void Fail(const std::string& msg);

    // The records as SaveChanges writes them and their places, for finding what changed;
    // overflow: why a table's places end early (beyond the 32-bit range), empty when none do.
    struct SavedRecords {
        std::vector<uint8_t> header, segments, sections;
        std::vector<int32_t> phPos, shPos;
        std::string overflow;
    };
    SavedRecords Encoded() const;
    // The records of now that differ from saved_ in bytes or place, and the refusal.
    SavePlan Plan(const SavedRecords& now) const;
    // The refusal when a changed record overlaps a changed one of another table (or the file
    // header), or any record it does not change, or ends past the end of the file; empty
    // when none does. now: every record's place.
    std::string WriteClash(const std::vector<RecordWrite>& records, const SavedRecords& now) const;

    std::vector<std::string> errors;
    std::vector<CElfWarning> warnings;
    int64_t loadedSize = 0;
    std::shared_ptr<CElfDynamic> cachedDynamic;
    std::shared_ptr<CElfSymbols> cachedSymbols;
    std::shared_ptr<CElfSymbols> cachedSymbolsAll;
    std::unique_ptr<CElfReader> reader;
    std::shared_ptr<CElfDynamicEntries> cachedDynamicEntries;
    std::shared_ptr<CElfRelocations> cachedRelocations;
    std::shared_ptr<CElfPointerArrays> cachedPointerArrays;
    std::shared_ptr<CElfSegmentMap> cachedSegmentMap;
    std::shared_ptr<CElfVersions> cachedVersions;
    std::shared_ptr<CElfNotes> cachedNotes;
    std::shared_ptr<CElfDebugFiles> cachedDebugFiles;
    FileIdentity loadedId_;
    SavedRecords saved_;
    // Where the load read the two tables and how far apart their entries lay: where a save
    // writes their records, whatever the header says since.
    struct TablePlaces {
        int32_t phoff = 0, phent = 0, shoff = 0, shent = 0;
    } places_;
    std::shared_ptr<const CElfByteSource> source_;
    std::string changeWarned_;  // the last FileChange recorded
    bool partial_ = false;
    mutable std::string backup_;  // NoteBackup
    bool classRead_ = false;  // the header's class is known (is32Bit)
};

}  // namespace kestrix
