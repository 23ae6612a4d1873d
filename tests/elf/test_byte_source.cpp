// The document's bytes after the load: a file that shrinks, is rewritten or is replaced
// under its path later is read as loaded (or as zeros where it is gone), never crashes a
// decoder, and a change is named by a warning with the values.
#include <kestrix/CElfEditor.h>
#include "CElfFileMap.h"
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

using namespace kestrix;

namespace {

using test::SectionFields;
using test::SymbolFields;
using test::Variant;

class ByteSourceTest : public ::testing::TestWithParam<Variant> {
protected:
    // A file with a ".symtab" of 200 named entries whose ".strtab" is the last section's
    // contents, loaded; the names are not decoded yet.
    void SetUp() override {
        test::StrTab names;
        std::vector<SymbolFields> syms{{}};
        for (int i = 0; i < 200; ++i) {
            SymbolFields s;
            s.name = names.Add("symbol_name_" + std::to_string(i));
            s.info = 0x12;
            s.shndx = 1;
            syms.push_back(s);
        }
        test::ElfImage img(GetParam());
        SectionFields sym;
        sym.type = elf::SHT_SYMTAB;
        sym.link = 2;
        img.AddSection(".symtab", sym, test::SymbolTableBytes(GetParam(), syms));
        SectionFields str;
        str.type = elf::SHT_STRTAB;
        const int strIndex = img.AddSection(".strtab", str, names.bytes());
        bytes = img.Build();
        strtabOffset = img.OffsetOf(strIndex);
        file = std::make_unique<test::TempFile>(bytes);
        ASSERT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
        ASSERT_TRUE(doc.FileChange().empty());
    }
    // The warnings about the file itself.
    std::vector<std::string> FileWarnings() {
        std::vector<std::string> out;
        for (const CElfWarning& w : doc.AllWarnings())
            if (w.subject == CElfWarning::Subject::File) out.push_back(w.problem);
        return out;
    }
    std::vector<uint8_t> Slice(size_t from, size_t n) const {
        return {bytes.begin() + static_cast<ptrdiff_t>(from), bytes.begin() + static_cast<ptrdiff_t>(from + n)};
    }

    std::vector<uint8_t> bytes;
    size_t strtabOffset = 0;
    std::unique_ptr<test::TempFile> file;
    CElfEditor doc;
};

std::string Hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Cut inside the string table: the names past the cut read as empty, ReadBytes gives the
// loaded bytes before the cut and zeros after it, and one warning gives both sizes.
TEST_P(ByteSourceTest, ShrinkAfterLoadReadsZerosAndWarns) {
    const size_t cut = strtabOffset + 40;
    ASSERT_EQ(::truncate(file->path().c_str(), static_cast<off_t>(cut)), 0);
    const auto table = doc.SymbolsAll();
    ASSERT_EQ(table->All.size(), 201u);
    EXPECT_EQ(table->symName(table->All[1]), "symbol_name_0");
    EXPECT_EQ(table->symName(table->All[200]), "");
    EXPECT_EQ(doc.ReadBytes(static_cast<int64_t>(cut - 8), 8), Slice(cut - 8, 8));
    EXPECT_EQ(doc.ReadBytes(static_cast<int64_t>(cut), 16), std::vector<uint8_t>(16, 0));
    const std::vector<std::string> warned = FileWarnings();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("shrank after loading from " + Hex(bytes.size()) + " to " + Hex(cut) + " bytes"),
              std::string::npos)
        << warned[0];
    EXPECT_EQ(doc.FileChange(), warned[0]);
}

// Rewritten in place at the same size: the decoders read what is there now, and say so.
TEST_P(ByteSourceTest, RewriteInPlaceWarns) {
    std::vector<uint8_t> other = bytes;
    std::fill(other.begin() + static_cast<ptrdiff_t>(strtabOffset), other.end(), uint8_t{'x'});
    ::usleep(2000);  // a later modification time on file systems with coarse ones
    file->Write(other);
    doc.SymbolsAll();
    const std::vector<std::string> warned = FileWarnings();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("modified after loading"), std::string::npos) << warned[0];
}

// Replaced under its path (a new file renamed over it): the document still reads the file
// it loaded, with nothing to warn about.
TEST_P(ByteSourceTest, ReplacedFileIsStillReadAsLoaded) {
    test::TempFile other(std::vector<uint8_t>(64, 0xEE), "other.elf");
    ASSERT_EQ(::rename(other.path().c_str(), file->path().c_str()), 0);
    const auto table = doc.SymbolsAll();
    ASSERT_EQ(table->All.size(), 201u);
    EXPECT_EQ(table->symName(table->All[200]), "symbol_name_199");
    EXPECT_EQ(doc.ReadBytes(0, bytes.size() + 4), [&] {
        std::vector<uint8_t> want = bytes;
        want.resize(bytes.size() + 4, 0);
        return want;
    }());
    EXPECT_TRUE(FileWarnings().empty());
}

// Ranges handed out by Bytes, read and (in a child that opted in) mapped: the same bytes
// and the same clipping at the file's end for any offset and size, overflowing ones
// included; after a shrink, the bytes the file lost read as zeros and the change is named.
TEST_P(ByteSourceTest, RangesAreClippedAlikeReadAndMapped) {
    const uint64_t n = bytes.size();
    struct Case {
        uint64_t offset, size, held;
    };
    const Case cases[] = {{0, n, n},
                          {8, 16, 16},
                          {n - 4, 64, 4},
                          {n, 1, 0},
                          {n + 100, 8, 0},
                          {16, UINT64_MAX, n - 16},
                          {UINT64_MAX - 1, 4, 0},
                          {UINT64_MAX, UINT64_MAX, 0},
                          {4, 0, 0}};
    // What differs from the expectation, for the path the process takes.
    const auto check = [&](bool mapped) {
        std::string failed;
        for (const Case& c : cases) {
            const CElfBytes b = doc.Bytes(c.offset, c.size);
            const std::vector<uint8_t> got(b.data(), b.data() + b.size());
            const std::vector<uint8_t> want = c.held ? Slice(static_cast<size_t>(c.offset), static_cast<size_t>(c.held))
                                                     : std::vector<uint8_t>();
            if (got != want || (!b.empty() && b.Mapped() != mapped))
                failed += "range " + Hex(c.offset) + "+" + Hex(c.size) + ": " + std::to_string(b.size()) +
                          " bytes, mapped " + std::to_string(b.Mapped()) + "\n";
        }
        // Kept past the document's end, a range still holds its bytes.
        const CElfBytes kept = [&] {
            CElfEditor other;
            other.LoadFile(file->path());
            return other.Bytes(0, n).Sub(4, 8);
        }();
        if (kept.size() != 8 || !std::equal(kept.data(), kept.data() + 8, bytes.begin() + 4))
            failed += "a range kept past its document lost its bytes\n";
        const size_t cut = strtabOffset + 40;
        if (::truncate(file->path().c_str(), static_cast<off_t>(cut)) != 0) return failed + "truncate failed\n";
        const CElfBytes tail = doc.Bytes(cut - 8, 24);
        std::vector<uint8_t> want = Slice(cut - 8, 8);
        want.resize(24, 0);
        if (tail.size() != 24 || !std::equal(want.begin(), want.end(), tail.data()))
            failed += "the bytes past a shrink do not read as zeros\n";
        if (doc.FileChange().find("shrank after loading") == std::string::npos)
            failed += "no change named after a shrink: " + doc.FileChange() + "\n";
        return failed;
    };
    EXPECT_EQ(check(false), "");
    file->Write(bytes);
    ASSERT_TRUE(doc.LoadFile(file->path())) << doc.errMessage();
    const auto mapped = [&] {
        EnableMappedReads();
        const std::string failed = check(true);
        std::fputs(failed.c_str(), stderr);
        std::_Exit(failed.empty() ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mapped(), ::testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(Variants, ByteSourceTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

}  // namespace
