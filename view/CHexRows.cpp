#include "CHexRows.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/RecordIo.h>
#include <kestrix/WarningText.h>
#include <kestrix/support/Hex.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <set>
#include <tuple>

namespace kestrix::view {

namespace {

using WarningText::Hex;

// A byte's two digits appended to text.
void AppendByte(std::string& text, uint8_t b, support::HexCase letters) {
    char pair[2];
    text.append(pair, support::WriteHexByte(pair, b, letters));
}

// Lists where each field of a record lies, in file order, by the address of its member in
// kLayoutShape; reads and writes nothing.
struct FieldLister {
    bool wide = false;
    // Holds each member's address and its size in the file, in visiting order. The addresses are
    // only compared with those in NamedMember, so the lister and the name lists must use the same
    // kLayoutShape object.
    std::vector<std::pair<const void*, uint32_t>> fields;
    bool is64() const { return wide; }
    template <class T> void u8(const T& v) { fields.emplace_back(&v, 1); }
    template <class T> void u16(const T& v) { fields.emplace_back(&v, 2); }
    void u32(const int32_t& v) { fields.emplace_back(&v, 4); }
    // An address-sized field takes 8 bytes in a 64-bit file and 4 in a 32-bit one, so the places
    // of all later fields depend on wide.
    void native(const U64Value& v) { fields.emplace_back(&v, wide ? 8 : 4); }
};

// Pairs a member of kLayoutShape with the name to show for it. Matching is by address, so a list
// of these need not follow the file's field order.
struct NamedMember {
    const void* member;
    const char* name;
};

// The fields of Record as its layout routine visits them in the class, from start, each named
// by the member it reads.
template <class Record, class Place>
void AppendLayout(std::vector<Place>& out, bool is64, uint32_t start, std::initializer_list<NamedMember> names) {
    FieldLister lister{is64, {}};
    Record::Fields(lister, kLayoutShape<Record>);
    // Each offset is the sum of the sizes before it. For the ELF header, start is 16: e_type lies
    // at 16, e_machine at 18, e_version at 20 and e_entry at 24.
    uint32_t at = start;
    for (const auto& [member, size] : lister.fields) {
        // A member the layout routine visits but the name list lacks keeps this mark; its size
        // still counts, so the fields after it stay in place.
        const char* name = "?";
        for (const NamedMember& n : names)
            if (n.member == member) name = n.name;
        out.push_back(Place{at, size, name});
        at += size;
    }
}

// The largest size_t, which cannot be an index into the spans, so it can stand for "no owner".
constexpr size_t kNoSpan = static_cast<size_t>(-1);

}  // namespace

CHexRows::CHexRows() = default;
CHexRows::~CHexRows() = default;

// Replaces the document and everything derived from the old one. Cached pages are keyed by offset
// alone, so any that stayed would show the old file's bytes for the new one.
void CHexRows::SetDocument(std::shared_ptr<const CElfEditor> doc) {
    doc_ = std::move(doc);
    pages_.clear();
    pieces_.clear();
    headerFields_.clear();
    segmentFields_.clear();
    sectionFields_.clear();
    map_.Clear();
    // A null document, one that is not loaded or a negative size all end as 0, and then
    // BuildOwners, which dereferences doc_, does not run.
    size_ = doc_ && doc_->isLoaded ? std::max<int64_t>(0, doc_->LoadedFileSize()) : 0;
    if (size_ > 0) BuildOwners();
}

// Expects doc_ to be set and pieces_, segmentFields_ and sectionFields_ to be empty, because it
// appends to them.
void CHexRows::BuildOwners() {
    const CElfEditor& doc = *doc_;
    map_.Build(doc);

    // The identification bytes, then each record's fields as its layout routine reads them.
    headerFields_ = {{0, 4, "e_ident[EI_MAG0..EI_MAG3]"},
                     {elf::EI_CLASS, 1, "e_ident[EI_CLASS]"},
                     {elf::EI_DATA, 1, "e_ident[EI_DATA]"},
                     {elf::EI_VERSION, 1, "e_ident[EI_VERSION]"},
                     {elf::EI_OSABI, 1, "e_ident[EI_OSABI]"},
                     {elf::EI_ABIVERSION, 1, "e_ident[EI_ABIVERSION]"},
                     {elf::EI_ABIVERSION + 1, elf::EI_NIDENT - elf::EI_ABIVERSION - 1, "e_ident[EI_PAD]"}};
    const CElfHeader& h = kLayoutShape<CElfHeader>;
    // The first EI_NIDENT bytes are listed by hand above, so the header's remaining fields are
    // placed from there.
    AppendLayout<CElfHeader>(headerFields_, doc.is64bit, elf::EI_NIDENT,
                             {{&h.e_type, "e_type"},
                              {&h.e_machine, "e_machine"},
                              {&h.e_version, "e_version"},
                              {&h.e_entry, "e_entry"},
                              {&h.e_phoff, "e_phoff"},
                              {&h.e_shoff, "e_shoff"},
                              {&h.e_flags, "e_flags"},
                              {&h.e_ehsize, "e_ehsize"},
                              {&h.e_phentsize, "e_phentsize"},
                              {&h.e_phnum, "e_phnum"},
                              {&h.e_shentsize, "e_shentsize"},
                              {&h.e_shnum, "e_shnum"},
                              {&h.e_shstrndx, "e_shstrndx"}});
    const CElfSegment& p = kLayoutShape<CElfSegment>;
    // Places are relative to the start of one entry; FieldName reduces a file offset to that
    // before it searches. The two classes order these fields differently: p_flags follows p_type
    // in a 64-bit file but p_memsz in a 32-bit one.
    AppendLayout<CElfSegment>(segmentFields_, doc.is64bit, 0,
                              {{&p.p_type, "p_type"},
                               {&p.p_flags, "p_flags"},
                               {&p.p_offset, "p_offset"},
                               {&p.p_vaddr, "p_vaddr"},
                               {&p.p_paddr, "p_paddr"},
                               {&p.p_filesz, "p_filesz"},
                               {&p.p_memsz, "p_memsz"},
                               {&p.p_align, "p_align"}});
    const CElfSection& s = kLayoutShape<CElfSection>;
    AppendLayout<CElfSection>(sectionFields_, doc.is64bit, 0,
                              {{&s.sh_name, "sh_name"},
                               {&s.sh_type, "sh_type"},
                               {&s.sh_flags, "sh_flags"},
                               {&s.sh_addr, "sh_addr"},
                               {&s.sh_offset, "sh_offset"},
                               {&s.sh_size, "sh_size"},
                               {&s.sh_link, "sh_link"},
                               {&s.sh_info, "sh_info"},
                               {&s.sh_addralign, "sh_addralign"},
                               {&s.sh_entsize, "sh_entsize"}});

    // The file map's structure spans (not its segments or gaps) cut into disjoint pieces, each
    // owned by the innermost span over it: the one starting last, the shorter of two starting
    // together. One sweep over the span edges, so a table of 100,000 sections costs little.
    const std::vector<CFileMapModel::Span>& spans = map_.Spans();
    // owners holds indices into spans, and cuts holds every start and end of those spans.
    std::vector<size_t> owners;
    std::vector<uint64_t> cuts;
    for (size_t i = 0; i < spans.size(); ++i) {
        // Segment lanes are numbered from 0 at the top, so a lane below SegmentLanes() means a
        // segment.
        if (spans[i].lane < map_.SegmentLanes() || spans[i].kind == Kind::Gap) continue;
        owners.push_back(i);
        cuts.push_back(spans[i].start);
        cuts.push_back(spans[i].end);
    }
    // Sorting by start lets the sweep take spans with the single index next, without going back.
    std::stable_sort(owners.begin(), owners.end(), [&](size_t a, size_t b) { return spans[a].start < spans[b].start; });
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // Ordered so that the innermost active span is the last one.
    std::set<std::tuple<uint64_t, uint64_t, size_t>> active;
    // The active keys again, ordered by end, so that spans that are over are found at the front
    // without a scan of active.
    std::multiset<std::pair<uint64_t, std::tuple<uint64_t, uint64_t, size_t>>> byEnd;
    size_t next = 0;
    // No span starts or ends between two neighbouring cuts, so one owner holds for the whole
    // interval.
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        const uint64_t at = cuts[c];
        // Ends are exclusive: a span ending at this cut is removed before the owner is chosen, and
        // does not own the byte at the cut.
        while (!byEnd.empty() && byEnd.begin()->first <= at) {
            active.erase(byEnd.begin()->second);
            byEnd.erase(byEnd.begin());
        }
        for (; next < owners.size() && spans[owners[next]].start == at; ++next) {
            const CFileMapModel::Span& sp = spans[owners[next]];
            // Inverting the end makes the shorter span sort last. Of [0x40, 0x80) and [0x40,
            // 0x60), ~0x60 is the larger value, so the second one owns the shared bytes. For
            // identical ranges the higher index wins.
            const auto key = std::make_tuple(sp.start, ~sp.end, owners[next]);
            active.insert(key);
            byEnd.emplace(sp.end, key);
        }
        // An interval without an owner leaves a hole in pieces_, which KindAt and OwnerAt report
        // as a gap.
        if (active.empty()) continue;
        const size_t span = std::get<2>(*active.rbegin());
        // An edge of a span that is not the owner need not split a piece. With A = [0, 60) and B =
        // [20, 100) the cuts are 0, 20, 60 and 100; B owns the last two intervals, which join to
        // [20, 100).
        if (!pieces_.empty() && pieces_.back().end == at && pieces_.back().span == span)
            pieces_.back().end = cuts[c + 1];
        else
            pieces_.push_back(Piece{at, cuts[c + 1], span});
    }
}

// Returns the cached page that holds the offset, reading it if needed, or null outside the file.
// The pointer leads into pages_, so use it before the next call: that call may grow the vector or
// refill this very page.
const std::vector<uint8_t>* CHexRows::Page(int64_t offset) const {
    if (offset < 0 || offset >= size_) return nullptr;
    const int64_t start = offset - offset % static_cast<int64_t>(kPageSize);
    // Advances on every lookup inside the file, so the page with the smallest used value is the
    // one unused for longest.
    ++clock_;
    for (CachedPage& page : pages_)
        if (page.start == start) {
            page.used = clock_;
            return &page.bytes;
        }
    CachedPage* slot = nullptr;
    // Below the limit a new slot is added; at the limit the least recently used page is
    // overwritten.
    if (pages_.size() < kCachedPages)
        slot = &pages_.emplace_back();
    else
        slot = &*std::min_element(pages_.begin(), pages_.end(),
                                  [](const CachedPage& a, const CachedPage& b) { return a.used < b.used; });
    slot->start = start;
    slot->used = clock_;
    // The last page is cut at the end of the file.
    slot->bytes = doc_->ReadBytes(start, static_cast<size_t>(std::min<int64_t>(kPageSize, size_ - start)));
    return &slot->bytes;
}

// Gives 0 outside the file, which a caller can't tell from a real zero byte.
uint8_t CHexRows::ByteAt(int64_t offset) const {
    const std::vector<uint8_t>* page = Page(offset);
    return page ? (*page)[static_cast<size_t>(offset % static_cast<int64_t>(kPageSize))] : 0;
}

void CHexRows::SetBytesPerRow(int bytes) {
    bytesPerRow_ = ValidBytesPerRow(bytes);
}

CHexRows::Row CHexRows::RowAt(int64_t row) const {
    Row out;
    out.width = bytesPerRow_;
    out.offset = row * bytesPerRow_;
    const std::vector<uint8_t>* page = row >= 0 ? Page(out.offset) : nullptr;
    if (!page) return out;
    // Pages hold whole rows, so a row is read from one page.
    out.count = static_cast<int>(std::min<int64_t>(bytesPerRow_, size_ - out.offset));
    const size_t at = static_cast<size_t>(out.offset % static_cast<int64_t>(kPageSize));
    std::copy_n(page->begin() + static_cast<std::ptrdiff_t>(at), out.count, out.bytes.begin());
    return out;
}

std::string CHexRows::OffsetText(int64_t offset) const {
    return support::HexFixed(static_cast<uint64_t>(offset), OffsetDigits());
}

std::string CHexRows::HexText(const Row& row) {
    std::string text(static_cast<size_t>(HexChars(row.width)), ' ');
    for (int i = 0; i < row.count; ++i)
        support::WriteHexByte(text.data() + HexColumn(i), row.bytes[static_cast<size_t>(i)]);
    return text;
}

// One character for each byte present; unlike HexText, a short row gives a shorter text.
std::string CHexRows::CharText(const Row& row) {
    std::string text(static_cast<size_t>(row.count), '.');
    for (int i = 0; i < row.count; ++i) text[static_cast<size_t>(i)] = Printable(row.bytes[static_cast<size_t>(i)]);
    return text;
}

// Finds the last piece that starts at or before the offset. Pieces are sorted and disjoint, so if
// that one has already ended, no other can hold the offset.
CHexRows::Kind CHexRows::KindAt(int64_t offset) const {
    const auto at = static_cast<uint64_t>(offset);
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                               [](uint64_t v, const Piece& p) { return v < p.start; });
    if (offset < 0 || it == pieces_.begin() || at >= std::prev(it)->end) return Kind::Gap;
    return map_.Spans()[std::prev(it)->span].kind;
}

// Names the field at an offset and sets entry to the index of its table entry. entry stays -1 for
// the ELF header and wherever only the table as a whole can be named.
std::string CHexRows::FieldName(Kind kind, int64_t offset, int32_t& entry) const {
    const CElfEditor& doc = *doc_;
    const std::vector<FieldPlace>* fields = &headerFields_;
    int64_t within = offset;
    std::string where = "ELF header";
    entry = -1;
    if (kind != Kind::ElfHeader) {
        const bool segments = kind == Kind::ProgramHeaders;
        const int64_t table = static_cast<int64_t>((segments ? doc.Header->e_phoff : doc.Header->e_shoff).Value());
        const int64_t size = segments ? doc.ProgramHeaderSize() : doc.SectionHeaderSize();
        // The entry size is the divisor below, so zero must be turned away here.
        if (size <= 0) return segments ? "program header table" : "section header table";
        const int64_t count = static_cast<int64_t>(segments ? doc.Segments.size() : doc.Sections.size());
        // Bytes before the table or past the entries held in the document have no record to name;
        // this check also keeps entry a valid index.
        if (offset < table || (offset - table) / size >= count)
            return segments ? "program header table" : "section header table";
        entry = static_cast<int32_t>((offset - table) / size);
        // With a table at 0x40 and entries of 56 bytes, offset 0xB8 is 120 bytes in: entry 2, byte
        // 8, which is p_offset in a 64-bit file.
        within = (offset - table) % size;
        fields = segments ? &segmentFields_ : &sectionFields_;
        where = segments ? WarningText::SegmentWhere(*doc.Segments[static_cast<size_t>(entry)])
                         : "header of " + WarningText::SectionWhere(*doc.Sections[static_cast<size_t>(entry)]);
    }
    for (const FieldPlace& f : *fields)
        if (within >= f.offset && within < f.offset + f.size) return where + ": " + f.name;
    // Reached when the entry size is larger than the sum of the known fields.
    return where + ": bytes past the entry's fields";
}

// Finds the segment and the structure owner separately, since a byte can lie in a segment and in a
// section at once. An offset outside the file gives a default Owner.
CHexRows::Owner CHexRows::OwnerAt(int64_t offset) const {
    Owner owner;
    if (offset < 0 || offset >= size_) return owner;
    const auto at = static_cast<uint64_t>(offset);
    const std::vector<CFileMapModel::Span>& spans = map_.Spans();
    // Segments may overlap, as PT_PHDR does with the PT_LOAD around it; the lowest table index is
    // reported. pieces_ leaves segments out, so this has to scan the spans.
    for (const CFileMapModel::Span& s : spans)
        if (s.record == CFileMapModel::Record::Segment && at >= s.start && at < s.end &&
            (owner.segment < 0 || s.index < owner.segment))
            owner.segment = s.index;

    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                               [](uint64_t v, const Piece& p) { return v < p.start; });
    const size_t span = it == pieces_.begin() || at >= std::prev(it)->end ? kNoSpan : std::prev(it)->span;
    if (span == kNoSpan) {
        // The segment found above is kept: padding between sections can still belong to one.
        owner.name = "gap: no header, table or section owns it";
        return owner;
    }
    const CFileMapModel::Span& s = spans[span];
    owner.kind = s.kind;
    if (s.record == CFileMapModel::Record::Section) {
        const CElfSection& sec = *doc_->Sections[static_cast<size_t>(s.index)];
        owner.section = s.index;
        owner.name = WarningText::SectionWhere(sec) + " (" + sec.TypeName() + ")";
    } else {
        int32_t entry = -1;
        owner.name = FieldName(s.kind, offset, entry);
    }
    return owner;
}

// The first line names the innermost owner; then comes the label of each span over the offset,
// segments and outranked spans included. Outside the file the text is empty.
std::string CHexRows::OwnerText(int64_t offset) const {
    if (offset < 0 || offset >= size_) return {};
    std::string text = Hex(static_cast<uint64_t>(offset)) + ": " + OwnerAt(offset).name;
    const auto at = static_cast<uint64_t>(offset);
    for (const CFileMapModel::Span& s : map_.Spans())
        if (s.kind != Kind::Gap && at >= s.start && at < s.end) text.append("\n").append(s.label);
    return text;
}

// Returns the first matching span, or null if the record has none in the map. The pointer belongs
// to map_, so it must not be kept across SetDocument.
const CFileMapModel::Span* CHexRows::RecordSpan(CFileMapModel::Record record, int32_t index) const {
    for (const CFileMapModel::Span& s : map_.Spans())
        if (s.record == record && s.index == index) return &s;
    return nullptr;
}

// Reads groups of hex digits parted by spaces, tabs, commas or line breaks. Bytes keep the order
// they are written in: "0x7f45 4c" gives 7F 45 4C. On failure error is set and out stays
// unchanged.
bool CHexRows::ParseHexBytes(std::string_view text, std::vector<uint8_t>& out, std::string& error) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; };
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < text.size()) {
        if (separator(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !separator(text[end])) ++end;
        const std::string_view group = text.substr(i, end - i);
        std::string_view digits = group;
        // The prefix goes only if something follows it; a bare "0x" keeps its x and is refused as
        // not hexadecimal.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
        if (std::any_of(digits.begin(), digits.end(), [&](char c) { return digit(c) < 0; })) {
            error = WarningText::Quoted(group) + " is not hexadecimal";
            return false;
        }
        // A lone digit is accepted as a whole byte, so "7" means 07, but "123" is refused because
        // its split into bytes would be ambiguous.
        if (digits.size() % 2 != 0 && digits.size() > 1) {
            error = WarningText::Quoted(group) + " has an odd number of digits";
            return false;
        }
        if (digits.size() == 1) bytes.push_back(static_cast<uint8_t>(digit(digits[0])));
        for (size_t d = 0; d + 1 < digits.size(); d += 2)
            bytes.push_back(static_cast<uint8_t>(digit(digits[d]) << 4 | digit(digits[d + 1])));
        // Checked after each group, so a long input stops early instead of being collected to its
        // end.
        if (bytes.size() > kMaxNeedle) {
            error = "at most " + std::to_string(kMaxNeedle) + " bytes are searched for";
            return false;
        }
        i = end;
    }
    if (bytes.empty()) {
        error = "no bytes given";
        return false;
    }
    out = std::move(bytes);
    return true;
}

// Forward, returns the first match that starts at or after from; backward, the last one that
// starts before from. So a backward search may be given the current match's offset, while a
// forward one must be given the next offset to move on. Returns -1 for no match and for a needle
// that is empty, longer than kMaxNeedle or longer than the file.
int64_t CHexRows::Find(const std::vector<uint8_t>& needle, int64_t from, bool forward) const {
    const auto n = static_cast<int64_t>(needle.size());
    if (n == 0 || n > static_cast<int64_t>(kMaxNeedle) || n > size_) return -1;
    const auto block = static_cast<int64_t>(kSearchBlock);
    // The last offset at which the whole needle still fits; not negative, because n is at most
    // size_ here.
    const int64_t lastStart = size_ - n;
    if (forward) {
        // Each block reads n - 1 bytes of the next, so a match across the edge is found.
        for (int64_t start = std::max<int64_t>(0, from); start <= lastStart; start += block) {
            // With a needle of 3 bytes, a match that starts on the block's last byte still has its
            // other two bytes in the buffer. Near the end of the file the read is cut to what is
            // left.
            const int64_t len = std::min(block + n - 1, size_ - start);
            const std::vector<uint8_t> buf = doc_->ReadBytes(start, static_cast<size_t>(len));
            const void* hit = memmem(buf.data(), buf.size(), needle.data(), needle.size());
            if (hit) return start + (static_cast<const uint8_t*>(hit) - buf.data());
        }
        return -1;
    }
    // Backward: blocks of starts [first, end), each read with the n - 1 bytes after its last
    // start; within a block the last candidate whose first byte matches is tried first.
    for (int64_t end = std::min(from, lastStart + 1); end > 0;) {
        const int64_t first = std::max<int64_t>(0, end - block);
        // Stays inside the file: end is at most lastStart + 1, so the read ends at or before
        // lastStart + n, which is size_.
        const std::vector<uint8_t> buf = doc_->ReadBytes(first, static_cast<size_t>(end - 1 - first + n));
        size_t starts = static_cast<size_t>(end - first);
        while (starts > 0) {
            // Only the first starts bytes are candidates; the n - 1 bytes after them are there for
            // the comparison alone.
            const void* hit = memrchr(buf.data(), needle[0], starts);
            if (!hit) break;
            const auto at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buf.data());
            if (std::memcmp(buf.data() + at, needle.data(), needle.size()) == 0) return first + static_cast<int64_t>(at);
            // Leaves out the candidate that just failed, so the range shrinks each time and the
            // loop ends.
            starts = at;
        }
        end = first;
    }
    return -1;
}

// Translates a virtual address to a file offset. On failure offset is left alone and error tells
// apart an offset past the file's end, memory a segment has beyond its file bytes, and an address
// with no file image.
bool CHexRows::OffsetOfAddress(uint64_t va, int64_t& offset, std::string& error) const {
    if (!doc_ || size_ == 0) {
        error = "no file is loaded";
        return false;
    }
    const U64Value address = U64Value::Of(va);
    const int32_t at = doc_->VAtoOffset(address);
    // A segment's header may promise more bytes than the file has, so a translated offset is still
    // compared with the file's size.
    if (at >= 0 && at < size_) {
        offset = at;
        return true;
    }
    if (at >= 0)
        error = "address " + Hex(va) + " is at offset " + Hex(static_cast<uint64_t>(at)) + ", past the end of the file";
    else if (auto seg = doc_->getSegmentForVA(address))
        error = "address " + Hex(va) + " lies in the memory image of " + WarningText::SegmentWhere(*seg) +
                " past its file bytes";
    else
        error = "no PT_LOAD segment's file image holds address " + Hex(va);
    return false;
}

bool CHexRows::CopyText(int64_t start, int64_t size, CopyFormat format, std::string& out, std::string& error) const {
    if (size <= 0 || start < 0 || start >= size_ || size > size_ - start) {
        error = "nothing of the file is selected";
        return false;
    }
    // The text's length: a row's bytes a line for the two hex forms, one line for the characters.
    const auto n = static_cast<uint64_t>(size);
    const uint64_t length = format == CopyFormat::Hex ? 3 * n - 1 : format == CopyFormat::CArray ? 6 * n - 2 : n;
    if (length > kMaxCopyText) {
        error = "the selection of " + Hex(n) + " bytes would make " + std::to_string(length >> 20) +
                " MiB of text; at most " + std::to_string(kMaxCopyText >> 20) + " MiB is copied";
        return false;
    }
    std::string text;
    text.reserve(static_cast<size_t>(length));
    for (int64_t done = 0; done < size;) {
        const int64_t len = std::min<int64_t>(static_cast<int64_t>(kSearchBlock), size - done);
        const std::vector<uint8_t> buf = doc_->ReadBytes(start + done, static_cast<size_t>(len));
        for (size_t i = 0; i < buf.size(); ++i) {
            const uint8_t b = buf[i];
            const bool lineStart = (done + static_cast<int64_t>(i)) % bytesPerRow_ == 0;
            const bool first = done == 0 && i == 0;
            switch (format) {
                case CopyFormat::Hex:
                    if (!first) text.push_back(lineStart ? '\n' : ' ');
                    AppendByte(text, b, support::HexCase::Upper);
                    break;
                case CopyFormat::CArray:
                    if (!first) text.append(lineStart ? ",\n" : ", ");
                    text.append("0x");
                    AppendByte(text, b, support::HexCase::Lower);
                    break;
                case CopyFormat::Text:
                    text.push_back(Printable(b));
                    break;
            }
        }
        done += len;
    }
    out = std::move(text);
    return true;
}

}  // namespace kestrix::view
