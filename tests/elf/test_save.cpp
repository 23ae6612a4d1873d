// Writing edited header, program header and section header records back in place.
#include <kestrix/CElfEditor.h>
#include <kestrix/WarningText.h>
#include <kestrix/modFieldEdit.h>
#include "EditSample.h"
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

// A value as the refusals write it.
std::string WarningHex(uint64_t value) { return WarningText::Hex(value); }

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

// Records are written where the load read them: a header edit that moves a table or
// changes its entry size or count writes the header field alone, so setting a field back
// leaves the file as it was, and edited records stay in their slots whatever the header
// says now.
TEST_P(SaveTest, LayoutEditsWriteTheHeaderFieldAlone) {
    namespace fe = modFieldEdit;
    const Variant v = GetParam();
    const std::vector<uint8_t> original = SmallFile(v);
    const size_t w = Word(v), h = 24 + 3 * w;  // h: e_flags, the 32-bit and 16-bit fields after it
    const test::EditLayout at(v);
    const uint64_t shent = v.is64 ? 64 : 40, phent = v.is64 ? 56 : 32;
    struct Edit {
        const char* field;
        size_t offset, size;  // where the field lies in the file, as loaded
        uint64_t value;
    };
    const Edit shentsize1{"e_shentsize", h + 10, 2, 1}, shentsizeBack{"e_shentsize", h + 10, 2, shent};
    const struct {
        const char* name;
        std::vector<std::vector<Edit>> saves;  // each save's edits, in order
    } cases[] = {
        {"e_shentsize 1 and back", {{shentsize1}, {shentsizeBack}}},
        {"e_shentsize 1", {{shentsize1}}},
        {"e_phentsize 8", {{{"e_phentsize", h + 6, 2, 8}}}},
        {"e_shoff 64", {{{"e_shoff", ShoffAt(v), w, 64}}}},
        {"e_phoff over the sections", {{{"e_phoff", PhoffAt(v), w, original.size() - 2 * shent}}}},
        {"e_shoff past the end", {{{"e_shoff", ShoffAt(v), w, original.size() + 100}}}},
        {"e_shoff at the end of the 32-bit range", {{{"e_shoff", ShoffAt(v), w, 0x7FFFFFF0}}}},
        {"e_phnum 9 and e_shnum 1", {{{"e_phnum", h + 8, 2, 9}, {"e_shnum", h + 12, 2, 1}}}},
        {"e_phentsize wider with records edited",
         {{{"e_phentsize", h + 6, 2, phent + 8},
           {"phdr[0].p_align", at.Phdr(0) + (v.is64 ? 48 : 28), w, 0x66},
           {"phdr[1].p_flags", at.PFlags(1), 4, 5}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFile f(original);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        Expected want(v, original);
        for (const std::vector<Edit>& edits : c.saves) {
            for (const Edit& e : edits) {
                fe::Target t;
                std::string why;
                ASSERT_TRUE(fe::ParseTarget(doc, e.field, t, why)) << why;
                fe::Set(doc, t, e.value);
                if (e.size == 2) want.b.U16(e.offset, e.value);
                else if (e.size == 4) want.b.U32(e.offset, e.value);
                else want.b.Native(e.offset, e.value);
            }
            ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();
        }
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
// (the file keeps its size). A changed record is refused, with nothing written, when it
// would end past the end of the file or rewrite bytes of any record it does not change;
// two changed records of one table closer than their size are written, the later last.
TEST_P(SaveTest, OnlyChangedRecordsAreWrittenAndOverlapsAreRefused) {
    const Variant v = GetParam();
    const std::vector<uint8_t> original = SmallFile(v);
    const size_t phentAt = PhentsizeAt(v), phent = v.is64 ? 56 : 32;
    const uint64_t pastEnd = original.size() + 0x1000;
    const struct {
        const char* name;
        uint64_t phoff, shoff;  // 0 keeps the file's
        size_t stride;          // the loaded e_phentsize; 0 keeps the file's
        void (*edit)(CElfEditor& doc);
        std::string refusal;  // "" when the save writes
    } cases[] = {
        {"tables past the end, header edited", pastEnd, pastEnd + 0x100000, 0,
         [](CElfEditor& d) { d.Header->e_entry = U64Value::Of(0x401234); }, ""},
        {"tables past the end, a record past it edited", pastEnd, 0, 0, [](CElfEditor& d) { d.Segments[1]->p_flags = 7; },
         "Program header [1] at " + WarningHex(pastEnd + phent) + " ends past the end of the file (" +
             WarningHex(original.size()) + "), and a save does not grow it; nothing is written"},
        {"header over unchanged program headers", 0x10, 0, 0,
         [](CElfEditor& d) { d.Header->e_entry = U64Value::Of(0x401234); },
         "Writing the file header at 0x0 would overwrite program header [0] at 0x10, which is not changed; nothing is "
         "written"},
        {"program header over the unchanged header", 0x10, 0, 0, [](CElfEditor& d) { d.Segments[0]->p_flags = 7; },
         "Writing program header [0] at 0x10 would overwrite the file header at 0x0, which is not changed; nothing is "
         "written"},
        {"header and program header both changed", 0x10, 0, 0,
         [](CElfEditor& d) {
             d.Header->e_flags = 0x10;
             d.Segments[0]->p_flags = 7;
         },
         "The file header at 0x0 and program header [0] at 0x10 overlap, so writing both would undo an edit; nothing is "
         "written"},
        {"narrow stride, one record changed", 0, 0, phent - 8, [](CElfEditor& d) { d.Segments[0]->p_align = U64Value::Of(0x40); },
         "Writing program header [0] at " + WarningHex(v.is64 ? 64 : 52) + " would overwrite program header [1] at " +
             WarningHex((v.is64 ? 64 : 52) + phent - 8) + ", which is not changed; nothing is written"},
        {"narrow stride, both records changed", 0, 0, phent - 8,
         [](CElfEditor& d) {
             d.Segments[0]->p_type = elf::PT_NOTE;
             d.Segments[1]->p_type = elf::PT_NOTE;
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Expected laid(v, original);
        if (c.phoff != 0) laid.b.Native(PhoffAt(v), c.phoff);
        if (c.shoff != 0) laid.b.Native(ShoffAt(v), c.shoff);
        if (c.stride != 0) laid.b.U16(phentAt, c.stride);
        test::TempFile f(laid.b.data());
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        c.edit(doc);
        EXPECT_EQ(doc.PlanSave().refusal, c.refusal);
        EXPECT_EQ(doc.SaveChanges(), c.refusal.empty());
        if (!c.refusal.empty()) {
            EXPECT_EQ(doc.errMessage(), c.refusal + "\r\n");
            EXPECT_EQ(f.Read(), laid.b.data());
            continue;
        }
        CElfEditor again;
        ASSERT_TRUE(again.LoadFile(f.path()));
        EXPECT_EQ(f.Read().size(), laid.b.data().size());
        EXPECT_EQ(again.Header->e_entry.Value(), doc.Header->e_entry.Value());
        for (size_t n = 0; n < doc.Segments.size() && c.phoff == 0; ++n)
            EXPECT_EQ(again.Segments[n]->p_type, doc.Segments[n]->p_type) << n;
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

// A truncate racing with the save, started at every moment of it in turn: the file ends at
// the truncated size every time, whether the save came first, was refused or stopped; a
// save never grows a file that shrank under it back to its old size.
TEST(SaveFailures, ATruncateDuringTheSaveIsNeverUndone) {
    const std::vector<uint8_t> original = SmallFile({true, true});
    constexpr off_t kCut = 100;
    test::TempFile f(original);
    // How long a save of the last section's record takes (the quickest of a few), in ns.
    int64_t saveNs = INT64_MAX;
    for (int n = 0; n < 5; ++n) {
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        doc.Sections.back()->sh_flags = U64Value::Of(7 + n);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(doc.SaveChanges()) << doc.errMessage();
        const auto took = std::chrono::steady_clock::now() - start;
        saveNs = std::min<int64_t>(saveNs, std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    }
    int saved = 0, refused = 0;
    for (int run = 0; run < 600; ++run) {
        f.Write(original);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(f.path()));
        doc.Sections.back()->sh_flags = U64Value::Of(7);
        std::atomic<bool> ready{false}, go{false};
        const int64_t wait = saveNs * (run % 60) / 40;  // from the start to past the end
        std::thread cutter([&] {
            ready = true;
            while (!go.load()) {}
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                       .count() < wait) {}
            ::truncate(f.path().c_str(), kCut);
        });
        while (!ready.load()) {}
        go = true;
        (doc.SaveChanges() ? saved : refused)++;
        cutter.join();
        ASSERT_EQ(std::filesystem::file_size(f.path()), static_cast<uintmax_t>(kCut))
            << "run " << run << ": " << doc.errMessage();
    }
    // Both orders were met.
    EXPECT_GT(saved, 0);
    EXPECT_GT(refused, 0);
}
