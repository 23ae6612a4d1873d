// Symbol tables: entry layout, entry size and count rules, names from the linked
// string table, import and export classification, hostile positions.
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSymbolNames.h>
#include <kestrix/CElfSymbolRecords.h>
#include <kestrix/CElfFileMap.h>
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace kestrix;

namespace {

using test::SectionFields;
using test::SymbolFields;
using test::Variant;

class SymbolsTest : public ::testing::TestWithParam<Variant> {
protected:
    // Loads a file with a ".symtab" (fields sym, contents symBytes, linked to the next
    // section) and a ".strtab" holding strBytes; returns the decoded table.
    std::shared_ptr<CElfSymbols> Load(SectionFields sym, const std::string& symBytes, const std::string& strBytes,
                                      bool keepSym = false, SectionFields str = {}, bool keepStr = false) {
        test::ElfImage img(GetParam());
        sym.type = elf::SHT_SYMTAB;
        if (sym.link == 0) sym.link = 2;
        img.AddSection(".symtab", sym, symBytes, keepSym);
        str.type = elf::SHT_STRTAB;
        img.AddSection(".strtab", str, strBytes, keepStr);
        file = std::make_unique<test::TempFile>(img.Build());
        EXPECT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
        return doc.SymbolsAll();
    }
    std::shared_ptr<CElfSymbols> Load(const std::vector<SymbolFields>& syms, const test::StrTab& names) {
        return Load({}, test::SymbolTableBytes(GetParam(), syms), names.bytes());
    }
    // A 64-bit value that shows truncation or swapped halves in either class.
    uint64_t Wide(uint64_t v64, uint32_t v32) const { return GetParam().is64 ? v64 : v32; }

    std::unique_ptr<test::TempFile> file;
    CElfEditor doc;
};

TEST_P(SymbolsTest, FieldsNamesAndClassification) {
    test::StrTab names;
    struct Case {
        const char* name;
        uint8_t info;
        uint16_t shndx;
        bool import, exportFlag;
    } cases[] = {
        {"weak_undef_func", 0x22, 0, true, false},     {"global_undef_notype", 0x10, 0, true, false},
        {"global_object", 0x11, 5, false, true},       {"global_func", 0x12, 5, false, true},
        {"weak_func", 0x22, 5, false, true},           {"global_ifunc", 0x1A, 5, false, true},
        {"absolute_func", 0x12, 0xFFF1, false, true},  {"global_notype", 0x10, 5, false, false},
        {"global_tls", 0x16, 5, false, false},         {"binding10_object", 0xA1, 5, false, false},
        {"local_func", 0x02, 5, false, false},         {"local_undef", 0x00, 0, false, false},
        {"", 0x12, 0, false, false},                   {"", 0x12, 5, false, false},
    };
    std::vector<SymbolFields> syms{{}};
    for (const Case& c : cases) {
        SymbolFields s;
        s.name = *c.name ? names.Add(c.name) : 0;
        s.info = c.info;
        s.shndx = c.shndx;
        s.other = 2;
        s.value = Wide(0x1122334455667788ull, 0x11223344);
        s.size = Wide(0x8877665544332211ull, 0x88776655);
        syms.push_back(s);
    }
    auto t = Load(syms, names);
    EXPECT_TRUE(t->Loaded);
    EXPECT_EQ(t->Source, ".symtab");
    ASSERT_EQ(t->All.size(), syms.size());
    const CElfSymbol& null = t->All[0];
    EXPECT_EQ(t->symName(null), "");
    EXPECT_EQ(null.st_info, 0);
    EXPECT_TRUE(null.st_value.IsZero());

    std::vector<const CElfSymbol*> imports, exports;
    for (size_t i = 1; i < syms.size(); ++i) {
        const Case& c = cases[i - 1];
        const CElfSymbol& s = t->All[i];
        EXPECT_EQ(s.index, static_cast<int32_t>(i));
        EXPECT_EQ(t->symName(s), c.name);
        EXPECT_EQ(s.st_name, static_cast<int32_t>(syms[i].name));
        EXPECT_EQ(s.st_info, c.info) << c.name;
        EXPECT_EQ(s.st_other, 2);
        EXPECT_EQ(s.st_shndx, c.shndx);
        EXPECT_EQ(s.st_value.Value(), syms[i].value);
        EXPECT_EQ(s.st_size.Value(), syms[i].size);
        EXPECT_EQ(s.isImport(), c.import) << c.name;
        EXPECT_EQ(s.isExport(), c.exportFlag) << c.name;
        if (c.import) imports.push_back(&s);
        if (c.exportFlag) exports.push_back(&s);
    }
    // The lists hold the very objects of All, in table order.
    EXPECT_EQ(std::vector<const CElfSymbol*>(t->Imports.begin(), t->Imports.end()), imports);
    EXPECT_EQ(std::vector<const CElfSymbol*>(t->Exports.begin(), t->Exports.end()), exports);
    EXPECT_EQ(t->ImportNames(), (std::vector<std::string>{"weak_undef_func", "global_undef_notype"}));
    EXPECT_EQ(t->ExportNames().size(), 5u);
    // Cached until the next load.
    EXPECT_EQ(doc.SymbolsAll(), t);
}

TEST_P(SymbolsTest, ImportNamesKeepDuplicatesInOrder) {
    test::StrTab names;
    const uint32_t x = names.Add("x"), y = names.Add("y");
    auto t = Load({{}, {x, 0, 0, 0x12}, {y, 0, 0, 0x12}, {x, 0, 0, 0x22}}, names);
    EXPECT_EQ(t->ImportNames(), (std::vector<std::string>{"x", "y", "x"}));
    EXPECT_TRUE(t->ExportNames().empty());
}

// sh_entsize and sh_size decide where entries are and how many there are.
TEST_P(SymbolsTest, EntrySizeAndCount) {
    const Variant v = GetParam();
    test::ElfBuilder b(v);
    const uint64_t rec = b.SymEntSize();
    struct Case {
        uint64_t entsize, size;
        size_t count;
    } cases[] = {
        {0, 2 * rec, 2},             // 0: the class's size
        {0, 2 * rec + rec / 2, 2},   // a part-entry at the end is not read
        {rec, 3 * rec - 1, 2},
        {rec + 8, 3 * (rec + 8), 3},  // padding between entries is honoured
        {rec, rec - 1, 0},           // no whole entry
        {0x80000000, 0x80000000, 0},  // an entry size with the top bit set counts as 0
    };
    for (const Case& c : cases) {
        const uint64_t step = c.entsize == 0 || c.entsize >= 0x80000000 ? rec : c.entsize;
        test::ElfBuilder t(v);
        for (uint32_t i = 0; i < 4; ++i) t.Symbol(i * step, {.value = 0x100 + i, .info = 0x12,
                                                             .shndx = static_cast<uint16_t>(i + 1)});
        std::string bytes(t.data().begin(), t.data().end());
        SectionFields f;
        f.entsize = c.entsize;
        Load(f, bytes, "");
        // Build() sets size from the contents: write the wanted size through the record.
        doc.Sections[1]->sh_size = U64Value::Of(c.size);
        CElfSymbols again;
        again.LoadFromSection(doc, ".symtab");
        EXPECT_EQ(again.Source, ".symtab");
        ASSERT_EQ(again.All.size(), c.count) << c.entsize << " " << c.size;
        EXPECT_EQ(again.Loaded, c.count > 0);
        for (size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(again.All[i].index, static_cast<int32_t>(i));
            EXPECT_EQ(again.All[i].st_value.Value(), 0x100 + i);
            EXPECT_EQ(again.All[i].st_shndx, i + 1);
        }
    }
}

TEST_P(SymbolsTest, CountLimit) {
    // Entry size 1 lets a small section state a huge count; entries past the end of
    // the file read as zeros.
    for (auto [size, loaded] : {std::pair{uint64_t{2000001}, false}, std::pair{uint64_t{2000000}, true}}) {
        SectionFields f;
        f.entsize = 1;
        f.offset = 0x40;
        f.size = size;
        auto t = Load(f, "", "", true);
        EXPECT_EQ(t->Source, ".symtab");
        EXPECT_EQ(t->Loaded, loaded) << size;
        EXPECT_EQ(t->All.size(), loaded ? size : 0u);
        if (loaded) {
            EXPECT_EQ(t->All.back().index, 1999999);
            EXPECT_EQ(t->All.back().st_info, 0);
        }
    }
}

// Names measured over a whole table: names of every length up to a few of the decoder's
// 64- and 256-byte steps, runs of zeros, and a last name that runs into the table's end
// with no final zero. Every offset of the table is one symbol's st_name, so each byte
// begins a name (and a suffix of a longer one) once; every name must be the bytes up to
// the next zero or the table's end.
TEST_P(SymbolsTest, NamesAtEveryOffsetOfTheTable) {
    std::string strBytes(1, '\0');
    for (size_t len : {1, 2, 7, 8, 15, 16, 17, 31, 63, 64, 65, 127, 128, 129, 191, 255, 256, 257, 300, 511, 512, 513, 700})
        for (size_t shift = 0; shift < 3; ++shift) {
            for (size_t i = 0; i < len; ++i) strBytes += static_cast<char>('a' + (i + shift) % 26);
            strBytes.append(shift + 1, '\0');
        }
    strBytes += std::string(600, 'z');
    std::vector<SymbolFields> syms{{}};
    for (uint32_t at = 0; at < strBytes.size(); ++at) syms.push_back({.name = at, .value = 1,
                                                                      .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC),
                                                                      .shndx = 1});
    auto t = Load({}, test::SymbolTableBytes(GetParam(), syms), strBytes);
    ASSERT_EQ(t->All.size(), syms.size());
    size_t named = 0;
    for (size_t at = 0; at < strBytes.size(); ++at) {
        const std::string want(strBytes.c_str() + at, strnlen(strBytes.c_str() + at, strBytes.size() - at));
        ASSERT_EQ(t->symName(t->All[at + 1]), want) << "st_name " << at;
        named += !want.empty();
    }
    EXPECT_EQ(t->Exports.size(), named);
    EXPECT_TRUE(t->Imports.empty());
}

// A table big enough that its string table is read while its entries are decoded gives
// what reading them in turn gives: every name, the picks in table order, and the warnings
// of the string table before those of the names.
TEST_P(SymbolsTest, BigTableReadSideBySideWithItsNames) {
    constexpr size_t kEntries = 70000;
    test::StrTab names;
    std::vector<SymbolFields> syms{{}};
    std::vector<std::string> wantNames{""}, wantImports, wantExports;
    std::vector<size_t> badNames;
    for (size_t i = 1; i < kEntries; ++i) {
        SymbolFields s;
        const std::string name = "sym" + std::to_string(i);
        s.name = i % 499 == 0 ? 0x7FFFFF00u : names.Add(name);
        s.info = i % 3 == 0 ? 0x12 : i % 3 == 1 ? 0x11 : 0x02;  // global function, global object, local
        s.shndx = i % 5 == 0 ? 0 : 1;
        syms.push_back(s);
        if (i % 499 == 0) {
            badNames.push_back(i);
            wantNames.emplace_back();
            continue;
        }
        wantNames.push_back(name);
        if (s.info != 0x02) (s.shndx == 0 ? wantImports : wantExports).push_back(name);
    }
    SectionFields str;
    str.type = elf::SHT_PROGBITS;
    test::ElfImage img(GetParam());
    SectionFields sym;
    sym.type = elf::SHT_SYMTAB;
    sym.link = 2;
    sym.entsize = GetParam().is64 ? 24 : 16;
    img.AddSection(".symtab", sym, test::SymbolTableBytes(GetParam(), syms));
    img.AddSection(".strtab", str, names.bytes());
    file = std::make_unique<test::TempFile>(img.Build());
    ASSERT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
    const auto t = doc.SymbolsAll();
    EXPECT_TRUE(t->Loaded);
    ASSERT_EQ(t->All.size(), kEntries);
    for (size_t i = 0; i < kEntries; ++i) ASSERT_EQ(t->symName(t->All[i]), wantNames[i]) << i;
    EXPECT_EQ(t->ImportNames(), wantImports);
    EXPECT_EQ(t->ExportNames(), wantExports);
    for (const CElfSymbol* p : t->Exports) ASSERT_EQ(p, &t->All[static_cast<size_t>(p->index)]);

    ASSERT_EQ(t->Warnings.size(), 1 + CElfSymbols::kMaxNameWarnings + 1);
    EXPECT_NE(t->Warnings[0].Text().find("is not SHT_STRTAB"), std::string::npos) << t->Warnings[0].Text();
    for (size_t k = 0; k < CElfSymbols::kMaxNameWarnings; ++k)
        EXPECT_EQ(t->Warnings[1 + k].index, static_cast<int32_t>(badNames[k])) << t->Warnings[1 + k].Text();
    EXPECT_NE(t->Warnings.back().Text().find(std::to_string(badNames.size() - CElfSymbols::kMaxNameWarnings) + " more"),
              std::string::npos)
        << t->Warnings.back().Text();
}

TEST_P(SymbolsTest, StringTableRules) {
    test::StrTab names;
    const uint32_t a = names.Add("alpha");
    const std::string strBytes = names.bytes() + "tail";  // "tail" has no final zero
    const uint32_t tail = a + 6;
    const uint8_t globalFunc = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC);
    const std::vector<SymbolFields> syms{{},
                                         {.name = a, .value = 1, .info = globalFunc, .shndx = 1},
                                         {.name = tail, .value = 1, .info = globalFunc, .shndx = 1},
                                         {.name = 0x10000, .value = 1, .info = globalFunc, .shndx = 1},
                                         {.name = 0x80000000u, .value = 1, .info = globalFunc, .shndx = 1}};
    const std::string symBytes = test::SymbolTableBytes(GetParam(), syms);
    {
        auto t = Load({}, symBytes, strBytes);
        ASSERT_EQ(t->All.size(), 5u);
        EXPECT_EQ(t->symName(t->All[1]), "alpha");
        EXPECT_EQ(t->symName(t->All[2]), "tail");  // cut at the table's end
        EXPECT_EQ(t->symName(t->All[3]), "");      // past the end
        EXPECT_EQ(t->symName(t->All[4]), "");      // negative
        EXPECT_EQ(t->Exports.size(), 2u);
    }
    // A stated size far beyond the file: the names inside the file still come out.
    {
        SectionFields str;
        str.size = 0x7FFFFFF0;
        Load({}, symBytes, strBytes, false, str, false);
        doc.Sections[2]->sh_size = U64Value::Of(0x7FFFFFF0);
        CElfSymbols again;
        again.LoadFromSection(doc, ".symtab");
        EXPECT_TRUE(again.Loaded);
        ASSERT_EQ(again.All.size(), 5u);
        EXPECT_EQ(again.symName(again.All[1]), "alpha");
        EXPECT_EQ(again.symName(again.All[2]), "tail");
        EXPECT_EQ(again.Exports.size(), 2u);
    }
    // No usable string table: every entry, no names, so no imports or exports.
    for (uint32_t link : {99u, 0xFFFFFFFFu, 3u /* .shstrtab, offset kept */}) {
        SectionFields sym;
        sym.link = link;
        auto t = Load(sym, symBytes, strBytes);
        if (link == 3) {
            // Make the linked section's offset 0: that means no names.
            doc.Sections[3]->sh_offset = U64Value::Of(0);
            t = std::make_shared<CElfSymbols>();
            t->LoadFromSection(doc, ".symtab");
        }
        EXPECT_TRUE(t->Loaded) << link;
        ASSERT_EQ(t->All.size(), 5u) << link;
        for (const CElfSymbol& s : t->All) EXPECT_EQ(t->symName(s), "") << link;
        EXPECT_TRUE(t->Imports.empty());
        EXPECT_TRUE(t->Exports.empty());
    }
}

TEST_P(SymbolsTest, HostilePositions) {
    const Variant v = GetParam();
    const uint64_t rec = v.is64 ? 24 : 16;
    // A section offset with the top bit set: nothing is read.
    {
        SectionFields f;
        f.offset = 0x80000000;
        f.size = 4 * rec;
        auto t = Load(f, "", "", true);
        EXPECT_EQ(t->Source, ".symtab");
        EXPECT_FALSE(t->Loaded);
        EXPECT_TRUE(t->All.empty());
    }
    // Positions that leave the signed 32-bit range part-way: the entries before stay.
    {
        SectionFields f;
        f.offset = 0x80000000 - 2 * rec;
        f.size = 5 * rec;
        auto t = Load(f, "", "", true);
        EXPECT_FALSE(t->Loaded);
        ASSERT_EQ(t->All.size(), 2u);
        EXPECT_EQ(t->All[1].index, 1);
    }
    // A table past the end of the file: every entry reads as zeros.
    {
        SectionFields f;
        f.offset = 0x100000;
        f.size = 3 * rec;
        auto t = Load(f, "", "", true);
        EXPECT_TRUE(t->Loaded);
        ASSERT_EQ(t->All.size(), 3u);
        for (const CElfSymbol& s : t->All) EXPECT_TRUE(s.st_value.IsZero() && s.st_info == 0 && s.st_name == 0);
    }
}

TEST_P(SymbolsTest, TableWithoutItsSection) {
    test::StrTab names;
    names.Add("only");
    auto all = Load({{}, {.name = 1, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC)}}, names);
    EXPECT_TRUE(all->Loaded);
    auto dyn = doc.Symbols();
    EXPECT_EQ(dyn->Source, "");
    EXPECT_FALSE(dyn->Loaded);
    EXPECT_TRUE(dyn->All.empty() && dyn->Imports.empty() && dyn->Exports.empty());
    EXPECT_EQ(doc.Symbols(), dyn);  // an empty result is kept as well
}

// Large tables are decoded in blocks: entries on both sides of a block boundary, and
// an entry cut by the end of the file, come out as in a one-by-one read.
TEST_P(SymbolsTest, LargeTableAndAnEntryCutByTheEndOfTheFile) {
    const Variant v = GetParam();
    test::StrTab names;
    const uint32_t even = names.Add("even_symbol_name_longer_than_fifteen"), odd = names.Add("odd");
    std::vector<SymbolFields> syms(70001);
    for (uint32_t i = 1; i < syms.size(); ++i)
        syms[i] = {i % 2 ? odd : even, 0x1000u + i, i, static_cast<uint8_t>(i % 2 ? 0x12 : 0x11), 0,
                   static_cast<uint16_t>(i % 3)};
    auto t = Load(syms, names);
    ASSERT_TRUE(t->Loaded);
    ASSERT_EQ(t->All.size(), syms.size());
    size_t imports = 0, exports = 0;
    for (uint32_t i = 1; i < syms.size(); ++i) {
        const CElfSymbol& s = t->All[i];
        ASSERT_EQ(s.index, static_cast<int32_t>(i));
        ASSERT_EQ(s.st_value.Value(), 0x1000u + i);
        ASSERT_EQ(s.st_size.Value(), i);
        ASSERT_EQ(s.st_shndx, i % 3);
        ASSERT_EQ(t->symName(s), i % 2 ? "odd" : "even_symbol_name_longer_than_fifteen");
        imports += s.isImport();
        exports += s.isExport();
    }
    EXPECT_EQ(t->Imports.size(), imports);
    EXPECT_EQ(t->Exports.size(), exports);
    EXPECT_EQ(t->Imports.front(), &t->All[3]);
    EXPECT_EQ(t->Exports.front(), &t->All[1]);
    EXPECT_EQ(t->Exports.back(), &t->All[70000]);

    // A table starting one and a half entries before the end of the file.
    test::ElfBuilder tail(v);
    const size_t rec = tail.SymEntSize();
    tail.Symbol(0, {.name = odd, .value = 0x55, .info = 0x12, .shndx = 4});
    tail.Symbol(rec, {.name = even, .value = 0x66, .info = 0x12, .shndx = 4});
    std::vector<uint8_t> bytes = file->Read();
    const size_t at = bytes.size();
    bytes.insert(bytes.end(), tail.data().begin(), tail.data().begin() + static_cast<long>(rec + 4));
    file->Write(bytes);
    ASSERT_TRUE(doc.LoadFile(file->path()));  // the document reads the bytes it loaded
    doc.Sections[1]->sh_offset = U64Value::Of(at);
    doc.Sections[1]->sh_size = U64Value::Of(3 * rec);
    CElfSymbols cut;
    cut.LoadFromSection(doc, ".symtab");
    EXPECT_TRUE(cut.Loaded);
    ASSERT_EQ(cut.All.size(), 3u);
    EXPECT_EQ(cut.All[0].st_value.Value(), 0x55u);
    EXPECT_EQ(cut.symName(cut.All[0]), "odd");
    EXPECT_EQ(cut.All[1].st_name, static_cast<int32_t>(even));  // the 4 bytes inside the file
    EXPECT_EQ(cut.symName(cut.All[1]), "even_symbol_name_longer_than_fifteen");
    EXPECT_TRUE(cut.All[1].st_value.IsZero());
    EXPECT_EQ(cut.All[1].st_info, 0);
    EXPECT_EQ(cut.All[2].st_name, 0);

    // Decoded one entry at a time from a range of the file, as a lookup does, the entries
    // are the table's, the one cut by the end of the file and the one past it included.
    const CElfSymbolRecords records(v.is64, v.le);
    const CElfBytes range = doc.Bytes(at, 3 * rec);
    ASSERT_EQ(records.Count(range.span()), 1u);
    for (uint64_t k = 0; k < 3; ++k) {
        const CElfSymbol s = records.At(range.span(), k);
        EXPECT_EQ(s.index, static_cast<int32_t>(k));
        EXPECT_EQ(s.st_name, cut.All[k].st_name) << k;
        EXPECT_EQ(s.st_value.Value(), cut.All[k].st_value.Value()) << k;
        EXPECT_EQ(s.st_info, cut.All[k].st_info) << k;
        EXPECT_EQ(s.st_shndx, cut.All[k].st_shndx) << k;
    }
    // With no bytes at all (a range past the end of the file), every entry decodes as zeros.
    std::vector<CElfSymbol> none(2);
    records.Decode({}, none.size(), 5, none.data());
    EXPECT_EQ(none[1].index, 6);
    EXPECT_EQ(none[1].st_name, 0);
    EXPECT_TRUE(none[1].st_value.IsZero());
}

// A table of more entries than one block of either path, big enough to be read side by side
// with its names: read or (in a child that opted in) mapped, the entries, their names, the
// picks and CElfSymbolNames' lists of the same table are alike.
TEST_P(SymbolsTest, BigTableDecodesAlikeReadAndMapped) {
    test::StrTab names;
    std::vector<SymbolFields> syms(70001);
    for (uint32_t i = 1; i < syms.size(); ++i)
        syms[i] = {names.Add("name_" + std::to_string(i % 997)), 0x1000u + i, i,
                   static_cast<uint8_t>(i % 3 ? 0x12 : 0x11), 0, static_cast<uint16_t>(i % 5)};
    SectionFields sym;
    sym.entsize = GetParam().is64 ? 24 : 16;
    Load(sym, test::SymbolTableBytes(GetParam(), syms), names.bytes());
    // Everything a decoding gives, as one text.
    const auto decoded = [&] {
        CElfEditor d;
        if (!d.LoadFile(file->path())) return std::string("load failed");
        const auto t = d.SymbolsAll();
        std::string out = std::to_string(t->All.size()) + " " + std::to_string(t->Imports.size()) + " " +
                          std::to_string(t->Exports.size()) + " " + std::to_string(t->Warnings.size()) + "\n";
        for (const CElfWarning& w : t->Warnings) out += w.problem + "\n";
        for (const CElfSymbol& s : t->All)
            out += std::to_string(s.index) + " " + t->symName(s) + " " + std::to_string(s.st_value.Value()) + " " +
                   std::to_string(s.st_shndx) + "\n";
        CElfSymbolNames listed;
        listed.LoadFromSection(d, ".symtab");
        std::vector<std::string> imports, exports;
        listed.ForEachImport([&](std::string_view n) { imports.emplace_back(n); });
        listed.ForEachExport([&](std::string_view n) { exports.emplace_back(n); });
        if (imports != t->ImportNames() || exports != t->ExportNames()) out += "the name lists differ\n";
        return out;
    };
    const std::string read = decoded();
    ASSERT_EQ(read.substr(0, read.find('\n')), "70001 14000 56000 0") << read.substr(0, 300);
    ASSERT_EQ(read.find("differ"), std::string::npos);
    const auto mapped = [&] {
        EnableMappedReads();
        const bool same = decoded() == read;
        if (!same) std::fputs("the mapped decoding differs from the read one\n", stderr);
        std::_Exit(same ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mapped(), ::testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(Variants, SymbolsTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// The entry layouts differ between the classes: st_info is byte 12 in ELF32 and byte
// 4 in ELF64. Checked on raw bytes, independent of the test builder's encoder.
TEST(SymbolLayout, InfoByteOffsets) {
    for (Variant v : test::AllVariants()) {
        test::ElfBuilder raw(v);
        raw.Resize(2 * raw.SymEntSize());
        const size_t at = v.is64 ? 4 : 12;
        raw.U8(raw.SymEntSize() + at, 0x12);
        raw.U16(raw.SymEntSize() + at + 2, 7);
        test::ElfImage img(v);
        SectionFields f;
        f.type = elf::SHT_SYMTAB;
        img.AddSection(".symtab", f, std::string(raw.data().begin(), raw.data().end()));
        test::TempFile file(img.Build());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(file.path()));
        auto t = doc.SymbolsAll();
        ASSERT_EQ(t->All.size(), 2u) << v.Name();
        EXPECT_EQ(t->All[1].st_info, 0x12) << v.Name();
        EXPECT_EQ(t->All[1].st_shndx, 7) << v.Name();
        EXPECT_EQ(t->All[1].Bind(), 1);
        EXPECT_EQ(t->All[1].SymType(), 2);
    }
}

}  // namespace
