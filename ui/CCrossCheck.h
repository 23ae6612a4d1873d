#pragma once

#include "modCrossCheck.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrix {
class CElfEditor;
}
class CScriptRunner;
class QTemporaryDir;
class QWidget;

// One press of "Oracle" or "Diff" on a loaded document, from start to the text its box
// shows. Oracle runs the reference script on the file; Diff first writes the program's own
// dump on a thread of the pool (a huge dump never stops the window), then runs the
// comparison script. Everything is fixed when the check is made: a file loaded meanwhile
// changes nothing. Finished comes from the event loop once Text() is final.
//
// The scripts get every path as the same bytes the document has. A path that a QString
// cannot carry (not valid UTF-8) reaches them as a link with a plain name in a private
// temporary folder, and what they print names the real path again.
class CCrossCheck : public QObject {
    Q_OBJECT
public:
    enum class Kind { Oracle, Diff };

    // window receives the runner's cancel window; the check is its child.
    CCrossCheck(Kind kind, std::shared_ptr<kestrix::CElfEditor> document, modCrossCheck::Files files,
                QString interpreter, QString script, QWidget* window);
    ~CCrossCheck() override;

    // The script's file name, which also titles the box.
    static QString ScriptName(Kind kind);
    QString Title() const { return ScriptName(kind_); }

    void Start();
    // What the box shows: the script's output, why it could not start, or why the own
    // dump could not be written.
    const QString& Text() const { return text_; }
    // The script's runner once the script has started, else null.
    CScriptRunner* Runner() const { return runner_; }

signals:
    void Finished();

private:
    // The path as the script is given it (see the class comment); linkName names the link.
    QString ScriptArg(const std::string& path, const char* linkName);
    void RunScript(const QStringList& args);
    void Done(QString text);

    Kind kind_;
    std::shared_ptr<kestrix::CElfEditor> document_;
    modCrossCheck::Files files_;
    QString interpreter_, script_;
    QWidget* window_;
    CScriptRunner* runner_ = nullptr;
    QFutureWatcher<std::pair<bool, std::string>>* dump_ = nullptr;
    std::unique_ptr<QTemporaryDir> links_;
    std::vector<std::pair<QByteArray, QByteArray>> linked_;  // link path, real path
    QString text_;
};
