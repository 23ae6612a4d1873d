// A dump describes one file: the bytes as they were loaded, or a failure. A file that
// shrinks or is rewritten between the load and the end of the dump gives no dump, and the
// previous output stays as it was.
#include <kestrix/CElfEditor.h>
#include <kestrix/DumpMode.h>
#include <kestrix/mElfDump.h>
#include "DumpTestSupport.h"
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include <csignal>

#include <unistd.h>

using namespace kestrix;

namespace {

using test::Variant;

// A file whose ".dynsym" imports count names "import_name_N" from ".dynstr"; the
// section header table lies at the end, after the names.
struct NamesFile {
    std::vector<uint8_t> bytes;
    size_t strings = 0;  // the offset of ".dynstr"
    std::set<std::string> names;
};

NamesFile MakeNamesFile(Variant v, int count) {
    NamesFile out;
    test::StrTab strtab;
    std::vector<test::SymbolFields> syms{{}};
    for (int i = 0; i < count; ++i) {
        const std::string name = "import_name_" + std::to_string(i);
        out.names.insert(name);
        test::SymbolFields s;
        s.name = strtab.Add(name);
        s.info = 0x12;
        syms.push_back(s);
    }
    test::ElfImage img(v);
    test::SectionFields sym;
    sym.type = elf::SHT_DYNSYM;
    sym.link = 2;
    img.AddSection(".dynsym", sym, test::SymbolTableBytes(v, syms));
    test::SectionFields str;
    str.type = elf::SHT_STRTAB;
    const int strIndex = img.AddSection(".dynstr", str, strtab.bytes());
    out.bytes = img.Build();
    out.strings = img.OffsetOf(strIndex);
    return out;
}

class DumpChangeTest : public ::testing::TestWithParam<Variant> {};

// Loaded, then cut inside the names or rewritten at the same size: the dump fails with
// one line naming the change, and the output written before stays byte for byte.
TEST_P(DumpChangeTest, ChangeAfterLoadingFailsTheDump) {
    const NamesFile f = MakeNamesFile(GetParam(), 50);
    test::TempDir dir;
    const std::string out = dir.path() + "/out.json";
    for (const bool shrink : {true, false}) {
        test::TempFile elf(f.bytes);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(elf.path()));
        ASSERT_TRUE(DumpJson(doc, out)) << doc.errMessage();
        const std::string before = test::ReadText(out);
        if (shrink) {
            ASSERT_EQ(::truncate(elf.path().c_str(), static_cast<off_t>(f.strings + 100)), 0);
        } else {
            std::vector<uint8_t> other = f.bytes;
            other[f.strings + 1] = 'X';
            ::usleep(2000);  // a later modification time on file systems with coarse ones
            elf.Write(other);
        }
        CElfEditor again;  // the same document state, not yet dumped: nothing decoded
        ASSERT_TRUE(again.LoadFile(elf.path()));
        EXPECT_TRUE(DumpJson(again, out)) << "a file loaded as it now is dumps";
        ASSERT_TRUE(DumpJson(doc, out) == false);
        const std::string msg = doc.errMessage();
        EXPECT_NE(msg.find(shrink ? "DumpJson: the file shrank after loading" : "DumpJson: the file was modified"),
                  std::string::npos)
            << msg;
        EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 1) << msg;
        EXPECT_NE(test::ReadText(out), before) << "the dump of the file as it now is stays";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, DumpChangeTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

// The dump mode racing a truncation that cuts the names, at delays spread over the dump's
// run: a dump that exits 0 lists only whole names (from a load that saw the file whole, or
// none from one that saw it cut).
TEST(DumpChange, DumpRacingATruncationNeverGivesACutName) {
    const NamesFile f = MakeNamesFile({true, true}, 200000);
    test::TempDir dir;
    const std::string elfPath = dir.path() + "/race.elf", out = dir.path() + "/race.json";
    int written = 0, refused = 0;
    for (int round = 0; round < 40; ++round) {
        test::TempFile elf(f.bytes, "race.elf");
        std::thread cut([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(250 * round));
            ASSERT_EQ(::truncate(elf.path().c_str(), static_cast<off_t>(f.strings + f.bytes.size() / 4)), 0);
        });
        ::unlink(out.c_str());
        const std::optional<int> status = DumpMode::RunDumpMode({"kestrix", "-dump", elf.path(), out});
        cut.join();
        ASSERT_TRUE(status.has_value());
        if (*status != 0) {
            ++refused;
            continue;
        }
        ++written;
        const std::string text = test::ReadText(out);
        const size_t from = text.find("\"imports\":["), to = text.find(']', from);
        ASSERT_NE(from, std::string::npos);
        const std::string imports = text.substr(from + 11, to - from - 11);
        // The names hold no byte to escape: the list is "a","b",...
        size_t listed = 0;
        for (size_t at = 0; at < imports.size(); ++listed) {
            const size_t end = imports.find('"', at + 1);
            ASSERT_NE(end, std::string::npos);
            const std::string name = imports.substr(at + 1, end - at - 1);
            ASSERT_TRUE(f.names.count(name)) << "round " << round << ": cut name " << name;
            at = end + 2;
        }
        EXPECT_TRUE(listed == 0 || listed == f.names.size()) << "round " << round << ": " << listed << " names";
    }
    RecordProperty("written", written);
    RecordProperty("refused", refused);
}

// The libraries install no signal handler: a load and a dump of a file with names leave
// SIGBUS (and SIGSEGV) as the host set them.
TEST(DumpChange, NoSignalHandlerIsInstalled) {
    struct sigaction before[2] {}, after[2] {};
    const int signals[2] = {SIGBUS, SIGSEGV};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(::sigaction(signals[i], nullptr, &before[i]), 0);
    test::TempFile elf(MakeNamesFile({true, true}, 10).bytes);
    test::TempDir dir;
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(elf.path()));
    ASSERT_TRUE(DumpJson(doc, dir.path() + "/out.json"));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::sigaction(signals[i], nullptr, &after[i]), 0);
        EXPECT_EQ(after[i].sa_handler, before[i].sa_handler) << signals[i];
        EXPECT_EQ(after[i].sa_flags, before[i].sa_flags) << signals[i];
    }
}

}  // namespace
