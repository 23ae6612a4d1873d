// The tables of constant names: every name parses back to its value and its value back to it,
// and values without a name keep their fallback texts.
#include <kestrix/CElfNotes.h>
#include "ElfBuilder.h"
#include "SystemFiles.h"
#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/ElfNames.h>
#include <kestrix/modElfConst.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

using namespace kestrix;

namespace {

// How a user may also write a name: without its prefix, in another letter case.
std::string Loose(std::string_view name) {
    // A name without an underscore is kept whole, because find then gives npos and npos + 1 wraps
    // to 0. Otherwise the text up to the first underscore goes, so "R_386_RELATIVE" leaves
    // "386_RELATIVE".
    std::string out(name.substr(name.find('_') + 1));
    // Lowering the characters at even positions leaves both cases in one word: "SHT_NOTE" becomes
    // "nOtE". The cast to unsigned char is needed because tolower is undefined for negative values
    // other than EOF.
    for (size_t i = 0; i < out.size(); i += 2) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

// Each entry of names is found by its value and parsed from its name, whole or loose.
void ExpectRoundTrip(std::span<const NamedValue> names, const std::string& family) {
    // An empty table would let the loop below pass without checking anything. ASSERT returns from
    // this helper, not from the calling test, which goes on with its next table.
    ASSERT_FALSE(names.empty()) << family;
    for (const NamedValue& n : names) {
        SCOPED_TRACE(family + " " + n.name);
        const NamedValue* byValue = ElfNames::Find(names, n.value);
        ASSERT_NE(byValue, nullptr);
        // Comparing the names also demands one name per value within a table: Find returns a
        // single entry for a value, so of two names sharing it at least one would fail here.
        EXPECT_STREQ(byValue->name, n.name);
        for (const std::string& text : {std::string(n.name), Loose(n.name)}) {
            const NamedValue* parsed = ElfNames::Parse(names, text);
            // parsed is dereferenced on the next line, so a failed parse has to leave the helper
            // here.
            ASSERT_NE(parsed, nullptr) << text;
            EXPECT_EQ(parsed->value, n.value) << text;
        }
    }
}

TEST(ElfNames, EveryFamilyNameParsesBackToItsValue) {
    using F = ElfNames::Family;
    const std::pair<F, const char*> families[] = {
        {F::FileType, "FileType"},       {F::Machine, "Machine"},
        {F::OsAbi, "OsAbi"},             {F::SegmentType, "SegmentType"},
        {F::SegmentFlag, "SegmentFlag"}, {F::SectionType, "SectionType"},
        {F::SectionFlag, "SectionFlag"}, {F::SymbolBinding, "SymbolBinding"},
        {F::SymbolType, "SymbolType"},   {F::SymbolVisibility, "SymbolVisibility"},
        {F::DynamicFlag, "DynamicFlag"}, {F::DynamicFlag1, "DynamicFlag1"},
    };
    // The string beside each family is just the label for the failure trace; the table itself is
    // chosen by the enum value.
    for (const auto& [family, name] : families) ExpectRoundTrip(ElfNames::Of(family), name);
    ExpectRoundTrip(ElfNames::AuxTypes(), "AuxType");
    // LOADS begins with the known name LOAD, so matching the beginning of the text is not enough
    // to accept it.
    EXPECT_EQ(ElfNames::Parse(ElfNames::Of(F::SegmentType), "LOADS"), nullptr);
    EXPECT_EQ(ElfNames::Parse(ElfNames::Of(F::SegmentType), ""), nullptr);
    // A name of another family is not one of this family.
    EXPECT_EQ(ElfNames::Parse(ElfNames::Of(F::SegmentType), "SHT_NOTE"), nullptr);
}

TEST(ElfNames, EveryRelocationAndDynamicTagNameParsesBackPerMachine) {
    // The names of the relative types are written out because they follow no single pattern: MIPS
    // uses R_MIPS_REL32, and the prefix for S390 is R_390_.
    const std::pair<int32_t, const char*> machines[] = {
        {elf::EM_X86_64, "R_X86_64_RELATIVE"}, {elf::EM_386, "R_386_RELATIVE"},
        {elf::EM_AARCH64, "R_AARCH64_RELATIVE"}, {elf::EM_ARM, "R_ARM_RELATIVE"},
        {elf::EM_PPC, "R_PPC_RELATIVE"},       {elf::EM_PPC64, "R_PPC64_RELATIVE"},
        {elf::EM_S390, "R_390_RELATIVE"},      {elf::EM_RISCV, "R_RISCV_RELATIVE"},
        {elf::EM_MIPS, "R_MIPS_REL32"},        {elf::EM_LOONGARCH, "R_LARCH_RELATIVE"},
    };
    for (const auto& [machine, relative] : machines) {
        const std::string family = "relocations of " + std::to_string(machine);
        ExpectRoundTrip(RelocationTypes::Of(machine), family);
        for (const NamedValue& n : RelocationTypes::Of(machine)) {
            uint32_t type = 0;
            // The value is compared only if Parse succeeded. The next check feeds the parsed
            // number, not n.value, back into Text, so name, number and name form a closed circle.
            EXPECT_TRUE(RelocationTypes::Parse(machine, n.name, type) && type == n.value) << n.name;
            EXPECT_EQ(RelocationTypes::Text(machine, type), n.name);
        }
        // RelativeType gives a number and Name looks it up for the same machine, which ties the
        // two functions together. EXPECT_STREQ takes a null from Name as a mismatch instead of
        // crashing on it.
        EXPECT_STREQ(RelocationTypes::Name(machine, RelocationTypes::RelativeType(machine)), relative);
    }
    ExpectRoundTrip(DynamicTags::Common(), "dynamic tags");
    for (const int32_t machine : {elf::EM_MIPS, elf::EM_PPC, elf::EM_PPC64, elf::EM_AARCH64, elf::EM_RISCV})
        ExpectRoundTrip(DynamicTags::OfMachine(machine), "machine dynamic tags");
    // Common and machine tags both go through the calls that take a machine, so such a lookup has
    // to cover both tables. Unlike ExpectRoundTrip, these loops also accept a machine whose own
    // table is empty.
    for (const int32_t machine : {elf::EM_X86_64, elf::EM_MIPS, elf::EM_PPC, elf::EM_PPC64, elf::EM_AARCH64, elf::EM_RISCV})
        for (const auto names : {DynamicTags::Common(), DynamicTags::OfMachine(machine)})
            for (const NamedValue& n : names) {
                uint64_t tag = 0;
                EXPECT_TRUE(DynamicTags::Parse(machine, n.name, tag) && tag == n.value) << n.name;
                EXPECT_STREQ(DynamicTags::Name(machine, tag), n.name);
            }
    // A note type is a number within its owner's range, so both directions need the owner: type 4
    // is the gold version for GNU but the build ID for Go. Here the names are parsed in their
    // loose form.
    for (const ElfNames::NoteType& n : ElfNames::NoteTypes()) {
        uint32_t type = 0;
        EXPECT_TRUE(ElfNames::ParseNoteType(n.owner, Loose(n.type.name), type) && type == n.type.value) << n.type.name;
        EXPECT_STREQ(ElfNames::NoteTypeName(n.owner, type), n.type.name);
    }
}

// The dynamic tags of the cross libraries named as readelf -dW names them.
TEST(ElfNamesRealWorld, DynamicTagsAgreeWithReadelf) {
    if (!test::HaveReadelf()) GTEST_SKIP() << "readelf is not installed";
    int checked = 0;
    for (const char* path : {"/usr/powerpc-linux-gnu/lib/libc.so.6", "/usr/mipsel-linux-gnu/lib/libc.so.6",
                             "/usr/arm-linux-gnueabihf/lib/libc.so.6", "/usr/s390x-linux-gnu/lib/libc.so.6"}) {
        // Any of the libraries may be absent. The count of files really compared decides at the
        // end whether the test passes or is skipped.
        if (!test::Present(path)) continue;
        SCOPED_TRACE(path);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(path));
        std::vector<std::string> ref, own;
        for (const std::string& line : test::Lines(test::Readelf("-dW", path))) {
            // In " 0x00000001 (NEEDED)" open is 11 and close is 19, so the name starts at 13 and
            // is 19 - 11 - 2 = 6 characters long.
            const size_t open = line.find(" ("), close = line.find(')');
            // Headings and other lines do not begin with a space and a hex tag, and are passed
            // over.
            if (line.find(" 0x") != 0 || open == std::string::npos || close < open) continue;
            ref.push_back("DT_" + line.substr(open + 2, close - open - 2));
        }
        for (const CElfDynamicEntry& e : doc.DynamicEntries()->Entries()) own.push_back(doc.DynamicEntries()->TagName(e));
        // readelf stops at the first DT_NULL.
        own.resize(std::min(own.size(), ref.size()));
        // The cut to the shorter length forgives extra entries in own, not missing ones: if own is
        // shorter than ref it keeps its length and the vectors differ.
        EXPECT_EQ(own, ref);
        ++checked;
    }
    // Without this, a system with none of the libraries would report a pass although nothing was
    // compared.
    if (checked == 0) GTEST_SKIP() << "no cross libraries installed";
}

// Names that belong to one machine or owner only, and the texts of values without a name.
TEST(ElfNames, UnknownValuesKeepTheirFallbackTexts) {
    uint32_t type = 0;
    uint64_t tag = 0;
    // The number may well exist in the other machine's table, but the name must not be found
    // there: parsing looks at the given machine alone.
    EXPECT_FALSE(RelocationTypes::Parse(elf::EM_386, "R_X86_64_RELATIVE", type));
    EXPECT_FALSE(RelocationTypes::Parse(elf::EM_SPARC, "R_SPARC_NONE", type));  // no table for SPARC
    EXPECT_FALSE(DynamicTags::Parse(elf::EM_X86_64, "DT_MIPS_FLAGS", tag));
    // The name is known, but under the owner GNU, so asking for it under Go fails.
    EXPECT_FALSE(ElfNames::ParseNoteType("Go", "NT_GNU_BUILD_ID", type));
    // Name answers null where there is no name, and leaves the fallback to the caller; Text, in
    // the cases below, gives the number in hex instead.
    EXPECT_EQ(RelocationTypes::Name(elf::EM_SPARC, 0), nullptr);
    // A machine without a table has no relative type, and 0 stands for that.
    EXPECT_EQ(RelocationTypes::RelativeType(elf::EM_SPARC), 0u);
    // The tag lies in the processor-specific range, so the same number is nameless on x86-64 and
    // DT_MIPS_FLAGS on MIPS.
    EXPECT_EQ(DynamicTags::Name(elf::EM_X86_64, 0x70000005), nullptr);
    EXPECT_STREQ(DynamicTags::Name(elf::EM_MIPS, 0x70000005), "DT_MIPS_FLAGS");
    // A machine with tags of its own still finds the common ones.
    EXPECT_STREQ(DynamicTags::Name(elf::EM_MIPS, 1), "DT_NEEDED");
    // One value, a name per machine.
    EXPECT_STREQ(DynamicTags::Name(elf::EM_PPC, 0x70000000), "DT_PPC_GOT");
    EXPECT_STREQ(DynamicTags::Name(elf::EM_PPC64, 0x70000000), "DT_PPC64_GLINK");
    EXPECT_EQ(DynamicTags::Name(elf::EM_ARM, 0x70000000), nullptr);
    EXPECT_STREQ(ElfNames::NoteTypeName("GDB", 0xFF000000), "NT_GDB_TDESC");
    EXPECT_EQ(ElfNames::NoteTypeName("GNU", 0x99), nullptr);
    EXPECT_EQ(ElfNames::NoteTypeName("Go", elf::NT_GNU_BUILD_ID), nullptr);
    // AuxName differs from the other lookups: for an unknown type it returns an empty string, not
    // null, as the next check shows.
    EXPECT_STREQ(CElfNotes::AuxName(51), "AT_MINSIGSTKSZ");
    EXPECT_STREQ(CElfNotes::AuxName(34), "");  // between the table's runs

    struct Case {
        std::string got, want;
    };
    // Flags are spelled from the lowest bit up and what has no name follows in hex: 0x21 is
    // DF_ORIGIN (0x1) plus the rest 0x20. In the 64-bit case the unnamed bits 31 and 63 come out
    // as two separate numbers, not as one sum. Relocation types are printed without leading zeros,
    // section types padded to eight digits.
    const Case cases[] = {
        {RelocationTypes::Text(elf::EM_X86_64, 39), "0x27"},  // a gap in the table
        {RelocationTypes::Text(elf::EM_X86_64, 0xFFFF), "0xFFFF"},
        {RelocationTypes::Text(elf::EM_AARCH64, 2), "0x2"},
        {RelocationTypes::Text(elf::EM_SPARC, 1), "0x1"},
        {RelocationTypes::Text(elf::EM_MIPS, 3), "R_MIPS_REL32"},
        {DynamicTags::FlagsText(0x4 | 0x8), "DF_TEXTREL DF_BIND_NOW"},
        {DynamicTags::FlagsText(0x21), "DF_ORIGIN 0x20"},
        {DynamicTags::Flags1Text(0x80000001ull | (uint64_t{1} << 63)), "DF_1_NOW 0x80000000 0x8000000000000000"},
        {DynamicTags::FlagsText(0), ""},
        // SHT_RELR is a name -set takes, but the views show its value.
        {modElfConst::SectionTypeStr(elf::SHT_RELR), "0x00000013"},
        {modElfConst::SectionFlagsStr(static_cast<int32_t>(0x80000A03u)), "WA"},  // letterless flags drop out
        {modElfConst::SegmentFlagsStr(2), "-W-"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // The loose spelling finds the type that the table above shows as a number; its value 19 is
    // the 0x13 printed there.
    const NamedValue* relr = ElfNames::Parse(ElfNames::Of(ElfNames::Family::SectionType), "relr");
    ASSERT_NE(relr, nullptr);
    EXPECT_EQ(relr->value, 19u);
}

// A processor-specific section type is named by the file's machine, in the record a loaded
// document holds; a machine without it, or without a machine table, shows the value.
TEST(ElfNames, SectionTypesOfAMachineAreNamedInItsFilesOnly) {
    struct Case {
        uint16_t machine;
        uint32_t type;
        std::string want;
    };
    // One number gets several answers: 0x70000001 is X86_64_UNWIND on x86-64, ARM_EXIDX on ARM and
    // plain hex on 386. EM_MIPS_RS3_LE has to use the same names as EM_MIPS, and the SHT_NOTE case
    // shows that general types keep their names on a machine that has its own table.
    const Case cases[] = {
        {elf::EM_X86_64, 0x70000001, "X86_64_UNWIND"},   {elf::EM_ARM, 0x70000001, "ARM_EXIDX"},
        {elf::EM_ARM, 0x70000003, "ARM_ATTRIBUTES"},     {elf::EM_MIPS, 0x70000006, "MIPS_REGINFO"},
        {elf::EM_MIPS, 0x7000002A, "MIPS_ABIFLAGS"},     {elf::EM_MIPS_RS3_LE, 0x7000000D, "MIPS_OPTIONS"},
        {elf::EM_RISCV, 0x70000003, "RISCV_ATTRIBUTES"}, {elf::EM_AARCH64, 0x70000003, "AARCH64_ATTRIBUTES"},
        {elf::EM_386, 0x70000001, "0x70000001"},         {elf::EM_MIPS, 0x7000000A, "0x7000000A"},  // a gap
        {elf::EM_X86_64, 0x70000003, "0x70000003"},      {elf::EM_ARM, elf::SHT_NOTE, "NOTE"},
    };
    for (const Case& c : cases) {
        test::ElfImage img(test::Variant{c.machine != elf::EM_ARM, c.machine != elf::EM_MIPS});
        img.header.machine = c.machine;
        img.AddSection(".s", {.type = c.type});
        test::TempFile f(img.Build());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        // Index 0 of an ELF section table is the null section, so the added one is at index 1. The
        // size is checked before that element is read.
        ASSERT_GE(doc.Sections.size(), 2u);
        EXPECT_EQ(doc.Sections[1]->TypeName(), c.want) << c.machine << " " << c.type;
    }
}

// DT_MIPS_FLAGS means its bits in a MIPS file, as readelf spells them; elsewhere the same tag
// is only a value.
TEST(ElfNames, MipsDynamicFlagsAreSpelledOutInMipsFilesOnly) {
    struct Case {
        uint16_t machine;
        uint64_t value;
        std::string want;
    };
    // Lower bits come first: 0x4001 gives QUICKSTART (0x1) and then RLD_ORDER_SAFE (0x4000). Zero
    // is spelled NONE here, whereas DynamicTags::FlagsText gives an empty text for it.
    const Case cases[] = {
        {elf::EM_MIPS, 0x2, "NOTPOT"},
        {elf::EM_MIPS, 0x4000 | 0x1, "QUICKSTART RLD_ORDER_SAFE"},
        {elf::EM_MIPS, 0x10000, "0x10000"},  // a bit without a name
        {elf::EM_MIPS, 0, "NONE"},
        {elf::EM_MIPS_RS3_LE, 0x8, "NO_MOVE"},
        {elf::EM_X86_64, 0x2, "0x2"},
    };
    for (const Case& c : cases) {
        // The same variant builds the image and encodes the dynamic entries. If the two differed,
        // the entries would be read with the wrong size or byte order.
        const test::Variant v{false, c.machine != elf::EM_MIPS};
        test::ElfImage img(v);
        img.header.machine = c.machine;
        img.AddSection(".dynamic", {.type = elf::SHT_DYNAMIC},
                       test::DynamicBytes(v, {{elf::DT_MIPS_FLAGS, c.value}, {elf::DT_NULL, 0}}));
        test::TempFile f(img.Build());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        const auto dyn = doc.DynamicEntries();
        // Entries()[0] is read next, so an empty list has to stop the test first. That entry is
        // the flags tag, since it was written ahead of DT_NULL.
        ASSERT_FALSE(dyn->Entries().empty()) << c.machine;
        EXPECT_EQ(dyn->Meaning(dyn->Entries()[0]), c.want) << c.machine << " " << c.value;
    }
}

TEST(ElfNames, DynamicTagKindsDecideHowValuesAreRead) {
    using K = DynamicTags::Kind;
    // KindOf is not told the machine, so 0x70000005 is a plain value even though MIPS files use it
    // for flags. 0x7FFFFFFF is a string although it lies in the processor range, and a negative
    // tag is accepted and read as a value.
    const std::pair<int64_t, K> cases[] = {
        {elf::DT_NEEDED, K::String},  {elf::DT_RUNPATH, K::String}, {0x7FFFFFFF, K::String},  // DT_FILTER
        {elf::DT_RELASZ, K::Size},    {0x6FFFFDFF, K::Size},                                  // DT_SYMINENT
        {0x6FFFFFF9, K::Count},       {elf::DT_VERNEEDNUM, K::Count},                          // DT_RELACOUNT
        {elf::DT_FLAGS_1, K::Flags},  {elf::DT_PLTREL, K::Tag},     {elf::DT_STRTAB, K::Address},
        {0x70000005, K::Value},       {-1, K::Value},               {elf::DT_NULL, K::Ignored},
    };
    for (const auto& [tag, kind] : cases) EXPECT_EQ(DynamicTags::KindOf(tag), kind) << tag;
}

}  // namespace
