#include "CScriptRunner.h"

#include <QEventLoop>
#include <QProcess>

CScriptRunner::Result CScriptRunner::RunCommand(const QString& program, const QStringList& args,
                                                const QString& workDir) {
    Result result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workDir);
    process.setStandardInputFile(QProcess::nullDevice());

    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop,
                     [&] { result.output += process.readAllStandardOutput(); });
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
    result.output += process.readAllStandardOutput();
    return result;
}
