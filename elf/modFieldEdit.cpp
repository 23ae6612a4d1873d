#include <kestrix/modFieldEdit.h>

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfError.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/CElfReader.h>
#include <kestrix/CheckedMath.h>
#include <kestrix/RecordIo.h>
#include <kestrix/support/CaseFold.h>
#include <kestrix/support/FileSystem.h>
#include <kestrix/support/Hex.h>
#include <kestrix/support/Path.h>
#include <kestrix/ElfNames.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix {

namespace modFieldEdit {

using namespace elf;

namespace {

constexpr int kIdentBytes = 16;  // the header's fields follow its identification bytes

constexpr Field kHeader[] = {
    {Table::Header, "e_type", "Type", Kind::Enum, false},
    {Table::Header, "e_machine", "Machine", Kind::Enum, false},
    {Table::Header, "e_version", "Version", Kind::Number, false},
    {Table::Header, "e_entry", "Entry", Kind::Number, true},
    {Table::Header, "e_phoff", "PhOff", Kind::Number, true},
    {Table::Header, "e_shoff", "ShOff", Kind::Number, true},
    {Table::Header, "e_flags", "Flags", Kind::Number, true},
    {Table::Header, "e_ehsize", "EhSize", Kind::Number, false},
    {Table::Header, "e_phentsize", "PhEntSize", Kind::Number, false},
    {Table::Header, "e_phnum", "PhNum", Kind::Number, false},
    {Table::Header, "e_shentsize", "ShEntSize", Kind::Number, false},
    {Table::Header, "e_shnum", "ShNum", Kind::Number, false},
    {Table::Header, "e_shstrndx", "ShStrNdx", Kind::Number, false},
};
constexpr Field kSegment[] = {
    {Table::Segment, "p_type", "Type", Kind::Enum, false},   {Table::Segment, "p_flags", "Flg", Kind::Flags, true},
    {Table::Segment, "p_offset", "Offset", Kind::Number, true}, {Table::Segment, "p_vaddr", "VAddr", Kind::Number, true},
    {Table::Segment, "p_paddr", "PAddr", Kind::Number, true},   {Table::Segment, "p_filesz", "FileSz", Kind::Number, true},
    {Table::Segment, "p_memsz", "MemSz", Kind::Number, true},   {Table::Segment, "p_align", "Align", Kind::Number, true},
};
// sh_addralign has no column in the Sections view.
constexpr Field kSection[] = {
    {Table::Section, "sh_name", "Name", Kind::Number, true},
    {Table::Section, "sh_type", "Type", Kind::Enum, false},
    {Table::Section, "sh_flags", "Flg", Kind::Flags, true},
    {Table::Section, "sh_addr", "Addr", Kind::Number, true},
    {Table::Section, "sh_offset", "Offset", Kind::Number, true},
    {Table::Section, "sh_size", "Size", Kind::Number, true},
    {Table::Section, "sh_link", "Lnk", Kind::Number, false},
    {Table::Section, "sh_info", "Inf", Kind::Number, false},
    {Table::Section, "sh_addralign", "", Kind::Number, true},
    {Table::Section, "sh_entsize", "EntSz", Kind::Number, true},
};

// The names a field's values have: the engine's table of family, as choices; a flag keeps its
// letter.
template <ElfNames::Family family>
std::span<const Choice> ChoicesOf() {
    static const std::vector<Choice> choices = [] {
        constexpr bool flags = family == ElfNames::Family::SegmentFlag || family == ElfNames::Family::SectionFlag;
        std::vector<Choice> out;
        for (const NamedValue& n : ElfNames::Of(family)) out.push_back({n.value, n.name, flags ? n.text : ""});
        return out;
    }();
    return choices;
}

// Where a field lives in its record: a 32-bit member or a word that is 64 bits wide in ELF64.
struct Slot {
    int32_t* i32 = nullptr;
    U64Value* word = nullptr;
    const void* Address() const { return i32 ? static_cast<const void*>(i32) : static_cast<const void*>(word); }
};

template <class Rec>
Slot Member(Rec& r, int32_t Rec::*m) {
    return Slot{&(r.*m), nullptr};
}
template <class Rec>
Slot Member(Rec& r, U64Value Rec::*m) {
    return Slot{nullptr, &(r.*m)};
}

// The members in the order of the field tables above.
Slot HeaderSlot(CElfHeader& h, size_t n) {
    using H = CElfHeader;
    switch (n) {
        case 0: return Member(h, &H::e_type);
        case 1: return Member(h, &H::e_machine);
        case 2: return Member(h, &H::e_version);
        case 3: return Member(h, &H::e_entry);
        case 4: return Member(h, &H::e_phoff);
        case 5: return Member(h, &H::e_shoff);
        case 6: return Member(h, &H::e_flags);
        case 7: return Member(h, &H::e_ehsize);
        case 8: return Member(h, &H::e_phentsize);
        case 9: return Member(h, &H::e_phnum);
        case 10: return Member(h, &H::e_shentsize);
        case 11: return Member(h, &H::e_shnum);
        default: return Member(h, &H::e_shstrndx);
    }
}
Slot SegmentSlot(CElfSegment& s, size_t n) {
    using S = CElfSegment;
    switch (n) {
        case 0: return Member(s, &S::p_type);
        case 1: return Member(s, &S::p_flags);
        case 2: return Member(s, &S::p_offset);
        case 3: return Member(s, &S::p_vaddr);
        case 4: return Member(s, &S::p_paddr);
        case 5: return Member(s, &S::p_filesz);
        case 6: return Member(s, &S::p_memsz);
        default: return Member(s, &S::p_align);
    }
}
Slot SectionSlot(CElfSection& s, size_t n) {
    using S = CElfSection;
    switch (n) {
        case 0: return Member(s, &S::sh_name);
        case 1: return Member(s, &S::sh_type);
        case 2: return Member(s, &S::sh_flags);
        case 3: return Member(s, &S::sh_addr);
        case 4: return Member(s, &S::sh_offset);
        case 5: return Member(s, &S::sh_size);
        case 6: return Member(s, &S::sh_link);
        case 7: return Member(s, &S::sh_info);
        case 8: return Member(s, &S::sh_addralign);
        default: return Member(s, &S::sh_entsize);
    }
}

size_t Ordinal(const Field& f) {
    const std::span<const Field> all = Fields(f.table);
    return static_cast<size_t>(&f - all.data());
}

// The member of the target's record; the target must be valid for doc.
Slot SlotOf(const CElfEditor& doc, const Target& t) {
    const size_t n = Ordinal(*t.field);
    switch (t.field->table) {
        case Table::Header: return HeaderSlot(*doc.Header, n);
        case Table::Segment: return SegmentSlot(*doc.Segments[static_cast<size_t>(t.index)], n);
        default: return SectionSlot(*doc.Sections[static_cast<size_t>(t.index)], n);
    }
}

// Finds a member's place in its record by walking the record's one layout routine.
struct Locator {
    bool wide;
    const void* want;
    int at = 0, offset = -1, size = 0;
    bool is64() const { return wide; }
    template <class T> void u8(const T& v) { Step(&v, 1); }
    template <class T> void u16(const T& v) { Step(&v, 2); }
    void u32(const int32_t& v) { Step(&v, 4); }
    void native(const U64Value& v) { Step(&v, wide ? 8 : 4); }
    void Step(const void* p, int n) {
        if (p == want) offset = at, size = n;
        at += n;
    }
};

// The offset in its record and the width of each field of table, in one class.
struct Place {
    int offset, size;
};
Place PlaceOf(const Field& f, bool is64) {
    const size_t n = Ordinal(f);
    Locator io{is64, nullptr};
    switch (f.table) {
        case Table::Header: {
            CElfHeader h;
            io.want = HeaderSlot(h, n).Address();
            CElfHeader::Fields(io, h);
            return {kIdentBytes + io.offset, io.size};
        }
        case Table::Segment: {
            CElfSegment s;
            io.want = SegmentSlot(s, n).Address();
            CElfSegment::Fields(io, s);
            return {io.offset, io.size};
        }
        default: {
            CElfSection s;
            io.want = SectionSlot(s, n).Address();
            CElfSection::Fields(io, s);
            return {io.offset, io.size};
        }
    }
}

std::string HexNumber(uint64_t v) { return support::Hex(v); }

// text in double quotes.
std::string Quoted(std::string_view text) {
    std::string out(1, '"');
    out.append(text);
    out += '"';
    return out;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

using support::EqualsIgnoringCase;

// A name of the list, with or without its prefix ("PT_LOAD" or "load").
const Choice* ChoiceNamed(std::span<const Choice> choices, std::string_view name) {
    for (const Choice& c : choices)
        if (ElfNames::Names(c.name, name)) return &c;
    return nullptr;
}

bool IsDecimalDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number, read in the base the field is shown in: hexadecimal digits in a field shown in
// hex ("0x" optional), decimal digits in one shown in decimal. The other bases take their
// mark: "0x" or a trailing "h" for hexadecimal, a trailing "." for decimal, "0b" for binary.
// Forms that read as something else are refused with the reason: a sign, an exponent
// ("1e3", which in hex would silently be 0x1E3), a fraction, a "0d" prefix before decimal
// digits (its "d" is a hexadecimal digit). "" when text is a number, else why not.
std::string ParseNumber(std::string_view text, bool hexField, uint64_t& value) {
    if (text.empty()) return "no value is given";
    if (text.front() == '-') return "a negative number does not fit an unsigned field";
    const std::string q = Quoted(text);
    if (text.front() == '+') return q + " has a sign; write the number alone";
    const auto prefixed = [&](char letter) {
        return text.size() > 2 && text[0] == '0' && (text[1] == letter || text[1] == letter - 'a' + 'A');
    };
    int base = hexField ? 16 : 10;
    std::string_view digits = text;
    if (prefixed('x')) {
        base = 16;
        digits.remove_prefix(2);
    } else if (prefixed('b')) {
        base = 2;
        digits.remove_prefix(2);
    } else if (prefixed('d') && IsDecimalDigits(text.substr(2))) {
        return q + ": \"0d\" is not a prefix here; write " + std::string(text.substr(2)) +
               ". for decimal, or 0x" + std::string(text) + " for hexadecimal";
    } else if (digits.size() > 1 && digits.back() == '.') {
        digits.remove_suffix(1);
        if (!IsDecimalDigits(digits)) return q + " is not a decimal number (digits 0-9 before the \".\")";
        base = 10;
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        base = 16;
        digits.remove_suffix(1);
    } else {
        // Decimal digits around an "e" (a sign after it or not) read as an exponent.
        const size_t e = digits.find_first_of("eE");
        if (e != std::string_view::npos && e > 0 && IsDecimalDigits(digits.substr(0, e))) {
            std::string_view power = digits.substr(e + 1);
            if (!power.empty() && (power[0] == '+' || power[0] == '-')) power.remove_prefix(1);
            if (IsDecimalDigits(power))
                return q + " is written with an exponent, which is not taken; write the number whole (0x" +
                       std::string(text) + " for hexadecimal)";
        }
        if (digits.find('.') != std::string_view::npos) return q + " has a fraction; a field holds a whole number";
    }
    uint64_t v = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0 || d >= base) {
            if (base == 2) return q + " is not a binary number (0b takes the digits 0 and 1)";
            if (base == 10 && !hexField && d >= 10 && digits.size() == text.size())
                return q + " is not a decimal number, as the field is shown in decimal (write 0x" + std::string(text) +
                       " for hexadecimal)";
            return q + " is not a number (" +
                   (hexField ? "hexadecimal, with or without 0x, or decimal with a \".\" after it"
                             : "decimal, or hexadecimal after 0x") +
                   ")";
        }
        if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            return std::string(text) + " does not fit in 64 bits";
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    value = v;
    return {};
}

// Flag letters as the views show them ('-' for a letter not set); false when text is not
// made of them.
bool ParseLetters(std::span<const Choice> choices, std::string_view text, uint64_t current, uint64_t& value) {
    uint64_t lettered = 0, set = 0;
    for (const Choice& c : choices)
        if (!c.letter.empty()) lettered |= c.value;
    for (const char ch : text) {
        if (ch == '-') continue;
        const Choice* hit = nullptr;
        for (const Choice& c : choices)
            if (c.letter.size() == 1 && EqualsIgnoringCase(c.letter, std::string_view(&ch, 1))) hit = &c;
        if (!hit) return false;
        set |= hit->value;
    }
    value = EditedFlags(current, lettered, set);
    return true;
}

std::string ChoiceList(std::span<const Choice> choices) {
    std::string out;
    for (const Choice& c : choices) out.append(out.empty() ? "" : ", ").append(c.name);
    return out;
}

std::string FieldList(Table table) {
    std::string out;
    for (const Field& f : Fields(table)) out.append(out.empty() ? "" : ", ").append(f.name);
    return out;
}

}  // namespace

std::span<const Field> Fields(Table table) {
    switch (table) {
        case Table::Header: return kHeader;
        case Table::Segment: return kSegment;
        default: return kSection;
    }
}

const Field* Find(Table table, std::string_view name) {
    for (const Field& f : Fields(table))
        if (f.name == name) return &f;
    return nullptr;
}

const Field* ForColumn(Table table, std::string_view caption) {
    for (const Field& f : Fields(table))
        if (!f.column.empty() && f.column == caption) return &f;
    return nullptr;
}

std::span<const Choice> Choices(const Field& field) {
    using F = ElfNames::Family;
    if (field.name == "e_type") return ChoicesOf<F::FileType>();
    if (field.name == "e_machine") return ChoicesOf<F::Machine>();
    if (field.name == "p_type") return ChoicesOf<F::SegmentType>();
    if (field.name == "sh_type") return ChoicesOf<F::SectionType>();
    if (field.name == "p_flags") return ChoicesOf<F::SegmentFlag>();
    if (field.name == "sh_flags") return ChoicesOf<F::SectionFlag>();
    return {};
}

int Width(const Field& field, bool is64) { return PlaceOf(field, is64).size; }

uint64_t MaxValue(const Field& field, bool is64) {
    const int bits = Width(field, is64) * 8;
    return bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
}

uint64_t EditedFlags(uint64_t current, uint64_t shown, uint64_t set) { return (current & ~shown) | set; }

bool ParseTarget(const CElfEditor& doc, std::string_view text, Target& out, std::string& why) {
    const std::string name = Trim(text);
    if (name.rfind("phdr[", 0) != 0 && name.rfind("section[", 0) != 0) {
        out = Target{Find(Table::Header, name), 0};
        if (!out.field) why = "unknown field " + Quoted(name) + " (header fields: " + FieldList(Table::Header) + ")";
        return out.field != nullptr;
    }
    const bool segment = name[0] == 'p';
    const Table table = segment ? Table::Segment : Table::Section;
    const size_t open = name.find('['), close = name.rfind("].");
    if (close == std::string::npos || close < open) {
        why = Quoted(name) + " names no field (write " + (segment ? "phdr[2].p_flags" : "section[.text].sh_addr") + ")";
        return false;
    }
    const std::string key = name.substr(open + 1, close - open - 1), fieldName = name.substr(close + 2);
    out.field = Find(table, fieldName);
    if (!out.field) {
        why = "unknown field " + Quoted(fieldName) + " (" + (segment ? "program header" : "section header") +
              " fields: " + FieldList(table) + ")";
        return false;
    }
    const size_t count = segment ? doc.Segments.size() : doc.Sections.size();
    const bool numeric =
        !key.empty() && key.size() < 10 && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numeric) {
        out.index = std::stoi(key);
        if (static_cast<size_t>(out.index) < count) return true;
        why = name + ": there is no " + (segment ? "program header" : "section") + " [" + key + "] (the file has " +
              std::to_string(count) + ")";
        return false;
    }
    if (!segment)
        for (const auto& sec : doc.Sections)
            if (sec->NameView() == key) {
                out.index = sec->index;
                return true;
            }
    why = name + ": " + (segment ? "program headers are named by their index" : "no section is named " + Quoted(key));
    return false;
}

std::string TargetName(const Target& t) {
    switch (t.field->table) {
        case Table::Header: return std::string(t.field->name);
        case Table::Segment: return "phdr[" + std::to_string(t.index) + "]." + std::string(t.field->name);
        default: return "section[" + std::to_string(t.index) + "]." + std::string(t.field->name);
    }
}

bool ParseValue(const Field& field, bool is64, std::string_view text, uint64_t current, uint64_t& value,
                std::string& why) {
    const std::string s = Trim(text);
    const std::span<const Choice> choices = Choices(field);
    uint64_t v = 0;
    bool found = false;
    if (field.kind == Kind::Flags && !s.empty()) {
        found = ParseLetters(choices, s, current, v);
        if (!found && s.find('|') != std::string::npos) {
            // Names (or numbers) joined by '|'.
            v = 0;
            found = true;
            size_t from = 0;
            while (found && from <= s.size()) {
                const size_t bar = std::min(s.find('|', from), s.size());
                const std::string part = Trim(std::string_view(s).substr(from, bar - from));
                uint64_t bit = 0;
                if (const Choice* c = ChoiceNamed(choices, part)) bit = c->value;
                else if (!ParseNumber(part, field.hex, bit).empty()) {
                    why = Quoted(part) + " is not a flag of " + std::string(field.name) + " (" + ChoiceList(choices) + ")";
                    return false;
                }
                v |= bit;
                from = bar + 1;
            }
        }
    }
    if (!found && field.kind == Kind::Enum)
        if (const Choice* c = ChoiceNamed(choices, s)) v = c->value, found = true;
    if (!found && field.kind == Kind::Flags)
        if (const Choice* c = ChoiceNamed(choices, s)) v = c->value, found = true;
    if (!found) {
        const std::string problem = ParseNumber(s, field.hex, v);
        if (!problem.empty()) {
            why = std::string(field.name) + ": " + problem;
            if (field.kind == Kind::Enum) why += "; names: " + ChoiceList(choices);
            if (field.kind == Kind::Flags) {
                std::string letters;
                for (const Choice& c : choices) letters += c.letter;
                why += "; letters: " + letters + ", names: " + ChoiceList(choices);
            }
            return false;
        }
    }
    const int bits = Width(field, is64) * 8;
    const uint64_t max = MaxValue(field, is64);
    if (v > max) {
        why = HexNumber(v) + " does not fit " + std::string(field.name) + ": a " + std::to_string(bits) +
              "-bit field" +
              (Width(field, true) != Width(field, false) ? std::string(is64 ? " in an ELF64 file" : " in an ELF32 file")
                                                         : std::string()) +
              " holds at most " + HexNumber(max);
        return false;
    }
    value = v;
    return true;
}

std::string ValueText(const Field& field, uint64_t value) {
    return field.hex ? HexNumber(value) : std::to_string(value);
}

uint64_t Get(const CElfEditor& doc, const Target& t) {
    const Slot slot = SlotOf(doc, t);
    return slot.i32 ? static_cast<uint32_t>(*slot.i32) : slot.word->Value();
}

void Set(CElfEditor& doc, const Target& t, uint64_t value) {
    const Slot slot = SlotOf(doc, t);
    if (slot.i32) *slot.i32 = static_cast<int32_t>(static_cast<uint32_t>(value));
    else *slot.word = U64Value::Of(value);
    // Names follow sh_name, e_shstrndx and the place of the section-name table.
    const bool names = t.field->name == "sh_name" || t.field->name == "e_shstrndx" ||
                       (t.field->table == Table::Section &&
                        (t.field->name == "sh_offset" || t.field->name == "sh_size" || t.field->name == "sh_link"));
    if (names) RefreshNames(doc);
}

void RefreshNames(CElfEditor& doc) {
    int32_t strIndex = doc.Header->e_shstrndx;
    if (strIndex == 0xFFFF && !doc.Sections.empty()) strIndex = doc.Sections[0]->sh_link;
    const CElfSection* strSec = strIndex > 0 && static_cast<size_t>(strIndex) < doc.Sections.size()
                                    ? doc.Sections[static_cast<size_t>(strIndex)].get()
                                    : nullptr;
    const int32_t offset = strSec ? strSec->sh_offset.LowPart() : 0, length = strSec ? strSec->sh_size.LowPart() : 0;
    // The table is read once and every name views it, as the load does: a table of many
    // sections named by one long string holds no copies of it.
    std::shared_ptr<const std::vector<uint8_t>> table;
    if (offset > 0 && length > 0)
        table = std::make_shared<const std::vector<uint8_t>>(doc.ReadBytes(offset, static_cast<size_t>(length)));
    for (const auto& sec : doc.Sections) {
        const size_t at = static_cast<uint32_t>(sec->sh_name);
        if (!table || at >= table->size()) {
            sec->SetName({});
            continue;
        }
        const auto begin = table->begin() + static_cast<std::ptrdiff_t>(at);
        const size_t len = static_cast<size_t>(std::find(begin, table->end(), uint8_t{0}) - begin);
        sec->ShareName(std::shared_ptr<const char>(table, reinterpret_cast<const char*>(table->data()) + at), len);
    }
}

namespace {

// The bytes of record i of a save as the file holds them after it: records of a table closer
// than their size (a small entry size) overlap, and the later one, written last, keeps the
// bytes they share. A table's records lie in the order of their places.
std::vector<uint8_t> AsLeft(const std::vector<CElfEditor::RecordWrite>& records, size_t i) {
    const CElfEditor::RecordWrite& r = records[i];
    std::vector<uint8_t> out = r.bytes;
    const int64_t end = r.offset + static_cast<int64_t>(out.size());
    for (size_t j = i + 1; j < records.size() && records[j].table == r.table && records[j].offset < end; ++j) {
        const CElfEditor::RecordWrite& later = records[j];
        const int64_t shared = std::min(end, later.offset + static_cast<int64_t>(later.bytes.size())) - later.offset;
        std::copy(later.bytes.begin(), later.bytes.begin() + shared, out.begin() + (later.offset - r.offset));
    }
    return out;
}

}  // namespace

std::vector<Change> Preview(const CElfEditor& doc) {
    std::vector<Change> out;
    if (!doc.isLoaded) return out;
    const bool is64 = doc.is64bit;
    using Write = CElfEditor::RecordWrite;
    const std::vector<Write> records = doc.PlanSave().records;
    // Each field of each record the save writes, as the save leaves it against what the file
    // holds there: the record's bytes are read once.
    for (size_t i = 0; i < records.size(); ++i) {
        const Write& r = records[i];
        const std::vector<uint8_t> left = AsLeft(records, i);
        const std::vector<uint8_t> held = doc.ReadBytes(r.offset, left.size());
        for (const Field& f : Fields(r.table)) {
            const Place place = PlaceOf(f, is64);
            const auto from = held.begin() + place.offset;
            const auto to = left.cbegin() + place.offset;
            if (std::equal(to, to + place.size, from)) continue;
            out.push_back({TargetName({&f, static_cast<int32_t>(r.index)}), r.offset + place.offset,
                           std::vector<uint8_t>(from, from + place.size), std::vector<uint8_t>(to, to + place.size)});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Change& a, const Change& b) { return a.offset < b.offset; });
    return out;
}

std::string PreviewText(const std::vector<Change>& changes) {
    std::string out;
    for (const Change& c : changes)
        out += OffsetText(c.offset) + "  " + c.field + "  " + BytesText(c.before) + " -> " + BytesText(c.after) + "\n";
    return out;
}

std::string OffsetText(int64_t offset) {
    const std::string hex = HexNumber(static_cast<uint64_t>(offset));
    return "0x" + std::string(hex.size() < 10 ? 10 - hex.size() : 0, '0') + hex.substr(2);
}

std::string BytesText(const std::vector<uint8_t>& bytes) { return support::HexBytes(bytes, support::HexCase::Upper, " "); }

std::string PreviewSummary(size_t count, const std::string& file) {
    return std::to_string(count) + " field(s) of " + file + " will be written; a backup of the file is kept first.";
}

std::string CacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/kestrix";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "") + "/.cache/kestrix";
}

std::string CacheName(const std::string& absPath) {
    std::string name;
    name.reserve(absPath.size());
    for (const char c : absPath) {
        if (c == '/')
            name += '%';
        else if (c == '%')
            name += "%%25";
        else
            name += c;
    }
    return name;
}

namespace {

// Writes the loaded bytes through fd, a MiB at a time; false with the reason on a failure.
bool WriteLoaded(const CElfEditor& doc, int fd, const std::string& path, std::string& why) {
    constexpr int64_t kChunk = int64_t{1} << 20;
    bool ok = true;
    for (int64_t at = 0; ok && at < doc.LoadedFileSize(); at += kChunk) {
        const std::vector<uint8_t> bytes = doc.ReadBytes(at, static_cast<size_t>(std::min(kChunk, doc.LoadedFileSize() - at)));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
    }
    if (!ok) why = "writing " + path + " failed: " + std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = "writing " + path + " failed: " + std::strerror(errno);
    }
    if (!ok) ::unlink(path.c_str());
    return ok;
}

mode_t ModeOf(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) | 0600 : 0600;
}

}  // namespace

bool CopyLoaded(const CElfEditor& doc, const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ModeOf(doc.LoadedFile));
    if (fd < 0) {
        why = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    return WriteLoaded(doc, fd, path, why);
}

bool WriteBackup(const CElfEditor& doc, const std::string& cacheFolder, std::string& path, std::string& why) {
    const std::string file = support::AbsolutePath(doc.LoadedFile), folder = support::ParentFolder(file);
    std::string base = file + ".bak";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        std::error_code ec;
        std::filesystem::create_directories(cacheFolder, ec);
        base = cacheFolder + "/" + CacheName(file) + ".bak";
    }
    int fd = -1;
    for (int n = 0; n < 1000 && fd < 0; ++n) {
        path = n == 0 ? base : base + "." + std::to_string(n);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ModeOf(file) & 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        why = "cannot create the backup " + path + ": " + std::strerror(errno);
        return false;
    }
    if (WriteLoaded(doc, fd, path, why)) {
        doc.NoteBackup(path);
        return true;
    }
    why = "the backup: " + why;
    return false;
}

}  // namespace modFieldEdit

}  // namespace kestrix
