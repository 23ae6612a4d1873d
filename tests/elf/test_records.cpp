// The header, segment and section records in every class/byte-order combination.
#include "CElfFile.h"
#include <kestrix/CElfHeader.h>
#include <kestrix/CElfReader.h>
#include <kestrix/CElfSection.h>
#include <kestrix/CElfSegment.h>
#include "ElfBuilder.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace {

using test::Variant;

// Opens bytes as a file with a reader attached (read-write, so records can write back).
struct Opened {
    // tmp has to be written first because the file is opened by its path, and the reader is
    // attached only once the file is open. The members are declared in that order, so they are
    // destroyed in reverse and the temporary file goes last.
    explicit Opened(const std::vector<uint8_t>& bytes) : tmp(bytes) {
        file.Open(tmp.path(), CElfFile::Mode::ReadWrite);
        reader.AttachFile(file);
    }
    test::TempFile tmp;
    CElfFile file;
    CElfReader reader;
};

class RecordsTest : public ::testing::TestWithParam<Variant> {};

TEST_P(RecordsTest, HeaderFieldsAndRoundTrip) {
    Variant v = GetParam();
    test::ElfBuilder b(v);
    test::HeaderFields h;
    // The fields get different values where possible, so that two swapped fields show. The version
    // has its top bit set to test the signed field, and the 64-bit entry has eight different bytes
    // to expose a wrong byte order.
    h.osabi = 3;
    h.abiVersion = 1;
    h.type = elf::ET_DYN;
    h.machine = elf::EM_ARM;
    h.version = 0x80000001;
    h.entry = v.is64 ? 0x1122334455667788ull : 0x11223344;
    h.phoff = 0x40;
    h.shoff = v.is64 ? 0xA0000000ull : 0x2000;
    h.flags = 0x5000200;
    h.phentsize = 56;
    h.phnum = 0xFFFF;
    h.shentsize = 64;
    h.shnum = 30;
    h.shstrndx = 29;
    b.Header(h);
    b.U8(9, 0xEE);  // padding is kept
    b.Resize(200);
    Opened o(b.data());

    CElfHeader hdr;
    ASSERT_TRUE(hdr.LoadStruc(o.reader));
    EXPECT_TRUE(hdr.isValid);
    // The class and byte order come from the identification bytes: loading the header sets them in
    // the reader, and records read later depend on them.
    EXPECT_EQ(o.reader.is64, v.is64);
    EXPECT_EQ(o.reader.LittleEndian, v.le);
    EXPECT_EQ(hdr.eiClass, v.is64 ? 2 : 1);
    EXPECT_EQ(hdr.eiData, v.le ? 1 : 2);
    EXPECT_EQ(hdr.eiVersion, 1);
    EXPECT_EQ(hdr.eiOSABI, 3);
    EXPECT_EQ(hdr.eiABIVersion, 1);
    EXPECT_EQ(hdr.e_type, 3);
    EXPECT_EQ(hdr.e_machine, 40);
    EXPECT_EQ(hdr.e_version, static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(hdr.e_entry.Value(), h.entry);
    EXPECT_EQ(hdr.e_phoff.Value(), 0x40u);
    EXPECT_EQ(hdr.e_shoff.Value(), h.shoff);
    EXPECT_EQ(hdr.e_flags, 0x5000200);
    EXPECT_EQ(hdr.e_ehsize, v.is64 ? 64 : 52);
    EXPECT_EQ(hdr.e_phentsize, 56);
    // 0xFFFF is kept as stored and is not sign-extended to -1.
    EXPECT_EQ(hdr.e_phnum, 0xFFFF);
    EXPECT_EQ(hdr.e_shentsize, 64);
    EXPECT_EQ(hdr.e_shnum, 30);
    EXPECT_EQ(hdr.e_shstrndx, 29);
    EXPECT_EQ(hdr.ClassName(), v.is64 ? "ELF64" : "ELF32");
    EXPECT_EQ(hdr.DataName(), v.le ? "little-endian" : "big-endian");
    EXPECT_EQ(hdr.TypeName(), "DYN (shared object / PIE)");
    EXPECT_EQ(hdr.MachineName(), "ARM");
    EXPECT_EQ(hdr.AbiName(), "Linux");

    // Writing back reproduces the bytes; the in-memory identification fields are not used.
    std::vector<uint8_t> before = o.tmp.Read();
    // If WriteFull used this field, the OS/ABI byte would become 9 and the comparison below would
    // fail.
    hdr.eiOSABI = 9;
    // Overwrites the header first, so a byte that WriteFull leaves out shows as 0xCC. In a 32-bit
    // file this also spoils 12 bytes after the 52-byte header, which is why just the header's
    // bytes are compared.
    for (size_t i = 0; i < 64; ++i) o.file.WriteAt(static_cast<int64_t>(i), "\xCC", 1);
    hdr.WriteFull(o.reader);
    std::vector<uint8_t> after = o.tmp.Read();
    size_t ehsize = v.is64 ? 64 : 52;
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + static_cast<long>(ehsize)),
              std::vector<uint8_t>(before.begin(), before.begin() + static_cast<long>(ehsize)));
    // The reader is left directly behind the header.
    EXPECT_EQ(o.reader.pos(), static_cast<int64_t>(ehsize));
}

TEST_P(RecordsTest, SegmentLayoutAndRoundTrip) {
    Variant v = GetParam();
    test::ElfBuilder b(v);
    test::SegmentFields s{.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0x1000, .vaddr = 0x401000,
                          .paddr = 0x401008, .filesz = 0x234, .memsz = 0x5678, .align = 0x1000};
    // The record stands between 8 bytes of 0xAB and 8 of 0xCD. Reading or writing past either end
    // would pick up or damage them.
    b.Bytes(0, std::vector<uint8_t>(8, 0xAB));
    b.Segment(8, s);
    b.Bytes(8 + b.PhEntSize(), std::vector<uint8_t>(8, 0xCD));
    Opened o(b.data());
    // There is no ELF header here to set the reader up, so the class and byte order are given by
    // hand.
    o.reader.is64 = v.is64;
    o.reader.LittleEndian = v.le;
    o.reader.SeekTo(8);
    CElfSegment seg;
    seg.LoadStruc(o.reader);
    // Exactly one record is consumed, 56 bytes in a 64-bit file and 32 in a 32-bit one. The flags
    // stand in a different place in each layout, right after the type in the 64-bit one.
    EXPECT_EQ(o.reader.pos(), static_cast<int64_t>(8 + b.PhEntSize()));
    EXPECT_EQ(seg.p_type, 1);
    EXPECT_EQ(seg.p_flags, 5);
    EXPECT_EQ(seg.FlagsStr(), "R-X");
    EXPECT_EQ(seg.TypeName(), "LOAD");
    EXPECT_TRUE(seg.IsLoad());
    EXPECT_EQ(seg.p_offset.Value(), 0x1000u);
    EXPECT_EQ(seg.p_vaddr.Value(), 0x401000u);
    // Physical and virtual address differ by 8 so that a mix-up between them is seen.
    EXPECT_EQ(seg.p_paddr.Value(), 0x401008u);
    EXPECT_EQ(seg.p_filesz.Value(), 0x234u);
    EXPECT_EQ(seg.p_memsz.Value(), 0x5678u);
    EXPECT_EQ(seg.p_align.Value(), 0x1000u);

    std::vector<uint8_t> before = o.tmp.Read();
    o.reader.SeekTo(8);
    for (size_t i = 8; i < 8 + b.PhEntSize(); ++i) o.file.WriteAt(static_cast<int64_t>(i), "\0", 1);
    seg.WriteStruc(o.reader);
    // The whole file is compared, so the guard bytes around the record have to survive the write
    // too.
    EXPECT_EQ(o.tmp.Read(), before);
}

TEST_P(RecordsTest, SectionLayoutAndRoundTrip) {
    Variant v = GetParam();
    test::ElfBuilder b(v);
    // In a 64-bit file the flags also have bit 32 set. The field must keep it, while the flag text
    // looks at the low 32 bits alone and stays "AX".
    test::SectionFields s{.name = 0x1B, .type = elf::SHT_SYMTAB, .flags = v.is64 ? 0x100000006ull : 6, .addr = 0x4000,
                          .offset = 0x3000, .size = 0x180, .link = 30, .info = 7, .addralign = 8, .entsize = 24};
    b.Section(0, s);
    b.Resize(b.ShEntSize() + 3);
    Opened o(b.data());
    o.reader.is64 = v.is64;
    o.reader.LittleEndian = v.le;
    CElfSection sec;
    sec.LoadStruc(o.reader);
    EXPECT_EQ(sec.sh_name, 0x1B);
    EXPECT_EQ(sec.sh_type, 2);
    EXPECT_EQ(sec.sh_flags.Value(), s.flags);
    EXPECT_EQ(sec.FlagsStr(), "AX");  // bits above 31 never count
    EXPECT_TRUE(sec.IsExec());
    EXPECT_TRUE(sec.IsAlloc());
    EXPECT_EQ(sec.sh_addr.Value(), 0x4000u);
    EXPECT_EQ(sec.sh_offset.Value(), 0x3000u);
    EXPECT_EQ(sec.sh_size.Value(), 0x180u);
    EXPECT_EQ(sec.sh_link, 30);
    EXPECT_EQ(sec.sh_info, 7);
    EXPECT_EQ(sec.sh_addralign.Value(), 8u);
    EXPECT_EQ(sec.sh_entsize.Value(), 24u);
    EXPECT_EQ(sec.TypeName(), "SYMTAB");
    // The record holds just an index for its name, so the text stays empty after LoadStruc.
    EXPECT_TRUE(sec.nameSec().empty());

    std::vector<uint8_t> before = o.tmp.Read();
    for (size_t i = 0; i < b.ShEntSize(); ++i) o.file.WriteAt(static_cast<int64_t>(i), "\x77", 1);
    // Loading left the reader behind the record, so it has to go back before the write.
    o.reader.SeekTo(0);
    sec.WriteStruc(o.reader);
    EXPECT_EQ(o.tmp.Read(), before);
}

INSTANTIATE_TEST_SUITE_P(AllClasses, RecordsTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

TEST(HeaderValidation, RejectsBadIdentification) {
    struct Case {
        std::vector<uint8_t> bytes;
        int cls, data;
    };
    // With the right magic, class and data are recorded even when the header is refused, so a
    // caller can tell what was wrong. Without it both stay 0.
    const Case cases[] = {
        {{0x7F, 'E', 'L', 'G', 1, 1}, 0, 0},  // bad magic: nothing taken from the identification
        {{0x7F, 'E', 'L', 'F', 3, 1}, 3, 1},  // class 3
        {{0x7F, 'E', 'L', 'F', 1, 0}, 1, 0},  // data 0
        {{0x7F, 'E', 'L'}, 0, 0},             // too short for the magic
        {{'h', 'e', 'l', 'l', 'o'}, 0, 0},
    };
    for (const Case& c : cases) {
        Opened o(c.bytes);
        CElfHeader h;
        EXPECT_FALSE(h.LoadStruc(o.reader));
        EXPECT_FALSE(h.isValid);
        EXPECT_EQ(h.eiClass, c.cls);
        EXPECT_EQ(h.eiData, c.data);
    }
}

TEST(HeaderValidation, ShortFilesLoadWithZeros) {
    // Six bytes reach just past the class and data bytes, and that is enough to accept the header;
    // the fields beyond the end read as zero.
    Opened six({0x7F, 'E', 'L', 'F', 1, 1});
    CElfHeader h;
    ASSERT_TRUE(h.LoadStruc(six.reader));
    EXPECT_EQ(h.e_type, 0);
    EXPECT_EQ(h.e_shstrndx, 0);

    // 20 bytes, big-endian ELF64: e_type and e_machine present, e_version onward zero.
    Opened twenty({0x7F, 'E', 'L', 'F', 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 62});
    CElfHeader h2;
    ASSERT_TRUE(h2.LoadStruc(twenty.reader));
    // The type is bytes 16 and 17, here 0 and 2, and the machine bytes 18 and 19, here 0 and 62.
    // Read as little-endian they would be 512 and 15872.
    EXPECT_EQ(h2.e_type, 2);
    EXPECT_EQ(h2.e_machine, 62);
    EXPECT_EQ(h2.e_version, 0);
    EXPECT_TRUE(h2.e_entry.IsZero());
}

TEST(SegmentRecord, ContainsVA) {
    CElfSegment s;
    s.p_vaddr = U64Value::Of(0x1000);
    s.p_memsz = U64Value::Of(0x200);
    // The range is half open: 0x1000 + 0x200 = 0x1200 is the first address outside, and 0x11FF the
    // last inside.
    EXPECT_TRUE(s.ContainsVA(U64Value::Of(0x1000)));
    EXPECT_TRUE(s.ContainsVA(U64Value::Of(0x11FF)));
    EXPECT_FALSE(s.ContainsVA(U64Value::Of(0x1200)));
    EXPECT_FALSE(s.ContainsVA(U64Value::Of(0xFFF)));
    // A segment of size zero contains nothing, not even its own start address.
    s.p_memsz = U64Value();
    EXPECT_FALSE(s.ContainsVA(U64Value::Of(0x1000)));
}

TEST(SectionRecord, HasFileData) {
    CElfSection s;
    // The types 0 and 8 are SHT_NULL and SHT_NOBITS, which occupy no bytes in the file.
    for (int32_t type : {0, 8}) {
        s.sh_type = type;
        EXPECT_FALSE(s.HasFileData()) << type;
    }
    // Types that are not known, such as -1, count as having data.
    for (int32_t type : {1, 3, 7, 12, 0x6FFFFFF6, -1}) {
        s.sh_type = type;
        EXPECT_TRUE(s.HasFileData()) << type;
    }
}

}  // namespace
