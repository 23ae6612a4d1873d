// Notes: every decoded kind from SHT_NOTE sections (4- and 8-byte aligned), a core file's
// PT_NOTE segment with its threads, auxiliary vector and mapped files, damaged notes, the
// debug files; and the system's files next to readelf -nW.
#include <kestrix/CElfEditor.h>
#include "ElfBuilder.h"
#include "VersionNoteSample.h"
#include "SystemFiles.h"
#include "WarningLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kestrix;

namespace {

using test::Variant;


using test::Enc;
using test::Note;

class NotesTest : public ::testing::TestWithParam<Variant> {
protected:
    // Writes the image to disk, loads it and returns the decoded notes. The load is checked with
    // EXPECT because ASSERT can't be used in a function that returns a value; a failed load is
    // therefore reported, but the test goes on.
    std::shared_ptr<CElfNotes> LoadImage(test::ElfImage& img) {
        file = std::make_unique<test::TempFile>(img.Build());
        EXPECT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
        return doc.Notes();
    }
    // Gives the document's warnings as one text, so comparing with "" demands that there are none.
    std::string Problems() { return test::WarningLines(doc); }
    // Declared before doc, so it is destroyed after it: the temporary file outlives the document
    // that was loaded from it.
    std::unique_ptr<test::TempFile> file;
    CElfEditor doc;
};

TEST_P(NotesTest, SectionNotesDecoded) {
    const Variant v = GetParam();
    Enc abi{v, {}}, prop{v, {}}, sdt{v, {}};
    // The descriptor of an ABI tag is four words: the system, where 0 is Linux, and then the three
    // parts of the version, here 3.2.0.
    abi.U32(0).U32(3).U32(2).U32(0);
    // x86 feature IBT|SHSTK, ISA needed baseline|v2, an unknown property.
    prop.U32(0xC0000002).U32(4).U32(3).Pad(v.is64 ? 8 : 4);
    // A property is its type, its data size and its data, padded to 8 bytes in a 64-bit file and
    // to 4 in a 32-bit one. This one has 12 bytes, so it takes 16 or 12. The size field holds the
    // 4 data bytes and leaves the padding out.
    prop.U32(0xC0008002).U32(4).U32(3).Pad(v.is64 ? 8 : 4);
    prop.U32(0xC0001234).U32(2).S("\xAB\xCD").Pad(v.is64 ? 8 : 4);
    // Three addresses in the file's word size, then three strings ended by zeros. The length 27 is
    // 5 for "libc", 7 for "setjmp" and 15 for the arguments, each with its terminator; without an
    // explicit length the text would stop after "libc".
    sdt.W(0x401000).W(0x402000).W(0x404010).S(std::string("libc\0setjmp\0-8@%rdi 4@%esi", 27));
    // The length is given because byte 16 is zero and would otherwise end the string early.
    const std::string build = std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF\x01\x23\x45\x67\x89\xAB\xCD\xEF\x00\x11\x22\x33", 20);
    // Seven notes stand back to back in one section, so each has to end on the alignment at which
    // the next begins. The last has an unknown owner and must come out as a type number and raw
    // bytes.
    const std::string four = Note(v, "GNU", 1, abi.out) + Note(v, "GNU", 3, build) + Note(v, "GNU", 4, "gold 1.16") +
                             Note(v, "Go", 4, "abc/def") + Note(v, "FDO", 0xCAFE1A7E, "{\"type\":\"deb\"}") +
                             Note(v, "stapsdt", 3, sdt.out) + Note(v, "Vendor", 9, "\x01\x02");
    test::ElfImage img(v);
    // Property types from 0xC0000000 up are processor-specific, so the x86 names expected below
    // only make sense with an x86 machine in the header.
    img.header.machine = elf::EM_X86_64;
    img.AddSection(".note.four", {.type = elf::SHT_NOTE, .flags = elf::SHF_ALLOC, .addralign = 4}, four);
    img.AddSection(".note.gnu.property", {.type = elf::SHT_NOTE, .flags = elf::SHF_ALLOC,
                                          .addralign = 8}, Note(v, "GNU", 5, prop.out, 8));
    auto notes = LoadImage(img);
    // Seven notes from the first section and one from the second, in the order of the sections;
    // the expected texts below rely on that order.
    ASSERT_EQ(notes->Notes.size(), 8u);
    const std::vector<std::pair<std::string, std::string>> expect = {
        {"NT_GNU_ABI_TAG", "OS: Linux, ABI: 3.2.0"},
        {"NT_GNU_BUILD_ID", "Build ID: 0123456789abcdef0123456789abcdef00112233"},
        {"NT_GNU_GOLD_VERSION", "Version: gold 1.16"},
        {"NT_GO_BUILDID", "Go build ID: abc/def"},
        {"NT_FDO_PACKAGING_METADATA", "Packaging Metadata: {\"type\":\"deb\"}"},
        {"NT_STAPSDT", "Provider: libc\nName: setjmp\nLocation: 0x401000, Base: 0x402000, Semaphore: 0x404010\n"
                       "Arguments: -8@%rdi 4@%esi"},
        {"type 0x9", "descriptor: 0102"},
        {"NT_GNU_PROPERTY_TYPE_0",
         "x86 feature: IBT, SHSTK\nx86 ISA needed: x86-64-baseline, x86-64-v2\ntype 0xC0001234: abcd"},
    };
    for (size_t i = 0; i < expect.size(); ++i) {
        const CElfNote& n = notes->Notes[i];
        EXPECT_EQ(notes->TypeName(n), expect[i].first);
        EXPECT_EQ(notes->Describe(n), expect[i].second);
        // The alignment belongs to the section a note came from: the property note, at index 7, is
        // the one from the 8-byte aligned section.
        EXPECT_EQ(n.align, i == 7 ? 8 : 4);
    }
    EXPECT_EQ(notes->BuildId(), "0123456789abcdef0123456789abcdef00112233");
    EXPECT_EQ(Problems(), "");

    // The same properties as records: the word in the file's byte order, short data as it is.
    const auto props = notes->GnuProperties(notes->Notes[7]);
    ASSERT_EQ(props.size(), 3u);
    // The two x86 values are 3, bits 0 and 1, which the text above spells as two names each. The
    // third property has 2 bytes, too few for a word, so its word stays 0 and the data is reached
    // through pr_data.
    const uint32_t types[] = {0xC0000002, 0xC0008002, 0xC0001234}, sizes[] = {4, 4, 2}, words[] = {3, 3, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(props[i].pr_type, types[i]) << i;
        EXPECT_EQ(props[i].pr_datasz, sizes[i]) << i;
        EXPECT_EQ(props[i].pr_data.size(), sizes[i]) << i;
        EXPECT_EQ(props[i].word, words[i]) << i;
        EXPECT_FALSE(props[i].Cut()) << i;
    }
    EXPECT_EQ(props[2].pr_data[0], 0xAB);
}

// A property whose pr_datasz passes its descriptor's end is the last one, cut, in the records
// as in the text.
TEST_P(NotesTest, CutGnuPropertyEndsTheList) {
    const Variant v = GetParam();
    Enc prop{v, {}};
    prop.U32(0xC0000002).U32(4).U32(1).Pad(v.is64 ? 8 : 4);
    // The size claims 0x40 bytes, but just the two words after it, 8 bytes, are in the descriptor.
    prop.U32(0xC0000002).U32(0x40).U32(2).U32(0x5A5A5A5A);
    test::ElfImage img(v);
    img.header.machine = 62;
    img.AddSection(".note.gnu.property", {.type = elf::SHT_NOTE, .flags = elf::SHF_ALLOC,
                                          .addralign = 8}, Note(v, "GNU", 5, prop.out, 8));
    auto notes = LoadImage(img);
    ASSERT_EQ(notes->Notes.size(), 1u);
    const auto props = notes->GnuProperties(notes->Notes[0]);
    ASSERT_EQ(props.size(), 2u);
    EXPECT_FALSE(props[0].Cut());
    EXPECT_EQ(props[0].word, 1u);
    EXPECT_TRUE(props[1].Cut());
    // The data is clipped to the 8 bytes that exist. They still hold a whole word, so word is read
    // as 2 although the property is cut.
    EXPECT_EQ(props[1].pr_data.size(), 8u);
    EXPECT_EQ(props[1].word, 2u);
    // The text doesn't interpret the cut property: its word 2 would read as SHSTK, yet the claimed
    // length is shown instead.
    EXPECT_EQ(notes->Describe(notes->Notes[0]), "x86 feature: IBT\n<corrupt length: 0x40>");
}

// A core file: no sections, one PT_NOTE segment with a thread, the process, its signal, its
// auxiliary vector and its mapped files.
TEST_P(NotesTest, CoreFileNotes) {
    const Variant v = GetParam();
    file = std::make_unique<test::TempFile>(test::CoreSample(v));
    ASSERT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
    auto n = doc.Notes();
    ASSERT_EQ(n->Notes.size(), 5u);
    EXPECT_TRUE(n->IsCore());
    const CElfNotes::Prstatus s = n->ThreadStatus(n->Notes[0]);
    EXPECT_EQ(s.signal, 11);
    EXPECT_EQ(s.pid, 4242);
    // The register set follows the file's class: 27 registers in the 64-bit layout and 17 in the
    // 32-bit one, with the instruction pointer at index 16 or 12.
    ASSERT_EQ(s.registers.size(), v.is64 ? 27u : 17u);
    EXPECT_STREQ(s.registers[v.is64 ? 16 : 12].name, v.is64 ? "rip" : "eip");
    // The expected value is 0x1000 plus the register's index, 16 or 12, so reading a neighbouring
    // slot would show up as a wrong number.
    EXPECT_EQ(s.registers[v.is64 ? 16 : 12].value, v.is64 ? 0x1010u : 0x100Cu);
    EXPECT_EQ(n->Describe(n->Notes[1]), "pid 4242, ppid 0, uid 0, gid 0\nname: sleeper\nargs: sleeper 100");
    EXPECT_EQ(n->Describe(n->Notes[2]), "si_signo 11, si_errno 0, si_code 1, si_addr 0xDEAD");
    // An auxiliary type without a name is still listed, as its number followed by its value.
    EXPECT_EQ(n->Describe(n->Notes[3]), "AT_PAGESZ 0x1000\nAT_ENTRY 0x401000\ntype 0x99 0x7");
    const std::vector<CElfMappedFile> maps = n->MappedFiles();
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[1].name, "/lib/b.so");
    EXPECT_EQ(maps[1].start, 0x7F0000u);
    EXPECT_EQ(maps[1].end, 0x7F2000u);
    // The note stores file offsets in units of its page size: 3 pages of 4096 bytes are the 0x3000
    // seen in the text below.
    EXPECT_EQ(maps[1].fileOffset, 3u * 4096);
    EXPECT_EQ(n->TypeName(n->Notes[4]), "NT_FILE");
    EXPECT_EQ(n->Describe(n->Notes[4]),
              "page size 4096\n0x400000-0x401000 at 0x0 /bin/a\n0x7F0000-0x7F2000 at 0x3000 /lib/b.so");
    EXPECT_EQ(Problems(), "");
}

TEST_P(NotesTest, DamagedNotesAreWarnedAbout) {
    const Variant v = GetParam();
    std::string cut = Note(v, "GNU", 3, std::string(20, 'x'));
    // Takes the last 8 bytes of the build ID away while the note's header still claims 20.
    cut.resize(cut.size() - 8);
    test::ElfImage img(v);
    img.AddSection(".note.a", {.type = elf::SHT_NOTE, .flags = elf::SHF_ALLOC,
                               .addralign = 4}, Note(v, "GNU", 3, std::string(5, 'x')));
    img.AddSection(".note.b", {.type = elf::SHT_NOTE, .flags = elf::SHF_ALLOC, .addralign = 4}, cut);
    auto notes = LoadImage(img);
    // Damage does not drop a note. The short build ID is listed, and the cut note too, with the 20
    // - 8 = 12 bytes that are left of its descriptor.
    ASSERT_EQ(notes->Notes.size(), 2u);
    EXPECT_EQ(notes->Notes[1].desc.size(), 12u);
    const std::string p = Problems();
    EXPECT_NE(p.find(".note.a\": note at 0x"), std::string::npos) << p;
    EXPECT_NE(p.find("a build ID of 5 bytes"), std::string::npos) << p;
    // The warning quotes the size the header claims, 0x14 or 20, not the 12 bytes found.
    EXPECT_NE(p.find("n_descsz 0x14 run past the end"), std::string::npos) << p;
    // AllWarnings decodes the notes itself, so -check and the Problems view list them.
    CElfEditor fresh;
    ASSERT_TRUE(fresh.LoadFile(file->path()));
    // Notes() is not called on this second document, and the text must still equal that of the
    // first, where it was.
    EXPECT_EQ(test::WarningLines(fresh), p);
}

// Sections naming one block of notes: the same bytes are decoded once, and overlapping
// copies stop once the blocks read hold as many bytes as the file.
TEST_P(NotesTest, SharedBlocksDecodedOnce) {
    const Variant v = GetParam();
    // Decoding the block anew for each section would list 200 * 1000 = 200000 notes from a small
    // file.
    constexpr size_t kNotes = 1000, kSections = 200;
    // With shift 0 the sections name identical bytes, so 1000 notes is the limit. With shift 1 the
    // ranges overlap without being equal, and the 0 in most means that the limit is taken from the
    // file's size.
    const struct {
        size_t shift, most;  // the notes each section skips; the most notes listed
    } cases[] = {{0, kNotes}, {1, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.shift);
        const std::vector<uint8_t> bytes = test::NotesNamingOneBlock(v, kNotes, kSections, k.shift);
        file = std::make_unique<test::TempFile>(bytes);
        ASSERT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
        const std::shared_ptr<CElfNotes> notes = doc.Notes();
        // For overlapping ranges the limit is one note for every 20 bytes of the file.
        const size_t most = k.most ? k.most : bytes.size() / 20;
        EXPECT_LE(notes->Notes.size(), most);
        // The limit must not cost real content: the notes of one whole block are still listed.
        EXPECT_GE(notes->Notes.size(), kNotes);
        const std::string problems = Problems();
        // The two cases are reported differently: equal ranges as listed once, overlapping ones as
        // no longer read.
        EXPECT_NE(problems.find(k.shift ? "its notes are not read" : "listed once"), std::string::npos) << problems;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, NotesTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// The debug file named by the build ID under a debug root, and a debuglink found beside the
// file, once with its CRC and once with another.
TEST(DebugFiles, BuildIdPathAndDebugLink) {
    const Variant v{true, true};
    test::TempDir dir;
    const std::string debug = "payload of the debug file";
    const uint32_t crc = CElfDebugFiles::Crc32(0, reinterpret_cast<const uint8_t*>(debug.data()), debug.size());
    // 0xCBF43926 is the well-known check value of CRC-32 for the digits 1 to 9, so the function is
    // tested apart from the debug link.
    EXPECT_EQ(CElfDebugFiles::Crc32(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    // Flipping the lowest bit gives a link whose CRC cannot match, while the debug file stays the
    // same.
    for (const uint32_t linkCrc : {crc, crc ^ 1}) {
        Enc link{v, {}};
        // The name with its terminator has 11 bytes and is padded to 12, which puts the CRC on a
        // 4-byte boundary. The CRC is written in the byte order of the file.
        link.S(std::string("prog.debug\0", 11)).Pad(4).U32(linkCrc);
        test::ElfImage img(v);
        // The build ID abcdef01 splits into a directory from its first byte, "ab", and a file name
        // from the rest, "cdef01.debug".
        img.AddSection(".note.gnu.build-id", {.type = elf::SHT_NOTE, .flags = elf::SHF_ALLOC,
                                              .addralign = 4}, Note(v, "GNU", 3, "\xAB\xCD\xEF\x01"));
        img.AddSection(".gnu_debuglink", {.type = elf::SHT_PROGBITS}, link.out);
        const std::vector<uint8_t> bytes = img.Build();
        const std::string path = dir.path() + "/prog";
        // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
        // before the document is loaded.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::ofstream(dir.path() + "/prog.debug", std::ios::binary) << debug;
        std::filesystem::create_directories(dir.path() + "/root/.build-id/ab");
        // The content is no ELF file, and the path still counts as found: its presence is enough.
        std::ofstream(dir.path() + "/root/.build-id/ab/cdef01.debug") << "x";
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(path));
        CElfDebugFiles d;
        d.Load(doc, *doc.Notes(), dir.path() + "/root");
        EXPECT_EQ(d.BuildIdPath, dir.path() + "/root/.build-id/ab/cdef01.debug");
        EXPECT_TRUE(d.BuildIdFound);
        EXPECT_TRUE(d.HasDebugLink);
        EXPECT_EQ(d.LinkName, "prog.debug");
        // LinkPath comes back in canonical form, so the expected path has to be resolved too, or a
        // symbolic link in the temporary directory's path would make them differ. BuildIdPath is
        // compared just as it was joined.
        EXPECT_EQ(d.LinkPath, std::filesystem::weakly_canonical(dir.path()).string() + "/prog.debug");
        // A wrong CRC doesn't hide the file: name and path are filled in both rounds, and the
        // mismatch shows as CrcMatches being false and one warning.
        EXPECT_EQ(d.CrcMatches, linkCrc == crc);
        EXPECT_EQ(d.Warnings.size(), linkCrc == crc ? 0u : 1u);
        EXPECT_EQ(test::WarningLines(doc).find(", not the link's ") != std::string::npos, linkCrc != crc);
    }
}

// Owner, type and the decoded build IDs, ABI tags and properties next to readelf -nW.
TEST(NotesRealWorld, AgreeWithReadelf) {
    if (!test::HaveReadelf()) GTEST_SKIP() << "readelf is not installed";
    int checked = 0;
    for (const test::SystemFile& f : test::kSystemFiles) {
        if (!test::Present(f.path)) continue;
        SCOPED_TRACE(f.path);
        std::vector<std::string> ref, own;
        for (const std::string& line : test::Lines(test::Readelf("-nW", f.path))) {
            const std::vector<std::string> t = test::Tokens(line);
            // A note line of readelf has the owner first and the size in hex second; the hex
            // number tells it from headings and decoded text.
            if (t.size() >= 2 && t[1].rfind("0x", 0) == 0) ref.push_back(t[0]);
            // The keys are searched anywhere in the line because readelf puts the first property
            // behind "Properties:". Cutting from the key on leaves the same text that Describe
            // begins its line with.
            for (const char* key : {"Build ID:", "OS:", "x86 ISA needed:", "x86 feature:"}) {
                const size_t at = line.find(key);
                if (at == std::string::npos) continue;
                std::string value = line.substr(at);
                while (!value.empty() && value.back() == ' ') value.pop_back();
                ref.push_back(value);
            }
        }
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path));
        auto notes = doc.Notes();
        for (const CElfNote& n : notes->Notes) {
            // Owners and decoded lines go into one list in the order readelf prints them, so a
            // value attached to the wrong note fails as well.
            own.push_back(std::string(n.owner));
            const std::string d = notes->Describe(n);
            for (const std::string& line : test::Lines(d))
                if (line.rfind("Build ID:", 0) == 0 || line.rfind("OS:", 0) == 0 || line.rfind("x86 ISA needed:", 0) == 0 ||
                    line.rfind("x86 feature:", 0) == 0)
                    own.push_back(line);
        }
        EXPECT_EQ(own, ref);
        EXPECT_TRUE(notes->Warnings.empty());
        ++checked;
    }
    if (!checked) GTEST_SKIP() << "none of the system files is present";
}

}  // namespace

namespace {

// A core file gdb writes of a sleeping process: each note's owner and size as readelf lists
// them, the thread's pid and the program among the mapped files.
TEST(NotesRealWorld, GcoreFileAgreesWithReadelf) {
    if (!test::HaveReadelf() || test::RunCommand("command -v gcore").empty()) GTEST_SKIP() << "no gcore or readelf";
    test::TempDir dir;
    // The sleep runs in the background and echo prints its pid. Its output is redirected so that
    // it doesn't keep the command's output open for the full minute.
    const std::string pid = test::RunCommand("sleep 60 >/dev/null 2>&1 & echo $!");
    const std::string core = dir.path() + "/core";
    // gcore adds a dot and the pid to the name given with -o, which is how path is formed below.
    // The pid is cut at its newline, which would otherwise split the command.
    test::RunCommand("timeout 120 gcore -o " + core + " " + pid.substr(0, pid.find('\n')) + " >/dev/null 2>&1");
    // The process is ended before any skip or failed assertion below can leave the test.
    test::RunCommand("kill " + pid.substr(0, pid.find('\n')));
    const std::string path = core + "." + pid.substr(0, pid.find('\n'));
    if (!test::Present(path.c_str())) GTEST_SKIP() << "gcore cannot attach here";
    std::vector<std::string> ref, own;
    for (const std::string& line : test::Lines(test::Readelf("-nW", path))) {
        const std::vector<std::string> t = test::Tokens(line);
        // readelf prints the size in hex and own holds decimal text, so the number is converted
        // before it is joined to the owner.
        if (t.size() >= 3 && t[1].rfind("0x", 0) == 0) ref.push_back(t[0] + " " + std::to_string(test::Hex(t[1])));
    }
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(path));
    auto notes = doc.Notes();
    int32_t threadPid = 0;
    for (const CElfNote& n : notes->Notes) {
        own.push_back(std::string(n.owner) + " " + std::to_string(n.n_descsz));
        // Type 1 of the owner CORE is a thread's status. The first one found is kept, since
        // threadPid is then no longer 0.
        if (CElfNotes::Is(n, "CORE", 1) && !threadPid) threadPid = notes->ThreadStatus(n).pid;
    }
    EXPECT_EQ(own, ref);
    EXPECT_EQ(std::to_string(threadPid), pid.substr(0, pid.find('\n')));
    bool sleepMapped = false;
    for (const CElfMappedFile& m : notes->MappedFiles()) sleepMapped |= m.name.find("sleep") != std::string_view::npos;
    EXPECT_TRUE(sleepMapped);
    EXPECT_TRUE(notes->Warnings.empty());
}

}  // namespace
