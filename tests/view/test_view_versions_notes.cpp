// The Versions, Symbol versions and Notes views of crafted files of the four variants, the
// core file's mapped files in the calculator's list and the file map, and the Versions view
// of /usr/bin/ls next to readelf -VW.
#include "CFileMapModel.h"
#include "CViewTable.h"
#include "ElfBuilder.h"
#include "FillContexts.h"
#include "SystemFiles.h"
#include "VersionNoteSample.h"
#include "modNoteText.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace kestrix;
using namespace kestrix::view;

namespace {

using test::Variant;
using Rows = std::vector<std::vector<std::string>>;

// Loads crafted bytes the way a user's file is loaded and fills one view from them. The bytes go
// to a temporary file, doc reads that file, modViews::Find supplies the view, and fill writes the
// rows into table and its result into filled. The members initialise in declaration order, file,
// doc, view, table, filled, and the constructor body uses them all, so it relies on every one
// being ready. The view pointer is dereferenced at once, so the name must be one that Find knows.
struct Shown {
    explicit Shown(const std::vector<uint8_t>& bytes, const char* name)
        : Shown(bytes, name, {}) {}
    // A constructor cannot hold gtest's ASSERT macros, which return from the function, so a failed
    // load is only recorded here and the fill still runs. Tests that index rows therefore assert
    // the row count first.
    Shown(const std::vector<uint8_t>& bytes, const char* name, const CFillContext& context)
        : file(bytes), doc(std::make_shared<CElfEditor>()), view(modViews::Find(name)) {
        EXPECT_TRUE(doc->LoadFile(file.path())) << doc->errMessage();
        filled = view->fill(table, doc, context);
    }
    // Takes as many cells as the table has columns, so comparing the result with a literal row
    // also fails when a column is added or dropped.
    std::vector<std::string> Row(size_t r) const {
        std::vector<std::string> out;
        for (int k = 0; k < table.ColumnCount(); ++k) out.push_back(table.Cell(r, k));
        return out;
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (int k = 0; k < table.ColumnCount(); ++k) out.push_back(table.Caption(k));
        return out;
    }
    std::string Detail(size_t r) const { return view->Detail(*doc, r); }
    test::TempFile file;
    std::shared_ptr<CElfEditor> doc;
    const CView* view;
    CViewTable table;
    CFilled filled;
};

// The expected hash comes from the library's own ElfHash. The Hash column is thus checked for
// showing the right name's hash in the right format, not for the hash algorithm itself.
std::string Hash(const char* name) { return test::Hex(CElfVersions::ElfHash(name)); }

class VersionNoteViews : public ::testing::TestWithParam<Variant> {};

// The first rows say which version each library is needed for and because of which imports.
TEST_P(VersionNoteViews, VersionsAnswerWhichVersionAndWhy) {
    Shown s(test::BuildLibrary(GetParam()), "versions");
    EXPECT_EQ(s.Captions(),
              (std::vector<std::string>{"Kind", "Library", "Version", "Index", "Hash", "Flags", "Symbols", "Summary"}));
    // The order is part of the expectation: one "highest" row per library, then the needed
    // versions, then the defined ones. For libc.so.6 the highest is GLIBC_2.34 with index 2,
    // although GLIBC_2.2.5 has the larger index 3, so the choice must follow the version and not
    // the index. The Summary cell is filled for the highest rows, for the BASE definition and for
    // a definition with a parent.
    const Rows want = {
        {"highest", "libc.so.6", "GLIBC_2.34", "2", Hash("GLIBC_2.34"), "none", "1",
         "libc.so.6 needs GLIBC_2.34 because of pthread_create"},
        {"highest", "libm.so.6", "GLIBC_2.29", "4", Hash("GLIBC_2.29"), "none", "1",
         "libm.so.6 needs GLIBC_2.29 because of sin"},
        {"needed", "libc.so.6", "GLIBC_2.2.5", "3", Hash("GLIBC_2.2.5"), "none", "1", ""},
        {"needed", "libc.so.6", "GLIBC_2.34", "2", Hash("GLIBC_2.34"), "none", "1", ""},
        {"needed", "libm.so.6", "GLIBC_2.29", "4", Hash("GLIBC_2.29"), "none", "1", ""},
        {"defined", "", "libx.so.1", "1", Hash("libx.so.1"), "BASE", "0", "the file's own name"},
        {"defined", "", "LIB_1.0", "5", Hash("LIB_1.0"), "none", "1", ""},
        {"defined", "", "LIB_1.1", "6", Hash("LIB_1.1"), "none", "1", "parent LIB_1.0"},
    };
    ASSERT_EQ(s.table.RowCount(), want.size());
    for (size_t r = 0; r < want.size(); ++r) EXPECT_EQ(s.Row(r), want[r]) << r;
    EXPECT_TRUE(s.filled.sortable);
    // The detail has a heading, the reason line for a "highest" row only, and then the symbols,
    // joined by CR LF. Row 2 has no summary, so its symbols follow the heading directly.
    EXPECT_EQ(s.Detail(0), "GLIBC_2.34 of libc.so.6 (index 2): 1 symbol\r\n"
                           "libc.so.6 needs GLIBC_2.34 because of pthread_create\r\npthread_create");
    EXPECT_EQ(s.Detail(2), "GLIBC_2.2.5 of libc.so.6 (index 3): 1 symbol\r\n__libc_start_main");
    EXPECT_EQ(s.Detail(6), "LIB_1.0, defined here (index 5): 1 symbol\r\nlib_old  (hidden)");
}

TEST_P(VersionNoteViews, SymbolVersionsPerDynamicSymbol) {
    Shown s(test::BuildLibrary(GetParam()), "Symbol versions");
    EXPECT_EQ(s.Captions(), (std::vector<std::string>{"#", "Name", "Version", "Index", "Hidden", "Library"}));
    // Row 0 is the null symbol that starts a symbol table. In .gnu.version the top bit of an entry
    // means hidden, so an entry of 0x8005 has to show as index 5 with "hidden" beside it, as in
    // the lib_old row. Library stays empty for versions the file defines itself.
    const Rows want = {
        {"0", "", "*local*", "0", "", ""},
        {"1", "pthread_create", "GLIBC_2.34", "2", "", "libc.so.6"},
        {"2", "__libc_start_main", "GLIBC_2.2.5", "3", "", "libc.so.6"},
        {"3", "sin", "GLIBC_2.29", "4", "", "libm.so.6"},
        {"4", "lib_new", "LIB_1.1", "6", "", ""},
        {"5", "lib_old", "LIB_1.0", "5", "hidden", ""},
    };
    ASSERT_EQ(s.table.RowCount(), want.size());
    for (size_t r = 0; r < want.size(); ++r) EXPECT_EQ(s.Row(r), want[r]) << r;
}

// While names show demangled, the Symbol versions rows and the Versions view's "because of"
// list name the imports demangled.
TEST_P(VersionNoteViews, DemangledNamesReachTheVersionViews) {
    test::VersionFixture fx;
    fx.firstName = "_ZN3foo3barEv";
    // Built once outside the loop, so both passes read the same bytes and a changed name can come
    // only from the fill context.
    const std::vector<uint8_t> bytes = test::BuildLibrary(GetParam(), fx);
    for (const bool demangled : {false, true}) {
        const std::string name = demangled ? "foo::bar()" : "_ZN3foo3barEv";
        const CFillContext context = test::FillContext(demangled);
        Shown versions(bytes, "Symbol versions", context);
        EXPECT_EQ(versions.Row(1)[1], name);
        Shown needs(bytes, "versions", context);
        ASSERT_GT(needs.table.RowCount(), 0u);
        EXPECT_EQ(needs.Row(0).back(), "libc.so.6 needs GLIBC_2.34 because of " + name);
    }
}

// Each note's owner, type and value; the build ID's row and the debuglink's say whether the
// debug file is installed; the detail dumps the descriptor.
TEST_P(VersionNoteViews, NotesWithTheDebugFiles) {
    const Variant v = GetParam();
    // The explicit length 20 is needed because the ID contains a zero byte, at which a plain C
    // string would end.
    const std::string id("\x01\x23\x45\x67\x89\xAB\xCD\xEF\x01\x23\x45\x67\x89\xAB\xCD\xEF\x00\x11\x22\x33", 20);
    test::Enc abi{v, {}}, link{v, {}};
    abi.U32(0).U32(3).U32(2).U32(0);
    // A .gnu_debuglink holds a file name ending in NUL, padding to a multiple of four and a CRC in
    // the file's byte order. Here the name takes 11 bytes, one byte pads it to 12, and the CRC
    // follows at offset 12.
    link.S(std::string("prog.debug\0", 11)).Pad(4).U32(0x1234ABCD);
    test::ElfImage img(v);
    img.AddSection(".note.gnu.build-id", {.type = elf::SHT_NOTE, .flags = elf::SHF_ALLOC, .addralign = 4},
                   test::Note(v, "GNU", 3, id) + test::Note(v, "GNU", 1, abi.out));
    img.AddSection(".gnu_debuglink", {.type = elf::SHT_PROGBITS}, link.out);
    Shown s(img.Build(), "Notes");
    EXPECT_EQ(s.Captions(), (std::vector<std::string>{"#", "Owner", "Type", "Value"}));
    const std::string hex = "0123456789abcdef0123456789abcdef00112233";
    // The first byte of the build ID names the directory and the other 19 bytes the file, so the
    // 40 hex digits split into "01" and 38 digits.
    const std::string path = "/usr/lib/debug/.build-id/01/" + hex.substr(2) + ".debug";
    ASSERT_EQ(s.table.RowCount(), 3u);
    EXPECT_EQ(s.Row(0), (std::vector<std::string>{"1", "GNU", "NT_GNU_BUILD_ID",
                                                  "Build ID: " + hex + "; debug file " + path + " not installed"}));
    EXPECT_EQ(s.Row(1), (std::vector<std::string>{"2", "GNU", "NT_GNU_ABI_TAG", "OS: Linux, ABI: 3.2.0"}));
    EXPECT_EQ(s.Row(2)[2], ".gnu_debuglink");
    // Only the start is compared, because the text goes on with the places searched, which depend
    // on where the temporary file lies.
    EXPECT_EQ(s.Row(2)[3].rfind("prog.debug (CRC 0x1234ABCD): not found in ", 0), 0u) << s.Row(2)[3];
    const uint64_t at = s.doc->Notes()->Notes[0].descOffset;
    // The part after the last blank line is copied from the detail under test, so this check
    // covers only the text above the hex dump. The next check looks at the dump's own bytes: 16 of
    // the 20 fill its first line, hence the CR LF expected after it.
    EXPECT_EQ(s.Detail(0), "GNU  NT_GNU_BUILD_ID (type 0x3)  20 descriptor bytes at " + test::Hex(at) +
                               "\r\nBuild ID: " + hex + "\r\nBuild ID " + hex + ": debug file " + path +
                               " not installed\r\n\r\n" + s.Detail(0).substr(s.Detail(0).rfind("\r\n\r\n") + 4));
    EXPECT_NE(s.Detail(0).find("  01 23 45 67 89 AB CD EF 01 23 45 67 89 AB CD EF  .#Eg.....#Eg....\r\n"),
              std::string::npos)
        << s.Detail(0);
    EXPECT_EQ(modNoteText::DebugFileText(*s.doc), "Build ID " + hex + ": debug file " + path + " not installed\n" +
                                                      ".gnu_debuglink " + s.Row(2)[3]);
}

// A stripped file whose .gnu_debuglink finds its debug file beside it: the Symbols (.symtab)
// view shows the debug file's .symtab, its Name column saying where from; the debug file's
// own .dynsym is SHT_NOBITS and holds nothing. Without the debug file the view says stripped.
TEST_P(VersionNoteViews, SymbolsOfAStrippedFileFromItsDebugFile) {
    const Variant v = GetParam();
    test::TempDir dir;
    test::StrTab names;
    names.Add("main");
    // The first entry is the null symbol. A string table starts with a NUL byte, so "main" lies at
    // offset 1, which is the name value given here.
    const std::string syms = test::SymbolTableBytes(
        v, {{}, {.name = 1, .value = 0x1040, .size = 0x20, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC),
                 .shndx = 1}});
    test::ElfImage debug(v);
    debug.AddSection(".strtab", {.type = elf::SHT_STRTAB, .addralign = 1}, names.bytes());
    // Link 1 points at .strtab, the first section after the null one, so .strtab has to be added
    // first. Info 1 is the index of the first symbol that is not local. The entry size is 24 bytes
    // in ELF64 and 16 in ELF32.
    debug.AddSection(".symtab", {.type = elf::SHT_SYMTAB, .link = 1, .info = 1, .addralign = 8,
                                 .entsize = v.is64 ? 24u : 16u}, syms);
    debug.AddSection(".dynsym", {.type = elf::SHT_NOBITS, .link = 1, .info = 1, .addralign = 8,
                                 .entsize = v.is64 ? 24u : 16u}, syms);
    const std::vector<uint8_t> debugBytes = debug.Build();
    test::Enc link{v, {}};
    // The link carries the CRC of the whole debug file, so the debug image must be built
    // completely before the stripped one. Changing debugBytes after this point would break the
    // match.
    link.S(std::string("prog.debug\0", 11)).Pad(4).U32(CElfDebugFiles::Crc32(0, debugBytes.data(), debugBytes.size()));
    test::ElfImage img(v);
    img.AddSection(".gnu_debuglink", {.type = elf::SHT_PROGBITS}, link.out);
    const std::vector<uint8_t> bytes = img.Build();
    const std::string prog = dir.path() + "/prog", debugPath = dir.path() + "/prog.debug";
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // anything loads the file.
    std::ofstream(prog, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    const CView* view = modViews::Find("Symbols (.symtab)");
    // Each call loads a new document, so the second one searches for the debug file again after it
    // has been written; a document kept from the first call could hold on to the earlier result.
    auto shown = [&](CViewTable& table) {
        auto doc = std::make_shared<CElfEditor>();
        EXPECT_TRUE(doc->LoadFile(prog)) << doc->errMessage();
        view->fill(table, doc, {});
    };
    CViewTable stripped;
    shown(stripped);
    ASSERT_EQ(stripped.RowCount(), 1u);
    EXPECT_EQ(stripped.Cell(0, 6), ".symtab stripped");

    std::ofstream(debugPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(debugBytes.data()), debugBytes.size());
    CViewTable found;
    shown(found);
    // The path is made canonical because the temporary directory may be reached through a symbolic
    // link, while the caption shows the resolved path.
    const std::string canonical = std::filesystem::weakly_canonical(debugPath).string();
    EXPECT_EQ(found.Caption(6), "Name (read from the debug file " + canonical + ")");
    ASSERT_EQ(found.RowCount(), 2u);
    EXPECT_EQ(found.Cell(1, 6), "main");
    EXPECT_EQ(found.Cell(1, 1), "0x1040");

    CElfEditor debugDoc;
    ASSERT_TRUE(debugDoc.LoadFile(debugPath));
    EXPECT_TRUE(debugDoc.Symbols()->All.empty());
    EXPECT_TRUE(debugDoc.AllWarnings().empty());
}

// libc's installed debug file: the view lists as many symbols as readelf finds in its .symtab.
TEST(SymbolsRealWorld, AStrippedLibraryShowsItsDebugFilesSymbols) {
    const char* lib = "/usr/lib/x86_64-linux-gnu/libc.so.6";
    if (!test::HaveReadelf() || !test::Present(lib)) GTEST_SKIP() << "readelf or libc missing";
    auto doc = std::make_shared<CElfEditor>();
    ASSERT_TRUE(doc->LoadFile(lib));
    const auto debug = doc->DebugFiles();
    if (!debug || !debug->BuildIdFound) GTEST_SKIP() << "libc's debug file is not installed";
    size_t listed = 0;
    bool inSymtab = false;
    // A "Symbol table" line switches counting on for .symtab and off for other tables such as
    // .dynsym. Within it, lines with a colon are entries, except the heading with "Num:". The null
    // symbol counts too, as it has a row in the view.
    for (const std::string& line : test::Lines(test::Readelf("-sW", debug->BuildIdPath))) {
        if (line.rfind("Symbol table", 0) == 0) inSymtab = line.find("'.symtab'") != std::string::npos;
        else if (inSymtab && line.find(':') != std::string::npos && line.find("Num:") == std::string::npos) ++listed;
    }
    CViewTable table;
    modViews::Find("Symbols (.symtab)")->fill(table, doc, {});
    // Guards the parsing above: if no line were recognised, a count of zero could otherwise agree
    // with an empty table.
    EXPECT_GT(listed, 1000u);
    EXPECT_EQ(table.RowCount(), listed);
    EXPECT_EQ(table.Caption(6), "Name (read from the debug file " + debug->BuildIdPath + ")");
}

// A core file: its threads and mapped files in the Notes view, the mapped files in the
// calculator's list, naming addresses, and as spans of the file map.
TEST_P(VersionNoteViews, CoreFileNotesAndMappedFiles) {
    const Variant v = GetParam();
    Shown s(test::CoreSample(v), "Notes");
    ASSERT_EQ(s.table.RowCount(), 5u);
    EXPECT_EQ(s.Row(0)[2], "NT_PRSTATUS");
    // Three registers are spelled out and the rest counted: 3 + 24 = 27 for 64-bit files and 3 +
    // 14 = 17 for 32-bit ones, the register counts of Linux on x86-64 and i386.
    EXPECT_EQ(s.Row(0)[3], "signal 11, pid 4242, ppid 1; " + std::string(v.is64 ? "r15 0x1000; r14 0x1001; r13 0x1002"
                                                                                  : "ebx 0x1000; ecx 0x1001; edx 0x1002") +
                               "; ... (" + std::to_string(v.is64 ? 24 : 14) + " more lines)");
    EXPECT_EQ(s.Row(4), (std::vector<std::string>{"5", "CORE", "NT_FILE",
                                                  "page size 4096; 0x400000-0x401000 at 0x0 /bin/a; "
                                                  "0x7F0000-0x7F2000 at 0x3000 /lib/b.so"}));

    CViewTable list;
    // No sections are passed, so both rows counted below come from AddCalculatorMappedFiles.
    modViews::FillCalculatorSections(list, {});
    modNoteText::AddCalculatorMappedFiles(list, *s.doc);
    const uint64_t load = s.doc->Segments[1]->p_offset.Value();
    ASSERT_EQ(list.RowCount(), 2u);
    // Addresses are hex without the 0x prefix, hence substr(2). The size 2000 is 0x7F2000 -
    // 0x7F0000. The fourth cell is the position inside the core file, taken from the segment
    // holding that memory, while "file offset 3000" is the position inside /lib/b.so.
    const std::vector<std::string> b = {"/lib/b.so", "7F0000", "2000", test::Hex(load).substr(2), "NT_FILE",
                                        "file offset 3000"};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(list.Cell(1, k), b[static_cast<size_t>(k)]) << k;
    EXPECT_EQ(list.Cell(0, 3), "");  // no PT_LOAD holds /bin/a
    const std::vector<CElfMappedFile> files = s.doc->Notes()->MappedFiles();
    // The offset adds the distance into the mapping to the mapping's file offset: 0x7F0010 -
    // 0x7F0000 + 0x3000 = 0x3010. The end address is exclusive, so 0x7F2000 names no file.
    EXPECT_EQ(modNoteText::MappedFileAt(files, 0x7F0010), "/lib/b.so+0x3010");
    EXPECT_EQ(modNoteText::MappedFileAt(files, 0x7F2000), "");

    CFileMapModel map;
    map.Build(*s.doc);
    ASSERT_TRUE(map.HasMappedFiles());
    const CFileMapModel::Span& last = map.Spans().back();
    EXPECT_EQ(last.kind, CFileMapModel::Kind::MappedFile);
    EXPECT_EQ(last.lane, map.Lanes() - 1);
    // The mapping spans 0x2000 bytes of memory, but the span covers just the 0x20 bytes that the
    // core file holds of it.
    EXPECT_EQ(last.label, "mapped file /lib/b.so: " + test::Hex(load) + "-" + test::Hex(load + 0x20) +
                              " (0x20 bytes), memory 0x7F0000-0x7F0020");
}

INSTANTIATE_TEST_SUITE_P(Variants, VersionNoteViews, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// The needed rows of the Versions view of /usr/bin/ls: each library's versions with their
// flags and indexes as readelf -VW lists them, and the number of .gnu.version entries naming
// each; the first rows name the highest of each library's versions.
TEST(VersionsViewRealWorld, LsAgreesWithReadelf) {
    const char* path = "/usr/bin/ls";
    if (!test::HaveReadelf() || !test::Present(path)) GTEST_SKIP() << "no readelf or no /usr/bin/ls";
    Rows ref;
    std::map<std::string, int> uses;
    std::string library;
    for (const std::string& line : test::Lines(test::Readelf("-VW", path))) {
        const std::vector<std::string> t = test::Tokens(line);
        // The library name comes from a "File:" line and applies to the "Name:" lines below it
        // until the next one, so the lines must be read in order. Tokens 2, 4 and 6 of a "Name:"
        // line are the version, its flags and its index.
        if (line.find("File:") != std::string::npos) library = t[4];
        if (t.size() >= 7 && t[1] == "Name:") ref.push_back({"needed", library, t[2], t[6], "", t[4], ""});
        // Counts each name in parentheses on the other lines, where readelf prints the
        // .gnu.version entries, several to a line. Stray names do no harm, since only versions
        // found in ref are looked up.
        for (size_t p = line.find('('); p != std::string::npos && line.find("Name:") == std::string::npos;
             p = line.find('(', p + 1))
            ++uses[line.substr(p + 1, line.find(')', p) - p - 1)];
    }
    ASSERT_FALSE(ref.empty());
    for (auto& r : ref) r[6] = std::to_string(uses[r[2]]);
    Shown s(test::ReadFileBytes(path), "Versions");
    size_t first = 0;
    while (first < s.table.RowCount() && s.table.Cell(first, 0) == "highest") ++first;
    EXPECT_EQ(first, s.doc->Versions()->Needs.size());
    // More rows may follow the needed ones, for versions the file defines, so the count is a lower
    // bound.
    ASSERT_GE(s.table.RowCount(), first + ref.size());
    for (size_t r = 0; r < ref.size(); ++r) {
        std::vector<std::string> own = s.Row(first + r);
        own[4] = "";  // readelf -V shows no vna_hash
        // Drops the Summary cell, leaving the seven columns that the readelf rows were built with.
        own.resize(7);
        EXPECT_EQ(own, ref[r]) << r;
    }
    for (size_t r = 0; r < first; ++r) {
        std::string highest;
        // Finds the highest version again from readelf's rows. The comparison is the library's own
        // VersionLess, so this checks which version was picked and not the ordering rule.
        for (const auto& n : ref)
            if (n[1] == s.table.Cell(r, 1) && (highest.empty() || CElfVersions::VersionLess(highest, n[2])))
                highest = n[2];
        EXPECT_EQ(s.table.Cell(r, 2), highest);
        EXPECT_EQ(s.table.Cell(r, 7).rfind(s.table.Cell(r, 1) + " needs " + highest + " because of ", 0), 0u);
    }
}

}  // namespace
