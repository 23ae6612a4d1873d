#include "mElfDump.h"

#include "CElfEditor.h"
#include "LineList.h"
#include "mElfDumpDetail.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace mElfDump::detail {

void AppendJsonQuote(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t plain = 0;  // start of the run of characters copied unchanged
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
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
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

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
        PushLine(e, JsonStr("name", s->nameSec));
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
    for (const std::string& lib : dyn->NeededLibs) {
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
void AppendNames(std::string& out, const std::vector<CElfSymbol*>& symbols) {
    bool first = true;
    for (const CElfSymbol* s : symbols) {
        if (!first) out += ',';
        first = false;
        AppendJsonQuote(out, s->symName);
    }
}

void JsonDynsym(std::string& out, CElfEditor& doc) {
    const auto syms = doc.Symbols();
    size_t size = 32;
    for (const CElfSymbol* s : syms->Imports) size += s->symName.size() + 3;
    for (const CElfSymbol* s : syms->Exports) size += s->symName.size() + 3;
    out.reserve(out.size() + size);
    out += "{\"imports\":[";
    AppendNames(out, syms->Imports);
    out += "],\"exports\":[";
    AppendNames(out, syms->Exports);
    out += "]}";
}

std::string JsonEntryOffset(const CElfEditor& doc) {
    const int32_t o = doc.Header ? doc.VAtoOffset(doc.Header->e_entry) : -1;
    if (o < 0) return JsonQuote("-1");
    const U64Value v = U64Value::Of(static_cast<uint64_t>(o));
    return JsonQuote(JsonHexText(&v));
}

// Appends ,"key": (the comma only when a member precedes).
void AppendKey(std::string& out, std::string_view key) {
    if (out.size() > 1) out += ',';
    AppendJsonQuote(out, key);
    out += ':';
}

std::string BuildText(CElfEditor& doc) {
    std::string out = "{";
    AppendKey(out, "header");
    out += JsonHeader(doc);
    AppendKey(out, "segments");
    out += JsonSegments(doc);
    AppendKey(out, "sections");
    out += JsonSections(doc);
    AppendKey(out, "dynamic");
    out += JsonDynamic(doc);
    AppendKey(out, "dynsym");
    JsonDynsym(out, doc);
    AppendKey(out, "entry_offset");
    out += JsonEntryOffset(doc);
    out += "}\r\n";
    return out;
}

// Writes the whole text to path, creating or truncating the file. Returns 0 or an errno.
int WriteAll(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = 0;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) {
            err = EIO;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

}  // namespace

bool DumpJson(CElfEditor& doc, const std::string& path) {
    std::string text;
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
