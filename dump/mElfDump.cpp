#include <kestrix/mElfDump.h>

#include <kestrix/CElfEditor.h>
#include "LineList.h"
#include "MemoryHints.h"
#include "mElfDumpDetail.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix {

namespace mElfDump::detail {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

// True when one of the eight bytes is below 0x20, a double quote or a backslash.
inline bool WordNeedsEscape(uint64_t w) {
    const uint64_t control = (w - kOnes * 0x20) & ~w;
    const uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
    return ((control | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs) != 0;
}

inline bool ByteNeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Appends the quoted text to any string type (the dump builds into its own).
template <class Str>
void AppendQuoted(Str& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* plain = p;  // start of the run of characters copied unchanged
    while (p < end) {
        // Names rarely need escapes: skip eight plain bytes at a time.
        uint64_t w;
        while (end - p >= 8 && (std::memcpy(&w, p, 8), !WordNeedsEscape(w))) p += 8;
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!ByteNeedsEscape(c)) {
            ++p;
            continue;
        }
        out.append(plain, p);
        plain = ++p;
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(esc, sizeof esc);
            }
        }
    }
    out.append(plain, end);
    out += '"';
}

}  // namespace

void AppendJsonQuote(std::string& out, std::string_view text) { AppendQuoted(out, text); }

std::string JsonQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    AppendJsonQuote(out, text);
    return out;
}

std::string JsonHexText(const U64Value* value) {
    if (!value) return "0x0";
    static constexpr char kHex[] = "0123456789abcdef";
    char digits[16];
    int n = 0;
    uint64_t v = value->Value();
    do {
        digits[n++] = kHex[v & 15];
        v >>= 4;
    } while (v != 0);
    std::string out = "0x";
    while (n > 0) out += digits[--n];
    return out;
}

std::string JsonNum(std::string_view key, int32_t value) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string out = JsonQuote(key);
    out += ':';
    out.append(buf, res.ptr);
    return out;
}

std::string JsonHex(std::string_view key, const U64Value& value) {
    std::string out = JsonQuote(key);
    out += ':';
    AppendJsonQuote(out, JsonHexText(&value));
    return out;
}

std::string JsonStr(std::string_view key, std::string_view text) {
    std::string out = JsonQuote(key);
    out += ':';
    AppendJsonQuote(out, text);
    return out;
}

}  // namespace mElfDump::detail

namespace {

using namespace mElfDump::detail;

// The dump of a big ".dynsym" is megabytes of text written once: it is built in huge pages.
using BigText = std::basic_string<char, std::char_traits<char>, MemoryHints::LargeAllocator<char>>;

// "{" + entries joined with "," + "}".
std::string JsonObject(const LineList& entries) {
    std::string out = "{";
    out += JoinLines(entries, ",");
    out += '}';
    return out;
}

// "[" + items + "]".
std::string JsonArray(const std::string& items) {
    std::string out = "[";
    out += items;
    out += ']';
    return out;
}

std::string JsonHeader(const CElfEditor& doc) {
    static const CElfHeader kEmpty;
    const CElfHeader& h = doc.Header ? *doc.Header : kEmpty;
    LineList e;
    PushLine(e, JsonNum("ei_class", h.eiClass));
    PushLine(e, JsonNum("ei_data", h.eiData));
    PushLine(e, JsonNum("ei_osabi", h.eiOSABI));
    PushLine(e, JsonNum("e_type", h.e_type));
    PushLine(e, JsonNum("e_machine", h.e_machine));
    PushLine(e, JsonNum("e_version", h.e_version));
    PushLine(e, JsonHex("e_entry", h.e_entry));
    PushLine(e, JsonHex("e_phoff", h.e_phoff));
    PushLine(e, JsonHex("e_shoff", h.e_shoff));
    PushLine(e, JsonNum("e_flags", h.e_flags));
    PushLine(e, JsonNum("e_ehsize", h.e_ehsize));
    PushLine(e, JsonNum("e_phentsize", h.e_phentsize));
    PushLine(e, JsonNum("e_phnum", h.e_phnum));
    PushLine(e, JsonNum("e_shentsize", h.e_shentsize));
    PushLine(e, JsonNum("e_shnum", h.e_shnum));
    PushLine(e, JsonNum("e_shstrndx", h.e_shstrndx));
    return JsonObject(e);
}

std::string JsonSegments(const CElfEditor& doc) {
    std::string result;
    for (const auto& s : doc.Segments) {
        LineList e;
        PushLine(e, JsonNum("i", s->index));
        PushLine(e, JsonNum("p_type", s->p_type));
        PushLine(e, JsonNum("p_flags", s->p_flags));
        PushLine(e, JsonHex("p_offset", s->p_offset));
        PushLine(e, JsonHex("p_vaddr", s->p_vaddr));
        PushLine(e, JsonHex("p_paddr", s->p_paddr));
        PushLine(e, JsonHex("p_filesz", s->p_filesz));
        PushLine(e, JsonHex("p_memsz", s->p_memsz));
        PushLine(e, JsonHex("p_align", s->p_align));
        if (!result.empty()) result += ',';
        result += JsonObject(e);
    }
    return JsonArray(result);
}

std::string JsonSections(const CElfEditor& doc) {
    std::string result;
    for (const auto& s : doc.Sections) {
        LineList e;
        PushLine(e, JsonNum("i", s->index));
        PushLine(e, JsonStr("name", s->NameView()));
        PushLine(e, JsonNum("sh_name", s->sh_name));
        PushLine(e, JsonNum("sh_type", s->sh_type));
        PushLine(e, JsonHex("sh_flags", s->sh_flags));
        PushLine(e, JsonHex("sh_addr", s->sh_addr));
        PushLine(e, JsonHex("sh_offset", s->sh_offset));
        PushLine(e, JsonHex("sh_size", s->sh_size));
        PushLine(e, JsonNum("sh_link", s->sh_link));
        PushLine(e, JsonNum("sh_info", s->sh_info));
        PushLine(e, JsonHex("sh_addralign", s->sh_addralign));
        PushLine(e, JsonHex("sh_entsize", s->sh_entsize));
        if (!result.empty()) result += ',';
        result += JsonObject(e);
    }
    return JsonArray(result);
}

std::string JsonDynamic(CElfEditor& doc) {
    const auto dyn = doc.Dynamic();
    std::string needed;
    for (std::string_view lib : dyn->NeededLibs) {
        if (!needed.empty()) needed += ',';
        AppendJsonQuote(needed, lib);
    }
    LineList e;
    std::string neededMember = JsonQuote("needed");
    neededMember += ':';
    neededMember += JsonArray(needed);
    PushLine(e, std::move(neededMember));
    PushLine(e, JsonStr("soname", dyn->SoName));
    PushLine(e, JsonStr("rpath", dyn->RPath));
    PushLine(e, JsonStr("runpath", dyn->RunPath));
    return JsonObject(e);
}

// Appends the quoted names joined with ",", straight into out: ".dynsym" can hold
// millions of names, so no per-name string is made.
void AppendNames(BigText& out, const CElfSymbols& table, const std::vector<CElfSymbol*>& symbols) {
    bool first = true;
    for (const CElfSymbol* s : symbols) {
        if (!first) out += ',';
        first = false;
        AppendQuoted(out, table.NameOf(*s));
    }
}

void JsonDynsym(BigText& out, CElfEditor& doc) {
    const auto syms = doc.Symbols();
    size_t size = 4096;  // the fixed parts and the members that follow
    for (const CElfSymbol* s : syms->Imports) size += s->nameLen + 3;
    for (const CElfSymbol* s : syms->Exports) size += s->nameLen + 3;
    out.reserve(out.size() + size);
    out += "{\"imports\":[";
    AppendNames(out, *syms, syms->Imports);
    out += "],\"exports\":[";
    AppendNames(out, *syms, syms->Exports);
    out += "]}";
}

std::string JsonEntryOffset(const CElfEditor& doc) {
    const int32_t o = doc.Header ? doc.VAtoOffset(doc.Header->e_entry) : -1;
    if (o < 0) return JsonQuote("-1");
    const U64Value v = U64Value::Of(static_cast<uint64_t>(o));
    return JsonQuote(JsonHexText(&v));
}

void Append(BigText& out, const std::string& text) { out.append(text.data(), text.size()); }

// Appends ,"key": (the comma only when a member precedes).
void AppendKey(BigText& out, std::string_view key) {
    if (out.size() > 1) out += ',';
    AppendQuoted(out, key);
    out += ':';
}

BigText BuildText(CElfEditor& doc) {
    BigText out = "{";
    AppendKey(out, "header");
    Append(out, JsonHeader(doc));
    AppendKey(out, "segments");
    Append(out, JsonSegments(doc));
    AppendKey(out, "sections");
    Append(out, JsonSections(doc));
    AppendKey(out, "dynamic");
    Append(out, JsonDynamic(doc));
    AppendKey(out, "dynsym");
    JsonDynsym(out, doc);
    AppendKey(out, "entry_offset");
    Append(out, JsonEntryOffset(doc));
    out += "}\r\n";
    return out;
}

// Writes all of text to fd. Returns 0 or an errno.
int WriteFd(int fd, const BigText& text) {
    const char* p = text.data();
    size_t left = text.size();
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

// Writes straight into an existing output that is no regular file (a device, a pipe),
// which cannot be replaced by another file.
int WriteInPlace(const std::string& path, const BigText& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = WriteFd(fd, text);
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

// Creates a new temporary file in folder (mode 0666 less the umask, as for a new output);
// its path goes to tmp. Returns the descriptor, or -1 with errno set.
int CreateTemporary(const std::string& folder, std::string& tmp) {
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = folder + "/.kestrix-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes the whole text to path. Returns 0 or an errno. The text goes to a temporary file
// in the output's folder, which replaces the output only once it was written and closed,
// so a failure part-way (a full disk) leaves the previous output as it was and removes
// the temporary file. A replaced output keeps its permission bits; a symbolic link to an
// existing file stays, and the file it names is replaced.
int WriteAll(const std::string& path, const BigText& text) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    std::string target = path;
    if (exists) {
        if (!S_ISREG(st.st_mode)) return WriteInPlace(path, text);
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (!real) return errno;
            target = real;
            std::free(real);
        }
    }
    const size_t slash = target.rfind('/');
    // A path ending in '/' names no file: opening it gives the error it always gave.
    if (slash + 1 == target.size()) return WriteInPlace(path, text);
    const std::string folder =
        slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);

    std::string tmp;
    const int fd = CreateTemporary(folder, tmp);
    if (fd < 0) return errno;
    int err = WriteFd(fd, text);
    if (err == 0 && exists && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(tmp.c_str());
    return err;
}

}  // namespace

bool DumpJson(CElfEditor& doc, const std::string& path) {
    BigText text;
    try {
        text = BuildText(doc);
    } catch (const std::bad_alloc&) {
        doc.errMessage("DumpJson: " + std::string(std::strerror(ENOMEM)));
        return false;
    } catch (const std::exception& e) {
        doc.errMessage(std::string("DumpJson: ") + e.what());
        return false;
    }
    const int err = WriteAll(path, text);
    if (err != 0) {
        doc.errMessage("DumpJson: " + std::string(std::strerror(err)));
        return false;
    }
    return true;
}

}  // namespace kestrix
