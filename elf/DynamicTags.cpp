/*
 * Turns dynamic-section tags and flag words into names and back, and counts dynamic symbols from
 * the file's hash tables. One .def list is included repeatedly under changing macros, which yields
 * parallel arrays joined by index alone. Name and Parse try the machine's own tags before the
 * common ones. SymbolCount takes an address from the dynamic entries, maps it to a file offset
 * with FileRange and reads the table through InFile.
 */
#include <kestrix/DynamicTags.h>

#include <kestrix/CElfDynamicEntries.h>

#include "NameTables.h"
#include "NamedValues.h"
#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include "ByteFields.h"
#include <kestrix/CheckedMath.h>
#include <kestrix/support/Hex.h>

namespace kestrix::DynamicTags {

namespace {

// The tags of every machine by value, and what each one's d_un holds.
#define MIPS_DYNAMIC_TAG(name, value)
#define PPC_DYNAMIC_TAG(name, value)
#define PPC64_DYNAMIC_TAG(name, value)
#define AARCH64_DYNAMIC_TAG(name, value)
#define RISCV_DYNAMIC_TAG(name, value)
#define DYNAMIC_TAG(name, value, kind) {value, #name},
constexpr NamedValue kCommon[] = {
#include <kestrix/defs/DynamicTags.def>
};
#undef DYNAMIC_TAG
// The same list in the same order, so kKinds[i] describes kCommon[i]; KindOf depends on that.
#define DYNAMIC_TAG(name, value, kind) Kind::kind,
constexpr Kind kKinds[] = {
#include <kestrix/defs/DynamicTags.def>
};
#undef DYNAMIC_TAG
#undef MIPS_DYNAMIC_TAG
#undef PPC_DYNAMIC_TAG
#undef PPC64_DYNAMIC_TAG
#undef AARCH64_DYNAMIC_TAG
#undef RISCV_DYNAMIC_TAG

// Each machine's own tags, one machine's after another, and the machine of each.
#define DYNAMIC_TAG(name, value, kind)
#define MACHINE_TAG(name, value) {value, #name},
#define MIPS_DYNAMIC_TAG MACHINE_TAG
#define PPC_DYNAMIC_TAG MACHINE_TAG
#define PPC64_DYNAMIC_TAG MACHINE_TAG
#define AARCH64_DYNAMIC_TAG MACHINE_TAG
#define RISCV_DYNAMIC_TAG MACHINE_TAG
constexpr NamedValue kMachineTags[] = {
#include <kestrix/defs/DynamicTags.def>
};
#undef MIPS_DYNAMIC_TAG
#undef PPC_DYNAMIC_TAG
#undef PPC64_DYNAMIC_TAG
#undef AARCH64_DYNAMIC_TAG
#undef RISCV_DYNAMIC_TAG
// This pass emits only the machine, in step with kMachineTags, so one index serves both arrays.
#define MIPS_DYNAMIC_TAG(name, value) elf::EM_MIPS,
#define PPC_DYNAMIC_TAG(name, value) elf::EM_PPC,
#define PPC64_DYNAMIC_TAG(name, value) elf::EM_PPC64,
#define AARCH64_DYNAMIC_TAG(name, value) elf::EM_AARCH64,
#define RISCV_DYNAMIC_TAG(name, value) elf::EM_RISCV,
constexpr int32_t kTagMachines[] = {
#include <kestrix/defs/DynamicTags.def>
};
#undef RISCV_DYNAMIC_TAG
#undef AARCH64_DYNAMIC_TAG
#undef PPC64_DYNAMIC_TAG
#undef PPC_DYNAMIC_TAG
#undef MIPS_DYNAMIC_TAG
#undef MACHINE_TAG
#undef DYNAMIC_TAG

// The tags of machine within kMachineTags; empty for a machine without any.
constexpr std::span<const NamedValue> MachineTags(int32_t machine) {
    // Finds one unbroken run, so a machine's tags must stand together in the .def list. With
    // machines {MIPS, MIPS, PPC}, PPC gives first 2 and end 3; an absent machine leaves both at
    // the array's end.
    size_t first = 0;
    while (first < std::size(kTagMachines) && kTagMachines[first] != machine) ++first;
    size_t end = first;
    while (end < std::size(kTagMachines) && kTagMachines[end] == machine) ++end;
    return std::span<const NamedValue>(kMachineTags).subspan(first, end - first);
}

static_assert(ByValue(kCommon) && std::size(kKinds) == std::size(kCommon) &&
              std::size(kTagMachines) == std::size(kMachineTags));
// Name looks tags up by binary search, which needs each machine's run sorted.
static_assert(ByValue(MachineTags(elf::EM_MIPS)) && ByValue(MachineTags(elf::EM_PPC)) &&
              ByValue(MachineTags(elf::EM_PPC64)) && ByValue(MachineTags(elf::EM_AARCH64)) &&
              ByValue(MachineTags(elf::EM_RISCV)));

// The names of the bits set in value, separated by spaces; bits without a name in hex.
std::string BitNames(std::span<const NamedValue> table, uint64_t value, bool texts = false) {
    std::string out;
    for (int bit = 0; bit < 64; ++bit) {
        const uint64_t b = uint64_t{1} << bit;
        if ((value & b) == 0) continue;
        if (!out.empty()) out += ' ';
        // An entry matches only if its value is this single bit. If only bit 0 has a name, value 5
        // gives that name, a space and 4 in hex.
        if (const NamedValue* n = ElfNames::Find(table, b)) {
            out += texts ? n->text : n->name;
        } else {
            out += support::Hex(b);
        }
    }
    return out;
}

}  // namespace

std::span<const NamedValue> Common() { return kCommon; }

std::span<const NamedValue> OfMachine(int32_t machine) { return MachineTags(machine); }

const char* Name(int32_t machine, uint64_t tag) {
    const std::span<const NamedValue> own = OfMachine(machine);
    // Machine tags come first since processor-specific values are reused: one number can mean
    // different tags on different machines.
    const char* special = own.empty() ? nullptr : FindName(own, tag);
    return special ? special : FindName(kCommon, tag);
}

bool Parse(int32_t machine, std::string_view text, uint64_t& tag) {
    const NamedValue* n = ElfNames::Parse(OfMachine(machine), text);
    if (!n) n = ElfNames::Parse(kCommon, text);
    if (n) tag = n->value;
    return n != nullptr;
}

Kind KindOf(int64_t tag) {
    const NamedValue* n = Lookup(kCommon, static_cast<uint64_t>(tag));
    // The entry's position in kCommon picks its kind. Machine tags are not searched, so they count
    // as plain values.
    return n ? kKinds[n - kCommon] : Kind::Value;
}

std::string FlagsText(uint64_t value) { return BitNames(ElfNames::Of(ElfNames::Family::DynamicFlag), value); }
std::string Flags1Text(uint64_t value) { return BitNames(ElfNames::Of(ElfNames::Family::DynamicFlag1), value); }
std::string MipsFlagsText(uint64_t value) {
    return value == 0 ? "NONE" : BitNames(NameTables::kMipsDynamicFlags, value, true);
}

bool FileRange(const CElfEditor& doc, uint64_t va, uint64_t& offset, uint64_t& bytes) {
    for (const auto& seg : doc.Segments) {
        if (!seg->IsLoad()) continue;
        const uint64_t start = seg->p_vaddr.Value(), filesz = seg->p_filesz.Value();
        // Comparing the difference avoids a start + filesz that could wrap. For a segment at
        // 0x1000 with file offset 0x400 and 0x200 file bytes, va 0x1050 gives offset 0x450 and
        // 0x1b0 bytes; memory beyond filesz does not match.
        if (va < start || va - start >= filesz) continue;
        offset = seg->p_offset.Value() + (va - start);
        bytes = filesz - (va - start);
        return true;
    }
    return false;
}

// The bytes of [offset, offset + size) that the file holds.
static std::vector<uint8_t> InFile(const CElfEditor& doc, uint64_t offset, uint64_t size) {
    // A larger offset would turn negative in the signed arithmetic below.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return {};
    const int64_t n = CheckedMath::BytesInFile(static_cast<int64_t>(offset),
                                               static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)),
                                               doc.LoadedFileSize());
    return doc.ReadBytes(static_cast<int64_t>(offset), static_cast<size_t>(n));
}

// The symbol count of DT_HASH (nchain) or, failing that, of DT_GNU_HASH: one past the last
// symbol its chains reach.
uint64_t SymbolCount(const CElfEditor& doc, const CElfDynamicEntries& dynamic) {
    uint64_t va = 0, off = 0, avail = 0;
    if (dynamic.FindInSegment(elf::DT_HASH, va) && DynamicTags::FileRange(doc, va, off, avail)) {
        const std::vector<uint8_t> b = InFile(doc, off, 8);
        return ByteFields(b, doc.isLittleEndian).U32(4);
    }
    if (!dynamic.FindInSegment(elf::DT_GNU_HASH, va) || !DynamicTags::FileRange(doc, va, off, avail)) return 0;
    const std::vector<uint8_t> b = InFile(doc, off, avail);
    const ByteFields f(b, doc.isLittleEndian);
    const uint64_t nbuckets = f.U32(0), symoffset = f.U32(4), bloom = f.U32(8);
    // The header is four 32-bit words, followed by bloom words of the class's size, buckets and
    // chains. ELF64 with one bloom word and two buckets puts buckets at 24 and chains at 32.
    const uint64_t buckets = 16 + bloom * (doc.is64bit ? 8 : 4), chains = buckets + nbuckets * 4;
    if (chains > b.size()) return 0;
    uint64_t last = 0;
    // A bucket holds the first symbol of its chain, and chains lie in bucket order, so the largest
    // value starts the last chain.
    for (uint64_t i = 0; i < nbuckets; ++i) last = std::max<uint64_t>(last, f.U32(buckets + i * 4));
    if (last < symoffset) return symoffset;
    // The low bit of a chain word marks the chain's end. With symoffset 1 and last 5 the walk
    // starts 16 bytes into the chains; if that word is even and the next odd, the count is 7.
    for (uint64_t at = chains + (last - symoffset) * 4; at + 4 <= b.size(); at += 4, ++last)
        if (f.U32(at) & 1) return last + 1;
    return last;
}

}  // namespace kestrix::DynamicTags
