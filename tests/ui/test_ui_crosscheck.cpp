// The cross-check: the script runner, where its files and programs are found, and the
// Oracle and Diff buttons of the window end to end with the real scripts.
#include <kestrix/CElfEditor.h>
#include "CScriptRunner.h"
#include "CViewTableModel.h"
#include "CrossCheckSample.h"
#include "ElfBuilder.h"
#include "frmElfViewer.h"
#include "modCrossCheck.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrix;
using test::Variant;

namespace {

// Any failure of stat counts as absent, so a dangling link or a path behind a closed folder gives
// false too. A folder gives true, as for a file.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Sets an environment variable (or removes it, for nullopt) for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string before the change, since the pointer from getenv
        // may not outlive a later write to the environment.
        if (const char* old = std::getenv(name)) old_ = old;
        // The conditional stands as a statement; nullopt removes the variable, which is not the
        // same as setting it to an empty text.
        value ? qputenv(name, QByteArray::fromStdString(*value)) : qunsetenv(name);
    }
    // A variable that was not set before is removed again, not left empty. Nested objects for one
    // name restore rightly because they end in reverse order.
    ~ScopedEnv() { old_ ? qputenv(name_, QByteArray::fromStdString(*old_)) : qunsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// An executable shell script in dir, standing in for the interpreter.
std::string StandIn(const std::string& dir, const std::string& body) {
    // The name is fixed, so a second call for the same folder overwrites the first script.
    const std::string path = dir + "/stand-in.sh";
    // The stream is a temporary, closed at the end of this statement. The script is therefore
    // complete before it is run, and the system does not refuse it as a file still open for
    // writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

// Runs the event loop until done() holds; a minute at most, so that a fault fails the test
// rather than hanging it.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    // qWait runs the event loop between the checks, which signals and timers of the code under
    // test depend on; a plain sleep would hold them up for the whole minute.
    clock.start();
    while (!done() && clock.elapsed() < 60000) QTest::qWait(5);
    // Asks once more, so a condition that came true in the last wait still counts, and a timeout
    // gives false. The condition must therefore bear being called again after it held.
    return done();
}

// The runner's result once it has finished; setUp adjusts the runner before the start.
CScriptRunner::Result RunToEnd(const QString& program, const QStringList& args, const QString& dir = QDir::tempPath(),
                          const std::function<void(CScriptRunner&)>& setUp = {}) {
    CScriptRunner runner;
    if (setUp) setUp(runner);
    bool finished = false;
    // Connected before Start, so that a Finished sent from within Start, as a failed start might,
    // is not missed.
    QObject::connect(&runner, &CScriptRunner::Finished, [&] { finished = true; });
    runner.Start(QStringLiteral("test"), program, args, dir);
    // EXPECT and not ASSERT, because ASSERT can only leave a function that returns void. After a
    // timeout the outcome is still returned, and the caller's own checks run on it.
    EXPECT_TRUE(WaitFor([&] { return finished; }));
    return runner.Outcome();
}

std::string RunOutput(const QString& program, const QStringList& args, const QString& dir = QDir::tempPath(),
                      const std::function<void(CScriptRunner&)>& setUp = {}) {
    // The result goes through RunToEnd; a program that did not start is reported here with its
    // reason, and the output is still compared by the caller.
    const CScriptRunner::Result r = RunToEnd(program, args, dir, setUp);
    EXPECT_TRUE(r.started) << r.error.toStdString();
    return r.output.toStdString();
}

// The visible button of that text among the application's windows, or null.
QPushButton* VisibleButton(const QString& text) {
    // findChildren searches at all depths, and hidden buttons are passed over. With two visible
    // buttons of the same text the first one found is returned, so a test should have only one
    // such window open.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QPushButton* b : top->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == text) return b;
    return nullptr;
}

// ---- the script runner ----

TEST(ScriptRunner, OutputLargerThanAPipeOnBothStreamsArrivesWholeAndInOrder) {
    // Each stream carries 188,890 bytes: 20,000 lines of 5 fixed characters plus 88,890 digits.
    // That is more than the usual 64 KiB of a Linux pipe, so a runner that drained one stream and
    // not the other would block the program.
    const std::string out = RunOutput(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt 20000 ]; do echo \"out $i\"; "
                                                                      "echo \"err $i\" >&2; i=$((i+1)); done")});
    std::string expected;
    // The expected text alternates between the streams, so output gathered separately and joined
    // at the end would fail although no byte is lost.
    for (int i = 0; i < 20000; ++i) expected += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
    // The size is compared apart and the text inside EXPECT_TRUE, so that a failure prints two
    // numbers and not several hundred thousand characters.
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
}

TEST(ScriptRunner, ArgumentsReachTheProgramIntactAndNothingElseRuns) {
    test::TempDir dir;
    const QStringList odd = {QStringLiteral("with space"), QStringLiteral("quo\"te"), QStringLiteral("it's"),
                             QStringLiteral("a&b|c;d"),    QStringLiteral("$(touch pwned)"),
                             QStringLiteral("`touch pwned`"), QStringLiteral("")};
    // With -c the first argument after the script becomes $0. The extra "sh" takes that place, so
    // the loop over the arguments sees the odd ones alone, and the last, empty one must show as
    // "[]".
    const std::string out = RunOutput(QStringLiteral("/bin/sh"),
                                QStringList{QStringLiteral("-c"), QStringLiteral("pwd; for a; do echo \"[$a]\"; done"),
                                            QStringLiteral("sh")} + odd,
                                QString::fromStdString(dir.path()));
    std::string expected = dir.path() + "\n";
    for (const QString& a : odd) expected += QStringLiteral("[%1]\n").arg(a).toStdString();
    EXPECT_EQ(out, expected) << "runs in the given folder, every argument as it was";
    // The program runs in this folder, so a "touch pwned" carried out by a shell would leave its
    // file here.
    EXPECT_FALSE(Exists(dir.path() + "/pwned"));
}

TEST(ScriptRunner, TheProgramRunsWithinLimitsOfMemoryTimeAndOutput) {
    // The shell reports its memory limit in units of 1024 bytes, hence the division; the processor
    // time is in seconds already.
    EXPECT_EQ(RunOutput(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ulimit -v; ulimit -t")}),
              std::to_string(CScriptRunner::MemoryLimit() / 1024) + "\n" + std::to_string(CScriptRunner::kCpuSeconds) +
                  "\n");

    // The zero bytes are turned into "x" so that the first other character marks the exact place
    // of the cut.
    const std::string big = RunOutput(QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"), QStringLiteral("head -c 20000000 /dev/zero | tr '\\0' x")});
    const auto kept = static_cast<size_t>(CScriptRunner::kMaxOutput);
    // ASSERT, because substr below throws when its start lies beyond the end of the text.
    ASSERT_GT(big.size(), kept);
    EXPECT_EQ(big.find_first_not_of('x'), kept);
    EXPECT_EQ(big.substr(kept), "\n(the output is cut here: the rest is not shown)\n");

    // $$ is the shell itself, so the program the runner started dies by the signal, not a child of
    // it. The notice begins with its own newline, which gives the empty line after "before".
    EXPECT_EQ(RunOutput(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo before; kill -SEGV $$")}),
              "before\n\n(the program was stopped: it crashed or passed its limit of processor time or memory)\n");
}

TEST(ScriptRunner, AProgramIsStoppedAtItsFileSizeLimitAndAtItsLimitOfRunningTime) {
    test::TempDir dir;
    // exec puts head in the shell's place, so the signal for passing the limit ends the very
    // process the runner watches. Otherwise the shell would survive and turn it into an exit code.
    const std::string big = RunOutput(QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"), QStringLiteral("exec head -c 3000000 /dev/zero > big")},
                                      QString::fromStdString(dir.path()),
                                      [](CScriptRunner& r) { r.SetFileSizeLimit(1 << 20); });
    EXPECT_EQ(big, "\n(the program was stopped: it passed its limit of file size)\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() + "/big").c_str(), &st), 0);
    // Writing is allowed up to the limit and not past it: of the 3,000,000 bytes asked for,
    // 1,048,576 are in the file.
    EXPECT_EQ(st.st_size, 1 << 20);
    EXPECT_EQ(CScriptRunner(nullptr).WallSeconds(), 600) << "ten minutes, like the processor time";

    // Waiting on a FIFO uses no processor time; the clock stops it all the same.
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
    // does. The limit is cut to one second to keep the test short.
    EXPECT_EQ(RunOutput(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo before; exec cat fifo")},
                        QString::fromStdString(dir.path()), [](CScriptRunner& r) { r.SetWallSeconds(1); }),
              "before\n\n(the program was stopped: it passed its limit of running time)\n");
}

TEST(ScriptRunner, CancelAppearsWhileTheProgramRunsAndStopsIt) {
    CScriptRunner runner;
    bool finished = false;
    QObject::connect(&runner, &CScriptRunner::Finished, [&] { finished = true; });
    // The first argument is the title, which the cancel window must show; the program itself is
    // the shell. Its exec makes the sleep the process that is stopped, so none is left behind for
    // a minute.
    runner.Start(QStringLiteral("elf_oracle.py"), QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("echo before; exec sleep 60")}, QDir::tempPath());
    EXPECT_EQ(runner.CancelButton(), nullptr) << "not at once";
    // The window comes only after a while, so the loop has to run until the button is visible; a
    // click before that would have no target.
    ASSERT_TRUE(WaitFor([&] { return VisibleButton(QStringLiteral("Cancel")) != nullptr; }));
    QPushButton* cancel = VisibleButton(QStringLiteral("Cancel"));
    EXPECT_EQ(cancel->window()->windowTitle(), "elf_oracle.py");
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    EXPECT_EQ(runner.Outcome().output.toStdString(), "before\n\n(the program was stopped: cancelled)\n");
    // Lets events still queued after Finished run before looking for the window again.
    QApplication::processEvents();
    EXPECT_EQ(VisibleButton(QStringLiteral("Cancel")), nullptr) << "the cancel window goes with the program";
}

TEST(ScriptRunner, AProgramThatCannotStartGivesTheSystemsReason) {
    test::TempDir dir;
    const std::string plain = dir.path() + "/not-executable";
    // A file made by a stream has no execute permission, so the start is refused even for a user
    // who may read it, and even for root.
    std::ofstream(plain) << "data";
    struct Case {
        std::string program, reason;
    };
    for (const Case& c : {Case{dir.path() + "/no-such-python", "No such file or directory"},
                          Case{plain, "Permission denied"}}) {
        // RunToEnd waits for Finished here too: a failed start must send it, or whoever waits for
        // the end of the run would wait in vain.
        const CScriptRunner::Result r = RunToEnd(QString::fromStdString(c.program), {});
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.error.toStdString(), c.reason);
    }
}

// ---- where the files and programs are ----

TEST(CrossCheckPlaces, FilesBesideTheElfFileOrInTheCacheFolder) {
    using modCrossCheck::FilesFor;
    const modCrossCheck::Files beside = FilesFor("/home/u/a b.so", true, "/c/kestrix");
    EXPECT_EQ(beside.elf, "/home/u/a b.so");
    EXPECT_EQ(beside.oracle, "/home/u/a b.so.oracle.json");
    EXPECT_EQ(beside.own, "/home/u/a b.so.own.json");
    const modCrossCheck::Files cached = FilesFor("/usr/bin/ls", false, "/c/kestrix");
    EXPECT_EQ(cached.elf, "/usr/bin/ls");
    // Each "/" becomes "%", which folds a whole path into one file name: "/usr/bin/ls" gives
    // "%usr%bin%ls".
    EXPECT_EQ(cached.oracle, "/c/kestrix/%usr%bin%ls.oracle.json");
    EXPECT_EQ(cached.own, "/c/kestrix/%usr%bin%ls.own.json");

    // '%' is escaped too, so that no two paths share a name; names without '%' stay.
    const std::vector<std::pair<std::string, std::string>> apart = {
        {"/x/a%b/c.elf", "/x/a/b%c.elf"}, {"/a/25", "/a%"}, {"/a%/b", "/a/%b"}, {"/a%25", "/a/%25"}};
    // A plain "%25" for "%" would not be enough: "/a%" and "/a/25" would both give "%a%25". With
    // "%%25" the first becomes "%a%%25" and they stay apart.
    for (const auto& [one, other] : apart)
        EXPECT_NE(FilesFor(one, false, "/c").oracle, FilesFor(other, false, "/c").oracle) << one << " " << other;
    EXPECT_EQ(FilesFor("/x/a%b/c.elf", false, "/c").own, "/c/%x%a%%25b%c.elf.own.json");

    EXPECT_EQ(modCrossCheck::ParentFolder("/usr/bin/ls"), "/usr/bin");
    EXPECT_EQ(modCrossCheck::ParentFolder("/ls"), "/");
    EXPECT_EQ(modCrossCheck::AbsolutePath("/usr/./bin/../bin/ls"), "/usr/bin/ls");
    EXPECT_EQ(modCrossCheck::AbsolutePath("x/y.so"), QDir::currentPath().toStdString() + "/x/y.so");
}

TEST(CrossCheckPlaces, CacheFolderFollowsXdgCacheHome) {
    // HOME holds for the whole test, while each XDG value ends with its own block or loop round,
    // so no case sees the value of the one before.
    ScopedEnv home("HOME", "/home/u");
    {
        ScopedEnv xdg("XDG_CACHE_HOME", "/var/cache/u");
        EXPECT_EQ(modCrossCheck::CacheFolder(), "/var/cache/u/kestrix");
    }
    for (const std::optional<std::string>& xdg : {std::optional<std::string>(), std::optional<std::string>("rel")}) {
        // An empty optional removes the variable, so a value from the environment of whoever runs
        // the tests cannot decide the result.
        ScopedEnv set("XDG_CACHE_HOME", xdg);
        EXPECT_EQ(modCrossCheck::CacheFolder(), "/home/u/.cache/kestrix") << "unset or not absolute";
    }
}

TEST(CrossCheckPlaces, InterpreterIsTheChosenOneThenTheSystemsThenTheFirstOnPath) {
    {
        ScopedEnv chosen("KESTRIX_PYTHON", "/opt/py/bin/python3");
        EXPECT_EQ(modCrossCheck::Interpreter().toStdString(), "/opt/py/bin/python3");
    }
    // A value set outside the test would win over every other choice, so it has to go before the
    // search order can be seen.
    ScopedEnv unset("KESTRIX_PYTHON", std::nullopt);
    if (!Exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    test::TempDir dir;
    StandIn(dir.path(), "");
    QFile::rename(QString::fromStdString(dir.path() + "/stand-in.sh"), QString::fromStdString(dir.path() + "/python3"));
    ScopedEnv path("PATH", dir.path() + ":/usr/bin");
    EXPECT_EQ(modCrossCheck::Interpreter().toStdString(), "/usr/bin/python3") << "before the first on PATH";
}

TEST(CrossCheckPlaces, ScriptsNextToTheExecutableOrInTheInstalledDataFolder) {
    test::TempDir root;
    const QString bin = QString::fromStdString(root.path() + "/bin");
    QDir().mkpath(bin);
    QDir().mkpath(QString::fromStdString(root.path() + "/share/kestrix"));
    const std::string installed = root.path() + "/share/kestrix/elf_diff.py";
    std::ofstream(installed) << "";
    // Nothing lies in bin yet, so the search goes on to share/kestrix, the folder beside bin.
    EXPECT_EQ(modCrossCheck::FindScript(bin, QStringLiteral("elf_diff.py")).toStdString(), installed);
    // With a copy in both places the one next to the executable wins; the installed one is still
    // there.
    std::ofstream(root.path() + "/bin/elf_diff.py") << "";
    EXPECT_EQ(modCrossCheck::FindScript(bin, QStringLiteral("elf_diff.py")).toStdString(), root.path() + "/bin/elf_diff.py");
    // A path comes back even though no such file exists, so callers cannot take the result as
    // proof that the script was found.
    EXPECT_EQ(modCrossCheck::FindScript(bin, QStringLiteral("elf_oracle.py")).toStdString(),
              root.path() + "/bin/elf_oracle.py")
        << "missing everywhere: the place next to the executable";

    // The build puts both scripts next to the kestrix executable.
    for (const char* name : {"elf_oracle.py", "elf_diff.py"})
        EXPECT_EQ(modCrossCheck::FindScript(QStringLiteral(KESTRIX_APP_DIR), QString::fromLatin1(name)).toStdString(),
                  std::string(KESTRIX_APP_DIR "/") + name);
}

// ---- the buttons ----

// The window with its boxes recorded, the scripts taken from the source tree and the
// folder check answered by the test.
class CrossCheckViewer : public frmElfViewer {
public:
    struct Box {
        std::string title, text;
    };
    std::vector<Box> boxes;
    std::vector<std::string> failures;
    bool writable = true;

    // Clicks the button and waits for the box it brings.
    void Press(QPushButton* button) {
        // Counted before the click, because a box may come while the click is still being handled,
        // and that one must count too.
        const size_t before = boxes.size();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return boxes.size() > before; })) << button->text().toStdString();
    }

protected:
    // Recording replaces the display, so no box waits for a user. The order of the entries is the
    // order in which the boxes came, which several tests rely on.
    void ShowScriptOutput(const QString& title, const QString& text) override {
        boxes.push_back({title.toStdString(), text.toStdString()});
    }
    void ShowLoadFailure(const QString& text) override { failures.push_back(text.toStdString()); }
    // One answer for every folder, whatever rights the tests run with; as root, a real check would
    // find nearly every folder writable.
    bool FolderWritable(const std::string&) const override { return writable; }
    QString ScriptPath(const QString& name) const override { return QStringLiteral(KESTRIX_SCRIPTS_DIR "/") + name; }
};

TEST(CrossCheckButtons, WithoutAFileBothAskForOneAndRunNothing) {
    test::TempDir dir;
    // Had either button started a script, its box would tell of an interpreter that cannot start.
    // The texts below thus also show that nothing was run.
    ScopedEnv python("KESTRIX_PYTHON", dir.path() + "/no-such-python");
    CrossCheckViewer w;
    w.Press(w.cmdOracle);
    w.Press(w.cmdDiff);
    ASSERT_EQ(w.boxes.size(), 2u);
    EXPECT_EQ(w.boxes[0].title, "elf_oracle.py");
    EXPECT_EQ(w.boxes[0].text, "Load an ELF file first.");
    EXPECT_EQ(w.boxes[1].title, "elf_diff.py");
    EXPECT_EQ(w.boxes[1].text, "Load an ELF file first.");
}

class CrossCheckVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(CrossCheckVariants, OracleThenDiffShowNoDifferences) {
    test::CrossCheckSample sample(GetParam());
    // A name that a shell would split or run.
    test::TempFile file(sample.b.data(), "lib sample's \"&\" $(touch x).so");
    const std::string oracle = file.path() + ".oracle.json", own = file.path() + ".own.json";
    CrossCheckViewer w;
    ASSERT_TRUE(w.LoadPath(file.path()));

    w.Press(w.cmdDiff);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].title, "elf_diff.py");
    // The hint comes first, then an empty line, then what the script itself printed.
    EXPECT_EQ(w.boxes[0].text, "There is no reference for this file yet: run Oracle first, then Diff.\n\n"
                               "elf_diff.py: cannot read " + oracle + ": No such file or directory\n")
        << "Diff before Oracle says to run Oracle and names the missing reference";
    EXPECT_TRUE(Exists(own)) << "the own dump is written anyway";

    w.Press(w.cmdOracle);
    ASSERT_EQ(w.boxes.size(), 2u);
    EXPECT_EQ(w.boxes[1].title, "elf_oracle.py");
    // rfind from position 0 asks whether the text starts with this; the counts that follow in the
    // line are left open.
    EXPECT_EQ(w.boxes[1].text.rfind("elf_oracle.py: wrote " + oracle + " (2 segments, 9 sections, 2 needed, ", 0), 0u)
        << w.boxes[1].text;
    EXPECT_TRUE(Exists(oracle));

    // This is not JSON, so a Diff that used the dump left by the first press could not report "no
    // differences".
    std::ofstream(own, std::ios::trunc) << "stale";
    w.Press(w.cmdDiff);
    ASSERT_EQ(w.boxes.size(), 3u);
    EXPECT_EQ(w.boxes[2].text, "no differences\n") << "Diff rewrites the own dump";
    EXPECT_FALSE(Exists(file.dir() + "/x"));
}

INSTANTIATE_TEST_SUITE_P(Variants, CrossCheckVariants, ::testing::ValuesIn(test::AllVariants()),
                         [](const auto& info) { return info.param.Name(); });

TEST(CrossCheckButtons, ASystemFileIsCheckedInTheCacheFolderWhenItsFolderIsNotWritable) {
    const std::string ls = "/usr/bin/ls";
    if (!Exists(ls)) GTEST_SKIP() << ls << " is absent";
    // Files that already lay beside ls are not this test's doing, so their absence is checked at
    // the end only when there were none before.
    const bool hadBeside = Exists(ls + ".oracle.json") || Exists(ls + ".own.json");
    test::TempDir cache;
    ScopedEnv xdg("XDG_CACHE_HOME", cache.path());
    CrossCheckViewer w;
    // Set before the presses, so the files go to the cache folder even when the user running the
    // tests may write to /usr/bin.
    w.writable = false;
    ASSERT_TRUE(w.LoadPath(ls));
    // Oracle goes first because Diff compares against the reference it writes.
    w.Press(w.cmdOracle);
    w.Press(w.cmdDiff);
    ASSERT_EQ(w.boxes.size(), 2u);
    const std::string base = cache.path() + "/kestrix/%usr%bin%ls";
    EXPECT_EQ(w.boxes[0].text.rfind("elf_oracle.py: wrote " + base + ".oracle.json (", 0), 0u) << w.boxes[0].text;
    EXPECT_TRUE(Exists(base + ".own.json"));
    EXPECT_EQ(w.boxes[1].text, "no differences\n");
    if (!hadBeside) {
        EXPECT_FALSE(Exists(ls + ".oracle.json") || Exists(ls + ".own.json"));
    }
}

TEST(CrossCheckButtons, AnInterpreterThatCannotStartIsNamed) {
    test::CrossCheckSample sample(Variant{true, true});
    test::TempFile file(sample.b.data(), "a.so");
    ScopedEnv python("KESTRIX_PYTHON", file.dir() + "/no-such-python");
    CrossCheckViewer w;
    ASSERT_TRUE(w.LoadPath(file.path()));
    w.Press(w.cmdOracle);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, "Could not start " + file.dir() + "/no-such-python: No such file or directory");
}

TEST(CrossCheckButtons, DiffSaysSoWhenTheOwnDumpCannotBeWritten) {
    test::CrossCheckSample sample(Variant{false, true});
    test::TempFile file(sample.b.data(), "a.so");
    // Opening a folder for writing fails for every user, root included, which taking away a
    // permission would not achieve.
    QDir().mkpath(QString::fromStdString(file.path() + ".own.json"));  // a folder where the dump goes
    CrossCheckViewer w;
    ASSERT_TRUE(w.LoadPath(file.path()));
    w.Press(w.cmdDiff);
    ASSERT_EQ(w.boxes.size(), 1u);
    // The text is the error of the dump alone, with no hint about a missing reference and no
    // script output.
    EXPECT_EQ(w.boxes[0].text, "DumpJson: Is a directory");
}

TEST(CrossCheckButtons, ScriptsGetAbsolutePathsAndRunInTheProgramsFolder) {
    test::CrossCheckSample sample(Variant{true, false});
    test::TempFile file(sample.b.data(), "rel.so");
    ScopedEnv python("KESTRIX_PYTHON", StandIn(file.dir(), "pwd; for a; do echo \"$a\"; done\n"));
    CrossCheckViewer w;
    // A relative path names a file in the current folder, as the document read it.
    const QString before = QDir::currentPath();
    // The current folder belongs to the whole process. It is put back before any ASSERT can leave
    // the test, or later tests would run in a folder that is about to go; hence the result kept in
    // loaded.
    QDir::setCurrent(QString::fromStdString(file.dir()));
    const bool loaded = w.LoadPath("rel.so");
    if (loaded) w.Press(w.cmdOracle);
    QDir::setCurrent(before);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, QCoreApplication::applicationDirPath().toStdString() + "\n" KESTRIX_SCRIPTS_DIR
                                   "/elf_oracle.py\n" + file.path() + "\n-o\n" + file.path() + ".oracle.json\n");
}

TEST(CrossCheckButtons, ALoadDuringARunChangesNothingAndASecondPressRunsBesideIt) {
    test::CrossCheckSample a(Variant{true, true}), b(Variant{false, false});
    test::TempFile fileA(a.b.data(), "a.so"), fileB(b.b.data(), "b.so");
    // The pause keeps the first run going while the other file is loaded; shift drops the script's
    // path, so only its arguments are printed.
    ScopedEnv python("KESTRIX_PYTHON", StandIn(fileA.dir(), "sleep 0.5; shift; echo \"$@\"\n"));
    CrossCheckViewer w;
    ASSERT_TRUE(w.LoadPath(fileA.path()));
    // A bare click and not Press, which would wait for the box and so for the end of the run.
    QTest::mouseClick(w.cmdOracle, Qt::LeftButton);
    EXPECT_TRUE(w.boxes.empty()) << "the click returns while the script runs";
    ASSERT_TRUE(w.LoadPath(fileB.path()));
    w.Press(w.cmdDiff);
    // Press returns at the first new box, which may be that of the earlier Oracle run, so the
    // second is waited for here.
    ASSERT_TRUE(WaitFor([&] { return w.boxes.size() == 2; }));
    EXPECT_EQ(w.boxes[0].title, "elf_oracle.py");
    // The run keeps the paths it was started with: a.so, although b.so was loaded before it ended.
    EXPECT_EQ(w.boxes[0].text, fileA.path() + " -o " + fileA.path() + ".oracle.json\n");
    EXPECT_EQ(w.boxes[1].title, "elf_diff.py");
    EXPECT_EQ(w.boxes[1].text, fileB.path() + ".oracle.json " + fileB.path() + ".own.json\n");
    EXPECT_EQ(w.Editor()->LoadedFile, fileB.path());
}

TEST(CrossCheckButtons, AWindowClosedDuringAPressLeavesNothingRunning) {
    test::CrossCheckSample sample(Variant{false, true});
    test::TempFile file(sample.b.data(), "a.so");
    ScopedEnv python("KESTRIX_PYTHON", StandIn(file.dir(), "exec sleep 60\n"));
    // Held by pointer so that the test can destroy the window in the middle of the runs.
    auto w = std::make_unique<CrossCheckViewer>();
    ASSERT_TRUE(w->LoadPath(file.path()));
    QTest::mouseClick(w->cmdOracle, Qt::LeftButton);
    QTest::mouseClick(w->cmdDiff, Qt::LeftButton);
    w.reset();  // the script is stopped; the dump, on its thread, still ends
    EXPECT_TRUE(WaitFor([&] { return Exists(file.path() + ".own.json"); }));
    // Runs the loop a little longer, so that whatever the dump's thread still sends arrives now,
    // with the window gone, and not in a later test.
    QTest::qWait(20);
}

TEST(CrossCheckButtons, CancelStopsTheScriptAndTheBoxSaysSo) {
    test::CrossCheckSample sample(Variant{true, true});
    test::TempFile file(sample.b.data(), "a.so");
    // The line printed before the wait shows that output gathered up to the cancel is kept in the
    // box.
    ScopedEnv python("KESTRIX_PYTHON", StandIn(file.dir(), "echo started; exec sleep 60\n"));
    CrossCheckViewer w;
    ASSERT_TRUE(w.LoadPath(file.path()));
    QTest::mouseClick(w.cmdOracle, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return VisibleButton(QStringLiteral("Cancel")) != nullptr; }));
    QTest::mouseClick(VisibleButton(QStringLiteral("Cancel")), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !w.boxes.empty(); }));
    EXPECT_EQ(w.boxes[0].title, "elf_oracle.py");
    EXPECT_EQ(w.boxes[0].text, "started\n\n(the program was stopped: cancelled)\n");
}

// A name that is not valid UTF-8 would reach the scripts as other bytes through a QString:
// here as the name of a file with another number of sections, lying beside it.
TEST(CrossCheckButtons, ANameThatIsNotUtf8ReachesTheScriptsAsItsOwnBytes) {
    test::CrossCheckSample sample(Variant{true, true});
    test::TempFile file(sample.b.data(), "\xff\xfe.elf");
    // Decoding and encoding again gives the name the scripts would get through a QString; the
    // bytes that are not UTF-8 do not survive it.
    const std::string lossy = QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(file.path()))).toStdString();
    // If the two names were equal, the test could not tell them apart and the decoy would
    // overwrite the sample.
    ASSERT_NE(lossy, file.path());
    test::ElfBuilder decoy(Variant{true, true});
    decoy.Header({});
    // With a real ELF file under the altered name, a script given the wrong name would succeed
    // with other counts, and the check of the counts shows it.
    std::ofstream(lossy, std::ios::binary).write(reinterpret_cast<const char*>(decoy.data().data()),
                                                  static_cast<std::streamsize>(decoy.data().size()));
    const std::string oracle = file.path() + ".oracle.json", own = file.path() + ".own.json";
    CrossCheckViewer w;
    ASSERT_TRUE(w.LoadPath(file.path()));
    w.Press(w.cmdOracle);
    w.Press(w.cmdDiff);
    ASSERT_EQ(w.boxes.size(), 2u);
    // The box holds text, not raw bytes, so the expected line goes through the same kind of
    // conversion before the two are compared.
    const std::string wrote =
        DisplayQString("elf_oracle.py: wrote " + oracle + " (2 segments, 9 sections, 2 needed, ").toStdString();
    EXPECT_EQ(w.boxes[0].text.rfind(wrote, 0), 0u) << w.boxes[0].text;
    EXPECT_EQ(w.boxes[1].text, "no differences\n");
    EXPECT_TRUE(Exists(oracle) && Exists(own)) << "beside the file, under its own name";
    EXPECT_FALSE(Exists(lossy + ".oracle.json") || Exists(lossy + ".own.json"));
    ::unlink(lossy.c_str());
}

}  // namespace
