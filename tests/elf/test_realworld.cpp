// Real-world checks: system files of every class and byte order, compared with what
// readelf reports about them. Each is skipped when the file or readelf is absent.
#include <kestrix/CElfEditor.h>
#include "SystemFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace kestrix;

namespace {

using test::SystemFile;
using test::Hex;
using test::Lines;
using test::Tokens;

// The text between the brackets of "... [text]".
std::string Bracketed(const std::string& line) {
    // The first '[' pairs with the last ']', so brackets inside the text stay in it, and a line
    // lacking either gives "". "Shared library: [libc.so.6]" gives "libc.so.6".
    size_t open = line.find('['), close = line.rfind(']');
    return open == std::string::npos || close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// Makes a type text such as "<OS specific>: 10" one token ("X10") and drops bracketed
// visibility notes, so the symbol rows split into columns on blanks.
std::string OneTokenTypes(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        size_t end;
        // For "<OS specific>: 10" an 'X' is written and i is left on the blank after the colon;
        // the loop's own step then moves on to the "1", which gives "X10". A '<' with no ": "
        // after it is copied unchanged.
        if (line[i] == '<' && (end = line.find(": ", i)) != std::string::npos) {
            out += 'X';
            i = end + 1;
        } else if (line[i] == '[' && (end = line.find(']', i)) != std::string::npos) {
            // The loop's step passes the ']', so the whole note is gone. A '[' that is never
            // closed is kept.
            i = end;
        } else {
            out += line[i];
        }
    }
    return out;
}

class RealWorldTest : public ::testing::TestWithParam<SystemFile> {
protected:
    // A skip or a failed load here keeps the test body from running, so the bodies use doc without
    // checking it again.
    void SetUp() override {
        if (!test::Present(GetParam().path)) GTEST_SKIP() << GetParam().path << " is absent";
        if (!test::HaveReadelf()) GTEST_SKIP() << "readelf is absent";
        ASSERT_TRUE(doc.LoadFile(GetParam().path)) << doc.errMessage();
    }
    std::string Readelf(const std::string& options) const { return test::Readelf(options, GetParam().path); }
    CElfEditor doc;
};

TEST_P(RealWorldTest, HeaderAndEntryPoint) {
    EXPECT_EQ(doc.is64bit, GetParam().is64);
    EXPECT_EQ(doc.isLittleEndian, GetParam().le);
    // Rows are found by their label, and the value is the last token of the row.
    for (const std::string& line : Lines(Readelf("-h"))) {
        std::vector<std::string> t = Tokens(line);
        if (line.find("Entry point address:") != std::string::npos) {
            EXPECT_EQ(doc.EntryPoint().Value(), Hex(t.back()));
        } else if (line.find("Number of section headers:") != std::string::npos) {
            EXPECT_EQ(doc.Sections.size(), std::stoull(t.back()));
        } else if (line.find("Number of program headers:") != std::string::npos) {
            EXPECT_EQ(doc.Segments.size(), std::stoull(t.back()));
        }
    }
    // The entry point lies in the first, executable PT_LOAD of these files.
    EXPECT_GE(doc.EntryOffset(), 0);
    // The two conversions must undo each other: entry address to file offset and back gives the
    // same address.
    EXPECT_EQ(doc.OffsetToVA(doc.EntryOffset()), doc.EntryPoint());
}

TEST_P(RealWorldTest, SectionNames) {
    std::vector<std::string> names;
    for (const std::string& line : Lines(Readelf("-S"))) {
        size_t open = line.find('['), close = line.find(']');
        // Section rows start like "[ 1] .interp". The "[Nr]" heading and lines without brackets
        // are passed over here, and the digit test below drops other bracketed text.
        if (open == std::string::npos || close == std::string::npos || line.find("Nr]") != std::string::npos) continue;
        std::string index = line.substr(open + 1, close - open - 1);
        if (index.find_first_not_of(" 0123456789") != std::string::npos) continue;
        std::vector<std::string> t = Tokens(line.substr(close + 1));
        // Section 0 has no name, so the first token after its index is already its type; "" is
        // expected instead.
        names.push_back(std::stoi(index) == 0 ? "" : t.at(0));
    }
    ASSERT_FALSE(names.empty());
    // Equal sizes are required before the loop below, which indexes Sections by the position in
    // names.
    ASSERT_EQ(doc.Sections.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(doc.Sections[i]->nameSec(), names[i]) << i;
    // Only .symtab counts: a file that keeps just .dynsym is expected to be stripped.
    bool hasSymtab = false;
    for (const std::string& n : names) hasSymtab |= n == ".symtab";
    EXPECT_EQ(doc.IsStripped(), !hasSymtab);
}

TEST_P(RealWorldTest, ProgramHeaders) {
    const std::map<std::string, int32_t> types = {{"NULL", 0}, {"LOAD", 1}, {"DYNAMIC", 2}, {"INTERP", 3},
                                                  {"NOTE", 4}, {"PHDR", 6}, {"TLS", 7},     {"GNU_EH_FRAME", 0x6474E550},
                                                  {"GNU_STACK", 0x6474E551}, {"GNU_RELRO", 0x6474E552},
                                                  {"GNU_PROPERTY", 0x6474E553}, {"ARM_EXIDX", 0x70000001}};
    size_t n = 0;
    bool inTable = false;
    for (const std::string& line : Lines(Readelf("-l"))) {
        if (line.find("Program Headers:") != std::string::npos) inTable = true;
        if (!inTable || line.find(" Section to Segment") != std::string::npos) {
            if (inTable && line.find(" Section to Segment") != std::string::npos) break;
            continue;
        }
        std::vector<std::string> t = Tokens(line);
        // A row holds type, offset, virtual address, physical address, file size and memory size,
        // in this order. The column heading and the interpreter note have no second token that
        // starts with "0x", so they drop out.
        if (t.size() < 6 || t[1].rfind("0x", 0) != 0) continue;
        // An extra readelf row must end the test here, before it indexes past the segments. The
        // count after the loop catches the opposite case, segments that readelf does not list.
        ASSERT_LT(n, doc.Segments.size());
        const CElfSegment& seg = *doc.Segments[n];
        // A type name outside the map is not compared, but the offsets, addresses and sizes of its
        // row still are.
        if (types.count(t[0])) {
            EXPECT_EQ(seg.p_type, types.at(t[0])) << n;
        }
        EXPECT_EQ(seg.p_offset.Value(), Hex(t[1])) << n;
        EXPECT_EQ(seg.p_vaddr.Value(), Hex(t[2])) << n;
        EXPECT_EQ(seg.p_filesz.Value(), Hex(t[4])) << n;
        EXPECT_EQ(seg.p_memsz.Value(), Hex(t[5])) << n;
        ++n;
    }
    EXPECT_EQ(n, doc.Segments.size());
}

TEST_P(RealWorldTest, DynamicSymbolsImportsAndExports) {
    size_t rows = 0, imports = 0, exports = 0;
    for (const std::string& raw : Lines(Readelf("--dyn-syms"))) {
        const std::string line = OneTokenTypes(raw);
        std::vector<std::string> t = Tokens(line);
        // A symbol row starts with its number and a colon, such as "12:"; the heading's "Num:"
        // fails the digit test. The size is checked first because the other conditions read t[0].
        if (t.size() < 7 || t[0].back() != ':' || t[0].find_first_not_of("0123456789:") != std::string::npos) continue;
        ++rows;
        const std::string &type = t[3], &bind = t[4], &ndx = t[6];
        // The name is the eighth column. Symbol 0 has none, so it counts as a row but neither as
        // an import nor as an export.
        const bool named = t.size() > 7, globalOrWeak = bind == "GLOBAL" || bind == "WEAK";
        if (named && globalOrWeak && ndx == "UND") ++imports;
        // "X10" is what OneTokenTypes makes of "<OS specific>: 10", and 10 is the number of
        // STT_GNU_IFUNC. Defined symbols of other types, such as TLS, are not expected among the
        // exports.
        if (named && globalOrWeak && ndx != "UND" &&
            (type == "OBJECT" || type == "FUNC" || type == "IFUNC" || type == "X10"))
            ++exports;
    }
    auto dyn = doc.Symbols();
    ASSERT_GT(rows, 0u);
    EXPECT_TRUE(dyn->Loaded);
    EXPECT_EQ(dyn->Source, ".dynsym");
    EXPECT_EQ(dyn->All.size(), rows);
    EXPECT_EQ(dyn->Imports.size(), imports);
    EXPECT_EQ(dyn->Exports.size(), exports);
    // Two zero counts would agree without comparing anything.
    EXPECT_GT(exports + imports, 0u);
}

TEST_P(RealWorldTest, DynamicSection) {
    std::vector<std::string> needed;
    std::string soname, runpath, rpath;
    bool textrel = false;
    for (const std::string& line : Lines(Readelf("-d"))) {
        // The parentheses are part of the search, so "(FLAGS)" does not match a "(FLAGS_1)" row.
        // An entry that is absent leaves its string empty, and doc must then report an empty one
        // too.
        if (line.find("(NEEDED)") != std::string::npos) needed.push_back(Bracketed(line));
        if (line.find("(SONAME)") != std::string::npos) soname = Bracketed(line);
        if (line.find("(RUNPATH)") != std::string::npos) runpath = Bracketed(line);
        if (line.find("(RPATH)") != std::string::npos) rpath = Bracketed(line);
        if (line.find("(TEXTREL)") != std::string::npos) textrel = true;
        // Text relocations are announced by an entry of their own or by a bit in DT_FLAGS; either
        // one is enough.
        if (line.find("(FLAGS)") != std::string::npos && line.find("TEXTREL") != std::string::npos) textrel = true;
    }
    auto d = doc.Dynamic();
    EXPECT_TRUE(d->HasDynamic);
    EXPECT_FALSE(needed.empty());
    // The vectors are compared element by element, so the order of the libraries counts too.
    EXPECT_EQ(d->NeededLibs, needed);
    EXPECT_EQ(d->SoName, soname);
    EXPECT_EQ(d->RunPath, runpath);
    EXPECT_EQ(d->RPath, rpath);
    EXPECT_EQ(d->TextRel, textrel);
}

TEST_P(RealWorldTest, GivesNoWarnings) {
    std::vector<std::string> texts;
    // The texts are collected rather than counted, so that a failure prints the warnings
    // themselves.
    for (const CElfWarning& w : doc.AllWarnings()) texts.push_back(w.Text());
    EXPECT_EQ(texts, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(SystemFiles, RealWorldTest, ::testing::ValuesIn(test::kSystemFiles),
                         [](const auto& info) { return test::SystemFileName(info.param); });

}  // namespace
