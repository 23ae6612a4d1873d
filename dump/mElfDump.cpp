#include <kestrix/mElfDump.h>

#include <kestrix/CElfEditor.h>
#include "JsonWriter.h"
#include "mElfDumpDetail.h"

#include <kestrix/CElfDynamic.h>
#include <kestrix/CElfSymbolNames.h>
#include <kestrix/CElfSymbols.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix {

namespace {

// The "key": that opens a member.
void Key(JsonWriter& w, std::string_view key) {
    w.Quoted(key);
    w.Char(':');
}

void JsonNum(JsonWriter& w, std::string_view key, int32_t value) {
    Key(w, key);
    w.Num(value);
}

// An absent value writes "0x0".
void JsonHexText(JsonWriter& w, const U64Value* value) {
    w.Char('"');
    w.Hex(value ? value->Value() : 0);
    w.Char('"');
}

void JsonHex(JsonWriter& w, std::string_view key, const U64Value& value) {
    Key(w, key);
    JsonHexText(w, &value);
}

void JsonStr(JsonWriter& w, std::string_view key, std::string_view text) {
    Key(w, key);
    w.Quoted(text);
}

}  // namespace

namespace mElfDump::detail {

std::string JsonQuote(std::string_view text) {
    return JsonWriter::ToString([&](JsonWriter& w) { w.Quoted(text); });
}

std::string JsonHexText(const U64Value* value) {
    return JsonWriter::ToString([&](JsonWriter& w) { w.Hex(value ? value->Value() : 0); });
}

std::string JsonNum(std::string_view key, int32_t value) {
    return JsonWriter::ToString([&](JsonWriter& w) { kestrix::JsonNum(w, key, value); });
}

std::string JsonHex(std::string_view key, const U64Value& value) {
    return JsonWriter::ToString([&](JsonWriter& w) { kestrix::JsonHex(w, key, value); });
}

std::string JsonStr(std::string_view key, std::string_view text) {
    return JsonWriter::ToString([&](JsonWriter& w) { kestrix::JsonStr(w, key, text); });
}

}  // namespace mElfDump::detail

namespace {

// Records are written as "{" + members joined with "," + "}"; Next puts the "," before
// every member but the first.
class Members {
public:
    explicit Members(JsonWriter& w) : w_(w) { w_.Char('{'); }
    ~Members() { w_.Char('}'); }
    JsonWriter& Next() {
        if (!first_) w_.Char(',');
        first_ = false;
        return w_;
    }

private:
    JsonWriter& w_;
    bool first_ = true;
};

void JsonHeader(JsonWriter& w, const CElfEditor& doc) {
    static const CElfHeader kEmpty;
    const CElfHeader& h = doc.Header ? *doc.Header : kEmpty;
    Members m(w);
    JsonNum(m.Next(), "ei_class", h.eiClass);
    JsonNum(m.Next(), "ei_data", h.eiData);
    JsonNum(m.Next(), "ei_osabi", h.eiOSABI);
    JsonNum(m.Next(), "e_type", h.e_type);
    JsonNum(m.Next(), "e_machine", h.e_machine);
    JsonNum(m.Next(), "e_version", h.e_version);
    JsonHex(m.Next(), "e_entry", h.e_entry);
    JsonHex(m.Next(), "e_phoff", h.e_phoff);
    JsonHex(m.Next(), "e_shoff", h.e_shoff);
    JsonNum(m.Next(), "e_flags", h.e_flags);
    JsonNum(m.Next(), "e_ehsize", h.e_ehsize);
    JsonNum(m.Next(), "e_phentsize", h.e_phentsize);
    JsonNum(m.Next(), "e_phnum", h.e_phnum);
    JsonNum(m.Next(), "e_shentsize", h.e_shentsize);
    JsonNum(m.Next(), "e_shnum", h.e_shnum);
    JsonNum(m.Next(), "e_shstrndx", h.e_shstrndx);
}

// "[" + what item writes for each entry of the list, joined with "," + "]".
template <class List, class Item>
void JsonList(JsonWriter& w, const List& list, Item item) {
    w.Char('[');
    bool first = true;
    for (const auto& entry : list) {
        if (!first) w.Char(',');
        first = false;
        item(entry);
    }
    w.Char(']');
}

// An array of the records' objects.
template <class List, class Record>
void JsonArray(JsonWriter& w, const List& list, Record record) {
    JsonList(w, list, [&](const auto& item) {
        Members m(w);
        record(m, *item);
    });
}

void JsonSegments(JsonWriter& w, const CElfEditor& doc) {
    JsonArray(w, doc.Segments, [](Members& m, const CElfSegment& s) {
        JsonNum(m.Next(), "i", s.index);
        JsonNum(m.Next(), "p_type", s.p_type);
        JsonNum(m.Next(), "p_flags", s.p_flags);
        JsonHex(m.Next(), "p_offset", s.p_offset);
        JsonHex(m.Next(), "p_vaddr", s.p_vaddr);
        JsonHex(m.Next(), "p_paddr", s.p_paddr);
        JsonHex(m.Next(), "p_filesz", s.p_filesz);
        JsonHex(m.Next(), "p_memsz", s.p_memsz);
        JsonHex(m.Next(), "p_align", s.p_align);
    });
}

void JsonSections(JsonWriter& w, const CElfEditor& doc) {
    JsonArray(w, doc.Sections, [](Members& m, const CElfSection& s) {
        JsonNum(m.Next(), "i", s.index);
        JsonStr(m.Next(), "name", s.NameView());
        JsonNum(m.Next(), "sh_name", s.sh_name);
        JsonNum(m.Next(), "sh_type", s.sh_type);
        JsonHex(m.Next(), "sh_flags", s.sh_flags);
        JsonHex(m.Next(), "sh_addr", s.sh_addr);
        JsonHex(m.Next(), "sh_offset", s.sh_offset);
        JsonHex(m.Next(), "sh_size", s.sh_size);
        JsonNum(m.Next(), "sh_link", s.sh_link);
        JsonNum(m.Next(), "sh_info", s.sh_info);
        JsonHex(m.Next(), "sh_addralign", s.sh_addralign);
        JsonHex(m.Next(), "sh_entsize", s.sh_entsize);
    });
}

void JsonDynamic(JsonWriter& w, const CElfDynamic& dyn) {
    Members m(w);
    Key(m.Next(), "needed");
    JsonList(w, dyn.NeededLibs, [&](std::string_view lib) { w.Quoted(lib); });
    JsonStr(m.Next(), "soname", dyn.SoName);
    JsonStr(m.Next(), "rpath", dyn.RPath);
    JsonStr(m.Next(), "runpath", dyn.RunPath);
}

// A JSON array of names, element by element.
class NameArray {
public:
    explicit NameArray(JsonWriter& w) : w_(w) { w_.Char('['); }
    ~NameArray() { w_.Char(']'); }
    void operator()(std::string_view name) {
        Separate();
        w_.Quoted(name);
    }
    // A name that starts at start, measured as it is copied.
    void operator()(const char* start, size_t room) {
        Separate();
        w_.QuotedName(start, room);
    }

private:
    // The comma before every element but the first.
    void Separate() {
        if (!first_) w_.Char(',');
        first_ = false;
    }

    JsonWriter& w_;
    bool first_ = true;
};

// The records and names of a big ".dynsym" are long out of the cache when the dump is
// written, and the names lie all over the string table: records are fetched from memory
// well ahead of their names, and names a few ahead of their writing.
void JsonSymbolNames(JsonWriter& w, const CElfSymbols& syms, const CElfSymbols::SymbolRefs& list) {
    constexpr size_t kRecordsAhead = 32, kNamesAhead = 8;
    const size_t n = list.size();
    NameArray names(w);
    for (size_t i = 0; i < n; ++i) {
        if (i + kRecordsAhead < n) __builtin_prefetch(list[i + kRecordsAhead]);
        if (i + kNamesAhead < n) {
            // Every line the name spans, up to a few.
            const std::string_view ahead = syms.NameOf(*list[i + kNamesAhead]);
            const char* line = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(ahead.data()) & ~uintptr_t{63});
            for (const char* end = ahead.data() + std::min<size_t>(ahead.size(), 256); line < end; line += 64)
                __builtin_prefetch(line);
        }
        names(syms.NameOf(*list[i]));
    }
}

// The names at offsets into strings (CElfSymbolNames), each copied as it is measured. The
// names lie all over the string table: each is fetched from memory a few entries ahead of
// its writing.
void JsonNameStarts(JsonWriter& w, std::string_view strings, std::span<const uint32_t> offsets) {
    constexpr size_t kAhead = 8;
    const char* const chars = strings.data();
    const uint64_t held = strings.size();
    const size_t n = offsets.size();
    NameArray names(w);
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n && offsets[i + kAhead] < held) __builtin_prefetch(chars + offsets[i + kAhead]);
        const uint64_t at = offsets[i];
        if (at < held && chars[at] != 0) names(chars + at, static_cast<size_t>(held - at));
    }
}

// ".dynsym" as the document has decoded it, or else read for its names alone.
void JsonDynsym(JsonWriter& w, const CElfSymbols* syms, const CElfSymbolNames* names) {
    Members m(w);
    Key(m.Next(), "imports");
    if (syms)
        JsonSymbolNames(w, *syms, syms->Imports);
    else
        JsonNameStarts(w, names->Strings(), names->ImportOffsets());
    Key(m.Next(), "exports");
    if (syms)
        JsonSymbolNames(w, *syms, syms->Exports);
    else
        JsonNameStarts(w, names->Strings(), names->ExportOffsets());
}

void JsonEntryOffset(JsonWriter& w, const CElfEditor& doc) {
    const int32_t o = doc.Header ? doc.VAtoOffset(doc.Header->e_entry) : -1;
    if (o < 0) return w.Quoted("-1");
    const U64Value v = U64Value::Of(static_cast<uint64_t>(o));
    JsonHexText(w, &v);
}

// The whole dump: one object on one line, then CR LF.
void WriteText(JsonWriter& w, const CElfEditor& doc, const CElfDynamic& dyn, const CElfSymbols* syms,
               const CElfSymbolNames* names) {
    {
        Members m(w);
        Key(m.Next(), "header");
        JsonHeader(w, doc);
        Key(m.Next(), "segments");
        JsonSegments(w, doc);
        Key(m.Next(), "sections");
        JsonSections(w, doc);
        Key(m.Next(), "dynamic");
        JsonDynamic(w, dyn);
        Key(m.Next(), "dynsym");
        JsonDynsym(w, syms, names);
        Key(m.Next(), "entry_offset");
        JsonEntryOffset(w, doc);
    }
    w.Text("\r\n");
}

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

// The file the dump is written to. A regular output is written to a temporary file in its
// folder, which replaces it only once written and closed, so a failure part-way (a full
// disk) leaves the previous output as it was and removes the temporary file. A replaced
// output keeps its permission bits; a symbolic link to an existing file stays, and the
// file it names is replaced. An existing output that is no regular file (a device, a
// pipe) cannot be replaced and is written in place.
class Output {
public:
    ~Output() {
        if (fd_ >= 0) ::close(fd_);
        if (!tmp_.empty()) ::unlink(tmp_.c_str());
    }

    // Returns 0 or an errno.
    int Open(const std::string& path) {
        struct stat st {};
        exists_ = ::stat(path.c_str(), &st) == 0;
        mode_ = st.st_mode & 07777;
        target_ = path;
        if (exists_) {
            if (!S_ISREG(st.st_mode)) return OpenInPlace();
            struct stat link {};
            if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                char* real = ::realpath(path.c_str(), nullptr);
                if (!real) return errno;
                target_ = real;
                std::free(real);
            }
        }
        const size_t slash = target_.rfind('/');
        // A path ending in '/' names no file: opening it gives the error it always gave.
        if (slash + 1 == target_.size()) return OpenInPlace();
        const std::string folder = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : target_.substr(0, slash);
        fd_ = CreateTemporary(folder, tmp_);
        if (fd_ < 0) {
            tmp_.clear();
            return errno;
        }
        return 0;
    }

    // The writer's sink: the first error stops further writes and is kept.
    static void Sink(void* context, const char* data, size_t size) {
        auto* self = static_cast<Output*>(context);
        if (self->error_ == 0) self->error_ = WriteFd(self->fd_, data, size);
    }

    // Closes the file and puts it in place. Returns 0 or the first errno.
    int Finish() {
        int err = error_;
        if (err == 0 && !tmp_.empty() && exists_ && ::fchmod(fd_, mode_) != 0) err = errno;
        if (::close(fd_) != 0 && err == 0) err = errno;
        fd_ = -1;
        if (err == 0 && !tmp_.empty()) err = Replace();
        return err;
    }

private:
    int OpenInPlace() {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        return fd_ < 0 ? errno : 0;
    }

    // Moves the temporary file onto the target. An existing output is swapped with it in
    // one step and then removed under the temporary name: readers see the old text or the
    // new one, never none. Unlike a rename over the old file, the swap lets the file
    // system write the new text back in its own time instead of at once, which on ext4
    // costs milliseconds; the dump is no more durable either way without an fsync, and one
    // is not needed for a text that can be made again from its ELF file.
    int Replace() {
        if (exists_ && ::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
            ::unlink(tmp_.c_str());
            tmp_.clear();
            return 0;
        }
        // No output to swap with (any more), or a file system without swaps.
        if (::rename(tmp_.c_str(), target_.c_str()) != 0) return errno;
        tmp_.clear();
        return 0;
    }

    int fd_ = -1;
    int error_ = 0;
    bool exists_ = false;
    mode_t mode_ = 0;
    std::string target_;
    std::string tmp_;  // the temporary file while it exists
};

}  // namespace

// The dynamic section and ".dynsym" are decoded before the output is touched. The text is
// then written in one pass through the writer's buffer into the output's temporary file,
// so an output is only ever replaced by a complete dump. Of a ".dynsym" that the document
// has not decoded, only the names are read: the dump lists nothing else of it.
bool DumpJson(CElfEditor& doc, const std::string& path) {
    std::shared_ptr<CElfDynamic> dyn;
    std::shared_ptr<CElfSymbols> syms = doc.DecodedSymbols();
    std::unique_ptr<CElfSymbolNames> names;
    std::unique_ptr<JsonWriter> writer;
    Output out;
    try {
        dyn = doc.Dynamic();
        if (!syms) {
            names = std::make_unique<CElfSymbolNames>();
            names->LoadFromSection(doc, ".dynsym");
            if (!names->Stopped().empty()) {
                doc.errMessage("DumpJson: " + names->Stopped());
                return false;
            }
        }
        writer = std::make_unique<JsonWriter>(&Output::Sink, &out, JsonWriter::kFileBuffer);
    } catch (const std::bad_alloc&) {
        doc.errMessage("DumpJson: " + std::string(std::strerror(ENOMEM)));
        return false;
    } catch (const std::exception& e) {
        doc.errMessage(std::string("DumpJson: ") + e.what());
        return false;
    }
    int err = out.Open(path);
    if (err == 0) {
        WriteText(*writer, doc, *dyn, syms.get(), names.get());
        writer->Flush();
        // The text describes the bytes loaded only while the file is as it was: a file that
        // changed meanwhile gives no dump, and the previous output stays.
        const std::string change = doc.FileChange();
        if (!change.empty()) {
            doc.errMessage("DumpJson: " + change);
            return false;
        }
        err = out.Finish();
    }
    if (err != 0) {
        doc.errMessage("DumpJson: " + std::string(std::strerror(err)));
        return false;
    }
    return true;
}

}  // namespace kestrix
