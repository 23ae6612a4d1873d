#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs an external program and collects everything it prints. No shell is involved: the
// program and each argument reach the system as they are, so no file name can change
// what is run.
class CScriptRunner {
public:
    struct Result {
        bool started = false;  // false when the program could not be started
        QString error;         // then the system's reason
        QByteArray output;     // standard output and standard error, merged in the order written
    };

    // Starts program with args in workDir and waits for it to end in a nested event loop,
    // reading its output as it arrives: the window stays responsive (handlers, a second
    // run, can run meanwhile) and a large output never blocks the program.
    // A script reading a hostile file may try to take all the machine's memory or run for
    // hours: the program gets at most MemoryLimit() bytes of address space and kCpuSeconds
    // of processor time, and only the first kMaxOutput bytes of what it prints are kept.
    static Result RunCommand(const QString& program, const QStringList& args, const QString& workDir);

    static constexpr int kCpuSeconds = 600;
    static constexpr qsizetype kMaxOutput = qsizetype{16} << 20;
    // Half the machine's memory.
    static quint64 MemoryLimit();
};
