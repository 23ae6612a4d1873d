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
    static Result RunCommand(const QString& program, const QStringList& args, const QString& workDir);
};
