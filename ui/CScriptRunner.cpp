/*
 * Runs one child process under resource limits, gathers its output up to a cap and reports the end
 * through Finished. Start launches it and arms two timers; Take appends output as it arrives. The
 * wall timer and Cancel only note a reason in stop_ and kill the process, whose finished signal
 * then leads to End. End reads what is left, adds notes on how the run stopped and emits Finished.
 * An object serves a single run, since process_ is never reset.
 */
#include "CScriptRunner.h"

#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

quint64 CScriptRunner::MemoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    // Without an answer from the system the limit is 4 GiB.
    if (pages <= 0 || pageSize <= 0) return quint64{4} << 30;
    return static_cast<quint64>(pages) * static_cast<quint64>(pageSize) / 2;
}

CScriptRunner::CScriptRunner(QWidget* dialogParent, QObject* parent) : QObject(parent), dialogParent_(dialogParent) {}

// The QProcess is a child, deleted only after this body has run, so its signals are cut off first.
CScriptRunner::~CScriptRunner() {
    // The process object ends a program still running; nothing is reported any more.
    if (process_) process_->disconnect(this);
}

// Stays true after a failed start until the queued End has run.
bool CScriptRunner::Running() const { return process_ && !ended_; }

void CScriptRunner::Start(const QString& title, const QString& program, const QStringList& args,
                          const QString& workDir) {
    if (process_) return;
    title_ = title;
    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setWorkingDirectory(workDir);
    // A program that reads its input gets end of file at once instead of waiting.
    process_->setStandardInputFile(QProcess::nullDevice());

    // Applied in the child between fork and exec, where only such system calls are safe.
    const rlim_t memory = static_cast<rlim_t>(MemoryLimit()), files = static_cast<rlim_t>(fileLimit_);
    process_->setChildProcessModifier([memory, files] {
        // Soft and hard limits are equal, so an unprivileged program cannot raise them again.
        const rlimit as{memory, memory}, cpu{kCpuSeconds, kCpuSeconds}, fsize{files, files};
        ::setrlimit(RLIMIT_AS, &as);
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setrlimit(RLIMIT_FSIZE, &fsize);
    });
    connect(process_, &QProcess::readyReadStandardOutput, this, &CScriptRunner::Take);
    connect(process_, &QProcess::finished, this, &CScriptRunner::End);
    process_->start(program, args, QIODevice::ReadOnly);
    if (!process_->waitForStarted(-1)) {
        // Qt words the reason as "execvp: <the system's text>".
        QString reason = process_->errorString();
        // "execvp: No such file" has its colon at 6, so the text from 8 on, "No such file", is
        // kept.
        const qsizetype colon = reason.indexOf(QLatin1String(": "));
        if (reason.startsWith(QLatin1String("exec")) && colon > 0) reason = reason.mid(colon + 2);
        result_.error = reason;
        process_->disconnect(this);
        // Queued, so that Finished comes after Start has returned, as it does for a normal run.
        QMetaObject::invokeMethod(this, &CScriptRunner::End, Qt::QueuedConnection);
        return;
    }
    result_.started = true;

    // A program blocked on a pipe or a FIFO uses no processor time: the clock stops it too.
    wallTimer_ = new QTimer(this);
    wallTimer_->setSingleShot(true);
    connect(wallTimer_, &QTimer::timeout, this, [this] {
        stop_ = Stop::WallClock;
        process_->kill();
    });
    wallTimer_->start(std::chrono::seconds(wallSeconds_));
    cancelTimer_ = new QTimer(this);
    cancelTimer_->setSingleShot(true);
    connect(cancelTimer_, &QTimer::timeout, this, &CScriptRunner::ShowCancel);
    cancelTimer_->start(kCancelDelayMs);
    // The program may have ended while Start was waiting; should End be reached twice, ended_
    // stops the second call.
    if (process_->state() == QProcess::NotRunning) QMetaObject::invokeMethod(this, &CScriptRunner::End, Qt::QueuedConnection);
}

void CScriptRunner::ShowCancel() {
    if (!Running()) return;
    cancelWindow_ = new QDialog(dialogParent_);
    // End still uses the window after it is closed, and deletes it itself.
    cancelWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
    cancelWindow_->setWindowTitle(title_);
    auto* layout = new QVBoxLayout(cancelWindow_);
    layout->addWidget(new QLabel(QStringLiteral("Running ") + title_ + QStringLiteral("..."), cancelWindow_));
    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), cancelWindow_);
    layout->addWidget(cmdCancel_);
    connect(cmdCancel_, &QPushButton::clicked, this, &CScriptRunner::Cancel);
    // Closing the small window cancels too.
    connect(cancelWindow_, &QDialog::rejected, this, &CScriptRunner::Cancel);
    cancelWindow_->show();
}

void CScriptRunner::Cancel() {
    if (!Running() || stop_ != Stop::None) return;
    stop_ = Stop::Cancelled;
    process_->kill();
}

void CScriptRunner::Take() {
    const QByteArray more = process_->readAllStandardOutput();
    // With 6 bytes of room a chunk of 10 keeps its first 6 and sets cut_. Later chunks are still
    // read, so they do not pile up in the QProcess.
    const qsizetype room = kMaxOutput - result_.output.size();
    if (more.size() > room) cut_ = true;
    result_.output += more.left(std::max<qsizetype>(0, room));
}

void CScriptRunner::End() {
    if (ended_) return;
    ended_ = true;
    if (wallTimer_) wallTimer_->stop();
    if (cancelTimer_) cancelTimer_->stop();
    if (cancelWindow_) {
        cancelWindow_->disconnect(this);
        cancelWindow_->hide();
        cancelWindow_->deleteLater();
        // Deletion waits for the event loop, so the pointers are cleared now and CancelButton
        // returns null.
        cancelWindow_ = nullptr;
        cmdCancel_ = nullptr;
    }
    if (result_.started) {
        // Fetches unread output first, so the notes stand last.
        Take();
        if (cut_) result_.output += "\n(the output is cut here: the rest is not shown)\n";
        // A killed program also reports CrashExit, so the reasons in stop_ are tested before it.
        // After a crash exitCode holds the signal's number.
        if (stop_ == Stop::Cancelled)
            result_.output += "\n(the program was stopped: cancelled)\n";
        else if (stop_ == Stop::WallClock)
            result_.output += "\n(the program was stopped: it passed its limit of running time)\n";
        else if (process_->exitStatus() == QProcess::CrashExit && process_->exitCode() == SIGXFSZ)
            result_.output += "\n(the program was stopped: it passed its limit of file size)\n";
        else if (process_->exitStatus() == QProcess::CrashExit)
            result_.output += "\n(the program was stopped: it crashed or passed its limit of processor time or memory)\n";
    }
    emit Finished();
}
