#include "CMode.h"
#include "DumpMode.h"

#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSecurity.h>
#include <kestrix/JsonWriter.h>
#include "SecurityReport.h"
#include <kestrix/WarningText.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <climits>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

namespace kestrix {

namespace DumpMode {

namespace {

// The properties whose weak verdicts the summary counts, with the words it counts them by.
constexpr std::pair<const char*, const char*> kWeaknesses[] = {
    {"stack", "executable stack"}, {"rwx", "RWX segment"},   {"relro", "no RELRO"},
    {"textrel", "text relocations"}, {"rpath", "risky path"},
};

struct Options {
    std::vector<std::string> paths;
    size_t jobs = 0;
    bool json = false, deps = false;
};

// Walks each path: a file is handed to onFile, a folder is read recursively; a link below a
// path to a file is handed to onLink with the file it names, links to folders are not
// followed. What cannot be read goes to onError.
template <class OnFile, class OnLink, class OnError>
void Walk(const std::string& path, bool top, const OnFile& onFile, const OnLink& onLink, const OnError& onError) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return onError(path, std::strerror(errno));
    if (S_ISREG(st.st_mode)) return onFile(path, st.st_dev, st.st_ino);
    if (!S_ISDIR(st.st_mode)) return;
    if (!top) {
        struct stat lst{};
        if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) return;  // a link to a folder
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return onError(path, std::strerror(errno));
    const std::string prefix = path.back() == '/' ? path : path + '/';
    std::vector<std::string> folders;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string child = prefix + e->d_name;
        if (e->d_type == DT_REG)
            onFile(child, st.st_dev, e->d_ino);
        else if (e->d_type == DT_DIR)
            folders.push_back(std::move(child));
        else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat cst{}, lst{};
            if (::stat(child.c_str(), &cst) != 0) continue;  // a dangling link
            const bool link = e->d_type == DT_LNK || (::lstat(child.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode));
            if (S_ISREG(cst.st_mode) && link) onLink(child, cst.st_dev, cst.st_ino);
            else if (S_ISREG(cst.st_mode)) onFile(child, cst.st_dev, cst.st_ino);
            else if (S_ISDIR(cst.st_mode) && !link) folders.push_back(std::move(child));
        }
    }
    ::closedir(dir);
    // Sub-folders after the files, each read once its parent is closed, so the open folders
    // are as many as the tree is deep.
    for (const std::string& f : folders) Walk(f, false, onFile, onLink, onError);
}

// Whether the file starts as an ELF file does: 1 yes, 0 no, -1 it cannot be read (errno set),
// -2 it is no regular file (any more).
int IsElf(const std::string& path) {
    // Non-blocking, and a regular file by its descriptor: a path that has become a FIFO since
    // the walk never blocks the worker.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int saved = errno;
        const bool regular = S_ISREG(st.st_mode);
        ::close(fd);
        errno = saved;
        return regular ? -1 : -2;
    }
    unsigned char magic[4] = {};
    const ssize_t n = ::read(fd, magic, sizeof magic);
    const int saved = errno;
    ::close(fd);
    if (n < 0) {
        errno = saved;
        return -1;
    }
    return n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The counts the summary gives; each worker adds a file's under the output lock.
struct Totals {
    size_t files = 0, elf = 0, notElf = 0, unreadable = 0, weakFiles = 0, wouldNotLoad = 0;
    size_t weak[std::size(kWeaknesses)] = {};
    // Per property the verdicts met, in the order met, and how many files had each.
    std::vector<std::vector<std::pair<std::string, size_t>>> verdicts =
        std::vector<std::vector<std::pair<std::string, size_t>>>(CElfSecurity::kCount);
};

class Scan {
public:
    explicit Scan(const Options& options, const CModeCall& call)
        : opt_(options), call_(call), out_(call.out), err_(call.err) {}

    // The walk runs here and hands each file, as one fixed-size record of a pipe, to worker
    // processes: processes, not threads, as each file is opened many times over and its
    // tables allocated and freed, which threads of one process would do under the process's
    // shared locks. Each worker writes its lines itself and its totals at its end.
    int Run() {
        const bool progress = ::isatty(::fileno(err_)) == 1;
        const size_t jobs = opt_.jobs ? opt_.jobs : std::max(1u, std::thread::hardware_concurrency());
        if (!opt_.json) Write(Header());
        Flush();
        std::fflush(out_);
        done_ = static_cast<std::atomic<uint64_t>*>(
            ::mmap(nullptr, sizeof(std::atomic<uint64_t>) * (jobs + 1), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        if (done_ == MAP_FAILED) done_ = nullptr;
        slots_ = jobs;
        int paths[2] = {-1, -1};
        std::vector<std::pair<pid_t, int>> workers;  // each worker and the pipe of its totals
        if (::pipe(paths) == 0) {
            for (size_t k = 0; k < jobs; ++k) {
                int result[2];
                if (::pipe(result) != 0) break;
                const pid_t pid = ::fork();
                if (pid == 0) {
                    // The tables of one file after another reuse the same heap rather than
                    // fresh maps, which the system clears page by page.
                    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
                    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
                    char* cwd = ::getcwd(nullptr, 0);
                    start_ = cwd ? cwd : "";
                    std::free(cwd);
                    ::close(paths[1]);
                    ::close(result[0]);
                    for (const auto& w : workers) ::close(w.second);
                    slot_ = k + 1;
                    char record[kRecord];
                    while (ReadRecord(paths[0], record)) One(record);
                    Flush();
                    const std::string totals = SaveTotals();
                    WriteFd(result[1], totals);
                    // The errno of a failed write of the lines, as the exit status.
                    ::_exit(writeError_ & 0xFF);
                }
                ::close(result[1]);
                if (pid < 0) {
                    ::close(result[0]);
                    break;
                }
                workers.emplace_back(pid, result[0]);
            }
            ::close(paths[0]);
        }
        std::atomic<size_t> total{0};
        std::atomic<bool> counted{false}, finished{false};
        std::thread counter, reporter;
        if (progress) {
            // The files to do, counted by a walk of their own, for the time left.
            counter = std::thread([&] {
                const auto file = [&](const std::string&, dev_t, ino_t) { ++total; };
                const auto link = [](const std::string&, dev_t, ino_t) {};
                for (const std::string& p : opt_.paths)
                    Walk(p, true, file, link, [&](const std::string&, const char*) { ++total; });
                counted = true;
            });
            reporter = std::thread([&] { Report(total, counted, finished); });
        }
        // Each file once, however many names and links it has: the first name met is scanned.
        std::set<std::pair<dev_t, ino_t>> seen;
        const auto hand = [&](const std::string& f) {
            // A path longer than a record, or no worker to take it: done here.
            if (workers.empty() || f.size() >= kRecord) return One(f);
            char record[kRecord] = {};
            std::memcpy(record, f.data(), f.size());
            WriteFd(paths[1], std::string_view(record, kRecord));
        };
        const auto file = [&](const std::string& f, dev_t dev, ino_t ino) {
            if (seen.emplace(dev, ino).second) hand(f);
        };
        // A link is listed as one, naming its file, which is scanned under its own name.
        const auto link = [&](const std::string& f, dev_t dev, ino_t ino) {
            char* real = ::realpath(f.c_str(), nullptr);
            const std::string target = real ? real : f;
            std::free(real);
            Link(f, target);
            if (seen.emplace(dev, ino).second) hand(target);
        };
        for (const std::string& p : opt_.paths)
            Walk(p, true, file, link, [&](const std::string& f, const char* why) { Unreadable(f, why); });
        if (paths[1] >= 0) ::close(paths[1]);
        Flush();
        for (const auto& [pid, fd] : workers) {
            std::string totals;
            char buf[4096];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;)
                if (n > 0) totals.append(buf, static_cast<size_t>(n));
                else if (errno != EINTR) break;
            ::close(fd);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && writeError_ == 0) writeError_ = WEXITSTATUS(status);
            AddTotals(totals);
        }
        finished = true;
        if (progress) {
            counter.join();
            reporter.join();
            std::fputs("\r\x1b[K", err_);
        }
        if (done_) ::munmap(done_, sizeof(std::atomic<uint64_t>) * (jobs + 1));
        Write(Summary());
        Flush();
        if (writeError_ != 0) return call_.CannotWrite(writeError_);
        return totals_.weakFiles || totals_.unreadable || totals_.wouldNotLoad ? 1 : 0;
    }

private:
    // A path as the workers read it: its bytes, then zeros. Writes of at most PIPE_BUF bytes
    // to a pipe are never split, so every worker reads whole records.
    static constexpr size_t kRecord = PIPE_BUF;

    static bool ReadRecord(int fd, char* record) {
        for (;;) {
            const ssize_t n = ::read(fd, record, kRecord);
            if (n == static_cast<ssize_t>(kRecord)) {
                record[kRecord - 1] = 0;
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
    }
    // Returns 0 or the errno of the failed write.
    static int WriteFd(int fd, std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::write(fd, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? errno : EIO;
            text.remove_prefix(static_cast<size_t>(n));
        }
        return 0;
    }

    // The totals as lines: the counts, then "property verdict<TAB>count" a line.
    std::string SaveTotals() const {
        const Totals& t = totals_;
        std::string out = std::to_string(t.files) + ' ' + std::to_string(t.elf) + ' ' + std::to_string(t.notElf) + ' ' +
                          std::to_string(t.unreadable) + ' ' + std::to_string(t.weakFiles) + ' ' + std::to_string(t.wouldNotLoad);
        for (const size_t w : t.weak) out += ' ' + std::to_string(w);
        out += '\n';
        for (size_t p = 0; p < CElfSecurity::kCount; ++p)
            for (const auto& [verdict, n] : t.verdicts[p]) out += std::to_string(p) + ' ' + verdict + '\t' + std::to_string(n) + '\n';
        return out;
    }
    void AddTotals(const std::string& text) {
        size_t at = text.find('\n');
        if (at == std::string::npos) return;
        {
            size_t* const fields[] = {&totals_.files,      &totals_.elf,       &totals_.notElf,
                                      &totals_.unreadable, &totals_.weakFiles, &totals_.wouldNotLoad};
            const char* c = text.c_str();
            char* end = nullptr;
            for (size_t* f : fields) *f += std::strtoull(c, &end, 10), c = end;
            for (size_t& w : totals_.weak) w += std::strtoull(c, &end, 10), c = end;
        }
        while (++at < text.size()) {
            const size_t line = text.find('\n', at), space = text.find(' ', at), tab = text.rfind('\t', line);
            if (line == std::string::npos || space > tab) break;
            const size_t p = std::strtoull(text.c_str() + at, nullptr, 10);
            if (p < CElfSecurity::kCount)
                Count(p, text.substr(space + 1, tab - space - 1), std::strtoull(text.c_str() + tab + 1, nullptr, 10));
            at = line;
        }
    }
    void Count(size_t p, const std::string& verdict, size_t n) {
        auto& seen = totals_.verdicts[p];
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& v) { return v.first == verdict; });
        if (it == seen.end()) seen.emplace_back(verdict, n);
        else it->second += n;
    }
    void Done() {
        if (done_) done_[slot_].fetch_add(1, std::memory_order_relaxed);
    }

    // Lines gather in a buffer written whole, a few kilobytes at a time: never more than a
    // pipe writes at once, so the lines of the workers never mix.
    void Write(const std::string& text) {
        if (buffer_.size() + text.size() > kRecord) Flush();
        buffer_ += text;
    }
    void Flush() {
        if (buffer_.empty()) return;
        std::fflush(out_);
        const int fd = ::fileno(out_);
        int error = 0;
        if (fd >= 0)
            error = WriteFd(fd, buffer_);
        else if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
            error = EIO;
        if (writeError_ == 0) writeError_ = error;
        buffer_.clear();
    }

    void Link(const std::string& path, const std::string& target) {
        const std::string shownPath = WarningText::Visible(path), shownTarget = WarningText::Visible(target);
        if (opt_.json)
            Write(JsonWriter::ToString([&](JsonWriter& w) {
                w.Text("{\"file\":");
                w.Quoted(shownPath);
                w.Text(",\"link\":");
                w.Quoted(shownTarget);
                w.Text("}\n");
            }));
        else
            Write("link        " + shownPath + " -> " + shownTarget + '\n');
    }

    void Unreadable(const std::string& path, const std::string& why) {
        // Names made visible in both forms, so a line of JSON is always valid UTF-8.
        const std::string shownPath = WarningText::Visible(path), shownWhy = WarningText::Visible(why);
        std::string line;
        if (opt_.json)
            line = JsonWriter::ToString([&](JsonWriter& w) {
                w.Text("{\"file\":");
                w.Quoted(shownPath);
                w.Text(",\"error\":");
                w.Quoted(shownWhy);
                w.Text("}\n");
            });
        else
            line = "unreadable  " + shownPath + ": " + shownWhy + '\n';
        ++totals_.files;
        ++totals_.unreadable;
        Done();
        Write(line);
    }

    // A worker reads each file by its name inside its folder, made the working folder: the
    // decoders open the file again and again, and each open then walks one name instead of
    // the whole path. The walk's own process keeps its folder.
    std::string Local(const std::string& path) {
        const size_t slash = path.rfind('/');
        if (slot_ == 0 || start_.empty() || slash == std::string::npos || slash == 0) return path;
        const std::string dir = path.substr(0, slash);
        if (dir != folder_) {
            const std::string abs = dir[0] == '/' ? dir : start_ + '/' + dir;
            if (::chdir(abs.c_str()) != 0) {
                // Back to the start, and the whole path.
                folder_.clear();
                const std::string whole = path[0] == '/' ? path : start_ + '/' + path;
                if (::chdir(start_.c_str()) != 0) start_.clear();
                return whole;
            }
            folder_ = dir;
        }
        return path.substr(slash + 1);
    }

    // A file whose tables need more memory than the system gives is unreadable, and the
    // scan goes on.
    void One(const std::string& fullPath) {
        try {
            Decode(fullPath);
        } catch (const std::bad_alloc&) {
            Unreadable(fullPath, std::strerror(ENOMEM));
        }
    }

    void Decode(const std::string& fullPath) {
        const std::string path = Local(fullPath);
        const int elf = IsElf(path);
        if (elf == -2) return Unreadable(fullPath, "not a regular file");
        if (elf < 0) return Unreadable(fullPath, std::strerror(errno));
        if (elf == 0) {
            ++totals_.files;
            ++totals_.notElf;
            return Done();
        }
        CElfEditor doc;
        if (!doc.LoadFile(path)) {
            std::string why = doc.errMessage();
            std::erase(why, '\r');
            return Unreadable(fullPath, why.substr(0, why.find('\n')));
        }
        // .symtab first, so that AllWarnings starts no thread for it: the count is the same.
        doc.SymbolsAll();
        const size_t problems = doc.AllWarnings().size();
        CElfSecurity security;
        security.Load(doc);
        int loads = -1;
        if (opt_.deps) {
            CElfDependencies deps;
            loads = deps.Resolve(fullPath[0] == '/' || slot_ == 0 ? fullPath : start_ + '/' + fullPath) && deps.WouldLoad();
        }
        const std::string kind = SecurityReport::KindName(doc.Header->e_type);
        const std::string shown = WarningText::Visible(fullPath);
        const std::string line = opt_.json ? JsonLine(shown, kind, problems, security, loads)
                                           : TableLine(shown, kind, problems, security, loads);
        ++totals_.files;
        ++totals_.elf;
        Done();
        totals_.weakFiles += security.AnyWeak();
        totals_.wouldNotLoad += loads == 0;
        for (size_t p = 0; p < security.Properties.size() && p < CElfSecurity::kCount; ++p) {
            const CElfSecurityProperty& prop = security.Properties[p];
            Count(p, prop.verdict, 1);
            for (size_t k = 0; k < std::size(kWeaknesses); ++k)
                if (prop.weak && std::strcmp(prop.name, kWeaknesses[k].first) == 0) ++totals_.weak[k];
        }
        Write(line);
    }

    // The table: kind, problems, the main verdicts, the weak properties, the path last.
    std::string Header() const {
        char text[160];
        std::snprintf(text, sizeof text, "%-5s %8s %-14s %-8s %-14s %-6s %-7s %-5s%s %s\n", "KIND", "PROBLEMS", "PIE",
                      "RELRO", "STACK", "CANARY", "FORTIFY", "CET", opt_.deps ? " LOADS" : "", "WEAK FILE");
        return text;
    }

    std::string TableLine(const std::string& path, const std::string& kind, size_t problems,
                          const CElfSecurity& s, int loads) const {
        const auto v = [&](const char* name) {
            const CElfSecurityProperty* p = s.Find(name);
            return p ? p->verdict : std::string("-");
        };
        // The control-flow protections marked: IBT+SHSTK on x86, BTI+PAC on AArch64.
        std::string cet;
        for (const char* name : {"ibt", "shstk", "bti", "pac"})
            if (v(name) == "yes") {
                if (!cet.empty()) cet.push_back('+');
                for (const char* c = name; *c; ++c) cet.push_back(static_cast<char>(*c - 'a' + 'A'));
            }
        std::string weak;
        for (const CElfSecurityProperty& p : s.Properties)
            if (p.weak) weak.append(weak.empty() ? "" : ",").append(p.name);
        char text[200];
        std::snprintf(text, sizeof text, "%-5s %8zu %-14s %-8s %-14s %-6s %-7s %-5s%s %s ", kind.c_str(), problems,
                      v("pie").c_str(), v("relro").c_str(), v("stack").c_str(), v("canary").c_str(),
                      v("fortify").c_str(), cet.empty() ? "-" : cet.c_str(),
                      opt_.deps ? (loads ? " yes  " : " no   ") : "", weak.empty() ? "-" : weak.c_str());
        return text + path + '\n';
    }

    std::string JsonLine(const std::string& path, const std::string& kind, size_t problems,
                         const CElfSecurity& s, int loads) const {
        return JsonWriter::ToString([&](JsonWriter& w) {
            w.Text("{\"file\":");
            w.Quoted(path);
            w.Text(",\"kind\":");
            w.Quoted(kind);
            w.Text(",\"problems\":");
            w.Text(std::to_string(problems));
            w.Text(",\"weak\":[");
            bool first = true;
            for (const CElfSecurityProperty& p : s.Properties)
                if (p.weak) {
                    if (!first) w.Char(',');
                    first = false;
                    w.Quoted(p.name);
                }
            w.Text("],\"security\":");
            SecurityReport::WriteVerdicts(w, s);
            if (loads >= 0) w.Text(loads ? ",\"loads\":true" : ",\"loads\":false");
            w.Text("}\n");
        });
    }

    std::string Summary() {
        // The verdicts of each property by name, so that the summary does not depend on the
        // order the workers ended in.
        for (auto& v : totals_.verdicts) std::sort(v.begin(), v.end());
        const Totals& t = totals_;
        if (opt_.json)
            return JsonWriter::ToString([&](JsonWriter& w) {
                w.Text("{\"summary\":{\"files\":" + std::to_string(t.files) + ",\"elf\":" + std::to_string(t.elf) +
                       ",\"not_elf\":" + std::to_string(t.notElf) + ",\"unreadable\":" + std::to_string(t.unreadable) +
                       ",\"weak_files\":" + std::to_string(t.weakFiles));
                if (opt_.deps) w.Text(",\"would_not_load\":" + std::to_string(t.wouldNotLoad));
                w.Text(",\"weak\":{");
                for (size_t k = 0; k < std::size(kWeaknesses); ++k) {
                    w.Text(k ? ",\"" : "\"");
                    w.Text(kWeaknesses[k].first);
                    w.Text("\":");
                    w.Text(std::to_string(t.weak[k]));
                }
                w.Text("},\"verdicts\":{");
                for (size_t p = 0; p < CElfSecurity::kCount; ++p) {
                    w.Text(p ? ",\"" : "\"");
                    w.Text(CElfSecurity::kNames[p]);
                    w.Text("\":{");
                    for (size_t i = 0; i < t.verdicts[p].size(); ++i) {
                        if (i) w.Char(',');
                        w.Quoted(t.verdicts[p][i].first);
                        w.Char(':');
                        w.Text(std::to_string(t.verdicts[p][i].second));
                    }
                    w.Char('}');
                }
                w.Text("}}}\n");
            });
        std::string out = "\n";
        out += std::to_string(t.files) + " files: " + std::to_string(t.elf) + " ELF, " +
                          std::to_string(t.notElf) + " not ELF, " + std::to_string(t.unreadable) + " unreadable; " +
                          std::to_string(t.weakFiles) + " with a weak property";
        if (opt_.deps) out += "; " + std::to_string(t.wouldNotLoad) + " would not load";
        out += "\nweak:";
        for (size_t k = 0; k < std::size(kWeaknesses); ++k)
            out.append(k ? ", " : " ").append(kWeaknesses[k].second).append(" ").append(std::to_string(t.weak[k]));
        out += '\n';
        for (size_t p = 0; p < CElfSecurity::kCount; ++p) {
            out += std::string(CElfSecurity::kNames[p]) + ":";
            for (size_t i = 0; i < t.verdicts[p].size(); ++i)
                out.append(i ? ", " : " ").append(t.verdicts[p][i].first).append(" ").append(std::to_string(t.verdicts[p][i].second));
            out += '\n';
        }
        return out;
    }

    // The progress line, about five times a second: files done, files per second, time left.
    void Report(const std::atomic<size_t>& total, const std::atomic<bool>& counted, const std::atomic<bool>& finished) {
        const auto start = std::chrono::steady_clock::now();
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            size_t done = 0;
            for (size_t k = 0; done_ && k <= slots_; ++k) done += done_[k].load(std::memory_order_relaxed);
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double rate = secs > 0 ? static_cast<double>(done) / secs : 0;
            char text[128];
            if (counted && rate > 0 && total >= done)
                std::snprintf(text, sizeof text, "\r%zu of %zu files, %.0f files/s, %.0f s left\x1b[K", done,
                              total.load(), rate, static_cast<double>(total - done) / rate);
            else
                std::snprintf(text, sizeof text, "\r%zu files, %.0f files/s\x1b[K", done, rate);
            std::fputs(text, err_);
            std::fflush(err_);
        }
    }

    const Options& opt_;
    const CModeCall& call_;
    std::FILE* out_;
    std::FILE* err_;
    Totals totals_;
    std::string buffer_;
    // The files each process has done (slot 0 the walk's own), shared between the processes.
    std::atomic<uint64_t>* done_ = nullptr;
    size_t slot_ = 0, slots_ = 0;
    int writeError_ = 0;  // the errno of the first failed write of lines
    std::string start_, folder_;  // a worker's starting folder and the one it is in
};

int RunScan(const CModeCall& call) {
    Options opt;
    for (const CModeArg& a : call.Parse()) {
        if (!a.option) {
            opt.paths.push_back(a.text);
        } else if (a.text == "--json") {
            opt.json = true;
        } else if (a.text == "--deps") {
            opt.deps = true;
        } else {
            char* end = nullptr;
            const unsigned long n = a.value ? std::strtoul(a.value->c_str(), &end, 10) : 0;
            if (!end || *end || n == 0 || n > 1024) {
                std::fputs("kestrix: --jobs needs a number from 1 to 1024\n", call.err);
                return 2;
            }
            opt.jobs = n;
        }
    }
    if (opt.paths.empty()) {
        std::fputs("kestrix: -scan needs at least one file or folder\n", call.err);
        return 2;
    }
    return Scan(opt, call).Run();
}

constexpr CModeOption kOptions[] = {{"--json"}, {"--deps"}, {"--jobs", true}};

}  // namespace

}  // namespace DumpMode

extern const CMode kScanMode{
    .name = "-scan",
    .anyCase = false,
    .precedence = 6,
    .synopsis = "PATH... [--jobs N] [--json] [--deps]",
    .help = "Walk files and folders (folders recursively; a link to a file inside a folder is listed as a link "
            "naming the file, which is scanned under its own name; links to folders are not followed; each file "
            "is scanned and counted once, whatever its names) and print for each ELF file its kind, its problem count (as -check), the main verdicts of "
            "-security and the weak properties, and with --deps whether it would load; then a summary: how many "
            "files, how many with each weakness, how many of each verdict. --json: one JSON object a line, the "
            "summary last. N processes share the work (by default one a processor). A progress line goes to "
            "standard error when it is a terminal. Exit status 0 when no file is weak, unreadable or would not "
            "load, 1 otherwise (and when the lines cannot be written), 2 for a bad command line.",
    .run = DumpMode::RunScan,
    .options = DumpMode::kOptions};

std::optional<int> DumpMode::RunScanMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    return kScanMode.RunOn(args, out, err);
}

}  // namespace kestrix
