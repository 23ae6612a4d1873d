// The JSON dump: exact text, escaping, value formats, empty tables and write failures.
#include <kestrix/CElfEditor.h>
#include "DumpTestSupport.h"
#include "ElfBuilder.h"
#include <kestrix/mElfDump.h>
#include <kestrix/JsonWriter.h>
#include "SystemFiles.h"
#include "mElfDumpDetail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrix;

namespace {

using mElfDump::detail::JsonHexText;
using mElfDump::detail::JsonNum;
using mElfDump::detail::JsonQuote;
using test::Variant;

// A 64-bit little-endian executable: one loadable segment, a null section and the
// section-name table, no dynamic section and no ".dynsym".
std::vector<uint8_t> SmallExecutable() {
    test::ElfBuilder b({true, true});
    test::HeaderFields h;
    h.entry = 0x401000;
    h.phoff = 0x40;
    h.shoff = 0x2000;
    h.phentsize = 56;
    h.phnum = 1;
    h.shentsize = 64;
    h.shnum = 2;
    h.shstrndx = 1;
    b.Header(h);
    test::SegmentFields s;
    s.flags = elf::PF_R | elf::PF_X;
    s.vaddr = s.paddr = 0x400000;
    s.filesz = s.memsz = 0x1100;
    s.align = 0x1000;
    b.Segment(0x40, s);
    std::string names(".shstrtab", 9);
    names.insert(names.begin(), '\0');
    names.resize(0x11, '\0');
    b.Bytes(0x1100, names);
    b.Section(0x2000, test::SectionFields{});
    test::SectionFields st;
    st.name = 1;
    st.type = elf::SHT_STRTAB;
    st.offset = 0x1100;
    st.size = 0x11;
    st.addralign = 1;
    b.Section(0x2040, st);
    return b.data();
}

const char* const kSmallExecutableJson =
    R"({"header":{"ei_class":2,"ei_data":1,"ei_osabi":0,"e_type":2,"e_machine":62,"e_version":1,"e_entry":"0x401000",)"
    R"("e_phoff":"0x40","e_shoff":"0x2000","e_flags":0,"e_ehsize":64,"e_phentsize":56,"e_phnum":1,"e_shentsize":64,)"
    R"("e_shnum":2,"e_shstrndx":1},"segments":[{"i":0,"p_type":1,"p_flags":5,"p_offset":"0x0","p_vaddr":"0x400000",)"
    R"("p_paddr":"0x400000","p_filesz":"0x1100","p_memsz":"0x1100","p_align":"0x1000"}],"sections":[{"i":0,"name":"",)"
    R"("sh_name":0,"sh_type":0,"sh_flags":"0x0","sh_addr":"0x0","sh_offset":"0x0","sh_size":"0x0","sh_link":0,)"
    R"("sh_info":0,"sh_addralign":"0x0","sh_entsize":"0x0"},{"i":1,"name":".shstrtab","sh_name":1,"sh_type":3,)"
    R"("sh_flags":"0x0","sh_addr":"0x0","sh_offset":"0x1100","sh_size":"0x11","sh_link":0,"sh_info":0,)"
    R"("sh_addralign":"0x1","sh_entsize":"0x0"}],"dynamic":{"needed":[],"soname":"","rpath":"","runpath":""},)"
    R"("dynsym":{"imports":[],"exports":[]},"entry_offset":"0x1000"})"
    "\r\n";

// Loads bytes and dumps them to out.json beside the input; returns the dump's text.
struct Dumped {
    explicit Dumped(const std::vector<uint8_t>& bytes) : elf(bytes) {
        EXPECT_TRUE(doc.LoadFile(elf.path())) << doc.errMessage();
    }
    std::string Dump() {
        EXPECT_TRUE(DumpJson(doc, out)) << doc.errMessage();
        EXPECT_TRUE(test::IsStrictJson(out)) << out;
        return test::ReadText(out);
    }
    test::TempFile elf;
    std::string out = elf.dir() + "/out.json";
    CElfEditor doc;
};

TEST(DumpJsonTest, SmallExecutableByteForByte) {
    Dumped d(SmallExecutable());
    EXPECT_EQ(d.Dump(), kSmallExecutableJson);
}

TEST(DumpJsonTest, OverwritesAndRepeatsIdentically) {
    Dumped d(SmallExecutable());
    {
        std::ofstream junk(d.out, std::ios::binary);
        junk << std::string(5000, 'x');
    }
    const std::string first = d.Dump();
    EXPECT_EQ(first, kSmallExecutableJson);
    EXPECT_EQ(d.Dump(), first);
}

TEST(DumpJsonTest, EntryOffsetFollowsTheLoadableSegments) {
    Dumped d(SmallExecutable());
    const struct {
        uint64_t entry;
        const char* text;
    } cases[] = {
        {0x400000, R"("entry_offset":"0x0"})"},       // file offset 0
        {0x4010FF, R"("entry_offset":"0x10ff"})"},    // last file-backed byte
        {0x401100, R"("entry_offset":"-1"})"},        // end of the segment
        {0x3FFFFF, R"("entry_offset":"-1"})"},        // before it
    };
    for (const auto& c : cases) {
        d.doc.Header->e_entry = U64Value::Of(c.entry);
        const std::string text = d.Dump();
        EXPECT_NE(text.find(c.text), std::string::npos) << std::hex << c.entry << ": " << text;
    }
}

TEST(DumpJsonTest, HeaderOnlyFileHasEmptyTables) {
    test::ElfBuilder b({true, true});
    test::HeaderFields h;
    h.type = elf::ET_REL;
    h.machine = elf::EM_AARCH64;
    b.Header(h);
    Dumped d(b.data());
    EXPECT_EQ(d.Dump(),
              R"({"header":{"ei_class":2,"ei_data":1,"ei_osabi":0,"e_type":1,"e_machine":183,"e_version":1,)"
              R"("e_entry":"0x0","e_phoff":"0x0","e_shoff":"0x0","e_flags":0,"e_ehsize":64,"e_phentsize":0,)"
              R"("e_phnum":0,"e_shentsize":0,"e_shnum":0,"e_shstrndx":0},"segments":[],"sections":[],)"
              R"("dynamic":{"needed":[],"soname":"","rpath":"","runpath":""},)"
              R"("dynsym":{"imports":[],"exports":[]},"entry_offset":"-1"})"
              "\r\n");
}

TEST(DumpJsonTest, WriteFailureLeavesNoFileAndAppendsTheReason) {
    Dumped d(SmallExecutable());
    d.doc.errMessage("earlier");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {d.elf.dir() + "/missing/out.json", "No such file or directory"},
        {d.elf.dir(), "Is a directory"},
    };
    std::string expected = "earlier\r\n";
    for (const auto& c : cases) {
        EXPECT_FALSE(DumpJson(d.doc, c.path));
        expected += std::string("DumpJson: ") + c.reason + "\r\n";
        EXPECT_EQ(d.doc.errMessage(), expected);
    }
    EXPECT_FALSE(std::filesystem::exists(d.elf.dir() + "/missing"));
}

std::vector<std::string> FolderNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A write that fails part-way, here at the file-size limit in a child process as a full
// disk would, leaves the previous output byte for byte, no temporary file beside it, and
// appends the reason.
TEST(DumpJsonTest, FailedWriteKeepsThePreviousOutput) {
    Dumped d(SmallExecutable());
    const std::string previous(200, 'p');
    std::ofstream(d.out, std::ios::binary) << previous;
    const std::vector<std::string> before = FolderNames(d.elf.dir());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{512, 512};
        const bool limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        const bool failed = !DumpJson(d.doc, d.out);
        const bool said = d.doc.errMessage() == "DumpJson: File too large\r\n";
        ::_exit(limited && failed && said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(test::ReadText(d.out), previous);
    EXPECT_EQ(FolderNames(d.elf.dir()), before);
}

// A replaced output keeps its permission bits; a new one gets 0666 less the umask; a
// symbolic link stays a link and the file it names gets the dump.
TEST(DumpJsonTest, ReplacedOutputKeepsItsModeAndLinks) {
    Dumped d(SmallExecutable());
    for (const mode_t mode : {0640, 0604, 0600}) {
        std::ofstream(d.out, std::ios::binary) << "old";
        ASSERT_EQ(::chmod(d.out.c_str(), mode), 0);
        EXPECT_EQ(d.Dump(), kSmallExecutableJson);
        struct stat st {};
        ASSERT_EQ(::stat(d.out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
    std::filesystem::remove(d.out);
    const mode_t mask = ::umask(027);
    d.Dump();
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(d.out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string link = d.elf.dir() + "/link.json";
    std::filesystem::create_symlink(d.out, link);
    std::ofstream(d.out, std::ios::binary) << "old";
    EXPECT_TRUE(DumpJson(d.doc, link)) << d.doc.errMessage();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::ReadText(d.out), kSmallExecutableJson);
}

// A ".dynsym" whose names make a dump many times the size of the writer's buffer, some of
// them with escapes and some long, replacing an older dump: the names come out whole and in
// order, and the folder holds nothing but the dump afterwards.
TEST(DumpJsonTest, DumpLargerThanTheWriteBuffer) {
    const test::Variant v{true, true};
    test::StrTab dynstr;
    std::vector<test::SymbolFields> syms(1);
    std::string imports, exports;
    for (int i = 0; i < 30000; ++i) {
        std::string name = "symbol_" + std::to_string(i);
        if (i % 97 == 0) name += "\"q\\";
        if (i % 1000 == 0) name += std::string(3000, static_cast<char>('a' + i / 1000 % 26));
        test::SymbolFields s;
        s.name = dynstr.Add(name);
        const bool isImport = i % 3 == 0;
        s.info = 0x12;
        s.shndx = isImport ? 0 : 1;
        syms.push_back(s);
        std::string& list = isImport ? imports : exports;
        if (!list.empty()) list += ',';
        list += JsonQuote(name);
    }
    test::ElfImage img(v);
    test::SectionFields strF;
    strF.type = elf::SHT_STRTAB;
    const int strIdx = img.AddSection(".dynstr", strF, dynstr.bytes());
    test::SectionFields symF;
    symF.type = elf::SHT_DYNSYM;
    symF.link = static_cast<uint32_t>(strIdx);
    symF.entsize = 24;
    img.AddSection(".dynsym", symF, test::SymbolTableBytes(v, syms));
    Dumped d(img.Build());
    std::ofstream(d.out, std::ios::binary) << "older dump";
    const std::vector<std::string> before = FolderNames(d.elf.dir());

    const std::string text = d.Dump();
    EXPECT_GT(text.size(), 4u * 128 * 1024);
    const std::string dynsym = "\"dynsym\":{\"imports\":[" + imports + "],\"exports\":[" + exports + "]},";
    EXPECT_NE(text.find(dynsym), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "}\r\n");
    EXPECT_EQ(FolderNames(d.elf.dir()), before);
}

// A shared object with a dynamic section, ".dynsym" imports and exports, names that need
// escaping and 32-bit fields with bit 31 set, in every class and byte order.
class DumpJsonVariantTest : public ::testing::TestWithParam<Variant> {};

std::vector<uint8_t> SharedObject(Variant v) {
    const uint64_t base = 0x10000;
    test::StrTab dynstr;
    const uint32_t libc = dynstr.Add("libc.so.6"), libx = dynstr.Add("lib\\x.so"), soname = dynstr.Add("libme.so"),
                   runpath = dynstr.Add("$ORIGIN/lib");
    std::vector<test::SymbolFields> syms(1);
    auto sym = [&](const std::string& name, uint8_t info, uint16_t shndx) {
        test::SymbolFields s;
        s.name = dynstr.Add(name);
        s.info = info;
        s.shndx = shndx;
        s.value = shndx ? 0x10 : 0;
        syms.push_back(s);
    };
    sym("printf", 0x12, 0);                           // global function, undefined: import
    sym(std::string("weak\x01imp", 8), 0x22, 0);      // weak, undefined: import
    sym("exp\"q", 0x12, 1);                           // global function: export
    sym("obj\xE9", 0x11, 1);                          // global object: export
    sym("cr\r\nlf\ttab", 0x1A, 1);                    // global ifunc: export
    sym("local", 0x02, 1);                            // local: neither

    // The layout does not depend on the values inside the tables, so a first build gives
    // the offsets the dynamic entries and segments point at.
    auto build = [&](uint64_t dynstrOff, uint64_t dynOff, uint64_t dynSize) {
        test::ElfImage img(v);
        img.header.type = elf::ET_DYN;
        img.header.entry = base + 0x40;
        img.header.flags = 0x80000000u;
        test::SegmentFields load;
        load.flags = 0x80000005u;
        load.vaddr = load.paddr = base;
        load.filesz = load.memsz = 0x4000;
        img.segments.push_back(load);
        test::SegmentFields dynSeg;
        dynSeg.type = elf::PT_DYNAMIC;
        dynSeg.offset = dynOff;
        dynSeg.vaddr = base + dynOff;
        dynSeg.filesz = dynSeg.memsz = dynSize;
        img.segments.push_back(dynSeg);

        test::SectionFields strF;
        strF.type = elf::SHT_STRTAB;
        strF.flags = v.is64 ? 0x8000000000000002ull : 0x80000002u;
        const int strIdx = img.AddSection(".dynstr", strF, dynstr.bytes());
        test::SectionFields symF;
        symF.type = elf::SHT_DYNSYM;
        symF.link = static_cast<uint32_t>(strIdx);
        symF.info = 0xFFFFFFFFu;
        symF.entsize = v.is64 ? 24 : 16;
        img.AddSection(".dynsym", symF, test::SymbolTableBytes(v, syms));
        test::SectionFields dynF;
        dynF.type = elf::SHT_DYNAMIC;
        dynF.link = static_cast<uint32_t>(strIdx);
        const int dynIdx = img.AddSection(".dynamic", dynF,
                                          test::DynamicBytes(v, {{elf::DT_NEEDED, libc},
                                                                 {elf::DT_NEEDED, libx},
                                                                 {elf::DT_SONAME, soname},
                                                                 {elf::DT_RUNPATH, runpath},
                                                                 {elf::DT_STRTAB, base + dynstrOff},
                                                                 {0, 0}}));
        img.AddSection(std::string("a\"b\\c"), test::SectionFields{});
        std::vector<uint8_t> bytes = img.Build();
        return std::make_tuple(bytes, img.OffsetOf(strIdx), img.OffsetOf(dynIdx), uint64_t(v.is64 ? 96 : 48));
    };
    auto [first, strOff, dynOff, dynSize] = build(0, 0, 0);
    return std::get<0>(build(strOff, dynOff, dynSize));
}

TEST_P(DumpJsonVariantTest, SharedObject) {
    const Variant v = GetParam();
    Dumped d(SharedObject(v));
    const std::string text = d.Dump();

    const std::string expected[] = {
        std::string(R"({"header":{"ei_class":)") + (v.is64 ? "2" : "1") + R"(,"ei_data":)" + (v.le ? "1" : "2"),
        R"("e_flags":-2147483648,)",
        R"("p_type":1,"p_flags":-2147483643,)",
        R"({"i":1,"p_type":2,)",
        R"("name":".dynstr","sh_name":1,"sh_type":3,"sh_flags":")" +
            std::string(v.is64 ? "0x8000000000000002" : "0x80000002") + "\"",
        R"("name":".dynsym",)",
        R"("sh_info":-1,)",
        R"("name":"a\"b\\c",)",
        R"("dynamic":{"needed":["libc.so.6","lib\\x.so"],"soname":"libme.so","rpath":"","runpath":"$ORIGIN/lib"},)",
        "\"dynsym\":{\"imports\":[\"printf\",\"weak\\u0001imp\"],"
        "\"exports\":[\"exp\\\"q\",\"obj\xE9\",\"cr\\r\\nlf\\ttab\"]},",
        R"("entry_offset":"0x40"})",
    };
    for (const std::string& e : expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\nin: " << text;

    // One line: the only CR and LF are the two that end the file, and no tab anywhere.
    EXPECT_EQ(text.find_first_of("\r\n\t"), text.size() - 2);
    EXPECT_EQ(text.substr(text.size() - 3), "}\r\n");

    // A document that has decoded ".dynsym" dumps it from its records: the same text.
    d.doc.Symbols();
    EXPECT_EQ(d.Dump(), text);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, DumpJsonVariantTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

TEST(DumpJsonTextTest, Quote) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", R"("")"},
        {"plain .text", R"("plain .text")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\\n", R"("\\n")"},  // a backslash before n stays two characters
        {"t\tr\rn\n", R"("t\tr\rn\n")"},
        {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f)" "\x7f\""},
        {"\x80\xE9\xFF", "\"\x80\xE9\xFF\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
}

// The escape of one byte, as the dump's definition gives it.
std::string EscapedByte(char c) {
    static const char kHex[] = "0123456789abcdef";
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
        case '\\': return "\\\\";
        case '"': return "\\\"";
        case '\r': return "\\r";
        case '\n': return "\\n";
        case '\t': return "\\t";
        default:
            if (u < 0x20) return std::string("\\u00") + kHex[u >> 4] + kHex[u & 15];
            return std::string(1, c);
    }
}

// Texts are escaped in blocks: a byte to escape at any place of a block or of the text's
// tail, texts of every length around the block sizes and texts longer than the writer's
// buffer all give the byte-by-byte escape, with 16-byte vectors and, where the processor
// has them, 32-byte ones.
class DumpJsonQuoteTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !JsonWriter::HasWideVectors()) GTEST_SKIP() << "no 32-byte vectors on this processor";
    }
    JsonWriter::Vectors Vectors() const { return GetParam() ? JsonWriter::Vectors::Best : JsonWriter::Vectors::Narrow; }
    // The text quoted with the vectors of the test.
    std::string Quote(std::string_view text) const {
        return JsonWriter::ToString([&](JsonWriter& w) { w.Quoted(text); }, Vectors());
    }
};

TEST_P(DumpJsonQuoteTest, AtEveryPositionAndLength) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 260; ++n) lengths.push_back(n);
    for (size_t n : {1023, 1024, 1025, 4096, 20000}) lengths.push_back(n);
    for (const size_t n : lengths) {
        std::string plain(n, 'a');
        for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>('A' + i % 26 + (i % 7 == 0 ? 0x80 : 0));
        std::string expected = "\"";
        for (const char c : plain) expected += EscapedByte(c);
        EXPECT_EQ(Quote(plain), expected + "\"") << n;
        std::vector<size_t> places{0, 15, 16, n / 2, n - 17, n - 16, n - 15, n - 1};
        if (n <= 260) {
            places.clear();
            for (size_t i = 0; i < n; ++i) places.push_back(i);
        }
        // The plain bytes need no escape, so the one byte replaced is the only one escaped.
        for (const char special : {'"', '\\', '\x01', '\n', '\0'})
            for (const size_t at : places) {
                std::string text = plain;
                text[at] = special;
                const std::string want = '"' + plain.substr(0, at) + EscapedByte(special) + plain.substr(at + 1) + '"';
                ASSERT_EQ(Quote(text), want) << "length " << n << ", byte " << int(special) << " at " << at;
            }
    }
}

// A name copied as it is measured ends at its first zero byte or at its room, and reads
// nothing past the room: each name lies at the end of the readable pages, just before one
// that cannot be read.
TEST_P(DumpJsonQuoteTest, NamesEndAtTheirZeroOrTheirRoom) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE)), longest = 20000;
    const size_t readable = (longest + page - 1) / page * page;
    void* map = ::mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(map) + readable, page, PROT_NONE), 0);
    const auto quoteName = [this](const char* start, size_t room) {
        return JsonWriter::ToString([&](JsonWriter& w) { w.QuotedName(start, room); }, Vectors());
    };
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
    for (size_t n : {size_t{255}, size_t{256}, size_t{257}, size_t{4095}, longest}) lengths.push_back(n);
    for (const size_t n : lengths) {
        char* const name = static_cast<char*>(map) + readable - n;
        for (size_t i = 0; i < n; ++i) name[i] = static_cast<char>('A' + i % 26 + (i % 7 == 0 ? 0x80 : 0));
        ASSERT_EQ(quoteName(name, n), JsonQuote(std::string_view(name, n))) << n;
        std::vector<size_t> places{0, 1, n / 2, n - 2, n - 1};
        if (n <= 130) {
            places.clear();
            for (size_t i = 0; i < n; ++i) places.push_back(i);
        }
        for (const char special : {'\0', '"', '\x01'})
            for (const size_t at : places) {
                if (at >= n) continue;
                const char was = name[at];
                name[at] = special;
                ASSERT_EQ(quoteName(name, n), JsonQuote(std::string_view(name, strnlen(name, n))))
                    << "length " << n << ", byte " << int(special) << " at " << at;
                name[at] = was;
            }
    }
    // Long runs of bytes to escape grow past the writer's buffer many times over.
    for (const char special : {'"', '\x01'}) {
        char* const name = static_cast<char*>(map) + readable - longest;
        std::memset(name, special, longest);
        ASSERT_EQ(quoteName(name, longest), JsonQuote(std::string_view(name, longest)));
    }
    ::munmap(map, readable + page);
}

INSTANTIATE_TEST_SUITE_P(VectorWidths, DumpJsonQuoteTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Wide" : "Narrow"; });

TEST(DumpJsonTextTest, HexAndNumbers) {
    const struct {
        uint64_t value;
        const char* text;
    } hex[] = {
        {0, "0x0"},
        {0x10, "0x10"},
        {0xABCDEF, "0xabcdef"},
        {0x8000000000000001ull, "0x8000000000000001"},
        {0xFFFFFFFFFFFFFFFFull, "0xffffffffffffffff"},
    };
    for (const auto& c : hex) EXPECT_EQ(JsonHexText(U64Value::Of(c.value)), c.text);
    EXPECT_EQ(JsonHexText(nullptr), "0x0");

    EXPECT_EQ(JsonNum("k", 0), R"("k":0)");
    EXPECT_EQ(JsonNum("k", INT32_MAX), R"("k":2147483647)");
    EXPECT_EQ(JsonNum("k", -1), R"("k":-1)");
    EXPECT_EQ(JsonNum("k", INT32_MIN), R"("k":-2147483648)");
}

// The dump reads the names of a ".dynsym" that the document has not decoded on their own;
// on real files of every class and byte order they are those of the decoded table.
TEST(DumpJsonSystemTest, NamesAloneMatchTheDecodedTable) {
    std::vector<std::string> files{"/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
                                   "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"};
    for (const test::SystemFile& f : test::kSystemFiles) files.emplace_back(f.path);
    std::erase_if(files, [](const std::string& path) { return !test::Present(path.c_str()); });
    if (files.empty()) GTEST_SKIP() << "no system ELF files found";
    test::TempDir dir;
    for (const std::string& path : files) {
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(path)) << path;
        ASSERT_TRUE(DumpJson(doc, dir.path() + "/alone.json")) << path;
        doc.Symbols();
        ASSERT_TRUE(DumpJson(doc, dir.path() + "/decoded.json")) << path;
        EXPECT_EQ(test::ReadText(dir.path() + "/alone.json"), test::ReadText(dir.path() + "/decoded.json")) << path;
    }
}

TEST(DumpJsonSystemTest, InstalledProgram) {
    const std::string path = "/bin/ls";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(path));
    test::TempDir dir;
    const std::string out = dir.path() + "/ls.json";
    ASSERT_TRUE(DumpJson(doc, out)) << doc.errMessage();
    EXPECT_TRUE(test::IsStrictJson(out));
    const std::string text = test::ReadText(out);
    EXPECT_NE(text.find(R"("name":".dynsym")"), std::string::npos);
    EXPECT_NE(text.find(R"("needed":[")"), std::string::npos);
    EXPECT_EQ(text.find(R"("imports":[])"), std::string::npos);
}

}  // namespace
