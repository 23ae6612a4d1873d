#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace kestrix {

// The file a dump is written to, and the most bytes a dump of one input may take.
//
// A regular output is written to a temporary file in its folder that has no name while it
// is written (O_TMPFILE; where the file system has none, a named ".kestrix-PID-N.tmp" that
// RemoveDumpTemporaries removes, for a program's handler of SIGTERM, SIGINT and SIGHUP, and
// that, left by a killed run, the next run into that folder removes). It replaces the
// output only once written and closed, so a failure part-way (a full disk, the budget
// passed) leaves the previous output as it was. A replaced output keeps its permission
// bits; a symbolic link to an existing file stays, and the file it names is replaced. An
// existing output that is no regular file (a device, a pipe) cannot be replaced and is
// written in place.
//
// The writer's sink counts what it is given: the first write error, or the first byte past
// the budget, raises CDumpOutput::Stopped out of the sink, so the dump stops building at
// once instead of producing text nobody will keep. The class installs no signal handler: in
// a process that ignores SIGXFSZ (the kestrix program does) a file-size limit ends the dump
// with EFBIG rather than the process.
class CDumpOutput {
public:
    // Raised by Sink once the dump must end; the reason is kept in the output.
    struct Stopped {};

    // The most bytes a dump of an input of inputSize bytes may take: 64 times its size plus
    // 64 MiB. Real files' dumps are a few percent of their size; a description larger than
    // this comes from records that all name the same long run of bytes.
    static uint64_t BudgetFor(uint64_t inputSize);
    // "budget of N bytes (64 x the file's M bytes + 64 MiB)", for an input of inputSize bytes.
    static std::string BudgetText(uint64_t inputSize);
    // The one-line message for a dump that passed the budget of an input of inputSize bytes,
    // of which delivered bytes had already gone to an output written in place (a pipe).
    static std::string BudgetMessage(uint64_t inputSize, uint64_t delivered = 0);
    // True for a message made by BudgetMessage.
    static bool IsBudgetMessage(const std::string& message);

    explicit CDumpOutput(uint64_t budget);
    ~CDumpOutput();
    CDumpOutput(const CDumpOutput&) = delete;
    CDumpOutput& operator=(const CDumpOutput&) = delete;

    // The input's file: never replaced, nor written in place. Decided on the entry the
    // output actually displaces and on the descriptor actually written, so no change of
    // names while the dump runs makes the input its output.
    void Guard(uint64_t device, uint64_t inode);
    // True when the output turned out to be the guarded input (nothing was then written).
    bool IsInput() const { return isInput_; }
    // "the output PATH is the ELF file itself; nothing is written"
    static std::string InputMessage(const std::string& path);

    // followLink: a symbolic link at path is followed to the file it names, else replaced
    // itself. Returns 0 or an errno.
    int Open(const std::string& path, bool followLink = true);

    // The writer's sink: raises Stopped on the first write error or past the budget.
    static void Sink(void* context, const char* data, size_t size);

    // True when the budget was passed (the dump then ends with nothing put in place).
    bool OverBudget() const { return overBudget_; }
    // The bytes an output written in place (a pipe, a device) has received; 0 for a file
    // that replaces the output only once complete.
    uint64_t Delivered() const { return inPlace_ ? written_ : 0; }

    // Closes the file and puts it in place. Returns 0 or the first errno.
    int Finish();

private:
    int OpenInPlace();
    int OpenTemporary(const std::string& folder);
    int Replace();
    bool IsGuarded(const struct stat& st) const;
    void Discard();

    uint64_t budget_;
    uint64_t written_ = 0;
    bool overBudget_ = false;
    int fd_ = -1;
    int error_ = 0;
    bool exists_ = false;
    bool inPlace_ = false;
    bool guarded_ = false, isInput_ = false;
    uint64_t guardDevice_ = 0, guardInode_ = 0;
    bool unnamed_ = false;  // the temporary file has no name yet
    bool writable_ = true;   // false once stopped: later flushes (while unwinding) are dropped
    mode_t mode_ = 0;
    std::string target_;
    std::string folder_;
    std::string tmp_;  // the named temporary file while it exists
    int slot_ = -1;  // the slot RemoveDumpTemporaries finds tmp_ in, or -1
};

}  // namespace kestrix
