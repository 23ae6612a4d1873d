#include "CElfLibrarySearch.h"

#include <cstdlib>

// glibc's <sys/platform/x86.h> is C with _Bool, which only GCC accepts in C++.
#if defined(__x86_64__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KESTRIX_HAVE_X86_PLATFORM 1
#elif defined(__x86_64__)
#include <cpuid.h>
#define KESTRIX_HAVE_X86_PLATFORM 0
#endif

#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/support/FileSystem.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfLdCache.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/ParallelFor.h>

#include <glob.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <cerrno>
#include <sstream>
#include <fstream>
#include <unordered_map>

namespace kestrix {

using namespace elf;

namespace {

bool Exists(const std::string& path, struct stat* st = nullptr) {
    struct stat s;
    return ::stat(path.c_str(), st ? st : &s) == 0;
}

std::vector<std::string> SplitPath(std::string_view list, bool semicolons) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != ':' && !(semicolons && list[i] == ';')) continue;
        out.emplace_back(list.substr(start, i - start));
        start = i + 1;
    }
    if (list.empty()) out.clear();
    return out;
}

std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    return dir.back() == '/' ? dir + std::string(name) : dir + '/' + std::string(name);
}

// The Debian multiarch tuple of a machine, and the loader's $PLATFORM for it.
std::string Tuple(const CElfHeader& h) {
    const bool is64 = h.eiClass == ELFCLASS64, le = h.eiData == ELFDATA2LSB;
    switch (h.e_machine) {
        case EM_X86_64: return is64 ? "x86_64-linux-gnu" : "x86_64-linux-gnux32";
        case EM_386: return "i386-linux-gnu";
        case EM_AARCH64: return le ? "aarch64-linux-gnu" : "aarch64_be-linux-gnu";
        case EM_ARM: return (h.e_flags & 0x400) ? "arm-linux-gnueabihf" : "arm-linux-gnueabi";
        case EM_PPC64: return le ? "powerpc64le-linux-gnu" : "powerpc64-linux-gnu";
        case EM_PPC: return "powerpc-linux-gnu";
        case EM_S390: return "s390x-linux-gnu";
        case EM_RISCV: return is64 ? "riscv64-linux-gnu" : "riscv32-linux-gnu";
        case EM_MIPS: return is64 ? (le ? "mips64el-linux-gnuabi64" : "mips64-linux-gnuabi64")
                                  : (le ? "mipsel-linux-gnu" : "mips-linux-gnu");
        case EM_SPARCV9: return "sparc64-linux-gnu";
        default: return {};
    }
}

std::string Platform(const CElfHeader& h) {
    switch (h.e_machine) {
        case EM_X86_64: return "x86_64";
        case EM_386: return "i686";
        case EM_AARCH64: return "aarch64";
        case EM_ARM: return "v7l";
        case EM_PPC64: return "power8";
        case EM_S390: return "z13";
        case EM_RISCV: return "riscv64";
        default: return {};
    }
}

bool HostMachine(const CElfHeader& h) {
#if defined(__x86_64__)
    return h.e_machine == EM_X86_64 && h.eiClass == ELFCLASS64 && h.eiData == ELFDATA2LSB;
#else
    (void)h;
    return false;
#endif
}

std::vector<std::string> HostHwcaps() {
    std::vector<std::string> out;
#if defined(__x86_64__) && KESTRIX_HAVE_X86_PLATFORM
    // The x86-64 levels from the features the loader found usable at start-up (the
    // processor's bits and the register state the system saves), read from it rather than
    // asked of the processor again: under a hypervisor each CPUID costs microseconds.
#define KESTRIX_USABLE(f) CPU_FEATURE_ACTIVE(f)
    const bool v2 = KESTRIX_USABLE(SSE3) && KESTRIX_USABLE(SSSE3) && KESTRIX_USABLE(CMPXCHG16B) &&
                    KESTRIX_USABLE(SSE4_1) && KESTRIX_USABLE(SSE4_2) && KESTRIX_USABLE(POPCNT) &&
                    KESTRIX_USABLE(LAHF64_SAHF64);
    const bool v3 = v2 && KESTRIX_USABLE(FMA) && KESTRIX_USABLE(MOVBE) && KESTRIX_USABLE(AVX) &&
                    KESTRIX_USABLE(F16C) && KESTRIX_USABLE(BMI1) && KESTRIX_USABLE(AVX2) && KESTRIX_USABLE(BMI2) &&
                    KESTRIX_USABLE(LZCNT);
    const bool v4 = v3 && KESTRIX_USABLE(AVX512F) && KESTRIX_USABLE(AVX512DQ) && KESTRIX_USABLE(AVX512CD) &&
                    KESTRIX_USABLE(AVX512BW) && KESTRIX_USABLE(AVX512VL);
#undef KESTRIX_USABLE
    if (v4) out.emplace_back("x86-64-v4");
    if (v3) out.emplace_back("x86-64-v3");
    if (v2) out.emplace_back("x86-64-v2");
#elif defined(__x86_64__)
    // The x86-64 levels from the processor's feature bits (CPUID) and the register state the
    // system saves (XCR0), as the loader decides them; compilers differ in which level names
    // their built-in check knows.
    unsigned a = 0, b = 0, c1 = 0, d = 0, b7 = 0, c7 = 0, cx = 0;
    __cpuid(1, a, b, c1, d);
    if (static_cast<unsigned>(__get_cpuid_max(0, nullptr)) >= 7u) __cpuid_count(7, 0, a, b7, c7, d);
    if (static_cast<unsigned>(__get_cpuid_max(0x80000000, nullptr)) >= 0x80000001u) __cpuid(0x80000001, a, b, cx, d);
    const auto has = [](unsigned reg, std::initializer_list<int> bits) {
        for (int bit : bits)
            if ((reg >> bit & 1u) == 0) return false;
        return true;
    };
    uint64_t xcr0 = 0;
    if (has(c1, {27})) {  // OSXSAVE: XGETBV may be used
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        xcr0 = uint64_t{hi} << 32 | lo;
    }
    const bool v2 = has(c1, {0, 9, 13, 19, 20, 23}) && has(cx, {0});
    const bool v3 = v2 && has(c1, {12, 22, 28, 29}) && has(b7, {3, 5, 8}) && has(cx, {5}) && (xcr0 & 0x6) == 0x6;
    const bool v4 = v3 && has(b7, {16, 17, 28, 30, 31}) && (xcr0 & 0xE0) == 0xE0;
    if (v4) out.emplace_back("x86-64-v4");
    if (v3) out.emplace_back("x86-64-v3");
    if (v2) out.emplace_back("x86-64-v2");
#endif
    return out;
}

// The host path of path inside root as it resolves after a chroot into root: ".." stops at
// the root, symbolic links are followed by hand with absolute targets taken relative to the
// root, and a relative path starts at the root. "" when the links loop.
std::string InRoot(const std::string& root, const std::string& path) {
    std::vector<std::string> parts, todo;
    auto push = [&todo](std::string_view p) {
        std::vector<std::string> split;
        for (size_t b = 0; b <= p.size();) {
            size_t e = p.find('/', b);
            if (e == std::string_view::npos) e = p.size();
            if (e > b) split.emplace_back(p.substr(b, e - b));
            b = e + 1;
        }
        todo.insert(todo.end(), split.rbegin(), split.rend());
    };
    auto host = [&] {
        std::string h = root;
        for (const std::string& part : parts) h += '/' + part;
        return parts.empty() ? h + '/' : h;
    };
    push(path);
    int links = 0;
    while (!todo.empty()) {
        std::string c = std::move(todo.back());
        todo.pop_back();
        if (c == ".") continue;
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(c));
        char target[4096];
        const ssize_t n = ::readlink(host().c_str(), target, sizeof target);
        if (n <= 0) continue;
        if (++links > 40 || static_cast<size_t>(n) == sizeof target) return {};
        parts.pop_back();
        if (target[0] == '/') parts.clear();
        push(std::string_view(target, static_cast<size_t>(n)));
    }
    return host();
}

// The text of a configuration file: opened without waiting (a FIFO does not stall the
// search), read only when it is a regular file of a bounded size.
bool ReadSmallFile(const std::string& host, std::string& text) {
    return support::ReadRegularFile(host, uint64_t{1} << 20, text);
}

// What ReadLdSoConf has read: each file once (by its identity), at most kMaxFiles of them.
struct ConfWalk {
    static constexpr size_t kMaxFiles = 256;
    std::vector<std::pair<dev_t, ino_t>> seen;
    size_t files = 0;
};

// The folders listed by an ld.so.conf file (conf, a path inside sysroot), following its
// include lines (globs, relative to the file's folder) inside sysroot; each file is read once,
// and depth and the number of files bound what includes can make of it.
void ReadLdSoConf(const std::string& sysroot, const std::string& conf, int depth, std::vector<std::string>& out,
                  ConfWalk& walk) {
    if (depth >= 16 || walk.files >= ConfWalk::kMaxFiles) return;
    const std::string host = InRoot(sysroot, conf);
    struct stat st{};
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return;
    for (const auto& id : walk.seen)
        if (id.first == st.st_dev && id.second == st.st_ino) return;
    walk.seen.emplace_back(st.st_dev, st.st_ino);
    ++walk.files;
    std::string text;
    if (!ReadSmallFile(host, text)) return;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        const size_t b = line.find_first_not_of(" \t"), e = line.find_last_not_of(" \t\r");
        if (b == std::string::npos) continue;
        line = line.substr(b, e - b + 1);
        if (line.rfind("include", 0) == 0 && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
            std::string pattern = line.substr(line.find_first_not_of(" \t", 7));
            if (pattern[0] != '/') pattern = DirName(conf) + "/" + pattern;
            // The folder part resolved inside the root; the glob matches names in it only.
            const size_t slash = pattern.rfind('/');
            const std::string dir = InRoot(sysroot, pattern.substr(0, slash));
            if (dir.empty()) continue;
            const std::string inside = dir.substr(sysroot.size());
            glob_t g{};
            if (::glob((dir + (dir.back() == '/' ? "" : "/") + pattern.substr(slash + 1)).c_str(), 0, nullptr, &g) == 0)
                for (size_t i = 0; i < g.gl_pathc && walk.files < ConfWalk::kMaxFiles; ++i) {
                    const std::string found = g.gl_pathv[i];
                    ReadLdSoConf(sysroot, Join(inside.empty() ? "/" : inside, found.substr(found.rfind('/') + 1)),
                                 depth + 1, out, walk);
                }
            ::globfree(&g);
        } else if (line.rfind("hwcap", 0) != 0) {
            for (const std::string& d : SplitPath(line, false))
                if (!d.empty()) out.push_back(d);
        }
    }
}

std::string ClassName(int32_t c) { return c == ELFCLASS64 ? "ELFCLASS64" : c == ELFCLASS32 ? "ELFCLASS32" : "ELFCLASSNONE"; }

}  // namespace

struct CElfLibrarySearch::Context {
    CElfSearchOptions opt;
    CElfHeader want;  // the file's class, byte order and machine
    std::string lib, platform, mainOrigin;
    std::vector<std::string> subdirs;      // glibc-hwcaps and legacy subdirectories, most specific first
    std::vector<std::string> defaultDirs;  // the system search path
    std::vector<std::string> libraryPath;
    int32_t abiFlags = 0;
    CElfLdCache cache;
    bool cacheRead = false, cacheOk = false, confRead = false;
    size_t triedKept = 0;  // the paths tried kept in the whole tree
    std::vector<std::string> confDirs;
    std::unordered_map<std::string, bool> dirs;  // whether a folder exists
    std::unordered_map<std::string, int32_t> byName;  // requested names, sonames and paths
    std::vector<std::pair<dev_t, ino_t>> ids;          // per object, the file's identity
    // The interpreter, loaded first, enters the scope when a need names it.
    std::unique_ptr<CElfEditor> interp;
    std::string interpPath, interpSoname;
    dev_t interpDev = 0;
    ino_t interpIno = 0;
    std::vector<std::string> bareSubdirs;  // the glibc-hwcaps subdirectories by their names alone

    // The cache's entry for name: one in a glibc-hwcaps subdirectory this machine supports
    // first, by the subdirectories as given, then by their names alone.
    std::string CacheHit(const std::string& name) const {
        const std::string hit = cache.Lookup(name, abiFlags, subdirs);
        return hit.empty() ? cache.Lookup(name, abiFlags, bareSubdirs) : hit;
    }

    // The host path of p; inside a sysroot, as p resolves after a chroot into it.
    std::string Host(const std::string& p) const {
        if (opt.sysroot.empty() || p.empty()) return p;
        return InRoot(opt.sysroot, p);
    }
    bool DirExists(const std::string& d) {
        auto [it, fresh] = dirs.try_emplace(d, false);
        if (fresh) {
            struct stat st;
            it->second = ::stat(Host(d).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        return it->second;
    }
    // Expands the dynamic string tokens of one path element; false when it is to be dropped.
    bool Expand(std::string_view in, const std::string& origin, bool fromExecutable, bool secure, std::string& out) const {
        out.clear();
        bool originUsed = false;
        for (size_t i = 0; i < in.size();) {
            if (in[i] != '$') {
                out += in[i++];
                continue;
            }
            std::string_view rest = in.substr(i + 1);
            const bool braced = !rest.empty() && rest[0] == '{';
            if (braced) rest.remove_prefix(1);
            auto token = [&](std::string_view t) -> size_t {
                if (rest.substr(0, t.size()) != t) return 0;
                if (braced) return rest.size() > t.size() && rest[t.size()] == '}' ? t.size() + 3 : 0;
                const char n = rest.size() > t.size() ? rest[t.size()] : '\0';
                const bool ident = (n >= 'A' && n <= 'Z') || (n >= 'a' && n <= 'z') || (n >= '0' && n <= '9') || n == '_';
                return ident ? 0 : t.size() + 1;
            };
            size_t len;
            if ((len = token("ORIGIN"))) {
                const char after = i + len < in.size() ? in[i + len] : '\0';
                if (secure && (i != 0 || (after != '\0' && after != '/'))) return false;
                out += origin;
                originUsed = true;
            } else if ((len = token("PLATFORM"))) {
                out += platform;
            } else if ((len = token("LIB"))) {
                out += lib;
            } else {
                out += in[i++];
                continue;
            }
            i += len;
        }
        // Set-user-ID programs take an $ORIGIN path of their own only inside a system folder.
        return !(secure && originUsed && fromExecutable) || InDefaultDirs(out);
    }
    // Whether path lies inside one of the default folders (or is one of them).
    bool InDefaultDirs(const std::string& path) const {
        for (const std::string& d : defaultDirs)
            if (path == d || (path.size() > d.size() && path.compare(0, d.size(), d) == 0 && path[d.size()] == '/'))
                return true;
        return false;
    }
};

// Reads the records of a loaded object the search uses: its soname and its search paths
// (DT_RPATH counts only without a DT_RUNPATH entry, even an empty one) and DF_1_NODEFLIB.
// Its symbols and versions are read later, for the binding.
void CElfLibrarySearch::Describe(CElfLoadedObject& o) {
    const auto dyn = o.doc->Dynamic();
    o.soname = dyn->SoName;
    const auto dynamic = o.doc->DynamicEntries();
    uint64_t value = 0;
    o.hasRunPath = dynamic->FindInSegment(DT_RUNPATH, value);
    o.noDefaultLib = dynamic->FindInSegment(DT_FLAGS_1, value) && (value & DF_1_NODEFLIB) != 0;
    if (o.hasRunPath)
        o.runpath = SplitPath(dyn->RunPath, false);
    else
        o.rpath = SplitPath(dyn->RPath, false);
}

namespace {

// The loader's checks of a loaded candidate's header (open_verify): "" when it fits;
// otherwise why not, with fatal set when the loader stops at it rather than going on searching.
std::string CheckHeader(const CElfHeader& want, const CElfHeader& h, bool& fatal) {
    fatal = false;
    if (h.eiClass != want.eiClass) return "wrong ELF class: " + ClassName(h.eiClass);
    fatal = true;
    if (h.eiData != want.eiData)
        return want.eiData == ELFDATA2LSB ? "ELF file data encoding not little-endian"
                                          : "ELF file data encoding not big-endian";
    if (h.eiVersion != EV_CURRENT) return "ELF file version ident does not match current one";
    if (h.eiOSABI != ELFOSABI_SYSV && h.eiOSABI != ELFOSABI_LINUX) return "ELF file OS ABI invalid";
    if ((h.eiOSABI == ELFOSABI_SYSV && h.eiABIVersion != 0) || h.eiABIVersion > 3) return "ELF file ABI version invalid";
    fatal = false;
    if (h.e_machine != want.e_machine) return "wrong machine: " + h.MachineName();
    fatal = true;
    if (h.e_type != ET_DYN) return h.e_type == ET_EXEC ? "cannot dynamically load executable"
                                                        : "only ET_DYN and ET_EXEC can be loaded";
    fatal = false;
    return {};
}

// Loads a candidate and checks it as the loader does: "" when it fits, else why not (fatal as
// CheckHeader sets it).
std::string Verify(const CElfHeader& want, const std::string& host, std::unique_ptr<CElfEditor>& doc,
                          bool& fatal, struct stat& st) {
    fatal = false;
    // The headers alone, as the loader reads them (the rest is read for the binding), the
    // identity that of the file opened; the path is looked at only when the load fails.
    doc = std::make_unique<CElfEditor>();
    if (!doc->LoadFileHeaders(host)) {
        if (::stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "not found";
        fatal = true;
        return "invalid ELF header";
    }
    st = *doc->OpenedFile();
    return CheckHeader(want, *doc->Header, fatal);
}

}  // namespace

CElfLibrarySearch::CElfLibrarySearch(CElfDependencies& deps, const CElfSearchOptions& options)
    : deps_(deps), cx_(std::make_unique<Context>()) {
    cx_->opt = options;
}

CElfLibrarySearch::~CElfLibrarySearch() = default;

void CElfLibrarySearch::Run(const std::string& path, std::unique_ptr<CElfEditor> doc,
                            std::optional<CElfBinder::Tables>& fileTables) {
    Context& cx = *cx_;
    const CElfSearchOptions& options = cx.opt;
    cx.want = *doc->Header;
    const bool host = HostMachine(cx.want);
    const std::string tuple = Tuple(cx.want);
    cx.lib = tuple.empty() ? "lib" : "lib/" + tuple;
    cx.platform = !options.platform.empty() ? options.platform : Platform(cx.want);
    if (options.hwcaps.size() == 1 && options.hwcaps[0] == "default")
        cx.subdirs = host ? HostHwcaps() : std::vector<std::string>();
    else
        cx.subdirs = options.hwcaps;
    cx.abiFlags = CElfLdCache::AbiFlagsFor(cx.want.eiClass == ELFCLASS64, cx.want.eiData == ELFDATA2LSB,
                                           cx.want.e_machine, cx.want.e_flags);
    for (std::string& s : cx.subdirs) s = "glibc-hwcaps/" + s;
    if (host && !cx.platform.empty())
        for (const std::string& s : {"tls/" + cx.platform + "/" + cx.platform, "tls/" + cx.platform, std::string("tls"),
                                     cx.platform + "/" + cx.platform, cx.platform})
            cx.subdirs.push_back(s);
    cx.subdirs.emplace_back();
    for (const std::string& s : cx.subdirs)
        if (s.rfind("glibc-hwcaps/", 0) == 0) cx.bareSubdirs.push_back(s.substr(13));
    if (!tuple.empty()) cx.defaultDirs = {"/lib/" + tuple, "/usr/lib/" + tuple};
    cx.defaultDirs.insert(cx.defaultDirs.end(), {"/lib", "/usr/lib"});

    struct stat st{};
    ::stat(path.c_str(), &st);
    deps_.Secure = options.secure >= 0 ? options.secure != 0 : (st.st_mode & (S_ISUID | S_ISGID)) != 0;
    std::string abs = path;
    if (abs.empty() || abs[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) abs = Join(cwd, path);
    }
    std::string sysroot = options.sysroot;
    // The loader takes the program's $ORIGIN from the file that really runs: a symbolic link
    // to the program is resolved first (inside a sysroot only when its target stays inside).
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        const std::string resolved = real;
        std::free(real);
        char* realRoot = sysroot.empty() ? nullptr : ::realpath(sysroot.c_str(), nullptr);
        const std::string r = realRoot ? realRoot : "";
        std::free(realRoot);
        if (sysroot.empty()) {
            abs = resolved;
        } else if (!r.empty() && resolved.compare(0, r.size(), r) == 0 && resolved.size() > r.size() &&
                   resolved[r.size()] == '/') {
            abs = resolved;
            sysroot = r;
        }
    }
    if (!sysroot.empty() && abs.compare(0, sysroot.size(), sysroot) == 0 && abs.size() > sysroot.size() && abs[sysroot.size()] == '/')
        abs = abs.substr(sysroot.size());
    cx.mainOrigin = DirName(abs);
    if (!deps_.Secure)
        for (const std::string& d : options.libraryPath) {
            std::string e;
            if (cx.Expand(d.empty() ? "." : d, cx.mainOrigin, true, false, e)) cx.libraryPath.push_back(e);
        }

    // The file itself: node 0, object 0.
    CElfLibraryNode root;
    root.name = path;
    root.path = path;
    root.rule = "file";
    root.object = 0;
    deps_.Nodes.push_back(root);
    CElfLoadedObject self;
    self.path = path;
    self.doc = std::move(doc);
    self.node = 0;
    deps_.Objects.push_back(std::move(self));
    cx.ids.emplace_back(st.st_dev, st.st_ino);
    // The loader maps only programs and shared objects: an object or a core file stops it
    // before any search.
    if (cx.want.e_type != ET_DYN && cx.want.e_type != ET_EXEC) {
        deps_.NotLoadable = "only ET_DYN and ET_EXEC can be loaded";
        deps_.Problems.push_back(path + ": error while loading shared libraries: " + path + ": " + deps_.NotLoadable);
        return;
    }

    // The interpreter named by PT_INTERP, found at its path and checked like a library.
    for (const auto& seg : deps_.Objects[0].doc->Segments) {
        if (seg->p_type != PT_INTERP) continue;
        const uint64_t size = std::min<uint64_t>(seg->p_filesz.Value(), 4096);
        const std::vector<uint8_t> bytes = deps_.Objects[0].doc->ReadBytes(static_cast<int64_t>(seg->p_offset.Value()), size);
        deps_.Interpreter.assign(bytes.begin(), bytes.end());
        deps_.Interpreter.resize(std::strlen(deps_.Interpreter.c_str()));
        break;
    }
    Describe(deps_.Objects[0]);
    cx.byName[path] = 0;
    if (!deps_.Objects[0].soname.empty()) cx.byName.emplace(deps_.Objects[0].soname, 0);
    if (!deps_.Interpreter.empty()) {
        CElfLibraryNode n;
        n.name = deps_.Interpreter;
        n.rule = "interpreter";
        n.parent = 0;
        auto idoc = std::make_unique<CElfEditor>();
        struct stat ist{};
        if (!Exists(cx.Host(deps_.Interpreter), &ist) || !idoc->LoadFileHeaders(cx.Host(deps_.Interpreter))) {
            n.error = "cannot open the interpreter";
            n.tried.push_back({deps_.Interpreter, "not found"});
            deps_.Problems.push_back(path + ": interpreter " + deps_.Interpreter + ": No such file or directory");
        } else if (idoc->Header->eiClass != cx.want.eiClass || idoc->Header->e_machine != cx.want.e_machine ||
                   idoc->Header->eiData != cx.want.eiData) {
            n.error = "the interpreter is not of the file's class, byte order and machine";
            n.tried.push_back({deps_.Interpreter, n.error});
            deps_.Problems.push_back(path + ": interpreter " + deps_.Interpreter + ": " + n.error);
        } else {
            n.path = deps_.Interpreter;
            cx.interpPath = deps_.Interpreter;
            cx.interpSoname = idoc->Dynamic()->SoName;
            cx.interpDev = ist.st_dev;
            cx.interpIno = ist.st_ino;
            cx.interp = std::move(idoc);
        }
        deps_.Nodes.push_back(n);
        deps_.Nodes[0].children.push_back(1);
    }

    // Breadth first: each object's needs in order, the objects they load appended behind.
    // Beside a search of more than a few libraries, another thread reads the file's own
    // tables, mostly the largest of the tree; the search no longer touches its document.
    CElfEditor& file = *deps_.Objects[0].doc;
    const std::shared_ptr<CElfDynamic> fileDynamic = file.Dynamic();
    ParallelFor(ThreadsFor(ThreadedWork::SearchedLibraries, fileDynamic->NeededLibs.size()), [&](size_t part) {
        if (part == 1) {
            try {
                fileTables = CElfBinder::ReadTables(file, cx.opt);
            } catch (...) {
                // Read again, and the failure raised, by the binding.
            }
            return;
        }
        for (size_t k = 0; k < deps_.Objects.size(); ++k) {
            const std::shared_ptr<CElfDynamic> dyn = k == 0 ? fileDynamic : deps_.Objects[k].doc->Dynamic();
            const int32_t node = deps_.Objects[k].node;
            for (size_t i = 0; i < dyn->NeededLibs.size(); ++i)
                Load(std::string(dyn->NeededLibs[i]), static_cast<int32_t>(k), node);
        }
    });
    for (const CElfLibraryNode& n : deps_.Nodes)
        if (!n.error.empty() && n.rule != "interpreter") {
            ++deps_.MissingLibraries;
            deps_.Problems.push_back(path + ": error while loading shared libraries: " + n.name + ": " + n.error);
        }
}

int32_t CElfLibrarySearch::Load(const std::string& name, int32_t loaderObject, int32_t parentNode) {
    Context& cx = *cx_;
    const int32_t nodeIndex = static_cast<int32_t>(deps_.Nodes.size());
    deps_.Nodes.emplace_back();
    deps_.Nodes[static_cast<size_t>(parentNode)].children.push_back(nodeIndex);
    auto node = [&]() -> CElfLibraryNode& { return deps_.Nodes[static_cast<size_t>(nodeIndex)]; };
    node().name = name;
    node().parent = parentNode;

    auto adopt = [&](int32_t object, const std::string& rule) {
        node().object = object;
        node().duplicate = true;
        node().path = deps_.Objects[static_cast<size_t>(object)].path;
        node().rule = rule;
        cx.byName.emplace(name, object);
        return object;
    };
    if (const auto it = cx.byName.find(name); it != cx.byName.end()) return adopt(it->second, "already loaded");

    // Takes the file found: the interpreter's or another object's file when it is one of
    // theirs, else a new object at the end of the scope.
    auto take = [&](std::unique_ptr<CElfEditor> doc, const std::string& where, const std::string& rule,
                    const struct stat& st) -> int32_t {
        for (size_t k = 0; k < cx.ids.size(); ++k)
            if (cx.ids[k].first == st.st_dev && cx.ids[k].second == st.st_ino)
                return adopt(static_cast<int32_t>(k), "already loaded");
        const bool isInterp = cx.interp && st.st_dev == cx.interpDev && st.st_ino == cx.interpIno;
        CElfLoadedObject o;
        o.path = isInterp ? cx.interpPath : where;
        o.doc = isInterp ? std::move(cx.interp) : std::move(doc);
        o.node = nodeIndex;
        o.loader = loaderObject;
        const int32_t index = static_cast<int32_t>(deps_.Objects.size());
        deps_.Objects.push_back(std::move(o));
        CElfLoadedObject& obj = deps_.Objects.back();
        Describe(obj);
        cx.ids.emplace_back(st.st_dev, st.st_ino);
        cx.byName.emplace(name, index);
        if (!obj.soname.empty()) cx.byName.emplace(obj.soname, index);
        node().object = index;
        node().path = obj.path;
        node().rule = isInterp ? "interpreter" : rule;
        return index;
    };
    // The interpreter answers to its soname and its path without a search.
    if (cx.interp && (name == cx.interpSoname || name == cx.interpPath)) {
        struct stat st{};
        st.st_dev = cx.interpDev;
        st.st_ino = cx.interpIno;
        return take(nullptr, cx.interpPath, "interpreter", st);
    }

    std::string fatalError;
    // Tries one candidate path; true when the search ends at it (taken or fatal).
    int32_t result = -1;
    auto attempt = [&](const std::string& candidate, const std::string& rule) -> bool {
        std::unique_ptr<CElfEditor> doc;
        bool fatal = false;
        struct stat st{};
        std::string why = Verify(cx.want, cx.Host(candidate), doc, fatal, st);
        // Once the tree keeps many paths, each further trail keeps only its first few.
        const size_t keep = cx.triedKept < CElfLibraryNode::kTreeTriedKept ? CElfLibraryNode::kTriedKept
                                                                            : CElfLibraryNode::kTriedKeptLate;
        if (why.empty() || node().tried.size() < keep) {
            node().tried.push_back({candidate, why});
            ++cx.triedKept;
        } else {
            ++node().triedMore;
        }
        if (why.empty()) {
            result = take(std::move(doc), candidate, rule, st);
            return true;
        }
        if (fatal) fatalError = why;
        return fatal;
    };
    auto searchDirs = [&](const std::vector<std::string>& list, const std::string& rule) -> bool {
        for (const std::string& d : list) {
            for (const std::string& sub : cx.subdirs) {
                const std::string dir = sub.empty() ? d : Join(d, sub);
                if (!sub.empty() && !cx.DirExists(dir)) continue;
                if (attempt(Join(dir, name), rule)) return true;
            }
        }
        return false;
    };
    auto expandList = [&](const CElfLoadedObject& o, const std::vector<std::string>& raw) {
        std::vector<std::string> out;
        const std::string origin = &o == &deps_.Objects[0] ? cx.mainOrigin : DirName(o.path);
        std::string e;
        for (const std::string& r : raw)
            if (!r.empty() && cx.Expand(r, origin, &o == &deps_.Objects[0], deps_.Secure, e)) out.push_back(e);
        return out;
    };

    bool done = false;
    if (name.find('/') != std::string::npos) {
        std::string e;
        const CElfLoadedObject& ld = deps_.Objects[static_cast<size_t>(loaderObject)];
        if (cx.Expand(name, ld.path == deps_.Objects[0].path ? cx.mainOrigin : DirName(ld.path), false, deps_.Secure, e))
            done = attempt(e, "path");
    } else {
        const CElfLoadedObject& ld = deps_.Objects[static_cast<size_t>(loaderObject)];
        if (!ld.hasRunPath) {
            // DT_RPATH of the loading object, then of each object that loaded it, up to the file.
            bool didMain = false;
            for (int32_t k = loaderObject; k >= 0 && !done; k = deps_.Objects[static_cast<size_t>(k)].loader) {
                const CElfLoadedObject& o = deps_.Objects[static_cast<size_t>(k)];
                if (o.rpath.empty()) continue;
                if (k == 0) didMain = true;
                done = searchDirs(expandList(o, o.rpath), "DT_RPATH of " + o.path);
            }
            if (!done && !didMain && !deps_.Objects[0].rpath.empty())
                done = searchDirs(expandList(deps_.Objects[0], deps_.Objects[0].rpath), "DT_RPATH of " + deps_.Objects[0].path);
        }
        if (!done) done = searchDirs(cx.libraryPath, "LD_LIBRARY_PATH");
        if (!done && ld.hasRunPath) done = searchDirs(expandList(ld, ld.runpath), "DT_RUNPATH");
        if (!done) {
            if (!cx.cacheRead) {
                cx.cacheRead = true;
                cx.cacheOk = cx.cache.Load(cx.Host(cx.opt.cachePath));
            }
            if (cx.cacheOk) {
                const std::string found = cx.CacheHit(name);
                // DF_1_NODEFLIB of the loading object refuses the cache's entries in the
                // default folders.
                if (!found.empty() && ld.noDefaultLib && cx.InDefaultDirs(found))
                    node().tried.push_back({found, "ld.so.cache entry in a default folder, skipped: DF_1_NODEFLIB of " + ld.path});
                else if (!found.empty())
                    done = attempt(found, "ld.so.cache");
            } else if (!cx.opt.sysroot.empty()) {
                // Without a cache in the tree, the folders its ld.so.conf lists stand in for it.
                if (!cx.confRead) {
                    cx.confRead = true;
                    ConfWalk walk;
                    ReadLdSoConf(cx.opt.sysroot, "/etc/ld.so.conf", 0, cx.confDirs, walk);
                }
                done = searchDirs(cx.confDirs, "ld.so.conf");
            }
        }
        if (!done && ld.noDefaultLib)
            node().tried.push_back({"default directories", "skipped: DF_1_NODEFLIB of " + ld.path});
        else if (!done)
            done = searchDirs(cx.defaultDirs, "default directories");
    }
    if (result >= 0) return result;
    node().error = !fatalError.empty() ? fatalError : "cannot open shared object file: No such file or directory";
    return -1;
}

}  // namespace kestrix
