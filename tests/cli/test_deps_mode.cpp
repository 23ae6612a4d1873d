// kestrix -deps FILE: the tree as text with the rule that chose each library or the trail
// of a missing one, the unresolved imports and versions, and the exit status 0 / 1 / 2.
#include "DumpMode.h"
#include <kestrix/CDumpOutput.h>
#include <kestrix/CElfDependencies.h>
#include "ElfBuilder.h"
#include "LibraryTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace kestrix;

namespace {

// Runs the mode with args after "-deps"; returns the status and what it printed.
std::pair<int, std::string> Deps(const std::vector<std::string>& args, std::string* errText = nullptr) {
    std::vector<std::string> all = {"kestrix", "-deps"};
    all.insert(all.end(), args.begin(), args.end());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = DumpMode::RunDepsMode(all, out, err).value_or(-1);
    auto read = [](std::FILE* f) {
        std::string text;
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
        std::fclose(f);
        return text;
    };
    std::string text = read(out);
    if (errText) *errText = read(err);
    else read(err);
    return {status, text};
}

TEST(DepsMode, TreeTrailUnresolvedAndStatus) {
    test::TempDir dir;
    const std::string d = dir.path();
    const test::Variant v{true, true};
    test::Lib prog("", {"libkxm.so"});
    prog.imports = {"kx_here", "kx_gone"};
    prog.weakImports = {"kx_maybe"};
    test::Put(d + "/app/prog", test::MakeLib(v, prog));
    test::Lib lib("libkxm.so");
    lib.exports = {"kx_here"};
    test::Put(d + "/app/lib/libkxm.so", test::MakeLib(v, lib));

    // Found through --library-path, but one strong import stays undefined.
    auto [status, text] = Deps({d + "/app/prog", "--sysroot", d, "--library-path", "/app/lib"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text, d + "/app/prog\n"
                        "    libkxm.so => /app/lib/libkxm.so [LD_LIBRARY_PATH]\n" +
                        d + "/app/prog: symbol lookup error: undefined symbol: kx_gone (" + d + "/app/prog)\n"
                        "searched: " + d + "/app/prog /app/lib/libkxm.so\n"
                        "would fail: 1 undefined symbol\n");

    // The library defines it: the file loads.
    lib.exports.push_back("kx_gone");
    test::Put(d + "/app/lib/libkxm.so", test::MakeLib(v, lib));
    EXPECT_EQ(Deps({d + "/app/prog", "--sysroot", d, "--library-path", "/app/lib"}).first, 0);

    // Without the folder the library is missing, and every path tried is listed.
    std::tie(status, text) = Deps({d + "/app/prog", "--sysroot", d});
    EXPECT_EQ(status, 1);
    EXPECT_NE(text.find("    libkxm.so => cannot open shared object file: No such file or directory\n"
                        "        tried /lib/x86_64-linux-gnu/libkxm.so: not found\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("would fail: 1 missing library, 2 undefined symbols\n"), std::string::npos) << text;

    // A version the library does not define, in the loader's words.
    prog.importVersions = {{"libkxm.so", "KXM_2"}};
    test::Put(d + "/app/prog", test::MakeLib(v, prog));
    lib.exportVersion = "KXM_1";
    test::Put(d + "/app/lib/libkxm.so", test::MakeLib(v, lib));
    std::tie(status, text) = Deps({d + "/app/prog", "--sysroot", d, "--library-path", "/app/lib"});
    EXPECT_EQ(status, 1);
    EXPECT_NE(text.find(d + "/app/prog: /app/lib/libkxm.so: version `KXM_2' not found (required by " + d +
                        "/app/prog)\n"),
              std::string::npos)
        << text;

    std::string err;
    EXPECT_EQ(Deps({d + "/none"}, &err).first, 2);
    EXPECT_EQ(err.rfind("kestrix: " + d + "/none: ", 0), 0u) << err;
    EXPECT_EQ(Deps({}).first, 2);
    EXPECT_FALSE(DumpMode::RunDepsMode({"kestrix", "-check"}, stdout, stderr).has_value());
}

}  // namespace

namespace {

// Needs that all name one long missing library: each is searched and shown with its trail
// again, so the text grows with the needs times the name. It stops at the budget of -dump,
// with one line naming it, and what was written is the budget's first bytes at most.
TEST(DepsMode, TreeKeepsTheDumpBudget) {
    test::TempDir dir;
    const std::string d = dir.path();
    const test::Variant v{true, true};
    test::Lib prog("", std::vector<std::string>(4000, std::string(4000, 'n') + ".so"));
    test::Put(d + "/prog", test::MakeLib(v, prog));
    std::string err;
    const auto [status, text] = Deps({d + "/prog", "--sysroot", d}, &err);
    const uint64_t size = std::filesystem::file_size(d + "/prog");
    EXPECT_EQ(status, 1);
    EXPECT_LE(text.size(), CDumpOutput::BudgetFor(size));
    EXPECT_GT(text.size(), 0u);
    EXPECT_EQ(err, "kestrix: -deps: the tree passes its " + CDumpOutput::BudgetText(size) + "; the first " +
                       std::to_string(text.size()) + " bytes were written\n");
}

}  // namespace

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A DT_RPATH of many folders and many missing libraries: each library's trail lists the
// first paths tried and counts the rest, and once the tree has listed many, only a few, so
// the text grows with the libraries plus the folders, not with their product. A library found
// far down the list is shown the same way.
TEST(DepsMode, LongSearchListsGiveBoundedTrails) {
    test::TempDir dir;
    const std::string d = dir.path();
    const test::Variant v{true, true};
    constexpr size_t kFolders = 300, kMissing = 120, kKept = CElfLibraryNode::kTriedKept;
    std::string rpath;
    for (size_t k = 0; k < kFolders; ++k) rpath += (k ? ":/r" : "/r") + std::to_string(k);
    std::vector<std::string> needs = {"libkxfar.so"};
    for (size_t k = 0; k < kMissing; ++k) needs.push_back("libkxgone" + std::to_string(k) + ".so");
    test::Put(d + "/prog", test::MakeLib(v, test::Lib("", needs)));
    const size_t defaults = Count(Deps({d + "/prog", "--sysroot", d}).second, "tried ") / (kMissing + 1);

    test::Put(d + "/prog", test::MakeLib(v, test::Lib("", needs, rpath)));
    test::Put(d + "/r200/libkxfar.so", test::MakeLib(v, test::Lib("libkxfar.so")));
    const auto [status, text] = Deps({d + "/prog", "--sysroot", d});
    EXPECT_EQ(status, 1);
    EXPECT_NE(text.find("    libkxfar.so => /r200/libkxfar.so [DT_RPATH of " + d + "/prog]\n"), std::string::npos);
    // Each library: the paths listed and the count of the rest make every path tried.
    std::istringstream lines(text);
    std::vector<size_t> listed;
    std::string line;
    size_t total = 0;
    while (std::getline(lines, line)) {
        if (line.starts_with("    lib")) listed.push_back(0);
        else if (line.starts_with("        tried ")) ++listed.back(), ++total;
        else if (line.starts_with("        and ")) listed.back() += std::stoul(line.substr(12));
    }
    ASSERT_EQ(listed.size(), kMissing + 1);
    EXPECT_EQ(listed[0], 200u);
    for (size_t k = 1; k <= kMissing; ++k) EXPECT_EQ(listed[k], kFolders + defaults) << k;
    EXPECT_LE(total, CElfLibraryNode::kTreeTriedKept + kKept + kMissing * CElfLibraryNode::kTriedKeptLate);
}

}  // namespace
