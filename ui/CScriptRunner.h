#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QDialog;
class QProcess;
class QPushButton;
class QTimer;
class QWidget;

// Runs an external program and collects everything it prints. No shell is involved: the
// program and each argument reach the system as they are, so no file name can change
// what is run. Start returns at once; Finished comes from the event loop when the program
// has ended, so the window stays responsive and a large output never blocks the program.
// A script reading a hostile file may try to take all the machine's memory or disk, run
// for hours or wait forever: the program gets at most MemoryLimit() bytes of address
// space, kCpuSeconds of processor time and files of at most FileSizeLimit() bytes, it is
// stopped after WallSeconds() of running, and only the first kMaxOutput bytes of what it
// prints are kept. After a second of running a small window offers to cancel it.
class CScriptRunner : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool started = false;  // false when the program could not be started
        QString error;         // then the system's reason
        QByteArray output;     // standard output and standard error, merged in the order written
    };

    // The cancel window, when one is shown, belongs to dialogParent (may be null).
    explicit CScriptRunner(QWidget* dialogParent = nullptr, QObject* parent = nullptr);
    ~CScriptRunner() override;

    // Starts program with args in workDir; title names the run in the cancel window. Once.
    void Start(const QString& title, const QString& program, const QStringList& args, const QString& workDir);
    // Stops the program; Finished follows with what it printed and a note.
    void Cancel();
    const Result& Outcome() const { return result_; }
    bool Running() const;
    // The cancel window's button, shown after kCancelDelayMs of running (null before).
    QPushButton* CancelButton() const { return cmdCancel_; }

    void SetWallSeconds(int seconds) { wallSeconds_ = seconds; }
    int WallSeconds() const { return wallSeconds_; }
    void SetFileSizeLimit(quint64 bytes) { fileLimit_ = bytes; }
    quint64 FileSizeLimit() const { return fileLimit_; }

    static constexpr int kCpuSeconds = 600;
    static constexpr int kWallSeconds = 600;
    static constexpr int kCancelDelayMs = 1000;
    static constexpr qsizetype kMaxOutput = qsizetype{16} << 20;
    // Files the program writes may grow to this unless SetFileSizeLimit says otherwise.
    static constexpr quint64 kDefaultFileSizeLimit = quint64{4} << 30;
    // Half the machine's memory.
    static quint64 MemoryLimit();

signals:
    void Finished();

private:
    enum class Stop { None, Cancelled, WallClock };
    void Take();
    void End();
    void ShowCancel();

    QWidget* dialogParent_ = nullptr;
    QProcess* process_ = nullptr;
    QTimer* wallTimer_ = nullptr;
    QTimer* cancelTimer_ = nullptr;
    QDialog* cancelWindow_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QString title_;
    Result result_;
    bool cut_ = false;
    bool ended_ = false;
    Stop stop_ = Stop::None;
    int wallSeconds_ = kWallSeconds;
    quint64 fileLimit_ = kDefaultFileSizeLimit;
};
