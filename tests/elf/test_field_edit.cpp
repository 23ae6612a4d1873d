// Editing header fields: values parsed and checked per class, targets named, the bytes a
// save changes and the names that follow their fields.
#include <kestrix/CElfEditor.h>
#include <kestrix/modFieldEdit.h>
#include "EditSample.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace kestrix;
namespace fe = kestrix::modFieldEdit;

namespace {

using test::Variant;

const fe::Field& F(fe::Table t, const char* name) {
    const fe::Field* f = fe::Find(t, name);
    EXPECT_NE(f, nullptr) << name;
    return *f;
}

TEST(FieldEditParse, ValuesAndRangesPerClass) {
    using fe::Table;
    const struct {
        Table table;
        const char* field;
        bool is64;
        const char* text;
        uint64_t current;
        bool ok;
        uint64_t value;      // when ok
        const char* reason;  // part of the refusal, when not
    } cases[] = {
        // Numbers: digits in the base the field is shown in (e_flags, e_entry and sh_addr in
        // hex; e_phnum, e_version and sh_link in decimal), the other base by its mark.
        {Table::Header, "e_flags", false, "0x10", 0, true, 0x10, ""},
        {Table::Header, "e_flags", false, "10", 0, true, 0x10, ""},
        {Table::Header, "e_entry", true, "6200", 0, true, 0x6200, ""},
        {Table::Header, "e_entry", true, "61E0h", 0, true, 0x61E0, ""},
        {Table::Header, "e_flags", false, "1F", 0, true, 0x1F, ""},
        {Table::Header, "e_flags", false, "10h", 0, true, 0x10, ""},
        {Table::Header, "e_flags", false, "6200.", 0, true, 6200, ""},
        {Table::Header, "e_phnum", false, "6200", 0, true, 6200, ""},
        {Table::Header, "e_phnum", false, "10.", 0, true, 10, ""},
        {Table::Header, "e_phnum", false, "0x1F", 0, true, 0x1F, ""},
        {Table::Header, "e_phnum", false, "1Fh", 0, true, 0x1F, ""},
        {Table::Header, "e_phnum", false, "1F", 0, false, 0, "is shown in decimal (write 0x1F for hexadecimal)"},
        {Table::Section, "sh_link", false, "0b101", 0, true, 5, ""},
        {Table::Header, "e_flags", false, "0b101", 0, true, 5, ""},
        {Table::Header, "e_flags", false, "0B11", 0, true, 3, ""},
        {Table::Header, "e_flags", false, "0b102", 0, false, 0, "is not a binary number"},
        {Table::Header, "e_flags", false, "1e3", 0, false, 0, "\"1e3\" is written with an exponent"},
        {Table::Header, "e_phnum", false, "1e3", 0, false, 0, "with an exponent"},
        {Table::Header, "e_entry", true, "61E0", 0, false, 0, "exponent, which is not taken; write the number whole (0x61E0"},
        {Table::Header, "e_entry", true, "2E+5", 0, false, 0, "with an exponent"},
        {Table::Header, "e_flags", false, "0x1e3", 0, true, 0x1E3, ""},
        {Table::Header, "e_flags", false, "1e", 0, true, 0x1E, ""},
        {Table::Header, "e_flags", false, "1.5", 0, false, 0, "has a fraction"},
        {Table::Header, "e_flags", false, "1F.", 0, false, 0, "is not a decimal number"},
        {Table::Header, "e_flags", false, "0d100", 0, false, 0, "write 100. for decimal, or 0x0d100 for hexadecimal"},
        {Table::Header, "e_flags", false, "+5", 0, false, 0, "has a sign"},
        {Table::Header, "e_phnum", false, "zz", 0, false, 0, "is not a number (decimal, or hexadecimal after 0x)"},
        {Table::Header, "e_flags", false, " 0XfF ", 0, true, 0xFF, ""},
        {Table::Header, "e_flags", true, "0xFFFFFFFF", 0, true, 0xFFFFFFFF, ""},
        {Table::Header, "e_flags", true, "0x100000000", 0, false, 0, "a 32-bit field holds at most 0xFFFFFFFF"},
        {Table::Header, "e_phnum", true, "65535", 0, true, 65535, ""},
        {Table::Header, "e_phnum", true, "65536", 0, false, 0, "does not fit e_phnum: a 16-bit field"},
        {Table::Header, "e_flags", false, "-1", 0, false, 0, "negative"},
        {Table::Header, "e_flags", false, "0xZZ", 0, false, 0, "is not a number"},
        {Table::Header, "e_flags", false, "", 0, false, 0, "no value"},
        {Table::Header, "e_entry", false, "0xFFFFFFFF", 0, true, 0xFFFFFFFF, ""},
        {Table::Header, "e_entry", false, "0x100000000", 0, false, 0, "32-bit field in an ELF32 file"},
        {Table::Header, "e_entry", true, "0x100000000", 0, true, 0x100000000, ""},
        {Table::Header, "e_entry", true, "0x10000000000000000", 0, false, 0, "does not fit in 64 bits"},
        {Table::Section, "sh_addr", false, "4294967296", 0, false, 0, "in an ELF32 file"},
        // Names, with or without the prefix, any case; numbers the tables do not name.
        {Table::Header, "e_type", false, "ET_DYN", 0, true, 3, ""},
        {Table::Header, "e_type", true, "exec", 0, true, 2, ""},
        {Table::Header, "e_type", true, "0xFE01", 0, true, 0xFE01, ""},
        {Table::Header, "e_type", true, "0x10000", 0, false, 0, "16-bit"},
        {Table::Header, "e_type", true, "DYNX", 0, false, 0, "ET_DYN"},
        {Table::Header, "e_machine", true, "EM_X86_64", 0, true, 62, ""},
        {Table::Segment, "p_type", false, "PT_LOAD", 0, true, 1, ""},
        {Table::Segment, "p_type", false, "gnu_stack", 0, true, 0x6474E551, ""},
        {Table::Section, "sh_type", true, "SHT_PROGBITS", 0, true, 1, ""},
        {Table::Section, "sh_type", true, "nobits", 0, true, 8, ""},
        // Flags: letters as shown (bits without a letter keep their value), names, numbers.
        {Table::Segment, "p_flags", false, "RWX", 0, true, 7, ""},
        {Table::Segment, "p_flags", false, "r-x", 0xF0000000, true, 0xF0000005, ""},
        {Table::Segment, "p_flags", false, "---", 7, true, 0, ""},
        {Table::Segment, "p_flags", false, "PF_R|PF_W", 0, true, 6, ""},
        {Table::Segment, "p_flags", false, "0x10", 0, true, 0x10, ""},
        {Table::Segment, "p_flags", false, "RWQ", 0, false, 0, "letters: RWX"},
        {Table::Section, "sh_flags", true, "WAX", 0x200, true, 0x207, ""},
        {Table::Section, "sh_flags", true, "A", 0, true, 2, ""},  // a letter, not the hexadecimal A
        {Table::Section, "sh_flags", true, "SHF_ALLOC|SHF_COMPRESSED", 0, true, 0x802, ""},
        {Table::Section, "sh_flags", true, "0x100000000", 0, true, 0x100000000, ""},
        {Table::Section, "sh_flags", false, "0x100000000", 0, false, 0, "in an ELF32 file"},
        {Table::Section, "sh_flags", false, "ALLOC|BOGUS", 0, false, 0, "\"BOGUS\" is not a flag of sh_flags"},
    };
    for (const auto& c : cases) {
        uint64_t value = 0;
        std::string why;
        const bool ok = fe::ParseValue(F(c.table, c.field), c.is64, c.text, c.current, value, why);
        const std::string label = std::string(c.field) + (c.is64 ? " ELF64 " : " ELF32 ") + "\"" + c.text + "\"";
        ASSERT_EQ(ok, c.ok) << label << ": " << why;
        if (ok)
            EXPECT_EQ(value, c.value) << label;
        else
            EXPECT_NE(why.find(c.reason), std::string::npos) << label << ": " << why;
    }
}

class FieldEditFile : public ::testing::TestWithParam<Variant> {};

TEST_P(FieldEditFile, TargetsByNameAndIndex) {
    test::TempFile f(test::EditSampleFile(GetParam()));
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    const struct {
        const char* text;
        bool ok;
        const char* name;  // TargetName, or part of the refusal
    } cases[] = {
        {"e_flags", true, "e_flags"},
        {"phdr[1].p_flags", true, "phdr[1].p_flags"},
        {"section[.data].sh_addr", true, "section[2].sh_addr"},
        {"section[3].sh_type", true, "section[3].sh_type"},
        {"phdr[2].p_flags", false, "there is no program header [2] (the file has 2)"},
        {"section[.bss].sh_addr", false, "no section is named \".bss\""},
        {"section[1].p_flags", false, "unknown field \"p_flags\""},
        {"e_bogus", false, "unknown field \"e_bogus\""},
    };
    for (const auto& c : cases) {
        fe::Target t;
        std::string why;
        ASSERT_EQ(fe::ParseTarget(doc, c.text, t, why), c.ok) << c.text << ": " << why;
        if (c.ok)
            EXPECT_EQ(fe::TargetName(t), c.name);
        else
            EXPECT_NE(why.find(c.name), std::string::npos) << why;
    }
}

// The preview lists each changed field at its offset with the file's bytes and the new
// ones; a save writes exactly those, as an independent patch of the same fields does.
TEST_P(FieldEditFile, PreviewMatchesTheSaveAndAnIndependentPatch) {
    const Variant v = GetParam();
    const std::vector<uint8_t> original = test::EditSampleFile(v);
    test::TempFile f(original);
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    EXPECT_TRUE(fe::Preview(doc).empty());
    const test::EditLayout at(v);
    const auto set = [&](const char* field, uint64_t value) {
        fe::Target t;
        std::string why;
        ASSERT_TRUE(fe::ParseTarget(doc, field, t, why)) << why;
        fe::Set(doc, t, value);
    };
    set("e_flags", 0x12345678);
    set("phdr[1].p_flags", 7);
    set("section[.data].sh_type", 8);
    set("section[.data].sh_addr", 0x1234);
    const std::vector<fe::Change> changes = fe::Preview(doc);
    const struct {
        const char* field;
        size_t offset, size;
        uint64_t before, after;
    } expected[] = {
        {"e_flags", at.EFlags(), 4, 0, 0x12345678},
        {"phdr[1].p_flags", at.PFlags(1), 4, 6, 7},
        {"section[2].sh_type", at.ShType(original, 2), 4, 1, 8},
        {"section[2].sh_addr", at.ShAddr(original, 2), at.W(), 0x600200, 0x1234},
    };
    ASSERT_EQ(changes.size(), std::size(expected)) << fe::PreviewText(changes);
    test::ElfBuilder patch(v);
    patch.data() = original;
    for (size_t i = 0; i < changes.size(); ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(changes[i].field, e.field);
        EXPECT_EQ(changes[i].offset, static_cast<int64_t>(e.offset)) << e.field;
        EXPECT_EQ(changes[i].before, test::Encode(v, e.before, e.size)) << e.field;
        EXPECT_EQ(changes[i].after, test::Encode(v, e.after, e.size)) << e.field;
        patch.Bytes(e.offset, test::Encode(v, e.after, e.size));
    }
    ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();
    EXPECT_EQ(f.Read(), patch.data());
    EXPECT_TRUE(fe::Preview(doc).empty());
}

// A section's name follows its sh_name; names follow e_shstrndx.
TEST_P(FieldEditFile, NamesFollowTheirFields) {
    test::TempFile f(test::EditSampleFile(GetParam()));
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    const fe::Target data{&F(fe::Table::Section, "sh_name"), 2};
    fe::Set(doc, data, fe::Get(doc, {data.field, 3}));
    EXPECT_EQ(doc.Sections[2]->NameView(), ".comment");
    fe::Set(doc, data, fe::Get(doc, data) + 1);
    EXPECT_EQ(doc.Sections[2]->NameView(), "comment");
    fe::Set(doc, {&F(fe::Table::Header, "e_shstrndx"), 0}, 0);
    EXPECT_EQ(doc.Sections[1]->NameView(), "");
    fe::Set(doc, {&F(fe::Table::Header, "e_shstrndx"), 0}, 4);
    EXPECT_EQ(doc.Sections[1]->NameView(), ".text");
}

INSTANTIATE_TEST_SUITE_P(Variants, FieldEditFile, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

}  // namespace
