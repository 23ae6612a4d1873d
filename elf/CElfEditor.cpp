#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>

#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfError.h>
#include <kestrix/CElfPointerArrays.h>
#include <kestrix/CElfRelocations.h>
#include <kestrix/CElfSegmentMap.h>
#include "CElfByteSource.h"
#include "CElfFile.h"
#include "CElfLoadCheck.h"
#include <kestrix/CElfReader.h>
#include "CElfStringTable.h"
#include <kestrix/CheckedMath.h>
#include <kestrix/support/FileSystem.h>
#include "LineList.h"
#include <kestrix/ParallelFor.h>
#include <kestrix/RecordIo.h>
#include <kestrix/WarningText.h>
#include <kestrix/modElfConst.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix {

namespace {

using WarningText::Hex;

// Reads count records of a header table, entry n at start + size * n (signed 32-bit
// arithmetic; an overflow fails the load with a message naming the entry and the values),
// each numbered with its table position.
template <class Record>
void ReadTable(CElfReader& reader, std::vector<std::shared_ptr<Record>>& list, int32_t start, int32_t size,
               int32_t count, const char* entry, const char* offName) {
    // The count must not be negative, as the cast would turn it into a huge size; LoadSegments and
    // LoadSections both rule that out before they call.
    list.reserve(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n) {
        int32_t pos = 0;
        try {
            // With start 0x7FFFFFF0 and size 0x20, entry 0 still has a place, but entry 1 would
            // lie at 0x80000010, past the largest signed 32-bit value. The message below repeats
            // the sum in 64 bits to show the true result.
            pos = CheckedMath::Position32(start, size, n);
        } catch (const CElfError&) {
            throw CElfError("Overflow: " + std::string(entry) + " [" + std::to_string(n) + "] at " + offName + " " +
                            Hex(static_cast<uint32_t>(start)) + " + " + std::to_string(n) + " * " +
                            Hex(static_cast<uint32_t>(size)) + " = " +
                            Hex(static_cast<uint64_t>(int64_t{start} + int64_t{size} * n)) +
                            " lies beyond the 32-bit range");
        }
        reader.SeekTo(pos);
        auto record = std::make_shared<Record>();
        record->LoadStruc(reader);
        record->index = n;
        list.push_back(std::move(record));
    }
}

// Where SaveChanges writes the count records of a table at start, size bytes apart: every
// position is computed before the file is opened, so one that overflows fails the save with
// nothing written (overflow says why, when it is not set yet; the positions before it are
// kept). A table at offset 0 or beyond the 32-bit range is not written.
std::vector<int32_t> WritePositions(int32_t start, int32_t size, size_t count, std::string& overflow) {
    std::vector<int32_t> out;
    if (count == 0 || start <= 0) return out;
    out.reserve(count);
    try {
        for (size_t n = 0; n < count; ++n) out.push_back(CheckedMath::Position32(start, size, static_cast<int64_t>(n)));
    } catch (const CElfError& e) {
        if (overflow.empty()) overflow = e.what();
    }
    return out;
}

// The record's fields as WriteStruc stores them, appended to out.
template <class Record>
void AppendEncoded(CElfReader& encoder, const Record& record, std::vector<uint8_t>& out) {
    FieldStorer io{encoder};
    Record::Fields(io, record);
    out.insert(out.end(), io.buf, io.buf + io.n);
}

// The records are packed one after the other, whatever entry size the file header gives.
// TableRecordChanged counts on this when it looks for record n at n * recordSize.
template <class Record>
std::vector<uint8_t> EncodeTable(CElfReader& encoder, const std::vector<std::shared_ptr<Record>>& list) {
    std::vector<uint8_t> out;
    out.reserve(list.size() * RecordSize<Record>(encoder.is64));
    for (const auto& record : list) AppendEncoded(encoder, *record, out);
    return out;
}

// Whether record n of a table is to be written: it has a place, and its bytes or its place
// differ from those of the load (or the last save).
bool TableRecordChanged(size_t n, size_t recordSize, const std::vector<uint8_t>& now, const std::vector<int32_t>& nowPos,
                        const std::vector<uint8_t>& then, const std::vector<int32_t>& thenPos) {
    if (n >= nowPos.size()) return false;
    // A record that is new or has moved is written even when its bytes are the same: changing
    // e_phoff from 64 to 128 marks each program header. The size test also keeps the comparison
    // below inside the older bytes.
    if (n >= thenPos.size() || nowPos[n] != thenPos[n] || (n + 1) * recordSize > then.size()) return true;
    return std::memcmp(now.data() + n * recordSize, then.data() + n * recordSize, recordSize) != 0;
}

// Device and inode tell which file it is; size and modification time tell whether that file was
// changed in place.
CElfEditor::FileIdentity IdentityOf(const struct stat& st) {
    CElfEditor::FileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<int64_t>(st.st_size);
    id.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    id.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return id;
}

CElfEditor::FileIdentity IdentityOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return IdentityOf(st);
}

// What differs between the file loaded and the one now at its path, for the refusal.
std::string IdentityChange(const CElfEditor::FileIdentity& then, const CElfEditor::FileIdentity& now) {
    // The caller has already found the two unequal, so once file and size agree, only the
    // modification time is left to differ.
    if (then.device != now.device || then.inode != now.inode)
        return "another file (device " + std::to_string(now.device) + ", inode " + std::to_string(now.inode) +
               "; loaded: device " + std::to_string(then.device) + ", inode " + std::to_string(then.inode) + ")";
    if (then.size != now.size)
        return "its size is " + std::to_string(now.size) + " bytes (loaded: " + std::to_string(then.size) + ")";
    return "it was modified since it was loaded";
}

// Writes each record through a shared map of the file, copied into it by a read from a
// pipe: a store into a map never grows the file, and a page that a truncate took away since
// the size was checked fails the copy (EFAULT) where a store would raise a signal, so a file
// that shrank is left as short as it is. Every record must end within the file's size as
// checked. Empty when all are written, else why not; began: the file was mapped, so a
// record may be written in part.
std::string WriteInPlace(int fd, const std::vector<CElfEditor::RecordWrite>& records, bool& began) {
    const int64_t page = ::sysconf(_SC_PAGESIZE);
    int64_t low = INT64_MAX, high = 0;
    for (const auto& r : records) {
        low = std::min(low, r.offset);
        high = std::max(high, r.offset + static_cast<int64_t>(r.bytes.size()));
    }
    low -= low % page;
    const size_t length = static_cast<size_t>(high - low);
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, low);
    if (mapped == MAP_FAILED) return std::string("cannot map the file for writing: ") + std::strerror(errno);
    began = true;
    auto* base = static_cast<uint8_t*>(mapped);
    int pipeFds[2] = {-1, -1};
    std::string failed;
    const bool piped = ::pipe2(pipeFds, O_CLOEXEC) == 0;
    if (!piped) failed = std::string("cannot make a pipe: ") + std::strerror(errno);
    for (size_t i = 0; failed.empty() && i < records.size(); ++i) {
        // A record (at most 64 bytes) goes through the pipe whole, far below its capacity.
        const auto& r = records[i];
        ssize_t n = -1;
        do n = ::write(pipeFds[1], r.bytes.data(), r.bytes.size());
        while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(r.bytes.size())) {
            failed = std::string("cannot fill a pipe: ") + std::strerror(errno);
            break;
        }
        do n = ::read(pipeFds[0], base + (r.offset - low), r.bytes.size());
        while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(r.bytes.size()))
            failed = n < 0 && errno != EFAULT
                         ? std::strerror(errno)
                         : "the file shrank while it was written (at " + Hex(static_cast<uint64_t>(r.offset)) +
                               "); it is left at its new size, the records before it written";
    }
    if (piped) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }
    ::munmap(mapped, length);
    // A store through a map need not mark the file modified; a save does.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (failed.empty() && ::futimens(fd, times) != 0) failed = std::strerror(errno);
    return failed;
}

}  // namespace

// Defined by a library linked above the engine that keeps documents it did not make (the
// viewer's offset calculator lets go of them through it); weak, so a program without one
// calls nothing.
[[gnu::weak]] void DocumentDestroyed(const CElfEditor& document);

CElfEditor::CElfEditor() = default;

CElfEditor::~CElfEditor() {
    if (!DocumentDestroyed) return;
    try {
        DocumentDestroyed(*this);
    } catch (const std::exception&) {
        // A holder that cannot let go must not stop the document's destruction.
    }
}

// Each message ends with a line break, the last one too; without errors the text is empty.
std::string CElfEditor::errMessage() const {
    std::string out;
    for (const std::string& m : errors) out += m + "\r\n";
    return out;
}

// Despite sharing a name with the getter, this adds a message to the list and does not replace
// those already there.
void CElfEditor::errMessage(const std::string& Msg) { errors.push_back(Msg); }

// The reader goes first because it reads through source_. With source_ gone, ReadBytes gives zeros
// and FileChange an empty text. Segments or sections read before the failure are not cleared here.
void CElfEditor::Fail(const std::string& msg) {
    reader.reset();
    source_.reset();
    errors.push_back(msg);
}

void CElfEditor::Warn(CElfWarning warning) { warnings.push_back(std::move(warning)); }

// ".symtab", the largest part, is decoded on a thread of its own while the dynamic section
// and ".dynsym" are: decoders only read the document. Its warnings join last, as they would
// one after the other.
const std::vector<CElfWarning>& CElfEditor::AllWarnings() {
    if (!isLoaded) return warnings;
    std::shared_ptr<CElfSymbols> all;
    // The second part is only started when ".symtab" has not been decoded yet.
    const bool side = !cachedSymbolsAll;
    // Part 1 writes nothing but the local all. The cache slots and the warnings list belong to
    // part 0 while both run, since Dynamic and Symbols append to that list without a lock.
    ParallelFor(side ? 2 : 1, [&](size_t part) {
        if (part == 1) {
            all = DecodeSymbols(".symtab");
            return;
        }
        Dynamic();
        Symbols();
    });
    // Both parts are done here, so the slot and the warnings can be changed again. NoteChange
    // looks once more, as CachedSymbols does after its own decoding.
    if (side) {
        KeepSymbols(cachedSymbolsAll, std::move(all));
        NoteChange();
    }
    // From here on the parts are decoded one after the other, which fixes the order of their
    // warnings. A part that is already cached adds none a second time.
    SymbolsAll();
    Relocations();
    PointerArrays();
    Versions();
    DebugFiles();  // the notes first
    return warnings;
}

// The same change is reported once, however many decoders ask; only a different text from
// FileChange gives another warning. An empty text means that no change was found or that no source
// is open.
void CElfEditor::NoteChange() {
    std::string change = FileChange();
    if (change.empty() || change == changeWarned_) return;
    changeWarned_ = change;
    Warn(WarningText::For(CElfWarning::Subject::File, "file", std::move(change)));
}

std::string CElfEditor::FileChange() const { return source_ ? source_->Change() : std::string(); }

bool CElfEditor::LoadFile(const std::string& fpath) { return Load(fpath, true); }

bool CElfEditor::LoadFileHeaders(const std::string& fpath) { return Load(fpath, false); }

void CElfEditor::LoadRest() {
    LoadSections();
    CElfLoadCheck::Layout(*this, reader->FileSize(), warnings);
    places_ = {ToLongOffset(Header->e_phoff), ProgramHeaderSize(), ToLongOffset(Header->e_shoff), SectionHeaderSize()};
    saved_ = Encoded();
}

bool CElfEditor::FinishLoad() {
    // With nothing left to read the answer is just whether a document is loaded, so a repeated
    // call does no work. After a failure partial_ stays set: SaveChanges keeps refusing, and
    // FinishLoad can be called again.
    if (!partial_) return isLoaded;
    try {
        // Load has dropped its reader, so a new one is made over the source still open, with the
        // class and byte order already known from the header.
        reader = std::make_unique<CElfReader>(*source_, is64bit, isLittleEndian);
        LoadRest();
        reader.reset();
        NoteChange();
    } catch (const std::bad_alloc&) {
        // The headers stay loaded, without the sections read part-way, and the file open
        // for what reads it through them.
        reader.reset();
        Sections.clear();
        errors.push_back("Out of memory while loading " + LoadedFile);
        return false;
    } catch (const std::exception& e) {
        reader.reset();
        Sections.clear();
        errors.push_back(e.what());
        return false;
    }
    partial_ = false;
    // Without a PT_DYNAMIC segment the dynamic entries are those of the SHT_DYNAMIC section,
    // which only now is known.
    if (std::none_of(Segments.begin(), Segments.end(), [](const auto& seg) { return seg->p_type == elf::PT_DYNAMIC; }))
        cachedDynamicEntries.reset();
    return true;
}

bool CElfEditor::Load(const std::string& fpath, bool whole) {
    errors.clear();
    warnings.clear();
    loadedSize = 0;
    isLoaded = is64bit = classRead_ = isLittleEndian = false;
    MachineType.clear();
    Header = std::make_shared<CElfHeader>();
    Segments.clear();
    Sections.clear();
    cachedDynamic.reset();
    cachedSymbols.reset();
    cachedSymbolsAll.reset();
    cachedDynamicEntries.reset();
    cachedRelocations.reset();
    cachedPointerArrays.reset();
    cachedSegmentMap.reset();
    cachedVersions.reset();
    cachedNotes.reset();
    cachedDebugFiles.reset();
    source_.reset();
    changeWarned_.clear();
    partial_ = false;

    try {
        // Opened first; only when that fails is the path looked at, for the reasons a folder
        // or a missing file are given in (a load of a readable file makes no more calls).
        try {
            source_ = CElfByteSource::Open(fpath);
        } catch (const CElfError&) {
            if (support::FolderExists(fpath)) {
                Fail("Is a directory, not a file: " + fpath);
                return false;
            }
            if (!support::FileExists(fpath)) {
                Fail("File not found: " + fpath);
                return false;
            }
            throw;
        }
        loadedId_ = IdentityOf(source_->Opened());
        reader = std::make_unique<CElfReader>();
        reader->AttachSource(*source_);
        if (!Header->LoadStruc(*reader)) {
            Fail("Not a valid ELF (bad magic / class / data byte)");
            return false;
        }
        is64bit = Header->eiClass == elf::ELFCLASS64;
        classRead_ = true;
        isLittleEndian = Header->eiData == elf::ELFDATA2LSB;
        MachineType = Header->MachineName();
        CheckHeaderEnd(reader->FileSize());
        LoadSegments();
        loadedSize = reader->FileSize();
        if (whole) LoadRest();
        reader.reset();
        // Right after the open a changed file is still the one opened; the whole load looks.
        if (whole) NoteChange();
        partial_ = !whole;
    } catch (const std::bad_alloc&) {
        Fail("Out of memory while loading " + fpath);
        return false;
    } catch (const std::exception& e) {
        Fail(e.what());
        return false;
    } catch (...) {
        Fail("Unexpected error while loading " + fpath);
        return false;
    }
    isLoaded = true;
    LoadedFile = fpath;
    return true;
}

// A file cut inside its own header still loads, with the missing fields read as zeros, but
// says so: nothing else would tell it from a header whose fields are 0.
void CElfEditor::CheckHeaderEnd(int64_t fileSize) {
    const size_t headerSize = CElfHeader::SizeInFile(is64bit);
    // A 64-bit ELF header takes 64 bytes, so a file of 40 bytes gets the warning and one of
    // exactly 64 does not.
    if (fileSize >= static_cast<int64_t>(headerSize)) return;
    Warn(WarningText::For(CElfWarning::Subject::Header, "file header",
                          "the file's " + std::to_string(fileSize) + " bytes end inside its " +
                              std::to_string(headerSize) + "-byte ELF header (" + Header->ClassName() +
                              "); the missing fields read as zeros"));
}

CElfEditor::SavedRecords CElfEditor::Encoded() const {
    CElfReader encoder;
    encoder.is64 = is64bit;
    encoder.LittleEndian = isLittleEndian;
    SavedRecords out;
    const CElfHeader& h = *Header;
    out.header.assign(h.Ident().begin(), h.Ident().end());
    AppendEncoded(encoder, h, out.header);
    out.segments = EncodeTable(encoder, Segments);
    out.sections = EncodeTable(encoder, Sections);
    // The records stay where they were read: a header that now places a table elsewhere, or
    // spaces its entries otherwise, is written alone, as the records at the new places are
    // bytes the document never read.
    out.phPos = WritePositions(places_.phoff, places_.phent, Segments.size(), out.overflow);
    out.shPos = WritePositions(places_.shoff, places_.shent, Sections.size(), out.overflow);
    return out;
}

CElfEditor::SavePlan CElfEditor::PlanSave() const {
    if (!isLoaded) return {};
    return Plan(Encoded());
}

CElfEditor::SavePlan CElfEditor::Plan(const SavedRecords& now) const {
    SavePlan plan;
    if (now.header != saved_.header) plan.records.push_back({RecordWrite::Table::Header, 0, 0, now.header});
    const auto table = [&](RecordWrite::Table which, size_t count, size_t recordSize, const std::vector<uint8_t>& bytes,
                           const std::vector<int32_t>& pos, const std::vector<uint8_t>& thenBytes,
                           const std::vector<int32_t>& thenPos) {
        for (size_t n = 0; n < count; ++n)
            if (TableRecordChanged(n, recordSize, bytes, pos, thenBytes, thenPos)) {
                const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(n * recordSize);
                plan.records.push_back(
                    {which, n, pos[n], std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(recordSize))});
            }
    };
    table(RecordWrite::Table::Segment, Segments.size(), RecordSize<CElfSegment>(is64bit), now.segments, now.phPos,
          saved_.segments, saved_.phPos);
    table(RecordWrite::Table::Section, Sections.size(), RecordSize<CElfSection>(is64bit), now.sections, now.shPos,
          saved_.sections, saved_.shPos);
    plan.refusal = now.overflow.empty() ? WriteClash(plan.records, now) : now.overflow;
    return plan;
}

// Records of one table may overlap when its entry size is below the record size (the later
// one wins, as the table's layout says) when both are changed. A changed record must not
// overlap a changed one of another table (or the file header), as one write would undo the
// other's edit, nor any record it does not change, whose bytes it would rewrite; and it must
// end within the file, so that a save never grows it.
std::string CElfEditor::WriteClash(const std::vector<RecordWrite>& records, const SavedRecords& now) const {
    if (records.empty()) return std::string();
    struct Span {
        int64_t start, end;
        RecordWrite::Table table;
        size_t index;
        bool changed;
    };
    std::vector<Span> spans;
    spans.reserve(1 + now.phPos.size() + now.shPos.size());
    spans.push_back({0, static_cast<int64_t>(now.header.size()), RecordWrite::Table::Header, 0, false});
    const auto place = [&](RecordWrite::Table table, const std::vector<int32_t>& pos, size_t size) {
        for (size_t n = 0; n < pos.size(); ++n) spans.push_back({pos[n], pos[n] + static_cast<int64_t>(size), table, n, false});
    };
    place(RecordWrite::Table::Segment, now.phPos, RecordSize<CElfSegment>(is64bit));
    place(RecordWrite::Table::Section, now.shPos, RecordSize<CElfSection>(is64bit));
    const auto first = [&](RecordWrite::Table table) {
        return table == RecordWrite::Table::Header ? size_t{0}
               : table == RecordWrite::Table::Segment ? size_t{1}
                                                      : 1 + now.phPos.size();
    };
    for (const RecordWrite& r : records) spans[first(r.table) + r.index].changed = true;
    auto name = [](const Span& s) {
        return (s.table == RecordWrite::Table::Header    ? std::string("the file header")
                : s.table == RecordWrite::Table::Segment ? "program header [" + std::to_string(s.index) + "]"
                                                         : "section header [" + std::to_string(s.index) + "]") +
               " at " + Hex(static_cast<uint64_t>(s.start));
    };
    auto capital = [](std::string text) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return text;
    };
    for (const Span& s : spans)
        if (s.changed && s.end > loadedSize)
            return capital(name(s)) + " ends past the end of the file (" + Hex(static_cast<uint64_t>(loadedSize)) +
                   "), and a save does not grow it; nothing is written";
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    // The span reaching furthest so far of each table, unchanged ([0]) and changed ([1]).
    const Span* furthest[2][3] = {};
    for (const Span& s : spans) {
        const int own = static_cast<int>(s.table);
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 3; ++t) {
                const Span* other = furthest[c][t];
                if (!other || other->end <= s.start || (!c && !s.changed) || (c && s.changed && t == own)) continue;
                if (c && s.changed)
                    return capital(name(*other)) + " and " + name(s) +
                           " overlap, so writing both would undo an edit; nothing is written";
                const Span& written = s.changed ? s : *other;
                const Span& kept = s.changed ? *other : s;
                return "Writing " + name(written) + " would overwrite " + name(kept) +
                       ", which is not changed; nothing is written";
            }
        Span const*& slot = furthest[s.changed ? 1 : 0][own];
        if (!slot || slot->end < s.end) slot = &s;
    }
    return std::string();
}

// A size of 0 falls back on the class's record size, 56 bytes in a 64-bit file and 32 in a 32-bit
// one. Reading and saving both take the distance from here, so records go back to where they came
// from. SectionHeaderSize does the same for sections, with 64 and 40.
int32_t CElfEditor::ProgramHeaderSize() const {
    return Header->e_phentsize != 0 ? Header->e_phentsize : static_cast<int32_t>(RecordSize<CElfSegment>(is64bit));
}

int32_t CElfEditor::SectionHeaderSize() const {
    return Header->e_shentsize != 0 ? Header->e_shentsize : static_cast<int32_t>(RecordSize<CElfSection>(is64bit));
}

void CElfEditor::CheckTable(CElfWarning::Subject subject, const char* table, const char* offName, const U64Value& off,
                            int32_t start, const std::string& countText, int32_t count, const char* entName,
                            int32_t entSize, int32_t classSize) {
    // Only warns and never stops the load: a nonzero size that differs from the class's is still
    // used as the distance between entries. The callers test start themselves.
    if (entSize != classSize)
        Warn(WarningText::For(CElfWarning::Subject::Header, "file header",
                              std::string(entName) + " " + Hex(static_cast<uint32_t>(entSize)) +
                                  " differs from the class's " + Hex(static_cast<uint32_t>(classSize)) +
                                  (entSize == 0 ? "; the entries are read " + Hex(static_cast<uint32_t>(classSize)) +
                                                      " bytes apart"
                                                : std::string())));
    if (start < 0) {
        Warn(WarningText::For(subject, table,
                              std::string(offName) + " " + Hex(off.Value()) +
                                  " is beyond the 32-bit range; the table is not read"));
        return;
    }
    const int32_t size = entSize != 0 ? entSize : classSize;
    // Multiplied in 64 bits so that a large size and count cannot wrap; count must not be
    // negative. Ten entries of 56 bytes from offset 64 end at 624, so a file of 600 bytes gets the
    // warning.
    const uint64_t bytes = static_cast<uint64_t>(size) * static_cast<uint64_t>(count);
    const int64_t fileSize = reader->FileSize();
    if (CheckedMath::EndOf(off.Value(), bytes) > static_cast<uint64_t>(fileSize))
        Warn(WarningText::For(subject, table,
                              std::string(offName) + " " + Hex(off.Value()) + " + " + countText + " * " + entName + " " +
                                  Hex(static_cast<uint32_t>(size)) + " runs past the end of the file (" +
                                  Hex(static_cast<uint64_t>(fileSize)) + "); the bytes past it read as zeros"));
}

void CElfEditor::LoadSegments() {
    Segments.clear();
    const int32_t count = Header->e_phnum;
    const int32_t start = reader->ToFileOff(Header->e_phoff);
    if (count <= 0) return;
    // A program header table at offset 0 is read all the same, unlike a section header table,
    // which LoadSections skips there.
    if (start == 0)
        Warn(WarningText::For(CElfWarning::Subject::ProgramHeaderTable, "program header table",
                              "e_phoff 0 with e_phnum " + Hex(static_cast<uint32_t>(count)) +
                                  ": the table is read from the start of the file"));
    CheckTable(CElfWarning::Subject::ProgramHeaderTable, "program header table", "e_phoff", Header->e_phoff, start,
               "e_phnum " + Hex(static_cast<uint32_t>(count)), count, "e_phentsize", Header->e_phentsize,
               static_cast<int32_t>(RecordSize<CElfSegment>(is64bit)));
    // CheckTable has already warned about an offset beyond the 32-bit range.
    if (start < 0) return;
    ReadTable(*reader, Segments, start, ProgramHeaderSize(), count, "program header", "e_phoff");
}

void CElfEditor::LoadSections() {
    Sections.clear();
    const int32_t start = reader->ToFileOff(Header->e_shoff);
    const char* kTable = "section header table";
    constexpr CElfWarning::Subject kSubject = CElfWarning::Subject::SectionHeaderTable;
    if (start <= 0) {
        if (start < 0)
            Warn(WarningText::For(kSubject, kTable,
                                  "e_shoff " + Hex(Header->e_shoff.Value()) +
                                      " is beyond the 32-bit range; the table is not read"));
        else if (Header->e_shnum != 0)
            Warn(WarningText::For(kSubject, kTable,
                                  "e_shoff 0 with e_shnum " + Hex(static_cast<uint32_t>(Header->e_shnum)) +
                                      ": the table is not read"));
        return;
    }
    const int32_t size = SectionHeaderSize();
    int32_t count = Header->e_shnum;
    int32_t strIndex = Header->e_shstrndx;

    reader->SeekTo(start);
    CElfSection first;
    first.LoadStruc(*reader);
    std::string countText = "e_shnum " + Hex(static_cast<uint32_t>(count));
    if (count == 0) {  // extended section numbering
        count = first.sh_size.LowPart();
        countText = "section [0] sh_size " + Hex(static_cast<uint32_t>(count));
        Warn(WarningText::For(kSubject, kTable,
                              count == 0 ? std::string("e_shnum 0 and section [0] sh_size 0: no sections are read")
                                         : "e_shnum 0: the count " + Hex(static_cast<uint32_t>(count)) +
                                               " is taken from section [0] sh_size (extended numbering)"));
    }
    if (strIndex == 0xFFFF) {
        strIndex = first.sh_link;
        Warn(WarningText::For(kSubject, kTable,
                              "e_shstrndx 0xFFFF: the section-name table index " +
                                  Hex(static_cast<uint32_t>(strIndex)) +
                                  " is taken from section [0] sh_link (extended numbering)"));
    }
    if (count == 0) return;
    if (count < 0 || count > kMaxSections) {
        Warn(WarningText::For(kSubject, kTable,
                              countText + " exceeds the cap of " + Hex(kMaxSections) + " (" +
                                  std::to_string(kMaxSections) + ") sections; the table is not read"));
        return;
    }
    CheckTable(kSubject, kTable, "e_shoff", Header->e_shoff, start, countText, count, "e_shentsize",
               Header->e_shentsize, static_cast<int32_t>(RecordSize<CElfSection>(is64bit)));

    ReadTable(*reader, Sections, start, size, count, "section header", "e_shoff");
    for (auto& sec : Sections) sec->machine = Header->e_machine;
    LoadSectionNames(strIndex);
}

void CElfEditor::LoadSectionNames(int32_t strIndex) {
    try {
        // Index 0 (SHN_UNDEF) says that the file has no section-name table.
        if (strIndex == elf::SHN_UNDEF) return;
        if (strIndex < 0 || static_cast<size_t>(strIndex) >= Sections.size()) {
            Warn(WarningText::For(CElfWarning::Subject::Header, "file header",
                                  "e_shstrndx " + Hex(static_cast<uint32_t>(strIndex)) + " is out of range (" +
                                      std::to_string(Sections.size()) + " sections); section names are empty"));
            return;
        }
        const CElfSection& strSec = *Sections[static_cast<size_t>(strIndex)];
        // Warnings name the sections, so they are made once the names are known.
        auto checkType = [&] {
            if (strSec.sh_type != elf::SHT_STRTAB)
                Warn(WarningText::ForSection(strSec, "named by e_shstrndx, but its sh_type " +
                                                         Hex(static_cast<uint32_t>(strSec.sh_type)) +
                                                         " is not SHT_STRTAB"));
        };
        const int32_t offset = strSec.sh_offset.LowPart(), length = strSec.sh_size.LowPart();
        if (offset <= 0 || length <= 0) {
            checkType();
            Warn(WarningText::ForSection(strSec, "the section-name table's sh_offset " +
                                                     Hex(strSec.sh_offset.Value()) + " and sh_size " +
                                                     Hex(strSec.sh_size.Value()) +
                                                     " do not give a readable table; section names are empty"));
            return;
        }
        auto block = std::make_shared<CElfStringTable>();
        block->Read(source_->Copy(static_cast<uint64_t>(offset), static_cast<uint64_t>(length)), length);
        for (auto& sec : Sections) {
            const std::string_view name = ReadCString(*block, sec->sh_name);
            sec->ShareName(std::shared_ptr<const char>(block, name.data()), name.size());
        }
        checkType();
        for (const auto& sec : Sections) {
            const uint32_t name = static_cast<uint32_t>(sec->sh_name);
            if (name >= static_cast<uint32_t>(length))
                Warn(WarningText::ForSection(*sec, "sh_name " + Hex(name) +
                                                       " lies past the end of the section-name table " +
                                                       WarningText::SectionWhere(strSec) + " (" +
                                                       Hex(static_cast<uint32_t>(length)) + ")"));
        }
    } catch (const std::exception& e) {
        // Names already set stay; the load goes on as a success.
        Warn(WarningText::For(CElfWarning::Subject::SectionHeaderTable, "section header table",
                              std::string("reading the section names stopped: ") + e.what() +
                                  "; the names not read are empty"));
    }
}

std::string_view CElfEditor::ReadCString(const CElfStringTable& block, int32_t start) { return block.At(start); }

bool CElfEditor::sectExists(const std::string& Name) const {
    std::shared_ptr<CElfSection> found;
    return getSection(Name, found);
}

// The first section in table order wins when several share the name. When none matches, out_sect
// is emptied, so a caller never keeps an older result.
bool CElfEditor::getSection(const std::string& Name, std::shared_ptr<CElfSection>& out_sect) const {
    for (const auto& sec : Sections)
        if (sec->NameView() == Name) {
            out_sect = sec;
            return true;
        }
    out_sect.reset();
    return false;
}

// Judged by the absence of ".symtab" alone. The sections must be loaded for the answer to mean
// anything: after LoadFileHeaders the list is empty and the result is true.
bool CElfEditor::IsStripped() const {
    std::shared_ptr<CElfSection> found;
    return !getSection(".symtab", found);
}

int32_t CElfEditor::ToLongOffset(const U64Value& value) { return CElfReader::ToFileOff(value); }

// Uses the size in memory, so addresses of zero-filled data at a segment's end are found too,
// although VAtoOffset has no file position for them. The end is exclusive, and null means that no
// PT_LOAD segment covers the address.
std::shared_ptr<CElfSegment> CElfEditor::getSegmentForVA(const U64Value& va) const {
    for (const auto& seg : Segments)
        if (seg->p_type == elf::PT_LOAD && va.IsAtLeast(seg->p_vaddr) && va.IsLessThan(seg->p_vaddr.Plus(seg->p_memsz)))
            return seg;
    return nullptr;
}

// Uses the size in the file. For a segment with p_vaddr 0x1000, p_offset 0x400, p_filesz 0x200 and
// p_memsz 0x300, address 0x1010 gives 0x410, while 0x1250 exists only in memory and gives -1.
int32_t CElfEditor::VAtoOffset(const U64Value& va) const {
    for (const auto& seg : Segments) {
        if (seg->p_type != elf::PT_LOAD || seg->p_filesz.IsZero()) continue;
        if (va.IsAtLeast(seg->p_vaddr) && va.IsLessThan(seg->p_vaddr.Plus(seg->p_filesz)))
            return ToLongOffset(seg->p_offset.Plus(va.Minus(seg->p_vaddr)));
    }
    return -1;
}

// The reverse of VAtoOffset: with p_offset 0x400 and p_vaddr 0x1000, offset 0x410 gives 0x1010. An
// offset in no PT_LOAD segment returns a default-made U64Value, with no separate sign of failure.
U64Value CElfEditor::OffsetToVA(int32_t fOffset) const {
    U64Value result;
    for (const auto& seg : Segments) {
        if (seg->p_type != elf::PT_LOAD) continue;
        const int32_t start = seg->p_offset.LowPart();
        const int32_t end = CheckedMath::Add32(start, seg->p_filesz.LowPart());
        if (start <= fOffset && fOffset < end) {
            U64Value delta;
            delta.SetParts(0, fOffset - start);
            return seg->p_vaddr.Plus(delta);
        }
    }
    return result;
}

U64Value CElfEditor::EntryPoint() const { return Header->e_entry; }

int32_t CElfEditor::EntryOffset() const { return VAtoOffset(Header->e_entry); }

std::shared_ptr<CElfDynamic> CElfEditor::Dynamic() {
    // The empty object is not kept in the cache, so a load that follows still gets its dynamic
    // section decoded.
    if (!isLoaded) return std::make_shared<CElfDynamic>();
    if (!cachedDynamic) {
        // Looked at before and after the decoding: the first call reports a file that had already
        // changed, the second one that changed while it was being read.
        NoteChange();
        cachedDynamic = std::make_shared<CElfDynamic>();
        cachedDynamic->LoadDynamic(*this);
        // Copied only at the first decoding, so asking again does not repeat the warnings in the
        // document's list.
        warnings.insert(warnings.end(), cachedDynamic->Warnings.begin(), cachedDynamic->Warnings.end());
        NoteChange();
    }
    return cachedDynamic;
}

// Touches neither the cache nor the document's warnings, which is what lets AllWarnings run it
// beside other decoders; KeepSymbols does that part afterwards on the calling thread.
std::shared_ptr<CElfSymbols> CElfEditor::DecodeSymbols(const char* secName) const {
    auto table = std::make_shared<CElfSymbols>();
    table->LoadFromSection(*this, secName);
    return table;
}

void CElfEditor::KeepSymbols(std::shared_ptr<CElfSymbols>& slot, std::shared_ptr<CElfSymbols> table) {
    slot = std::move(table);
    warnings.insert(warnings.end(), slot->Warnings.begin(), slot->Warnings.end());
}

// The slot is passed by reference, so Symbols and SymbolsAll share these steps while each keeps
// its own table.
std::shared_ptr<CElfSymbols> CElfEditor::CachedSymbols(std::shared_ptr<CElfSymbols>& slot, const char* secName) {
    if (!isLoaded) return std::make_shared<CElfSymbols>();
    if (!slot) {
        NoteChange();
        KeepSymbols(slot, DecodeSymbols(secName));
        NoteChange();
    }
    return slot;
}

std::shared_ptr<CElfSymbols> CElfEditor::Symbols() { return CachedSymbols(cachedSymbols, ".dynsym"); }
std::shared_ptr<CElfSymbols> CElfEditor::SymbolsAll() { return CachedSymbols(cachedSymbolsAll, ".symtab"); }

// The version tables, the notes and the debug files: decoded once, warnings after the
// document's.
namespace {
// The slot is filled only after decode has returned, so a decoder that throws leaves it empty and
// the next call tries again. An unloaded document gets a new empty object that is not kept.
template <class T, class Decode>
std::shared_ptr<T> Cached(bool loaded, std::shared_ptr<T>& slot, std::vector<CElfWarning>& warnings, Decode decode) {
    if (!loaded) return std::make_shared<T>();
    if (!slot) {
        auto made = std::make_shared<T>();
        decode(*made);
        slot = std::move(made);
        // Checked when compiling, so types without a Warnings member can be cached by the same
        // function.
        if constexpr (requires { slot->Warnings; })
            warnings.insert(warnings.end(), slot->Warnings.begin(), slot->Warnings.end());
    }
    return slot;
}
}  // namespace

std::shared_ptr<CElfVersions> CElfEditor::Versions() {
    return Cached(isLoaded, cachedVersions, warnings, [&](CElfVersions& v) { v.Load(*this); });
}
std::shared_ptr<CElfNotes> CElfEditor::Notes() {
    return Cached(isLoaded, cachedNotes, warnings, [&](CElfNotes& n) { n.Load(*this); });
}
std::shared_ptr<CElfDebugFiles> CElfEditor::DebugFiles() {
    // Fetched before the debug files are decoded, as their Load takes the notes; this also puts
    // the warnings of the notes first.
    const std::shared_ptr<CElfNotes> notes = Notes();
    return Cached(isLoaded, cachedDebugFiles, warnings, [&](CElfDebugFiles& d) { d.Load(*this, *notes); });
}

// Cuts or pads the text to n characters and adds one space, so neighbouring columns never touch.
// "LOAD" with n 14 becomes 15 characters, 11 of them blanks.
std::string CElfEditor::FitColumn(const std::string& text, size_t n) {
    std::string out = text.substr(0, n);
    out.resize(n, ' ');
    out += ' ';
    return out;
}

std::string CElfEditor::Report() const {
    if (!isLoaded) return "no file loaded";
    LineList lines;
    const CElfHeader& h = *Header;
    PushLine(lines, h.ClassName() + "  " + h.DataName() + "  " + h.AbiName());
    PushLine(lines, "Type:    " + h.TypeName());
    PushLine(lines, "Machine: " + h.MachineName());
    PushLine(lines, "Entry:   0x" + h.e_entry.ToText());
    PushLine(lines, "Flags:   " + modElfConst::Hex8(h.e_flags));
    PushLine(lines, "");
    PushLine(lines, "Program headers (" + std::to_string(Segments.size()) + "):");
    for (const auto& seg : Segments)
        PushLine(lines, "  " + FitColumn(seg->TypeName(), 14) + seg->FlagsStr() + "  off=0x" + seg->p_offset.ToText() +
                            "  vaddr=0x" + seg->p_vaddr.ToText() + "  filesz=0x" + seg->p_filesz.ToText());
    PushLine(lines, "");
    PushLine(lines, "Sections (" + std::to_string(Sections.size()) + "):");
    for (const auto& sec : Sections) {
        // The index field: the last two characters of " " and the index.
        std::string idx = " ";
        idx += std::to_string(sec->index);
        PushLine(lines, "  [" + idx.substr(idx.size() - 2) + "] " + FitColumn(std::string(sec->NameView().substr(0, 18)), 18) +
                            FitColumn(sec->TypeName(), 14) + FitColumn(sec->FlagsStr(), 6) + "addr=0x" +
                            sec->sh_addr.ToText() + "  off=0x" + sec->sh_offset.ToText() + "  size=0x" +
                            sec->sh_size.ToText());
    }
    return JoinLines(lines);
}

// The result has count bytes even when no file is loaded, and they are then all zero. The whole
// buffer is allocated up front, so callers should first limit count to what the file holds, as
// CElfDynamicEntries does.
std::vector<uint8_t> CElfEditor::ReadBytes(int64_t offset, size_t count) const {
    std::vector<uint8_t> out(count, 0);
    if (isLoaded && source_) source_->ReadAt(offset, out.data(), count);
    return out;
}

CElfBytes CElfEditor::Bytes(uint64_t offset, uint64_t size) const {
    if (!isLoaded || !source_) return {};
    return source_->Bytes(offset, size);
}

bool CElfEditor::SaveChanges() {
    bool wrote = false;
    const bool ok = Save(wrote);
    // A backup made for this save is no use when nothing was written.
    if (!ok && !wrote && !backup_.empty()) ::unlink(backup_.c_str());
    backup_.clear();
    return ok;
}

void CElfEditor::NoteBackup(const std::string& path) const { backup_ = path; }

bool CElfEditor::Save(bool& wrote) {
    errors.clear();
    if (!isLoaded || LoadedFile.empty()) {
        errors.push_back("No file is currently loaded");
        return false;
    }
    if (partial_) {
        errors.push_back("Only the headers of " + LoadedFile + " are loaded; nothing is written");
        return false;
    }
    if (!support::FileExists(LoadedFile)) {
        errors.push_back("File not found: " + LoadedFile);
        return false;
    }
    try {
        const SavedRecords now = Encoded();
        const SavePlan plan = Plan(now);
        if (!plan.refusal.empty()) {
            errors.push_back(plan.refusal);
            return false;
        }

        // In place: the same file, opened without truncation, keeps its identity. It is
        // checked on the open descriptor, so what is written is the file that was checked,
        // and every record ends within the size it had then (the plan says so).
        CElfFile file;
        file.Open(LoadedFile, CElfFile::Mode::ReadWrite);
        const FileIdentity found = IdentityOf(file.Descriptor());
        if (found != loadedId_) {
            errors.push_back("The file at " + LoadedFile + " is no longer the one loaded: " +
                             IdentityChange(loadedId_, found) + "; nothing is written");
            return false;
        }
        if (!plan.records.empty()) {
            const std::string failed = WriteInPlace(file.Descriptor(), plan.records, wrote);
            if (!failed.empty()) {
                errors.push_back("Writing " + LoadedFile + " stopped: " + failed);
                return false;
            }
        }
        loadedId_ = IdentityOf(file.Descriptor());
        file.Close();
        saved_ = now;
        // The records written are the document's own: later decoders need not warn of them.
        if (source_) source_->AcceptOwnWrite();
    } catch (const std::bad_alloc&) {
        errors.push_back("Out of memory while saving " + LoadedFile);
        return false;
    } catch (const std::exception& e) {
        errors.push_back(e.what());
        return false;
    }
    return true;
}

// Works with only the headers loaded too, as long as there is a PT_DYNAMIC segment. FinishLoad
// drops the cached result when there is none, so that the section can be used.
std::shared_ptr<const CElfDynamicEntries> CElfEditor::DynamicEntries() {
    return Cached(isLoaded, cachedDynamicEntries, warnings, [&](CElfDynamicEntries& d) { d.Load(*this); });
}

std::shared_ptr<const CElfRelocations> CElfEditor::Relocations() {
    // DynamicEntries is called inside the decoder, so it runs only when the relocations are really
    // decoded, and its own result is cached before theirs.
    return Cached(isLoaded, cachedRelocations, warnings, [&](CElfRelocations& r) { r.Load(*this, *DynamicEntries()); });
}

std::shared_ptr<const CElfPointerArrays> CElfEditor::PointerArrays() {
    // Needs both earlier results. The first call may therefore decode the dynamic entries, the
    // relocations and the arrays in a row, each of them once.
    return Cached(isLoaded, cachedPointerArrays, warnings,
                  [&](CElfPointerArrays& a) { a.Load(*this, *DynamicEntries(), *Relocations()); });
}

std::shared_ptr<const CElfSegmentMap> CElfEditor::SegmentMap() {
    return Cached(isLoaded, cachedSegmentMap, warnings, [&](CElfSegmentMap& m) { m.Load(*this); });
}

const struct stat* CElfEditor::OpenedFile() const { return source_ ? &source_->Opened() : nullptr; }

}  // namespace kestrix
