#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>

#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfError.h>
#include <kestrix/CElfPointerArrays.h>
#include <kestrix/CElfRelocations.h>
#include <kestrix/CElfSegmentMap.h>
#include "CElfFile.h"
#include "CElfLoadCheck.h"
#include "CElfReader.h"
#include "CElfStringTable.h"
#include "CheckedMath.h"
#include "FileSystem.h"
#include "LineList.h"
#include "RecordIo.h"
#include "WarningText.h"
#include <kestrix/modElfConst.h>

#include <exception>
#include <system_error>
#include <thread>
#include <new>
#include <utility>

namespace kestrix {

namespace {

using WarningText::Hex;

// Reads count records of a header table, entry n at start + size * n (signed 32-bit
// arithmetic; an overflow fails the load with a message naming the entry and the values),
// each numbered with its table position.
template <class Record>
void ReadTable(CElfReader& reader, std::vector<std::shared_ptr<Record>>& list, int32_t start, int32_t size,
               int32_t count, const char* entry, const char* offName) {
    list.reserve(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n) {
        int32_t pos = 0;
        try {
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

// Writes each record of a header table at its precomputed position, in list order.
template <class Record>
void WriteTable(CElfReader& writer, const std::vector<std::shared_ptr<Record>>& list,
                const std::vector<int32_t>& positions) {
    for (size_t n = 0; n < positions.size(); ++n) {
        writer.SeekTo(positions[n]);
        list[n]->WriteStruc(writer);
    }
}

// Never destroyed, so documents destroyed during static destruction still find it.
CElfEditor::OffsetCalculatorHook& CalculatorHook() {
    static auto* hook = new CElfEditor::OffsetCalculatorHook;
    return *hook;
}

}  // namespace

CElfEditor::CElfEditor() = default;

CElfEditor::~CElfEditor() {
    const OffsetCalculatorHook& hook = CalculatorHook();
    if (!hook.released) return;
    try {
        hook.released(*this);
    } catch (const std::exception&) {
        // A window that cannot let go must not stop the document's destruction.
    }
}

void CElfEditor::SetOffsetCalculatorHook(OffsetCalculatorHook hook) { CalculatorHook() = std::move(hook); }

void CElfEditor::ShowOffsetCalculator() const {
    const OffsetCalculatorHook& hook = CalculatorHook();
    if (hook.show) hook.show(*this);
}

std::string CElfEditor::errMessage() const {
    std::string out;
    for (const std::string& m : errors) out += m + "\r\n";
    return out;
}

void CElfEditor::errMessage(const std::string& Msg) { errors.push_back(Msg); }

void CElfEditor::Fail(const std::string& msg) {
    reader.reset();
    errors.push_back(msg);
}

void CElfEditor::Warn(CElfWarning warning) { warnings.push_back(std::move(warning)); }

// ".symtab", the largest part, is decoded on a thread of its own while the dynamic section
// and ".dynsym" are: decoders only read the document. Its warnings join last, as they would
// one after the other.
const std::vector<CElfWarning>& CElfEditor::AllWarnings() {
    if (!isLoaded) return warnings;
    std::shared_ptr<CElfSymbols> all;
    std::exception_ptr failed;
    struct Joiner {
        std::thread thread;
        ~Joiner() {
            if (thread.joinable()) thread.join();
        }
    } side;
    if (!cachedSymbolsAll) {
        try {
            side.thread = std::thread([&] {
                try {
                    all = DecodeSymbols(".symtab");
                } catch (...) {
                    failed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to spare: one after the other.
        }
    }
    Dynamic();
    Symbols();
    if (side.thread.joinable()) {
        side.thread.join();
        if (failed) std::rethrow_exception(failed);
        KeepSymbols(cachedSymbolsAll, std::move(all));
    }
    SymbolsAll();
    Relocations();
    PointerArrays();
    return warnings;
}

bool CElfEditor::LoadFile(const std::string& fpath) {
    errors.clear();
    warnings.clear();
    loadedSize = 0;
    isLoaded = is64bit = is32Bit = isLittleEndian = false;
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

    try {
        if (!FileSystem::FileExists(fpath)) {
            Fail("File not found: " + fpath);
            return false;
        }
        CElfFile file;
        file.Open(fpath, CElfFile::Mode::Read);
        reader = std::make_unique<CElfReader>();
        reader->AttachFile(file);
        if (!Header->LoadStruc(*reader)) {
            Fail("Not a valid ELF (bad magic / class / data byte)");
            return false;
        }
        is64bit = Header->eiClass == elf::ELFCLASS64;
        is32Bit = !is64bit;
        isLittleEndian = Header->eiData == elf::ELFDATA2LSB;
        MachineType = Header->MachineName();
        LoadSegments();
        LoadSections();
        CElfLoadCheck::Layout(*this, reader->FileSize(), warnings);
        loadedSize = reader->FileSize();
        reader.reset();
        file.Close();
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

int32_t CElfEditor::ProgramHeaderSize() const {
    return Header->e_phentsize != 0 ? Header->e_phentsize : static_cast<int32_t>(RecordSize<CElfSegment>(is64bit));
}

int32_t CElfEditor::SectionHeaderSize() const {
    return Header->e_shentsize != 0 ? Header->e_shentsize : static_cast<int32_t>(RecordSize<CElfSection>(is64bit));
}

void CElfEditor::CheckTable(CElfWarning::Subject subject, const char* table, const char* offName, const U64Value& off,
                            int32_t start, const std::string& countText, int32_t count, const char* entName,
                            int32_t entSize, int32_t classSize) {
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
    if (start == 0)
        Warn(WarningText::For(CElfWarning::Subject::ProgramHeaderTable, "program header table",
                              "e_phoff 0 with e_phnum " + Hex(static_cast<uint32_t>(count)) +
                                  ": the table is read from the start of the file"));
    CheckTable(CElfWarning::Subject::ProgramHeaderTable, "program header table", "e_phoff", Header->e_phoff, start,
               "e_phnum " + Hex(static_cast<uint32_t>(count)), count, "e_phentsize", Header->e_phentsize,
               static_cast<int32_t>(RecordSize<CElfSegment>(is64bit)));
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
        reader->SeekTo(offset);
        auto block = std::make_shared<CElfStringTable>();
        block->Read(*reader, length);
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
    } catch (const std::exception&) {
        // Names already set stay; the load goes on as a success.
    }
}

std::string_view CElfEditor::ReadCString(const CElfStringTable& block, int32_t start) { return block.At(start); }

bool CElfEditor::sectExists(const std::string& Name) const {
    std::shared_ptr<CElfSection> found;
    return getSection(Name, found);
}

bool CElfEditor::getSection(const std::string& Name, std::shared_ptr<CElfSection>& out_sect) const {
    for (const auto& sec : Sections)
        if (sec->NameView() == Name) {
            out_sect = sec;
            return true;
        }
    out_sect.reset();
    return false;
}

bool CElfEditor::IsStripped() const {
    std::shared_ptr<CElfSection> found;
    return !getSection(".symtab", found);
}

int32_t CElfEditor::ToLongOffset(const U64Value& value) { return CElfReader::ToFileOff(value); }

std::shared_ptr<CElfSegment> CElfEditor::getSegmentForVA(const U64Value& va) const {
    for (const auto& seg : Segments)
        if (seg->p_type == elf::PT_LOAD && va.IsAtLeast(seg->p_vaddr) && va.IsLessThan(seg->p_vaddr.Plus(seg->p_memsz)))
            return seg;
    return nullptr;
}

int32_t CElfEditor::VAtoOffset(const U64Value& va) const {
    for (const auto& seg : Segments) {
        if (seg->p_type != elf::PT_LOAD || seg->p_filesz.IsZero()) continue;
        if (va.IsAtLeast(seg->p_vaddr) && va.IsLessThan(seg->p_vaddr.Plus(seg->p_filesz)))
            return ToLongOffset(seg->p_offset.Plus(va.Minus(seg->p_vaddr)));
    }
    return -1;
}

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
    if (!isLoaded) return std::make_shared<CElfDynamic>();
    if (!cachedDynamic) {
        cachedDynamic = std::make_shared<CElfDynamic>();
        cachedDynamic->LoadDynamic(*this);
        warnings.insert(warnings.end(), cachedDynamic->Warnings.begin(), cachedDynamic->Warnings.end());
    }
    return cachedDynamic;
}

std::shared_ptr<CElfSymbols> CElfEditor::DecodeSymbols(const char* secName) const {
    auto table = std::make_shared<CElfSymbols>();
    table->LoadFromSection(*this, secName);
    return table;
}

void CElfEditor::KeepSymbols(std::shared_ptr<CElfSymbols>& slot, std::shared_ptr<CElfSymbols> table) {
    slot = std::move(table);
    warnings.insert(warnings.end(), slot->Warnings.begin(), slot->Warnings.end());
}

std::shared_ptr<CElfSymbols> CElfEditor::CachedSymbols(std::shared_ptr<CElfSymbols>& slot, const char* secName) {
    if (!isLoaded) return std::make_shared<CElfSymbols>();
    if (!slot) KeepSymbols(slot, DecodeSymbols(secName));
    return slot;
}

std::shared_ptr<CElfSymbols> CElfEditor::Symbols() { return CachedSymbols(cachedSymbols, ".dynsym"); }
std::shared_ptr<CElfSymbols> CElfEditor::SymbolsAll() { return CachedSymbols(cachedSymbolsAll, ".symtab"); }

// The version tables, the notes and the debug files: decoded once, warnings after the
// document's.
namespace {
template <class T, class Decode>
std::shared_ptr<T> Cached(bool loaded, std::shared_ptr<T>& slot, std::vector<CElfWarning>& warnings, Decode decode) {
    if (!loaded) return std::make_shared<T>();
    if (!slot) {
        auto made = std::make_shared<T>();
        decode(*made);
        slot = std::move(made);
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
    const std::shared_ptr<CElfNotes> notes = Notes();
    return Cached(isLoaded, cachedDebugFiles, warnings, [&](CElfDebugFiles& d) { d.Load(*this, *notes); });
}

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
    PushLine(lines, "Entry:   0x" + h.e_entry.ToText(2));
    PushLine(lines, "Flags:   " + modElfConst::Hex8(h.e_flags));
    PushLine(lines, "");
    PushLine(lines, "Program headers (" + std::to_string(Segments.size()) + "):");
    for (const auto& seg : Segments)
        PushLine(lines, "  " + FitColumn(seg->TypeName(), 14) + seg->FlagsStr() + "  off=0x" + seg->p_offset.ToText(2) +
                            "  vaddr=0x" + seg->p_vaddr.ToText(2) + "  filesz=0x" + seg->p_filesz.ToText(2));
    PushLine(lines, "");
    PushLine(lines, "Sections (" + std::to_string(Sections.size()) + "):");
    for (const auto& sec : Sections) {
        // The index field: the last two characters of " " and the index.
        std::string idx = " ";
        idx += std::to_string(sec->index);
        PushLine(lines, "  [" + idx.substr(idx.size() - 2) + "] " + FitColumn(std::string(sec->NameView().substr(0, 18)), 18) +
                            FitColumn(sec->TypeName(), 14) + FitColumn(sec->FlagsStr(), 6) + "addr=0x" +
                            sec->sh_addr.ToText(2) + "  off=0x" + sec->sh_offset.ToText(2) + "  size=0x" +
                            sec->sh_size.ToText(2));
    }
    return JoinLines(lines);
}

std::unique_ptr<CElfReader> CElfEditor::OpenWriter(CElfFile& file) const {
    auto writer = std::make_unique<CElfReader>();
    writer->AttachFile(file);
    writer->is64 = is64bit;
    writer->LittleEndian = isLittleEndian;
    return writer;
}

std::unique_ptr<CElfReader> CElfEditor::OpenReader(CElfFile& file) const {
    file.Open(LoadedFile, CElfFile::Mode::Read);
    return OpenWriter(file);
}

std::vector<uint8_t> CElfEditor::ReadBytes(int64_t offset, size_t count) const {
    std::vector<uint8_t> out(count, 0);
    if (!isLoaded || offset < 0 || count == 0) return out;
    try {
        CElfFile file;
        file.Open(LoadedFile, CElfFile::Mode::Read);
        file.ReadAt(offset, out.data(), count);
    } catch (const std::exception&) {
        // Unreadable bytes read as 0, as bytes past the end do.
    }
    return out;
}

bool CElfEditor::SaveChanges() {
    errors.clear();
    if (!isLoaded || LoadedFile.empty()) {
        errors.push_back("No file is currently loaded");
        return false;
    }
    if (!FileSystem::FileExists(LoadedFile)) {
        errors.push_back("File not found: " + LoadedFile);
        return false;
    }
    try {
        // Every record position is computed before the file is opened, so a position
        // that overflows fails the save with nothing written. A table at offset 0 or
        // beyond the 32-bit range is not written.
        auto positions = [](int32_t start, int32_t size, size_t count) {
            std::vector<int32_t> out;
            if (count == 0 || start <= 0) return out;
            out.reserve(count);
            for (size_t n = 0; n < count; ++n)
                out.push_back(CheckedMath::Position32(start, size, static_cast<int64_t>(n)));
            return out;
        };
        const CElfHeader& h = *Header;
        const std::vector<int32_t> phPos = positions(ToLongOffset(h.e_phoff), ProgramHeaderSize(), Segments.size());
        const std::vector<int32_t> shPos = positions(ToLongOffset(h.e_shoff), SectionHeaderSize(), Sections.size());

        // In place: the same file, opened without truncation, keeps its identity.
        CElfFile file;
        file.Open(LoadedFile, CElfFile::Mode::ReadWrite);
        std::unique_ptr<CElfReader> writer = OpenWriter(file);
        h.WriteFull(*writer);
        WriteTable(*writer, Segments, phPos);
        WriteTable(*writer, Sections, shPos);
        writer.reset();
        file.Close();
    } catch (const std::bad_alloc&) {
        errors.push_back("Out of memory while saving " + LoadedFile);
        return false;
    } catch (const std::exception& e) {
        errors.push_back(e.what());
        return false;
    }
    return true;
}

std::shared_ptr<const CElfDynamicEntries> CElfEditor::DynamicEntries() {
    if (!isLoaded) return std::make_shared<CElfDynamicEntries>();
    if (!cachedDynamicEntries) {
        cachedDynamicEntries = std::make_shared<CElfDynamicEntries>();
        cachedDynamicEntries->Load(*this);
    }
    return cachedDynamicEntries;
}

std::shared_ptr<const CElfRelocations> CElfEditor::Relocations() {
    if (!isLoaded) return std::make_shared<CElfRelocations>();
    if (!cachedRelocations) {
        auto table = std::make_shared<CElfRelocations>();
        table->Load(*this, *DynamicEntries());
        cachedRelocations = table;
        warnings.insert(warnings.end(), table->Warnings.begin(), table->Warnings.end());
    }
    return cachedRelocations;
}

std::shared_ptr<const CElfPointerArrays> CElfEditor::PointerArrays() {
    if (!isLoaded) return std::make_shared<CElfPointerArrays>();
    if (!cachedPointerArrays) {
        auto arrays = std::make_shared<CElfPointerArrays>();
        arrays->Load(*this, *DynamicEntries(), *Relocations());
        cachedPointerArrays = arrays;
        warnings.insert(warnings.end(), arrays->Warnings.begin(), arrays->Warnings.end());
    }
    return cachedPointerArrays;
}

std::shared_ptr<const CElfSegmentMap> CElfEditor::SegmentMap() {
    if (!isLoaded) return std::make_shared<CElfSegmentMap>();
    if (!cachedSegmentMap) {
        cachedSegmentMap = std::make_shared<CElfSegmentMap>();
        cachedSegmentMap->Load(*this);
    }
    return cachedSegmentMap;
}

}  // namespace kestrix
