#include "CElfSymbolDecoder.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSymbols.h>
#include <kestrix/ElfConstants.h>
#include "CElfByteSource.h"
#include "CElfStringTable.h"
#include <kestrix/WarningText.h>

#include <algorithm>

namespace kestrix {

namespace {
// Bytes of symbol entries read per block: few reads, and a buffer that stays in the cache.
constexpr int64_t kBlockBytes = 128 << 10;
// Entries decoded at a time from a memory map of them.
constexpr int64_t kMappedBlockEntries = 256;
}  // namespace

CElfSymbolDecoder::CElfSymbolDecoder(const CElfEditor& doc, const CElfSection& sec)
    : doc_(doc), sec_(sec), records_(doc.is64bit, doc.isLittleEndian, 0) {
    entSize_ = sec.sh_entsize.LowPart();
    if (entSize_ < 1) entSize_ = static_cast<int32_t>(records_.RecordSize());
    // A table without file bytes (SHT_NOBITS, as in separate debug files) holds no entries.
    count_ = sec.HasFileData() ? sec.sh_size.LowPart() / entSize_ : 0;
    base_ = sec.sh_offset.LowPart();
    records_ = CElfSymbolRecords(doc.is64bit, doc.isLittleEndian, static_cast<uint64_t>(entSize_));
}

bool CElfSymbolDecoder::Readable() const { return count_ >= 1 && count_ <= CElfSymbols::kMaxSymbols; }

int64_t CElfSymbolDecoder::Entries() const {
    const int64_t base = base_, entSize = entSize_, count = count_;
    if (base < 0) return 0;
    if (base + entSize * (count - 1) > INT32_MAX) return (INT32_MAX - base) / entSize + 1;
    return count;
}

bool CElfSymbolDecoder::CheckLayout(std::vector<CElfWarning>& warnings) const {
    using WarningText::Hex;
    const CElfSection& sec = sec_;
    auto warn = [&](std::string problem) { warnings.push_back(WarningText::ForSection(sec, std::move(problem))); };
    if (!sec.HasFileData()) return false;
    const int64_t recSize = static_cast<int64_t>(records_.RecordSize());
    const int64_t stated = sec.sh_entsize.LowPart();
    if (stated != recSize)
        warn("sh_entsize " + Hex(static_cast<uint32_t>(stated)) + " differs from the class's " + Hex(recSize) +
             (stated < 1 ? "; the entries are read " + Hex(recSize) + " bytes apart" : std::string()));
    const int64_t count = count_, entSize = entSize_, base = base_;
    const std::string entries = std::to_string(count) + " entries";
    if (count < 0) {
        warn("sh_size " + Hex(sec.sh_size.Value()) + " is beyond the 32-bit range; the table is not read");
        return true;
    }
    if (count > CElfSymbols::kMaxSymbols) {
        warn("sh_size " + Hex(sec.sh_size.Value()) + " holds " + entries + " of " + Hex(entSize) +
             " bytes, above the cap of " + std::to_string(CElfSymbols::kMaxSymbols) + "; the table is not read (" +
             entries + " dropped)");
        return true;
    }
    if (count == 0) return true;
    if (base < 0) {
        warn("sh_offset " + Hex(sec.sh_offset.Value()) + " is beyond the 32-bit range; the table is not read (" +
             entries + " dropped)");
        return true;
    }
    const int64_t readable = Entries();
    if (readable < count)
        warn("entries [" + std::to_string(readable) + "] on lie beyond the 32-bit file range (0x7FFFFFFF); " +
             std::to_string(count - readable) + " of " + entries + " dropped");
    const int64_t fileSize = doc_.LoadedFileSize();
    const int64_t inFile = base + recSize > fileSize ? 0 : std::min(readable, (fileSize - base - recSize) / entSize + 1);
    if (inFile < readable)
        warn(std::to_string(readable - inFile) + " of " + entries + " lie past the end of the file (" +
             Hex(static_cast<uint64_t>(fileSize)) + ") and read as zeros");
    return true;
}

std::shared_ptr<CElfStringTable> CElfSymbolDecoder::ReadStringTable(int64_t count, bool checkType,
                                                                    std::vector<CElfWarning>& warnings,
                                                                    std::string& where) const {
    using WarningText::Hex;
    auto warn = [&](std::string problem) { warnings.push_back(WarningText::ForSection(sec_, std::move(problem))); };
    const int32_t link = sec_.sh_link;
    if (link < 0 || static_cast<size_t>(link) >= doc_.Sections.size()) {
        warn("sh_link " + Hex(static_cast<uint32_t>(link)) + " names no section (" +
             std::to_string(doc_.Sections.size()) + " sections); the symbols have no names");
        return nullptr;
    }
    const CElfSection& strSec = *doc_.Sections[static_cast<size_t>(link)];
    where = WarningText::SectionWhere(strSec);
    if (strSec.sh_type != elf::SHT_STRTAB && checkType)
        warn("sh_link names " + where + ", whose sh_type " + Hex(static_cast<uint32_t>(strSec.sh_type)) +
             " is not SHT_STRTAB");
    const int32_t offset = strSec.sh_offset.LowPart(), size = strSec.sh_size.LowPart();
    if (offset <= 0 || size <= 0) {
        warn("its string table " + where + " has sh_offset " + Hex(strSec.sh_offset.Value()) + " and sh_size " +
             Hex(strSec.sh_size.Value()) + "; the symbols have no names");
        return nullptr;
    }
    // Indexing costs a fraction of a cycle a byte, a name measured by a scan of its own some
    // tens of cycles and a wait for memory: the index pays off with a name every few
    // hundred bytes.
    constexpr int64_t kIndexedBytesPerName = 256;
    auto table = std::make_shared<CElfStringTable>();
    table->Read(doc_.ByteSource()->Bytes(static_cast<uint64_t>(offset), static_cast<uint64_t>(size)), size,
                count * kIndexedBytesPerName >= size);
    return table;
}

// Every entry is at its own position, so padding between entries is honoured. Entries are
// decoded from blocks of about 128 KiB read in one go (or, mapped, a few hundred entries at
// a time, so that the records decoded stay in the cache); bytes past the end of the file
// read as zeros. An entry whose position leaves the signed 32-bit range ends the table there.
bool CElfSymbolDecoder::Decode(List& all, const std::function<void(size_t)>& onBlock) const {
    const int64_t base = base_, entSize = entSize_;
    if (base < 0) return false;
    const CElfByteSource& source = *doc_.ByteSource();
    const int64_t readable = Entries();
    const int64_t recSize = static_cast<int64_t>(records_.RecordSize());
    const bool mapped = source.Mapped();
    const int64_t perBlock = mapped ? kMappedBlockEntries : std::max<int64_t>(1, kBlockBytes / entSize);
    // Left uninitialised: only the bytes read are looked at.
    const size_t blockBytes = mapped ? 0 : static_cast<size_t>(entSize * (std::min(perBlock, readable) - 1) + recSize);
    const std::unique_ptr<uint8_t[]> block(mapped ? nullptr : new uint8_t[blockBytes]);
    for (int64_t first = 0; first < readable; first += perBlock) {
        const int64_t n = std::min(perBlock, readable - first);
        const std::span<const uint8_t> bytes = source.View(static_cast<uint64_t>(base + entSize * first),
                                                           static_cast<uint64_t>(entSize * (n - 1) + recSize), block.get());
        const size_t start = all.size();
        all.resize(start + static_cast<size_t>(n));
        records_.Decode(bytes, static_cast<size_t>(n), first, all.data() + start);
        onBlock(start);
    }
    return readable == count_;
}

}  // namespace kestrix
