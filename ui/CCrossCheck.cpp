#include "CCrossCheck.h"

#include <kestrix/CElfEditor.h>
#include <kestrix/mElfDump.h>
#include "CScriptRunner.h"
#include "CViewTableModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWidget>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrix;

namespace {

// The last message a document recorded (messages end in CR LF).
std::string LastMessage(const std::string& messages) {
    std::string text = messages;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t br = text.rfind('\n');
    return br == std::string::npos ? text : text.substr(br + 1);
}

// Dumps of one document run one at a time: a failed one records its message in it.
std::mutex& DumpLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

CCrossCheck::CCrossCheck(Kind kind, std::shared_ptr<CElfEditor> document, modCrossCheck::Files files,
                         QString interpreter, QString script, QWidget* window)
    : QObject(window),
      kind_(kind),
      document_(std::move(document)),
      files_(std::move(files)),
      interpreter_(std::move(interpreter)),
      script_(std::move(script)),
      window_(window) {}

CCrossCheck::~CCrossCheck() = default;

QString CCrossCheck::ScriptName(Kind kind) {
    return kind == Kind::Oracle ? QStringLiteral("elf_oracle.py") : QStringLiteral("elf_diff.py");
}

void CCrossCheck::Start() {
    if (kind_ == Kind::Oracle) {
        RunScript({ScriptArg(files_.elf, "file.elf"), QStringLiteral("-o"), ScriptArg(files_.oracle, "file.oracle.json")});
        return;
    }
    // The dump reads only what the document decoded already; it is decoded here, on this
    // thread, so that the dump's thread and the window never both change the document.
    document_->Dynamic();
    document_->Symbols();
    auto promise = std::make_shared<QPromise<std::pair<bool, std::string>>>();
    dump_ = new QFutureWatcher<std::pair<bool, std::string>>(this);
    connect(dump_, &QFutureWatcherBase::finished, this, [this] {
        const auto [written, message] = dump_->result();
        // Compared against an older own dump, a failed write would pass unnoticed: say so instead.
        if (!written) return Done(DisplayQString(message));
        RunScript({ScriptArg(files_.oracle, "file.oracle.json"), ScriptArg(files_.own, "file.own.json")});
    });
    dump_->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, document = document_, path = files_.own] {
        std::pair<bool, std::string> outcome;
        {
            const std::lock_guard<std::mutex> one(DumpLock());
            outcome.first = DumpJson(*document, path);
            if (!outcome.first) outcome.second = LastMessage(document->errMessage());
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
}

QString CCrossCheck::ScriptArg(const std::string& path, const char* linkName) {
    if (modCrossCheck::SurvivesQString(path)) return QFile::decodeName(QByteArray::fromStdString(path));
    if (!links_) {
        links_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrix-XXXXXX"));
        if (!links_->isValid()) links_.reset();
    }
    const QString link = links_ ? links_->filePath(QString::fromLatin1(linkName)) : QString();
    const QByteArray linkBytes = QFile::encodeName(link);
    // A link that need not point at anything yet: the oracle's output is created through it.
    if (link.isEmpty() || ::symlink(path.c_str(), linkBytes.constData()) != 0)
        return QFile::decodeName(QByteArray::fromStdString(path));
    linked_.emplace_back(linkBytes, QByteArray::fromStdString(path));
    return link;
}

void CCrossCheck::RunScript(const QStringList& args) {
    runner_ = new CScriptRunner(window_, this);
    struct stat st {};
    if (::stat(files_.elf.c_str(), &st) == 0)
        runner_->SetFileSizeLimit(modCrossCheck::FileSizeLimit(static_cast<quint64>(st.st_size)));
    connect(runner_, &CScriptRunner::Finished, this, [this] {
        const CScriptRunner::Result& result = runner_->Outcome();
        if (!result.started)
            return Done(QStringLiteral("Could not start ") + interpreter_ + QStringLiteral(": ") + result.error);
        QByteArray output = result.output;
        for (const auto& [link, real] : linked_) output.replace(link, real);
        Done(DisplayQString(output.toStdString()));
    });
    runner_->Start(Title(), interpreter_, QStringList{script_} + args, QCoreApplication::applicationDirPath());
}

void CCrossCheck::Done(QString text) {
    text_ = std::move(text);
    links_.reset();
    // From the event loop, not from inside the process's or the watcher's signal.
    QMetaObject::invokeMethod(this, &CCrossCheck::Finished, Qt::QueuedConnection);
}
