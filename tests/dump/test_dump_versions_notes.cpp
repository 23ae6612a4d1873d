// The extended dump's version and note members next to the reference's, built on
// pyelftools' own decoding, on the system's files: byte for byte the same.
#include <kestrix/CElfEditor.h>
#include <kestrix/JsonWriter.h>
#include "SystemFiles.h"
#include "mElfDumpVersionsNotes.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace {

// Compares the bytes that WriteVersions and WriteNotes produce for each system library present
// with those of the matching elf_oracle.py functions, and skips when pyelftools or the libraries
// are missing.
TEST(DumpVersionsNotes, SameAsTheReferenceOnSystemFiles) {
    // "ok" is printed only if the import succeeds, so empty output means the package is not there.
    if (test::RunCommand("/usr/bin/python3 -c 'import elftools' && echo ok").empty()) GTEST_SKIP() << "no pyelftools";
    const std::vector<std::string> paths = test::PresentLibraries();
    if (paths.empty()) GTEST_SKIP() << "none of the system files is present";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        CElfEditor doc;
        ASSERT_TRUE(doc.LoadFile(path));
        // The newline after each part mirrors the script's output below, so both strings line up.
        const std::string own = JsonWriter::ToString([&](JsonWriter& w) {
            mElfDump::WriteVersions(w, doc);
            w.Char('\n');
            mElfDump::WriteNotes(w, doc);
            w.Char('\n');
        });
        // Calls the two functions directly, without the script's command line, and writes bytes,
        // so no text encoding can alter them.
        const std::string ref = test::RunCommand(
            "/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"" KESTRIX_SCRIPTS_DIR "\"); import elf_oracle; "
            "from elftools.elf.elffile import ELFFile; f = ELFFile(open(sys.argv[1], \"rb\")); "
            "sys.stdout.buffer.write(elf_oracle.oracle_versions(f) + b\"\\n\" + elf_oracle.oracle_notes(f) + b\"\\n\")' '" +
            path + "'");
        EXPECT_EQ(own, ref);
    }
}

}  // namespace
