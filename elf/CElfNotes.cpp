#include <kestrix/CElfNotes.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/ElfNames.h>

#include <kestrix/CElfEditor.h>
#include "ByteFields.h"
#include <kestrix/CheckedMath.h>
#include "CoreLayouts.h"
#include <kestrix/WarningText.h>
#include <kestrix/support/Hex.h>

#include <algorithm>
#include <functional>

namespace kestrix {

using namespace elf;
using WarningText::Hex;

namespace {
// n_namesz, n_descsz and n_type, four bytes each in both ELF classes.
constexpr size_t kHeader = 12;

// Rounds v up to a multiple of a, which must be a power of two for the mask to work: 13 with a of
// 4 gives 16. Near the top of the range the result sticks at UINT64_MAX, since a wrapped sum would
// point back to the start of the block.
uint64_t AlignUp(uint64_t v, uint64_t a) { return v > UINT64_MAX - (a - 1) ? UINT64_MAX : (v + a - 1) & ~(a - 1); }

std::string HexBytes(std::span<const uint8_t> bytes) { return support::HexBytes(bytes, support::HexCase::Lower); }

// The names of the bits set in value, "unknown 0x.." for the rest, joined by ", ".
std::string BitNames(uint32_t value, std::initializer_list<const char*> names) {
    // The first name belongs to bit 0, the next to bit 1 and so on, so the order of the list is
    // part of its meaning. With the names IBT, SHSTK and LAM_U48, a value of 5 gives "IBT,
    // LAM_U48".
    std::string out;
    uint32_t bit = 1;
    for (const char* name : names) {
        if (value & bit) out.append(out.empty() ? "" : ", ").append(name);
        // Named bits are cleared as they are passed, which leaves just the bits without a name for
        // the "unknown" part after the loop.
        value &= ~bit;
        bit <<= 1;
    }
    if (value) out.append(out.empty() ? "" : ", ").append("unknown " + Hex(value));
    return out.empty() ? "<None>" : out;
}

}  // namespace

const char* CElfNotes::AuxName(uint64_t type) {
    const char* name = ElfNames::AuxTypeName(type);
    return name ? name : "";
}

// Sections are preferred, and segments are read only when no SHT_NOTE section exists: a PT_NOTE
// segment usually covers the same bytes, so reading both would list notes twice. One note section
// is enough to rule the segments out, even if it yields no note.
void CElfNotes::Load(const CElfEditor& doc) {
    le_ = doc.isLittleEndian;
    is64_ = doc.is64bit;
    machine_ = doc.Header->e_machine;
    core_ = doc.Header->e_type == ET_CORE;
    bool anySection = false;
    for (const auto& sec : doc.Sections) {
        if (sec->sh_type != SHT_NOTE) continue;
        anySection = true;
        ReadBlock(doc, sec->sh_offset.Value(), sec->sh_size.Value(), sec->sh_addralign.Value(), sec->index, true,
                  WarningText::SectionWhere(*sec));
    }
    if (anySection) return;
    for (const auto& seg : doc.Segments)
        if (seg->p_type == PT_NOTE)
            ReadBlock(doc, seg->p_offset.Value(), seg->p_filesz.Value(), seg->p_align.Value(), seg->index, false,
                      WarningText::SegmentWhere(*seg));
}

// Each note is a 12-byte header, the owner padded to the alignment and the descriptor
// padded to it; readers take 8 only where the section or segment says 8, else 4.
void CElfNotes::ReadBlock(const CElfEditor& doc, uint64_t offset, uint64_t size, uint64_t align, int32_t source,
                          bool inSection, const std::string& where) {
    const CElfWarning::Subject subject = inSection ? CElfWarning::Subject::Section : CElfWarning::Subject::Segment;
    auto warn = [&](std::string problem) { Warnings.push_back(CElfWarning{subject, source, where, std::move(problem)}); };
    if (offset > static_cast<uint64_t>(INT64_MAX)) return;
    const int64_t held = CheckedMath::BytesInFile(static_cast<int64_t>(offset),
                                                  static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)),
                                                  doc.LoadedFileSize());
    if (static_cast<uint64_t>(held) < size)
        warn(WarningText::PastEnd(inSection ? "sh_offset" : "p_offset", offset, inSection ? "sh_size" : "p_filesz", size,
                                  doc.LoadedFileSize()));
    const uint64_t a = align == 8 ? 8 : 4;
    const uint64_t bytes = static_cast<uint64_t>(held);
    // Another record naming the same bytes adds no notes; records naming more bytes between
    // them than the file has are overlapping copies of one another.
    const auto key = std::make_tuple(offset, bytes, a);
    if (const auto first = read_.find(key); first != read_.end()) {
        if (bytes > 0) warn("names the notes of " + first->second + " again; they are listed once");
        return;
    }
    const uint64_t fileSize = static_cast<uint64_t>(std::max<int64_t>(doc.LoadedFileSize(), 0));
    if (bytes > fileSize - std::min(readBytes_, fileSize)) {
        warn("its notes are not read: with the blocks of notes before it, more bytes than the file has");
        return;
    }
    read_.emplace(key, where);
    readBytes_ += bytes;
    blocks_.push_back(doc.ReadBytes(static_cast<int64_t>(offset), static_cast<size_t>(held)));
    const std::vector<uint8_t>& b = blocks_.back();
    const ByteFields f(b, le_);
    size_t count = 0;
    for (uint64_t at = 0; at < b.size(); ++count) {
        if (count == kMaxNotes) {
            warn("holds more than " + std::to_string(kMaxNotes) + " notes; the rest are not read");
            return;
        }
        if (b.size() - at < kHeader) {
            warn("note at " + Hex(offset + at) + ": its header runs past the end (" + Hex(offset + b.size()) + ")");
            return;
        }
        CElfNote n;
        n.n_namesz = f.U32(at);
        n.n_descsz = f.U32(at + 4);
        n.n_type = f.U32(at + 8);
        n.offset = offset + at;
        n.source = source;
        n.inSection = inSection;
        n.align = static_cast<uint8_t>(a);
        const uint64_t nameAt = at + kHeader, descAt = AlignUp(nameAt + n.n_namesz, a);
        const uint64_t end = AlignUp(descAt + n.n_descsz, a);
        if (descAt + n.n_descsz > b.size()) {
            warn("note at " + Hex(n.offset) + ": n_namesz " + Hex(n.n_namesz) + " and n_descsz " + Hex(n.n_descsz) +
                 " run past the end (" + Hex(offset + b.size()) + ")");
        }
        n.owner = f.Sub(nameAt, n.n_namesz).Text(0);
        const ByteFields d = f.Sub(descAt, n.n_descsz);
        n.desc = {d.p, d.n};
        n.descOffset = offset + std::min<uint64_t>(descAt, b.size());
        if (Is(n, "GNU", NT_GNU_BUILD_ID) && n.n_descsz != 16 && n.n_descsz != 20 && n.n_descsz != 8 &&
            n.n_descsz != 32)
            warn("note at " + Hex(n.offset) + ": a build ID of " + std::to_string(n.n_descsz) +
                 " bytes (8, 16, 20 or 32 are usual)");
        Notes.push_back(n);
        if (descAt + n.n_descsz > b.size()) return;
        at = end;
    }
}

std::string CElfNotes::TypeName(const CElfNote& note) const {
    const char* name = ElfNames::NoteTypeName(note.owner, note.n_type);
    return name ? std::string(name) : "type " + Hex(note.n_type);
}

// The first GNU build ID in the order of Notes wins, and later ones are ignored. The result is
// empty when there is none.
std::string CElfNotes::BuildId() const {
    for (const CElfNote& n : Notes)
        if (Is(n, "GNU", NT_GNU_BUILD_ID)) return HexBytes(n.desc);
    return {};
}

// Gathers the mappings of the NT_FILE notes in note order. The index is handed on so that a
// mapping can be traced back to the note it came from.
std::vector<CElfMappedFile> CElfNotes::MappedFiles() const {
    std::vector<CElfMappedFile> out;
    for (size_t i = 0; i < Notes.size(); ++i)
        if (Is(Notes[i], "CORE", NT_FILE)) AddMappedFiles(i, out);
    return out;
}

// The descriptor: the entry count and the page size, count (start, end, page offset)
// triples, then the count names, each ending in a zero byte.
void CElfNotes::AddMappedFiles(size_t index, std::vector<CElfMappedFile>& out) const {
    const CElfNote& n = Notes[index];
    const size_t w = is64_ ? 8 : 4;
    const ByteFields f(n.desc.data(), n.desc.size(), le_);
    const uint64_t count = f.U(0, static_cast<int>(w)), page = f.U(w, static_cast<int>(w));
    // The count comes from the file, so it is checked by dividing the room there is; multiplying
    // it first could overflow. In ELF64 a descriptor of 100 bytes leaves 84 after the two leading
    // words, room for 3 triples of 24 bytes. The size test has to come first, or the subtraction
    // would wrap. A descriptor that fails adds no mapping at all.
    if (f.n < 2 * w || count > (f.n - 2 * w) / (3 * w)) return;
    // The names follow the last triple: with 2 entries in ELF64 they start at 16 + 48 = 64.
    size_t name = static_cast<size_t>(2 * w + count * 3 * w);
    for (size_t k = 0; k < count; ++k) {
        const size_t e = 2 * w + k * 3 * w;
        // The third word counts pages, so it is multiplied by the page size to give a byte offset:
        // 3 with pages of 4096 gives 12288.
        CElfMappedFile m{f.U(e, static_cast<int>(w)), f.U(e + w, static_cast<int>(w)),
                         f.U(e + 2 * w, static_cast<int>(w)) * page, f.Text(name), index};
        // Names have no stored offsets, so each one is found by stepping over the one before it
        // and its zero byte. The entries must therefore be read in order.
        name += m.name.size() + 1;
        out.push_back(m);
    }
}

// The field positions and the register list differ between machines and classes, so they are taken
// from the layout for the machine and class that Load recorded.
CElfNotes::Prstatus CElfNotes::ThreadStatus(const CElfNote& note) const {
    const CoreLayouts::Prstatus& l = CoreLayouts::PrstatusFor(machine_, is64_);
    const ByteFields f(note.desc.data(), note.desc.size(), le_);
    Prstatus s;
    s.signal = static_cast<int16_t>(f.U16(l.cursigAt));
    s.pid = static_cast<int32_t>(f.U32(l.pidAt));
    s.ppid = static_cast<int32_t>(f.U32(l.ppidAt));
    for (size_t r = 0; r < l.regs.size(); ++r) {
        const size_t at = l.regsAt + r * static_cast<size_t>(l.regWidth);
        // Stops at the first register that does not fit, so a short descriptor gives a shorter
        // list and not registers that falsely read 0.
        if (at + static_cast<size_t>(l.regWidth) > f.n) break;
        s.registers.push_back({l.regs[r], f.U(at, l.regWidth)});
    }
    return s;
}

// Reads pairs of native words up to AT_NULL, which is not returned, or to the last whole pair. In
// ELF64 a descriptor of 40 bytes gives at most 2 pairs, and the remaining 8 bytes are ignored.
std::vector<std::pair<uint64_t, uint64_t>> CElfNotes::Auxv(const CElfNote& note) const {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    const ByteFields f(note.desc.data(), note.desc.size(), le_);
    const size_t w = is64_ ? 8 : 4;
    for (size_t at = 0; at + 2 * w <= f.n; at += 2 * w) {
        const uint64_t type = f.U(at, static_cast<int>(w));
        if (type == AT_NULL) break;
        out.emplace_back(type, f.U(at + w, static_cast<int>(w)));
    }
    return out;
}

// Each property is pr_type, pr_datasz and the data padded to 8 bytes in ELF64, 4 in ELF32.
std::vector<CElfGnuProperty> CElfNotes::GnuProperties(const CElfNote& note) const {
    const ByteFields f(note.desc.data(), note.desc.size(), le_);
    const uint64_t pad = is64_ ? 8 : 4;
    std::vector<CElfGnuProperty> out;
    for (uint64_t at = 0; at + 8 <= f.n;) {
        CElfGnuProperty p;
        p.pr_type = f.U32(static_cast<size_t>(at));
        p.pr_datasz = f.U32(static_cast<size_t>(at) + 4);
        const ByteFields data = f.Sub(static_cast<size_t>(at) + 8, p.pr_datasz);
        p.pr_data = {data.p, data.n};
        // The first four bytes as a number, which is what the bit mask properties need; wider or
        // unknown data is taken from pr_data.
        p.word = data.U32(0);
        out.push_back(p);
        // A cut property is kept so that it can be reported, but its length cannot be used to find
        // a next one.
        if (p.Cut()) break;
        // A property with 4 data bytes at position 0 ends at 12, so the next one starts at 16 in
        // ELF64 and at 12 in ELF32.
        at = AlignUp(at + 8 + p.pr_datasz, pad);
    }
    return out;
}

// The properties of an NT_GNU_PROPERTY_TYPE_0 note, one line each.
std::string CElfNotes::Properties(const CElfNote& note) const {
    std::string out;
    for (const CElfGnuProperty& p : GnuProperties(note)) {
        const uint32_t type = p.pr_type, v = p.word;
        std::string line;
        // Tested before the type, so the value of incomplete data is not decoded as if it were
        // whole.
        if (p.Cut()) {
            line = "<corrupt length: " + Hex(p.pr_datasz) + ">";
        } else if (type == GNU_PROPERTY_STACK_SIZE) {
            // The stack size is a native word, so in ELF64 the 32-bit word of the property would
            // hold only half of it.
            line = "stack size: " + Hex(ByteFields(p.pr_data.data(), p.pr_data.size(), le_).U(0, is64_ ? 8 : 4));
        } else if (type == GNU_PROPERTY_NO_COPY_ON_PROTECTED) {
            line = "no copy on protected";
        } else if (type == GNU_PROPERTY_1_NEEDED) {
            line = "1_needed: " + BitNames(v, {"indirect external access"});
        } else if (type == GNU_PROPERTY_X86_FEATURE_1_AND && (machine_ == EM_X86_64 || machine_ == EM_386)) {
            // These type numbers come from a range that is specific to the processor, so the
            // machine is tested as well. On another machine the same number reaches the last
            // branch and is shown as raw bytes.
            line = "x86 feature: " + BitNames(v, {"IBT", "SHSTK", "LAM_U48", "LAM_U57"});
        } else if ((type == GNU_PROPERTY_X86_ISA_1_NEEDED || type == GNU_PROPERTY_X86_ISA_1_USED) &&
                   (machine_ == EM_X86_64 || machine_ == EM_386)) {
            line = std::string(type == GNU_PROPERTY_X86_ISA_1_USED ? "x86 ISA used: " : "x86 ISA needed: ") +
                   BitNames(v, {"x86-64-baseline", "x86-64-v2", "x86-64-v3", "x86-64-v4"});
        } else if ((type == GNU_PROPERTY_X86_FEATURE_2_NEEDED || type == GNU_PROPERTY_X86_FEATURE_2_USED) &&
                   (machine_ == EM_X86_64 || machine_ == EM_386)) {
            line = std::string(type == GNU_PROPERTY_X86_FEATURE_2_USED ? "x86 feature used: " : "x86 feature needed: ") +
                   BitNames(v, {"x86", "x87", "MMX", "XMM", "YMM", "ZMM", "FXSR", "XSAVE", "XSAVEOPT", "XSAVEC",
                                "TMM", "MASK"});
        } else if (type == GNU_PROPERTY_AARCH64_FEATURE_1_AND && machine_ == EM_AARCH64) {
            line = "AArch64 feature: " + BitNames(v, {"BTI", "PAC", "GCS"});
        } else {
            line = "type " + Hex(type) + ": " + HexBytes(p.pr_data);
        }
        out.append(out.empty() ? "" : "\n").append(line);
    }
    return out;
}

// Tries the owner and type pairs that have a format of their own. Whatever matches none of them,
// including an unlisted type of a known owner, reaches the hex line at the end, so a note is not
// left without a description.
std::string CElfNotes::Describe(const CElfNote& note) const {
    const ByteFields f(note.desc.data(), note.desc.size(), le_);
    const int w = is64_ ? 8 : 4;
    auto text = [&](size_t at, size_t len) { return std::string(f.Sub(at, len).Text(0)); };
    if (note.owner == "GNU") {
        switch (note.n_type) {
            case NT_GNU_BUILD_ID: return "Build ID: " + HexBytes(note.desc);
            case NT_GNU_GOLD_VERSION: return "Version: " + text(0, f.n);
            case NT_GNU_PROPERTY_TYPE_0: return Properties(note);
            case NT_GNU_ABI_TAG: {
                static constexpr const char* kOs[] = {"Linux", "Hurd", "Solaris", "FreeBSD", "NetBSD", "Syllable", "NaCl"};
                const uint32_t os = f.U32(0);
                // Both arms must be character pointers for the conditional to compile. The
                // temporary string behind the hex form lives until the end of the whole return
                // expression, so its pointer is still valid when it is appended. The words 0, 3,
                // 2, 0 give "OS: Linux, ABI: 3.2.0".
                return std::string("OS: ") + (os < std::size(kOs) ? kOs[os] : Hex(os).c_str()) +
                       ", ABI: " + std::to_string(f.U32(4)) + "." + std::to_string(f.U32(8)) + "." +
                       std::to_string(f.U32(12));
            }
            default: break;
        }
    }
    if (Is(note, "Go", NT_GO_BUILDID)) return "Go build ID: " + text(0, f.n);
    if (Is(note, "FDO", NT_FDO_PACKAGING_METADATA)) return "Packaging Metadata: " + text(0, f.n);
    if (Is(note, "stapsdt", NT_STAPSDT)) {
        // Three native words (location, base, semaphore) come before three zero-terminated
        // strings. In ELF64 the strings start at 24; a provider of 4 characters puts the name at
        // 29, and a name of 6 puts the arguments at 36. The 1 and 2 added below step over the zero
        // bytes.
        const size_t names = 3 * static_cast<size_t>(w);
        const std::string provider = text(names, f.n), name = text(names + provider.size() + 1, f.n);
        const std::string args = text(names + provider.size() + name.size() + 2, f.n);
        return "Provider: " + provider + "\nName: " + name + "\nLocation: " + Hex(f.U(0, w)) + ", Base: " +
               Hex(f.U(static_cast<size_t>(w), w)) + ", Semaphore: " + Hex(f.U(2 * static_cast<size_t>(w), w)) +
               "\nArguments: " + args;
    }
    if (note.owner == "CORE") {
        if (note.n_type == NT_PRSTATUS) {
            const Prstatus s = ThreadStatus(note);
            std::string out = "signal " + std::to_string(s.signal) + ", pid " + std::to_string(s.pid) + ", ppid " +
                              std::to_string(s.ppid);
            for (const CElfRegister& r : s.registers) out.append("\n").append(r.name).append(" ").append(Hex(r.value));
            return out;
        }
        if (note.n_type == NT_PRPSINFO) {
            // The user and group ID share one width, which comes from the layout because it is not
            // the same for all machines. The name and argument fields are arrays of 16 and 80
            // bytes, so the text is limited to those lengths in case no zero byte ends it.
            const CoreLayouts::Prpsinfo& l = CoreLayouts::PrpsinfoFor(machine_, is64_);
            return "pid " + std::to_string(f.U32(l.pidAt)) + ", ppid " + std::to_string(f.U32(l.ppidAt)) + ", uid " +
                   std::to_string(f.U(l.uidAt, l.uidWidth)) + ", gid " + std::to_string(f.U(l.gidAt, l.uidWidth)) +
                   "\nname: " + text(l.fnameAt, 16) + "\nargs: " + text(l.psargsAt, 80);
        }
        if (note.n_type == NT_AUXV) {
            std::string out;
            for (const auto& [type, value] : Auxv(note)) {
                const char* name = AuxName(type);
                out.append(out.empty() ? "" : "\n").append(*name ? name : ("type " + Hex(type)).c_str());
                out.append(" ").append(Hex(value));
            }
            return out;
        }
        if (note.n_type == NT_FILE) {
            std::string out = "page size " + std::to_string(f.U(static_cast<size_t>(w), w));
            // The note's own files: it is one of Notes (found by its place, not by a search,
            // so a view asking of every note of a file of many stays linear).
            std::vector<CElfMappedFile> files;
            // The built-in comparison of pointers into different arrays has no specified result,
            // while std::less orders them all. That matters because the caller may pass a copy of
            // a note that is not an element of Notes; such a note gets only the page size line.
            const std::less<const CElfNote*> before;
            if (!before(&note, Notes.data()) && before(&note, Notes.data() + Notes.size()))
                AddMappedFiles(static_cast<size_t>(&note - Notes.data()), files);
            for (const CElfMappedFile& m : files)
                out.append("\n").append(Hex(m.start)).append("-").append(Hex(m.end)).append(" at ")
                    .append(Hex(m.fileOffset)).append(" ").append(m.name);
            return out;
        }
        // The address follows three 4-byte fields. In ELF64 it is aligned to 8 and so starts at
        // 16, in ELF32 it comes directly after them at 12.
        if (note.n_type == NT_SIGINFO)
            return "si_signo " + std::to_string(static_cast<int32_t>(f.U32(0))) + ", si_errno " +
                   std::to_string(static_cast<int32_t>(f.U32(4))) + ", si_code " +
                   std::to_string(static_cast<int32_t>(f.U32(8))) + ", si_addr " + Hex(f.U(is64_ ? 16 : 12, w));
    }
    return "descriptor: " + HexBytes(note.desc);
}

}  // namespace kestrix
