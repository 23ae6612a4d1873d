// kestrix -security FILE [--json] and kestrix -scan PATH...: the exit statuses, the JSON
// forms, and a scan's totals against -security run file by file over a scratch tree.
#include "DumpMode.h"
#include "ElfBuilder.h"
#include "JsonCheck.h"
#include "SecuritySample.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using test::SecurityShape;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

// Runs a mode with real files for its output, as the scan's worker processes write to
// the file behind the stream.
template <class Mode>
Result RunMode(Mode mode, std::vector<std::string> args) {
    args.insert(args.begin(), "kestrix");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const std::optional<int> status = mode(args, out, err);
    return {status.value_or(-1), ReadAll(out), ReadAll(err)};
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The names of the weak properties in one -security --json object.
std::vector<std::string> WeakOf(const std::string& json) {
    std::vector<std::string> names;
    for (size_t at = 0; (at = json.find("{\"name\":\"", at)) != std::string::npos; ++at) {
        const size_t start = at + 9, end = json.find('"', start);
        if (json.compare(json.find("\"weak\":", end), 11, "\"weak\":true") == 0) names.push_back(json.substr(start, end - start));
    }
    return names;
}

TEST(SecurityModeTest, ExitStatusTextAndJson) {
    SecurityShape weak;
    weak.relro = false;
    weak.stack = false;
    test::TempFile good(test::SecurityImage({true, true}, SecurityShape{}), "good.elf");
    test::TempFile bad(test::SecurityImage({false, false}, weak), "bad.elf");
    Result r = RunMode(kestrix::DumpMode::RunSecurityMode, {"-security", good.path()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 17);
    EXPECT_NE(r.out.find("relro      full               PT_GNU_RELRO 0x"), std::string::npos) << r.out;

    r = RunMode(kestrix::DumpMode::RunSecurityMode, {"-security", bad.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("relro      none (weak)        no PT_GNU_RELRO, so DF_BIND_NOW protects nothing [dynamic entry 2]"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("stack      executable (weak)  no PT_GNU_STACK"), std::string::npos) << r.out;

    r = RunMode(kestrix::DumpMode::RunSecurityMode, {"-security", bad.path(), "--json"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.out.back(), '\n');
    EXPECT_TRUE(IsStrictJson(r.out.substr(0, r.out.size() - 1))) << r.out;
    EXPECT_EQ(WeakOf(r.out), (std::vector<std::string>{"relro", "stack"}));
    EXPECT_NE(r.out.find("\"record\":{\"kind\":\"dynamic entry\",\"index\":2}"), std::string::npos) << r.out;

    r = RunMode(kestrix::DumpMode::RunSecurityMode, {"-security", good.path() + ".missing"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(RunMode(kestrix::DumpMode::RunSecurityMode, {"-security"}).status, 2);
    EXPECT_FALSE(kestrix::DumpMode::RunSecurityMode({"kestrix", "-check", "x"}, stdout, stderr).has_value());
}

TEST(ScanModeTest, TotalsMatchSecurityFileByFile) {
    test::TempDir tree, outside;
    fs::create_directories(tree.path() + "/sub/deeper");
    SecurityShape norelro, rwx, relative;
    norelro.relro = false;
    rwx.loadFlags = 7;
    rwx.stack = false;
    relative.runpath = "lib";
    const std::vector<std::string> elfs = {tree.path() + "/good", tree.path() + "/sub/norelro",
                                           tree.path() + "/sub/deeper/rwx", tree.path() + "/sub/relative"};
    Write(elfs[0], test::SecurityImage({true, true}, SecurityShape{}));
    Write(elfs[1], test::SecurityImage({false, false}, norelro));
    Write(elfs[2], test::SecurityImage({true, false}, rwx));
    Write(elfs[3], test::SecurityImage({false, true}, relative));
    Write(tree.path() + "/notes.txt", {'h', 'e', 'l', 'l', 'o'});
    Write(tree.path() + "/sub/cut.so", {0x7F, 'E', 'L', 'F', 9, 9});  // ELF by its first bytes, of no class
    // A link to a folder is not followed; a link to a file is listed as a link naming it, and
    // the file is counted once.
    Write(outside.path() + "/hidden", test::SecurityImage({true, true}, norelro));
    fs::create_directory_symlink(outside.path(), tree.path() + "/linked");
    fs::create_symlink(elfs[0], tree.path() + "/sub/good-link");

    const Result r = RunMode(kestrix::DumpMode::RunScanMode, {"-scan", "--json", "--jobs", "3", tree.path()});
    EXPECT_EQ(r.status, 1);
    std::istringstream lines(r.out);
    std::map<std::string, std::string> byFile;
    std::string line, summary, error, link;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(IsStrictJson(line)) << line;
        if (line.rfind("{\"summary\":", 0) == 0) summary = line;
        else if (line.find("\"error\":") != std::string::npos) error = line;
        else if (line.find("\"link\":") != std::string::npos) link = line;
        else byFile[line.substr(9, line.find('"', 9) - 9)] = line;
    }
    EXPECT_NE(error.find("cut.so"), std::string::npos) << r.out;
    EXPECT_EQ(link, "{\"file\":\"" + tree.path() + "/sub/good-link\",\"link\":\"" + fs::canonical(elfs[0]).string() + "\"}");
    ASSERT_EQ(byFile.size(), 4u) << r.out;  // the four, the linked one once
    EXPECT_EQ(byFile.count(tree.path() + "/linked/hidden"), 0u);

    // Each file's weak properties, and the totals, as -security gives them.
    std::map<std::string, size_t> weak;
    size_t weakFiles = 0;
    for (const auto& [file, scanLine] : byFile) {
        const Result s = RunMode(kestrix::DumpMode::RunSecurityMode, {"-security", file, "--json"});
        const std::vector<std::string> names = WeakOf(s.out);
        EXPECT_EQ(s.status, names.empty() ? 0 : 1) << file;
        weakFiles += !names.empty();
        std::string list;
        for (const std::string& n : names) list += (list.empty() ? "\"" : ",\"") + n + '"', ++weak[n];
        EXPECT_NE(scanLine.find("\"weak\":[" + list + "]"), std::string::npos) << scanLine;
    }
    EXPECT_EQ(weak, (std::map<std::string, size_t>{{"relro", 1}, {"rpath", 1}, {"rwx", 1}, {"stack", 1}}));
    EXPECT_NE(summary.find("\"files\":6,\"elf\":4,\"not_elf\":1,\"unreadable\":1,\"weak_files\":" + std::to_string(weakFiles)),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\"weak\":{\"stack\":1,\"rwx\":1,\"relro\":1,\"textrel\":0,\"rpath\":1}"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\"relro\":{\"full\":3,\"none\":1}"), std::string::npos) << summary;

    // The table: a header, one line a file, the same summary in words; a bad command line.
    const Result t = RunMode(kestrix::DumpMode::RunScanMode, {"-scan", tree.path(), "--jobs", "2"});
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.out.rfind("KIND  PROBLEMS PIE", 0), 0u) << t.out;
    EXPECT_NE(t.out.find("6 files: 4 ELF, 1 not ELF, 1 unreadable; 3 with a weak property\n"
                         "weak: executable stack 1, RWX segment 1, no RELRO 1, text relocations 0, risky path 1\n"),
              std::string::npos)
        << t.out;
    EXPECT_EQ(RunMode(kestrix::DumpMode::RunScanMode, {"-scan"}).status, 2);
    EXPECT_EQ(RunMode(kestrix::DumpMode::RunScanMode, {"-scan", tree.path(), "--jobs", "0"}).status, 2);
}

}  // namespace
