#include <kestrix/CDumpOutput.h>

#include <kestrix/support/Path.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix {

namespace {

constexpr uint64_t kBudgetFactor = 64, kBudgetBase = uint64_t{64} << 20;

// Writes all of size bytes to fd. Returns 0 or an errno.
int WriteFd(int fd, const char* p, size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// The named temporary files that exist, for a program's handler of the signals that end a
// process (RemoveDumpTemporaries).
constexpr int kSlots = 8;
constexpr size_t kSlotPath = 4096;
char gSlotPath[kSlots][kSlotPath];
std::atomic<bool> gSlotUsed[kSlots];

int TakeSlot(const std::string& path) {
    if (path.size() >= kSlotPath) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (gSlotUsed[i].load() || !gSlotUsed[i].compare_exchange_strong(expected, true)) continue;
        std::memcpy(gSlotPath[i], path.c_str(), path.size() + 1);
        return i;
    }
    return -1;
}

void ReleaseSlot(int slot) {
    if (slot >= 0) gSlotUsed[slot].store(false);
}

// Removes the ".kestrix-PID-N.tmp" files in folder whose process no longer runs: what a
// run killed beyond catching left.
void SweepStale(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strncmp(name, ".kestrix-", 9) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name + 9, &end, 10);
        if (pid <= 0 || end == name + 9 || *end != '-') continue;
        char* serialEnd = nullptr;
        std::strtoul(end + 1, &serialEnd, 10);
        if (serialEnd == end + 1 || std::strcmp(serialEnd, ".tmp") != 0) continue;
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), name, 0);
    }
    ::closedir(dir);
}

std::string Decimal(uint64_t value) {
    // Thousands apart with commas, as the budget is read by people.
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

const char kBudgetStart[] = "the description passes its ";

}  // namespace

void RemoveDumpTemporaries() {
    for (int i = 0; i < kSlots; ++i)
        if (gSlotUsed[i].load()) ::unlink(gSlotPath[i]);
}

uint64_t CDumpOutput::BudgetFor(uint64_t inputSize) {
    if (inputSize > (UINT64_MAX - kBudgetBase) / kBudgetFactor) return UINT64_MAX;
    return inputSize * kBudgetFactor + kBudgetBase;
}

std::string CDumpOutput::BudgetText(uint64_t inputSize) {
    return "budget of " + Decimal(BudgetFor(inputSize)) + " bytes (64 x the file's " + Decimal(inputSize) +
           " bytes + 64 MiB)";
}

std::string CDumpOutput::BudgetMessage(uint64_t inputSize, uint64_t delivered) {
    return kBudgetStart + BudgetText(inputSize) + "; " +
           (delivered ? "the output, written in place, got its first " + Decimal(delivered) + " bytes"
                      : std::string("nothing is written"));
}

bool CDumpOutput::IsBudgetMessage(const std::string& message) {
    return message.find(kBudgetStart) != std::string::npos;
}

CDumpOutput::CDumpOutput(uint64_t budget) : budget_(budget) {}

CDumpOutput::~CDumpOutput() { Discard(); }

void CDumpOutput::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
    ReleaseSlot(slot_);
    slot_ = -1;
}

void CDumpOutput::Guard(uint64_t device, uint64_t inode) {
    guarded_ = true;
    guardDevice_ = device;
    guardInode_ = inode;
}

bool CDumpOutput::IsGuarded(const struct stat& st) const {
    return guarded_ && static_cast<uint64_t>(st.st_dev) == guardDevice_ && static_cast<uint64_t>(st.st_ino) == guardInode_;
}

std::string CDumpOutput::InputMessage(const std::string& path) {
    return "the output " + path + " is the ELF file itself; nothing is written";
}

int CDumpOutput::Open(const std::string& path, bool followLink) {
    struct stat st {};
    exists_ = (followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
    target_ = path;
    if (exists_ && S_ISLNK(st.st_mode)) {
        // A link not to be followed is replaced as a new file would be.
        exists_ = false;
    } else if (exists_) {
        mode_ = st.st_mode & 07777;
        if (!S_ISREG(st.st_mode)) return OpenInPlace();
        struct stat link {};
        if (followLink && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (!real) return errno;
            target_ = real;
            std::free(real);
        }
    }
    const size_t slash = target_.rfind('/');
    // A path ending in '/' names no file: opening it gives the error it always gave.
    if (slash + 1 == target_.size()) return OpenInPlace();
    folder_ = support::ParentFolder(target_);
    SweepStale(folder_);
    return OpenTemporary(folder_);
}

int CDumpOutput::OpenInPlace() {
    inPlace_ = true;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return errno;
    // What is written is what this descriptor names, whatever the path names by now.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && IsGuarded(st)) {
        isInput_ = true;
        ::close(fd_);
        fd_ = -1;
        return EEXIST;
    }
    return 0;
}

// An unnamed file where the file system makes them, else a new named one (mode 0666 less
// the umask, as for a new output either way).
int CDumpOutput::OpenTemporary(const std::string& folder) {
    // The unnamed file is given its name through /proc/self/fd, so without /proc it is not used.
    static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
    if (canLink) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            return 0;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return errno;
    }
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp_ = folder + "/.kestrix-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        slot_ = TakeSlot(tmp_);
        fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return 0;
        const int err = errno;
        ReleaseSlot(slot_);
        slot_ = -1;
        if (err != EEXIST) {
            tmp_.clear();
            return err;
        }
    }
    tmp_.clear();
    return EEXIST;
}

void CDumpOutput::Sink(void* context, const char* data, size_t size) {
    auto* self = static_cast<CDumpOutput*>(context);
    if (!self->writable_) return;
    if (size > self->budget_ - self->written_) {
        self->overBudget_ = true;
        self->writable_ = false;
        throw Stopped{};
    }
    self->written_ += size;
    self->error_ = WriteFd(self->fd_, data, size);
    if (self->error_ != 0) {
        self->writable_ = false;
        throw Stopped{};
    }
}

int CDumpOutput::Finish() {
    if (overBudget_) {
        Discard();
        return EFBIG;
    }
    int err = error_;
    if (err == 0 && (unnamed_ || !tmp_.empty()) && exists_ && ::fchmod(fd_, mode_) != 0) err = errno;
    if (err == 0 && unnamed_) {
        // The complete text gets a name of its own next to the output, then takes its place.
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        static std::atomic<unsigned> serial{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            tmp_ = folder_ + "/.kestrix-" + std::to_string(::getpid()) + "-l" + std::to_string(serial++) + ".tmp";
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, tmp_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            const int linkErr = errno;
            tmp_.clear();
            if (linkErr != EEXIST) {
                err = linkErr;
                break;
            }
        }
        if (err == 0 && tmp_.empty()) err = EEXIST;
    }
    if (::close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    if (err == 0 && !tmp_.empty()) err = Replace();
    Discard();
    return err;
}

// Moves the temporary file onto the target. An existing output is swapped with it in one
// step and then removed under the temporary name: readers see the old text or the new one,
// never none. Unlike a rename over the old file, the swap lets the file system write the
// new text back in its own time instead of at once, which on ext4 costs milliseconds; the
// dump is no more durable either way without an fsync, and one is not needed for a text
// that can be made again from its ELF file. The entry swapped out is looked at before it is
// removed: when it is the input (its name changed to the output's meanwhile), the swap is
// undone and the input stays, under its own name, as it was.
int CDumpOutput::Replace() {
    if (::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
        tmp_.clear();
        return 0;
    }
    if (errno == EEXIST && ::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat out {};
        if (::lstat(tmp_.c_str(), &out) == 0 && IsGuarded(out)) {
            ::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
            isInput_ = true;
            return EEXIST;  // tmp_, the text, is removed by Discard
        }
        ::unlink(tmp_.c_str());
        tmp_.clear();
        return 0;
    }
    // A file system without swaps: the target looked at just before it is replaced.
    struct stat out {};
    if (::lstat(target_.c_str(), &out) == 0 && IsGuarded(out)) {
        isInput_ = true;
        return EEXIST;
    }
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) return errno;
    tmp_.clear();
    return 0;
}

}  // namespace kestrix
