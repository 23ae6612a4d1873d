#include "CScriptRunner.h"

#include <QEventLoop>
#include <QProcess>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

quint64 CScriptRunner::MemoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return quint64{4} << 30;
    return static_cast<quint64>(pages) * static_cast<quint64>(pageSize) / 2;
}

CScriptRunner::Result CScriptRunner::RunCommand(const QString& program, const QStringList& args,
                                                const QString& workDir) {
    Result result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workDir);
    process.setStandardInputFile(QProcess::nullDevice());

    // Applied in the child between fork and exec, where only such system calls are safe.
    const rlim_t memory = static_cast<rlim_t>(MemoryLimit());
    process.setChildProcessModifier([memory] {
        const rlimit as{memory, memory}, cpu{kCpuSeconds, kCpuSeconds};
        ::setrlimit(RLIMIT_AS, &as);
        ::setrlimit(RLIMIT_CPU, &cpu);
    });

    bool cut = false;
    auto take = [&] {
        const QByteArray more = process.readAllStandardOutput();
        const qsizetype room = kMaxOutput - result.output.size();
        if (more.size() > room) cut = true;
        result.output += more.left(std::max<qsizetype>(0, room));
    };
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, take);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        // Qt words the reason as "execvp: <the system's text>".
        QString reason = process.errorString();
        const qsizetype colon = reason.indexOf(QLatin1String(": "));
        if (reason.startsWith(QLatin1String("exec")) && colon > 0) reason = reason.mid(colon + 2);
        result.error = reason;
        return result;
    }
    result.started = true;
    if (process.state() != QProcess::NotRunning) loop.exec();
    take();
    if (cut) result.output += "\n(the output is cut here: the rest is not shown)\n";
    if (process.exitStatus() == QProcess::CrashExit)
        result.output += "\n(the program was stopped: it crashed or passed its limit of processor time or memory)\n";
    return result;
}
