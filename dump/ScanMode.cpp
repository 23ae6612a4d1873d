#include <kestrix/DumpMode.h>

#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfSecurity.h>
#include "JsonWriter.h"
#include "ParallelFor.h"
#include "SecurityReport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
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

// Paths handed from the walk to the workers; the walk waits while kCapacity are queued, so
// the memory held stays the same however many files the trees hold.
class PathQueue {
public:
    static constexpr size_t kCapacity = 4096;
    void Push(std::string path) {
        std::unique_lock<std::mutex> hold(lock_);
        room_.wait(hold, [&] { return paths_.size() < kCapacity; });
        paths_.push_back(std::move(path));
        ready_.notify_one();
    }
    void Close() {
        const std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        ready_.notify_all();
    }
    // False once the queue is closed and empty.
    bool Pop(std::string& path) {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait(hold, [&] { return !paths_.empty() || closed_; });
        if (paths_.empty()) return false;
        path = std::move(paths_.front());
        paths_.pop_front();
        room_.notify_one();
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable ready_, room_;
    std::deque<std::string> paths_;
    bool closed_ = false;
};

// Walks each path: a file is handed to onFile, a folder is read recursively; links are
// followed to files but never to folders. What cannot be read goes to onError.
template <class OnFile, class OnError>
void Walk(const std::string& path, bool top, const OnFile& onFile, const OnError& onError) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return onError(path, std::strerror(errno));
    if (S_ISREG(st.st_mode)) return onFile(path);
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
            onFile(child);
        else if (e->d_type == DT_DIR)
            folders.push_back(std::move(child));
        else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat cst{};
            if (::stat(child.c_str(), &cst) != 0) continue;  // a dangling link
            if (S_ISREG(cst.st_mode)) onFile(child);
            else if (S_ISDIR(cst.st_mode) && e->d_type == DT_UNKNOWN) folders.push_back(std::move(child));
        }
    }
    ::closedir(dir);
    // Sub-folders after the files, each read once its parent is closed, so the open folders
    // are as many as the tree is deep.
    for (const std::string& f : folders) Walk(f, false, onFile, onError);
}

// Whether the file starts as an ELF file does: 1 yes, 0 no, -1 it cannot be read (errno set).
int IsElf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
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
    Scan(const Options& options, std::FILE* out, std::FILE* err) : opt_(options), out_(out), err_(err) {}

    int Run() {
        const bool progress = ::isatty(::fileno(err_)) == 1;
        std::thread walker([&] {
            for (const std::string& p : opt_.paths)
                Walk(p, true, [&](const std::string& f) { queue_.Push(f); },
                     [&](const std::string& f, const char* why) { Unreadable(f, why); });
            queue_.Close();
        });
        // The files to do, counted by a walk of their own, for the time left.
        std::atomic<size_t> total{0};
        std::atomic<bool> counted{false}, finished{false};
        std::thread counter, reporter;
        if (progress) {
            counter = std::thread([&] {
                for (const std::string& p : opt_.paths)
                    Walk(p, true, [&](const std::string&) { ++total; }, [&](const std::string&, const char*) { ++total; });
                counted = true;
            });
            reporter = std::thread([&] { Report(total, counted, finished); });
        }
        if (!opt_.json) Write(Header());
        const size_t jobs = opt_.jobs ? opt_.jobs : std::max(1u, std::thread::hardware_concurrency());
        ParallelFor(jobs, [&](size_t) {
            std::string path;
            while (queue_.Pop(path)) One(path);
        });
        walker.join();
        finished = true;
        if (progress) {
            counter.join();
            reporter.join();
            std::fputs("\r\x1b[K", err_);
        }
        Write(Summary());
        std::fflush(out_);
        return totals_.weakFiles || totals_.unreadable || totals_.wouldNotLoad ? 1 : 0;
    }

private:
    void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }

    void Unreadable(const std::string& path, const std::string& why) {
        std::string line;
        if (opt_.json)
            line = JsonWriter::ToString([&](JsonWriter& w) {
                w.Text("{\"file\":");
                w.Quoted(path);
                w.Text(",\"error\":");
                w.Quoted(why);
                w.Text("}\n");
            });
        else
            line = "unreadable  " + path + ": " + why + '\n';
        const std::lock_guard<std::mutex> hold(lock_);
        ++totals_.files;
        ++totals_.unreadable;
        ++done_;
        Write(line);
    }

    void One(const std::string& path) {
        const int elf = IsElf(path);
        if (elf < 0) return Unreadable(path, std::strerror(errno));
        if (elf == 0) {
            const std::lock_guard<std::mutex> hold(lock_);
            ++totals_.files;
            ++totals_.notElf;
            ++done_;
            return;
        }
        CElfEditor doc;
        if (!doc.LoadFile(path)) {
            std::string why = doc.errMessage();
            std::erase(why, '\r');
            return Unreadable(path, why.substr(0, why.find('\n')));
        }
        const size_t problems = doc.AllWarnings().size();
        CElfSecurity security;
        security.Load(doc);
        int loads = -1;
        if (opt_.deps) {
            CElfDependencies deps;
            loads = deps.Resolve(path) && deps.WouldLoad();
        }
        const std::string kind = SecurityReport::KindName(doc.Header->e_type);
        const std::string line = opt_.json ? JsonLine(path, kind, problems, security, loads)
                                           : TableLine(path, kind, problems, security, loads);
        const std::lock_guard<std::mutex> hold(lock_);
        ++totals_.files;
        ++totals_.elf;
        ++done_;
        totals_.weakFiles += security.AnyWeak();
        totals_.wouldNotLoad += loads == 0;
        for (size_t p = 0; p < security.Properties.size() && p < CElfSecurity::kCount; ++p) {
            const CElfSecurityProperty& prop = security.Properties[p];
            auto& seen = totals_.verdicts[p];
            auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& v) { return v.first == prop.verdict; });
            if (it == seen.end()) seen.emplace_back(prop.verdict, 1);
            else ++it->second;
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

    std::string Summary() const {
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
            size_t done;
            {
                const std::lock_guard<std::mutex> hold(lock_);
                done = done_;
            }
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
    std::FILE* out_;
    std::FILE* err_;
    PathQueue queue_;
    std::mutex lock_;
    Totals totals_;
    size_t done_ = 0;
};

}  // namespace

std::optional<int> RunScanMode(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    size_t i = 0;
    while (i < args.size() && args[i] != "-scan") ++i;
    if (i == args.size()) return std::nullopt;
    Options opt;
    for (size_t k = i + 1; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a == "--json") {
            opt.json = true;
        } else if (a == "--deps") {
            opt.deps = true;
        } else if (a == "--jobs") {
            char* end = nullptr;
            const unsigned long n = k + 1 < args.size() ? std::strtoul(args[k + 1].c_str(), &end, 10) : 0;
            if (!end || *end || n == 0 || n > 1024) {
                std::fputs("kestrix: --jobs needs a number from 1 to 1024\n", err);
                return 2;
            }
            opt.jobs = n;
            ++k;
        } else {
            opt.paths.push_back(a);
        }
    }
    if (opt.paths.empty()) {
        std::fputs("kestrix: -scan needs at least one file or folder\n", err);
        return 2;
    }
    return Scan(opt, out, err).Run();
}

}  // namespace DumpMode

}  // namespace kestrix
