// Writing edited header, program header and section header records back in place.
#include <kestrix/CElfEditor.h>
#include <kestrix/modFieldEdit.h>
#include "EditSample.h"
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrix;

namespace {

using test::Variant;

// Two program headers and three sections (plus the null one and .shstrtab), with
// non-zero bytes in every section so that a stray write shows.
std::vector<uint8_t> SmallFile(Variant v) { return test::EditSampleFile(v); }

// Offsets of header fields that the tests patch.
size_t Word(Variant v) { return v.is64 ? 8 : 4; }
size_t EntryAt(Variant) { return 24; }
size_t PhoffAt(Variant v) { return 24 + Word(v); }
size_t ShoffAt(Variant v) { return 24 + 2 * Word(v); }
size_t PhentsizeAt(Variant v) { return 24 + 3 * Word(v) + 6; }

// Bytes with edits applied through the test encoder.
struct Expected {
    Expected(Variant v, const std::vector<uint8_t>& bytes) : b(v) { b.data() = bytes; }
    test::ElfBuilder b;
};

void Assign(CElfSegment& seg, const test::SegmentFields& f) {
    seg.p_type = static_cast<int32_t>(f.type);
    seg.p_flags = static_cast<int32_t>(f.flags);
    seg.p_offset = U64Value::Of(f.offset);
    seg.p_vaddr = U64Value::Of(f.vaddr);
    seg.p_paddr = U64Value::Of(f.paddr);
    seg.p_filesz = U64Value::Of(f.filesz);
    seg.p_memsz = U64Value::Of(f.memsz);
    seg.p_align = U64Value::Of(f.align);
}

class SaveTest : public ::testing::TestWithParam<Variant> {};

TEST_P(SaveTest, SaveWithoutEditsLeavesFileUnchanged) {
    const std::vector<uint8_t> original = SmallFile(GetParam());
    test::TempFile f(original);
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path())) << doc.errMessage();
    ASSERT_EQ(doc.Segments.size(), 2u);
    ASSERT_EQ(doc.Sections.size(), 5u);
    EXPECT_TRUE(doc.SaveChanges()) << doc.errMessage();
    EXPECT_EQ(doc.errMessage(), "");
    EXPECT_EQ(f.Read(), original);
}

TEST_P(SaveTest, EditedRecordsAreWrittenInPlaceAndNothingElse) {
    const Variant v = GetParam();
    const std::vector<uint8_t> original = SmallFile(v);
    test::TempFile f(original);
    struct stat before {};
    ASSERT_EQ(::stat(f.path().c_str(), &before), 0);

    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path())) << doc.errMessage();
    const uint64_t entry = v.is64 ? 0x1122334455667788ull : 0x08049ABCull;
    doc.Header->e_entry = U64Value::Of(entry);
    ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();

    Expected want(v, original);
    want.b.Native(EntryAt(v), entry);
    EXPECT_EQ(f.Read(), want.b.data());

    // The same file, not a replacement, and not truncated.
    struct stat after {};
    ASSERT_EQ(::stat(f.path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);

    CElfEditor again;
    ASSERT_TRUE(again.LoadFile(f.path()));
    EXPECT_EQ(again.Header->e_entry.Value(), entry);

    // Segment and section edits land in their own table slots.
    doc.Segments[1]->p_vaddr = U64Value::Of(0x700000);
    doc.Sections[2]->sh_addr = U64Value::Of(0x600300);
    doc.Sections[2]->sh_flags = U64Value::Of(0x1);
    ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();
    ASSERT_TRUE(again.LoadFile(f.path()));
    EXPECT_EQ(again.Segments[1]->p_vaddr.Value(), 0x700000u);
    EXPECT_EQ(again.Segments[0]->p_vaddr.Value(), 0x400000u);
    EXPECT_EQ(again.Sections[2]->sh_addr.Value(), 0x600300u);
    EXPECT_EQ(again.Sections[2]->sh_flags.Value(), 0x1u);
    EXPECT_EQ(again.Sections[2]->nameSec(), ".data");
    EXPECT_EQ(again.Sections[1]->sh_addr.Value(), 0x401000u);
}

// Records are placed by the entry size of the header, not by the record's length:
// wider slots keep the bytes between records, narrower ones let the later record win.
TEST_P(SaveTest, EntrySizesOtherThanTheRecordSize) {
    const Variant v = GetParam();
    const std::vector<uint8_t> original = SmallFile(v);
    const int32_t record = v.is64 ? 56 : 32;
    for (int32_t delta : {8, -8}) {
        SCOPED_TRACE(delta);
        test::TempFile f(original);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        const size_t phoff = doc.Header->e_phoff.Value();
        const int32_t stride = record + delta;
        doc.Header->e_phentsize = stride;
        const test::SegmentFields s0{.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W | elf::PF_X, .offset = 0x11,
                                     .vaddr = 0x22, .paddr = 0x33, .filesz = 0x44, .memsz = 0x55, .align = 0x66};
        const test::SegmentFields s1{.type = elf::PT_DYNAMIC, .flags = elf::PF_R, .offset = 0x77, .vaddr = 0x88,
                                     .paddr = 0x99, .filesz = 0xAA, .memsz = 0xBB, .align = 0xCC};
        Assign(*doc.Segments[0], s0);
        Assign(*doc.Segments[1], s1);
        ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();

        Expected want(v, original);
        want.b.U16(PhentsizeAt(v), static_cast<uint64_t>(stride));
        want.b.Segment(phoff, s0);
        want.b.Segment(phoff + static_cast<size_t>(stride), s1);
        EXPECT_EQ(f.Read(), want.b.data());
    }
}

// A table at offset 0 or beyond the signed 32-bit range is skipped and the save
// succeeds: only the edited header field differs afterwards (a table written at 0
// would overwrite the header, one written at 2 GiB would grow the file).
TEST_P(SaveTest, TablesAtOffsetZeroOrOutOfRangeAreNotWritten) {
    const Variant v = GetParam();
    const std::vector<uint8_t> original = SmallFile(v);
    struct Case {
        size_t field;
        uint64_t value;
    };
    for (Case c : {Case{PhoffAt(v), 0}, Case{ShoffAt(v), 0}, Case{ShoffAt(v), 0x80000000u},
                   Case{PhoffAt(v), 0xFFFFFFFFu}}) {
        SCOPED_TRACE(testing::Message() << "field at " << c.field << " = " << c.value);
        test::TempFile f(original);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        (c.field == PhoffAt(v) ? doc.Header->e_phoff : doc.Header->e_shoff) = U64Value::Of(c.value);
        ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();
        Expected want(v, original);
        want.b.Native(c.field, c.value);
        EXPECT_EQ(f.Read(), want.b.data());
    }
}

// A table position that leaves the 32-bit range fails the save before anything is
// written, the header included.
TEST_P(SaveTest, PositionOverflowWritesNothing) {
    const Variant v = GetParam();
    const std::vector<uint8_t> original = SmallFile(v);
    test::TempFile f(original);
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    doc.Header->e_entry = U64Value::Of(0x1234);
    doc.Header->e_shoff = U64Value::Of(0x7FFFFFF0);
    EXPECT_FALSE(doc.SaveChanges());
    EXPECT_NE(doc.errMessage().find("Overflow"), std::string::npos) << doc.errMessage();
    EXPECT_EQ(f.Read(), original);
}

// Tables are written where the header places them, even past the end of the file.
TEST_P(SaveTest, TableMovedPastTheEndIsWrittenThere) {
    const Variant v = GetParam();
    const std::vector<uint8_t> original = SmallFile(v);
    test::TempFile f(original);
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    const size_t moved = original.size() + 100;
    doc.Header->e_shoff = U64Value::Of(moved);
    ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();

    const std::vector<uint8_t> got = f.Read();
    const size_t shent = v.is64 ? 64 : 40;
    ASSERT_EQ(got.size(), moved + doc.Sections.size() * shent);
    for (size_t i = original.size(); i < moved; ++i) ASSERT_EQ(got[i], 0) << i;
    CElfEditor again;
    ASSERT_TRUE(again.LoadFile(f.path())) << again.errMessage();
    ASSERT_EQ(again.Sections.size(), doc.Sections.size());
    EXPECT_EQ(again.Sections[2]->nameSec(), ".data");
}

// The file at the path is no longer the one loaded: the save refuses, says what changed
// and writes nothing, whatever now lies there.
TEST_P(SaveTest, AFileChangedSinceTheLoadIsRefused) {
    const Variant v = GetParam();
    const std::vector<uint8_t> original = SmallFile(v);
    std::vector<uint8_t> other = original;
    other[EntryAt(v) + 1] ^= 0x5A;  // another ELF file, of the same size
    struct Case {
        const char* name;
        void (*change)(const std::string& path, const std::string& link, const std::vector<uint8_t>& other);
        bool viaLink;
        std::string problem;  // what the refusal says after "no longer the one loaded: "
    };
    const Case cases[] = {
        {"replaced by another file",
         [](const std::string& path, const std::string&, const std::vector<uint8_t>& bytes) {
             const std::string fresh = path + ".new";
             std::ofstream(fresh, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
             std::filesystem::rename(fresh, path);
         },
         false, "another file"},
        {"truncated to 0",
         [](const std::string& path, const std::string&, const std::vector<uint8_t>&) {
             std::filesystem::resize_file(path, 0);
         },
         false, "its size is 0 bytes"},
        {"rewritten in place",
         [](const std::string& path, const std::string&, const std::vector<uint8_t>& bytes) {
             std::ofstream(path, std::ios::binary | std::ios::in).write(reinterpret_cast<const char*>(bytes.data()),
                                                                       static_cast<std::streamsize>(bytes.size()));
             const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             ::utimensat(AT_FDCWD, path.c_str(), later, 0);
         },
         false, "it was modified since it was loaded"},
        {"symbolic link retargeted",
         [](const std::string& path, const std::string& link, const std::vector<uint8_t>& bytes) {
             const std::string target = path + ".other";
             std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
             std::filesystem::remove(link);
             std::filesystem::create_symlink(target, link);
         },
         true, "another file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFile f(original);
        const std::string link = f.dir() + "/link.elf";
        std::filesystem::create_symlink(f.path(), link);
        const std::string loaded = c.viaLink ? link : f.path();
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(loaded)) << doc.errMessage();
        c.change(f.path(), link, other);
        const std::vector<uint8_t> before = test::ReadFileBytes(loaded);
        doc.Header->e_entry = U64Value::Of(0x4010F0);
        EXPECT_FALSE(doc.SaveChanges());
        const std::string message = doc.errMessage();
        EXPECT_EQ(message.rfind("The file at " + loaded + " is no longer the one loaded: " + c.problem, 0), 0u)
            << message;
        EXPECT_EQ(message.substr(message.size() - std::string("; nothing is written\r\n").size()),
                  "; nothing is written\r\n");
        EXPECT_EQ(test::ReadFileBytes(loaded), before);
        if (c.viaLink) {
            EXPECT_EQ(f.Read(), original);
        }
    }
}

// Only what changed is written: records that lay past the end of a small file stay there
// (the file keeps its size), and a program header table overlapping the file header does
// not undo an edit of the header, while two changed records that overlap are refused.
TEST_P(SaveTest, OnlyChangedRecordsAreWrittenAndOverlapsAreRefused) {
    const Variant v = GetParam();
    const std::vector<uint8_t> original = SmallFile(v);
    const struct {
        const char* name;
        uint64_t phoff, shoff;  // shoff 0 keeps the file's
    } layouts[] = {{"tables past the end", original.size() + 0x1000, original.size() + 0x100000},
                   {"e_phoff 0x10", 0x10, 0}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        Expected laid(v, original);
        laid.b.Native(PhoffAt(v), l.phoff);
        if (l.shoff != 0) laid.b.Native(ShoffAt(v), l.shoff);
        test::TempFile f(laid.b.data());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        doc.Header->e_entry = U64Value::Of(0x401234);
        ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();
        Expected want(v, laid.b.data());
        want.b.Native(EntryAt(v), 0x401234);
        EXPECT_EQ(f.Read(), want.b.data());
        if (l.shoff != 0) {
            // An edited record past the end is written there.
            doc.Segments[1]->p_flags = 7;
            ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();
            EXPECT_EQ(f.Read().size(), l.phoff + 2 * (v.is64 ? 56 : 32));
        } else {
            doc.Header->e_flags = 0x10;
            doc.Segments[0]->p_flags = 7;
            EXPECT_FALSE(doc.SaveChanges());
            EXPECT_EQ(doc.errMessage(), "The file header at 0x0 and program header [0] at 0x10 overlap, so writing "
                                        "both would undo an edit; nothing is written\r\n");
            EXPECT_EQ(f.Read(), want.b.data());
        }
    }
}

// The preview lists exactly the bytes a save changes: each listed field holds its old bytes
// before the save and its new ones after, and no other byte changes (a file that grows grows
// by zeros past the listed ones). Edits of each kind of record, tables moved over other
// bytes and past the end, and records that a small entry size makes overlap.
TEST_P(SaveTest, PreviewListsTheBytesTheSaveChanges) {
    namespace fe = modFieldEdit;
    const Variant v = GetParam();
    const std::vector<uint8_t> original = SmallFile(v);
    const uint64_t phent = v.is64 ? 56 : 32;
    const test::TempFile probeFile(original);
    CElfEditor probe;
    ASSERT_TRUE(probe.LoadFile(probeFile.path()));
    const uint64_t text = probe.Sections[1]->sh_offset.Value();
    const struct {
        const char* name;
        std::vector<std::pair<const char*, uint64_t>> edits;
    } cases[] = {
        {"header", {{"e_flags", 0x12345678}, {"e_entry", 0x401234}, {"e_machine", elf::EM_ARM}}},
        {"program headers", {{"phdr[0].p_flags", 7}, {"phdr[1].p_vaddr", 0x600300}, {"phdr[1].p_memsz", 0x1000}}},
        {"section headers",
         {{"section[2].sh_addr", 0x1234}, {"section[3].sh_type", elf::SHT_NOBITS}, {"section[1].sh_flags", 0}}},
        {"all three", {{"e_type", elf::ET_DYN}, {"phdr[1].p_align", 0x20}, {"section[4].sh_entsize", 1}}},
        {"program headers moved over section bytes", {{"e_phoff", text}, {"phdr[1].p_type", elf::PT_NOTE}}},
        {"section headers moved past the end", {{"e_shoff", original.size() + 100}}},
        {"overlapping program headers",
         {{"e_phentsize", phent - (v.is64 ? 8 : 4)}, {"phdr[0].p_align", 0x1234}, {"phdr[1].p_type", elf::PT_NOTE}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFile f(original);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        for (const auto& [field, value] : c.edits) {
            fe::Target t;
            std::string why;
            ASSERT_TRUE(fe::ParseTarget(doc, field, t, why)) << why;
            fe::Set(doc, t, value);
        }
        const std::vector<fe::Change> changes = fe::Preview(doc);
        ASSERT_FALSE(changes.empty());
        ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();
        const std::vector<uint8_t> saved = f.Read();
        std::vector<uint8_t> before = original, want = original;
        for (const fe::Change& ch : changes) {
            const size_t at = static_cast<size_t>(ch.offset), end = at + ch.after.size();
            ASSERT_EQ(ch.before.size(), ch.after.size()) << ch.field;
            EXPECT_NE(ch.before, ch.after) << ch.field;
            if (before.size() < end) before.resize(end), want.resize(end);
            EXPECT_EQ(std::vector<uint8_t>(before.begin() + at, before.begin() + end), ch.before) << ch.field;
            ASSERT_LE(end, saved.size()) << ch.field;
            EXPECT_EQ(std::vector<uint8_t>(saved.begin() + at, saved.begin() + end), ch.after) << ch.field;
            std::copy(ch.after.begin(), ch.after.end(), want.begin() + at);
        }
        ASSERT_GE(saved.size(), want.size()) << fe::PreviewText(changes);
        want.resize(saved.size());
        EXPECT_EQ(saved, want) << fe::PreviewText(changes);
        EXPECT_TRUE(fe::Preview(doc).empty()) << fe::PreviewText(fe::Preview(doc));
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, SaveTest, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

TEST(SaveFailures, DocumentNeverLoaded) {
    CElfEditor doc;
    EXPECT_FALSE(doc.SaveChanges());
    EXPECT_EQ(doc.errMessage(), "No file is currently loaded\r\n");
}

TEST(SaveFailures, DocumentWhoseLastLoadFailed) {
    const Variant v{true, true};
    const std::vector<uint8_t> original = SmallFile(v);
    test::TempFile f(original);
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    EXPECT_FALSE(doc.LoadFile(f.dir() + "/missing.elf"));
    ASSERT_EQ(doc.LoadedFile, f.path());
    EXPECT_FALSE(doc.SaveChanges());
    EXPECT_EQ(doc.errMessage(), "No file is currently loaded\r\n");
    EXPECT_EQ(f.Read(), original);
}

TEST(SaveFailures, FileDeletedBeforeTheSave) {
    test::TempFile f(SmallFile({false, false}));
    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(f.path()));
    ASSERT_TRUE(std::filesystem::remove(f.path()));
    EXPECT_FALSE(doc.SaveChanges());
    EXPECT_EQ(doc.errMessage(), "File not found: " + f.path() + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(f.path()));
    // A later successful save starts with an empty message list.
    test::TempFile g(SmallFile({false, false}));
    ASSERT_TRUE(doc.LoadFile(g.path()));
    EXPECT_TRUE(doc.SaveChanges());
    EXPECT_EQ(doc.errMessage(), "");
}

// A running executable cannot be opened for writing ("Text file busy"), even by root,
// which makes it the one read-only file a test can count on.
TEST(SaveFailures, FileThatCannotBeOpenedForWriting) {
    if (!std::filesystem::exists("/bin/sleep")) GTEST_SKIP() << "/bin/sleep is not available";
    test::TempDir dir;
    const std::string path = dir.path() + "/sleeper";
    std::error_code ec;
    std::filesystem::copy_file("/bin/sleep", path, ec);
    if (ec) GTEST_SKIP() << "cannot copy /bin/sleep: " << ec.message();
    ::chmod(path.c_str(), 0755);
    const std::vector<uint8_t> original = test::ReadFileBytes(path);

    // The pipe closes on exec, so the read returns once the program runs (or the
    // exec's errno when it failed).
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
        ::execv(path.c_str(), argv);
        int err = errno;
        (void)!::write(fds[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(fds[1]);
    int execErr = 0;
    const ssize_t got = ::read(fds[0], &execErr, sizeof execErr);
    ::close(fds[0]);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{child};
    if (got > 0) GTEST_SKIP() << "cannot run the copy: " << std::strerror(execErr);
    const int probe = ::open(path.c_str(), O_RDWR);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "this system lets a running executable be opened for writing";
    }
    const std::string reason = std::strerror(errno);

    CElfEditor doc;
    ASSERT_TRUE(doc.LoadFile(path)) << doc.errMessage();
    doc.Header->e_entry = U64Value::Of(0x1234);
    EXPECT_FALSE(doc.SaveChanges());
    EXPECT_NE(doc.errMessage().find(reason), std::string::npos) << doc.errMessage();
    EXPECT_EQ(doc.errMessage().substr(doc.errMessage().size() - 2), "\r\n");
    EXPECT_EQ(test::ReadFileBytes(path), original);
}

}  // namespace
