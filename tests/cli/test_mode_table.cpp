// The table of modes: the parser every mode reads its arguments with, the choice among
// several switches, and the texts made from the rows (--help, -MODE --help, the manual page,
// the no-display line), through the table and through the built executable.
#include "CMode.h"
#include "DumpTestSupport.h"
#include "modModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

using namespace kestrix;

namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// What Parse gives, one "operand" or "[option=value]" a piece, for a mode taking one leading
// operand, --json, --jobs with a value and --tsv in any letter case.
std::string Parsed(const std::vector<std::string>& args) {
    static constexpr CModeOption options[] = {{"--json"}, {"--jobs", true}, {"--tsv", false, true}};
    const CMode mode{.name = "-m", .anyCase = false, .precedence = 0, .synopsis = "", .help = "", .run = nullptr,
                     .leading = 1, .options = options};
    const size_t at = mode.Find(args);
    if (at == args.size()) return "absent";
    std::string text;
    for (const CModeArg& a : CModeCall{mode, args, at, stdout, stderr}.Parse()) {
        if (!text.empty()) text += ' ';
        text += a.option ? "[" + a.text + (a.value ? "=" + *a.value : "") + "]" : a.text;
    }
    return text;
}

TEST(ModeParser, OperandsOptionsAndValues) {
    const struct {
        std::vector<std::string> args;
        const char* parsed;
    } cases[] = {
        {{"kestrix", "before", "-m", "f", "g"}, "f g"},             // what precedes the switch is not the mode's
        {{"kestrix", "-M", "f"}, "absent"},                         // a switch of one letter case
        {{"kestrix", "-m", "--json", "--json"}, "--json [--json]"},  // the leading operand is taken as it is
        {{"kestrix", "-m", "f", "--jobs", "--json", "x"}, "f [--jobs=--json] x"},  // a value whatever it looks like
        {{"kestrix", "-m", "f", "--jobs"}, "f [--jobs]"},                        // the last argument: no value
        {{"kestrix", "-m", "f", "--TSV", "--JSON"}, "f [--TSV] --JSON"},          // the letter case of each option
        {{"kestrix", "-m"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Parsed(c.args), c.parsed) << c.args.back();
}

// The table's rows: distinct switches and precedences, and with several switches given the
// one of lowest precedence runs, a switch counting in its own letter cases only.
TEST(ModeTable, SeveralSwitchesChooseByPrecedence) {
    std::set<std::string> names;
    std::set<int> ranks;
    for (const CMode* m : modModes::All()) {
        EXPECT_TRUE(names.insert(m->name).second) << m->name;
        EXPECT_TRUE(ranks.insert(m->precedence).second) << m->name;
        EXPECT_EQ(modModes::Chosen({"kestrix", "x", m->name, "y"}), m);
        EXPECT_EQ(modModes::Chosen({"kestrix", Upper(m->name)}), m->anyCase ? m : nullptr) << m->name;
        EXPECT_EQ(modModes::Find(m->name), m);
    }
    const struct {
        std::vector<std::string> args;
        const char* runs;
    } cases[] = {
        {{"-set", "f", "-table", "v", "f", "-scan", "d"}, "-scan"},
        {{"-table", "v", "f", "-set", "f"}, "-table"},
        {{"-deps", "f", "-security", "f"}, "-deps"},
        {{"-check", "f", "-xdump", "f"}, "-xdump"},
        {{"-xdump", "f", "-DUMP", "f"}, "-dump"},
        {{"-DEPS", "f", "-Set", "f"}, "-set"},
        {{"--dump", "-dumpx", "/dump"}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"kestrix"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CMode* expected = c.runs ? modModes::Find(c.runs) : nullptr;
        if (c.runs && !expected) continue;  // a mode this build has not
        const CMode* chosen = modModes::Chosen(args);
        EXPECT_STREQ(chosen ? chosen->name : "none", expected ? expected->name : "none") << c.args[0];
    }
    // The texts of a build with the views (and so the table mode).
    if (modModes::Find("-table")) {
        EXPECT_EQ(modModes::Precedence(),
                  "With the switches of several modes given, the first of -dump, -xdump, -check, -deps, -security, "
                  "-scan, -table and -set runs; a switch counts only as a whole argument.");
    }
}

TEST(ModeTable, WrapFillsLinesUpToTheWidth) {
    EXPECT_EQ(modModes::Wrap("aa bb  cc dddddd e", 5), "aa bb\ncc\ndddddd\ne\n");
    EXPECT_EQ(modModes::Wrap("", 5), "");
}

#ifdef KESTRIX_EXE
test::RunResult Headless(const std::string& args) {
    static const std::string scratch = std::filesystem::temp_directory_path().string();
    return test::RunProgram("/usr/bin/env", "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" KESTRIX_EXE "' " + args,
                            scratch);
}

// Without a display a line names every mode, in the table's order; each row's switch reaches
// its mode instead (whatever the mode then says), and kestrix SWITCH --help prints its
// paragraph.
TEST(ModeTable, EveryRowIsReachedAndDescribed) {
    const std::string noDisplay =
        "kestrix: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); without one use -dump, "
        "-xdump, -check, -table, -deps, -security, -scan or -set (kestrix --help lists every mode)\n";
    if (modModes::Find("-table")) {
        EXPECT_EQ(modModes::NoDisplayLine(), noDisplay);
    }
    const test::RunResult none = Headless("-nomode /nonexistent");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, modModes::NoDisplayLine());

    const test::RunResult help = Headless("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_LE(std::count(help.out.begin(), help.out.end(), '\n'), 40) << help.out;
    EXPECT_NE(help.out.find(modModes::Precedence().substr(0, 40)), std::string::npos) << help.out;
    ASSERT_TRUE(std::filesystem::exists(KESTRIX_MAN_PAGE));
    const std::string page = test::ReadText(KESTRIX_MAN_PAGE);
    for (const CMode* m : modModes::All()) {
        const std::string name = m->name;
        const test::RunResult run = Headless(name + " /nonexistent/file");
        EXPECT_EQ(run.err.find("no display"), std::string::npos) << name << ": " << run.err;
        EXPECT_NE(run.status, 0) << name;

        EXPECT_NE(help.out.find("       " + modModes::Usage(*m) + "\n"), std::string::npos) << name;
        const test::RunResult own = Headless(name + " --help");
        EXPECT_EQ(own.status, 0) << name;
        EXPECT_EQ(own.err, "") << name;
        EXPECT_EQ(own.out, modModes::ModeHelp(*m)) << name;
        EXPECT_EQ(own.out.rfind("Usage: kestrix " + name + " " + m->synopsis + "\n\n", 0), 0u) << own.out;
        for (size_t at = 0, nl; (nl = own.out.find('\n', at)) != std::string::npos; at = nl + 1)
            EXPECT_LE(nl - at, 80u) << own.out;

        // The manual page: in the synopsis after the program's name, and as an option.
        std::string roff = "\\fB";
        for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        roff += "\\fR";
        EXPECT_NE(page.find(".B kestrix\n" + roff), std::string::npos) << name;
        EXPECT_NE(page.find(".TP\n" + roff), std::string::npos) << name;
    }
    // A mode's --help only as the one argument after its switch.
    EXPECT_EQ(Headless("-check --help x").err.find("Usage:"), std::string::npos);
}
#endif

}  // namespace
