#include <kestrix/CElfSecurity.h>

#include <kestrix/CElfDebugFiles.h>
#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/CElfNotes.h>
#include <kestrix/ElfConstants.h>
#include <kestrix/CheckedMath.h>
#include <kestrix/support/Hex.h>
#include <kestrix/support/Path.h>
#include <kestrix/ElfNames.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kestrix {

using namespace elf;
using Kind = CElfSecurityRecord::Kind;

namespace {

using support::Hex;

// A [start, end) range of addresses.
struct Range {
    uint64_t start = 0, end = 0;
    bool Holds(const Range& r) const { return r.start >= start && r.end <= end; }
};

Range SegmentRange(const CElfSegment& s) {
    return {s.p_vaddr.Value(), CheckedMath::EndOf(s.p_vaddr.Value(), s.p_memsz.Value())};
}

bool IsX86(int32_t m) { return m == EM_386 || m == EM_X86_64; }

// The machines whose loader maps the stack executable when PT_GNU_STACK is absent.
bool StackExecutableByDefault(int32_t m) { return m != EM_AARCH64 && m != EM_RISCV && m != EM_LOONGARCH; }

// The plain functions that FORTIFY_SOURCE replaces by a checking __NAME_chk.
constexpr std::string_view kFortifiable[] = {
    "confstr",   "fgets",      "fgets_unlocked", "fgetws",    "fprintf",   "fread",     "fread_unlocked",
    "fwprintf",  "getcwd",     "getdomainname",  "getgroups", "gethostname", "getlogin_r", "gets",
    "getwd",     "mbsnrtowcs", "mbsrtowcs",      "mbstowcs",  "memcpy",    "memmove",   "mempcpy",
    "memset",    "poll",       "ppoll",          "pread",     "pread64",   "printf",    "ptsname_r",
    "read",      "readlink",   "readlinkat",     "realpath",  "recv",      "recvfrom",  "snprintf",
    "sprintf",   "stpcpy",     "stpncpy",        "strcat",    "strcpy",    "strncat",   "strncpy",
    "swprintf",  "syslog",     "ttyname_r",      "vfprintf",  "vfwprintf", "vprintf",   "vsnprintf",
    "vsprintf",  "vswprintf",  "vsyslog",        "vwprintf",  "wcpcpy",    "wcpncpy",   "wcrtomb",
    "wcscat",    "wcscpy",     "wcsncat",        "wcsncpy",   "wcsnrtombs", "wcsrtombs", "wcstombs",
    "wctomb",    "wmemcpy",    "wmemmove",       "wmempcpy",  "wmemset",   "wprintf",
};

// The binary search needs kFortifiable in ascending byte order, where '_' sorts before the
// lower-case letters. A name added out of order can be missed, and can hide its neighbours as
// well.
bool IsFortifiable(std::string_view name) {
    return std::binary_search(std::begin(kFortifiable), std::end(kFortifiable), name);
}

// "a, b, c and 4 more" of up to three names.
std::string NameList(const std::vector<std::string_view>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < 3; ++i) out.append(i ? ", " : "").append(names[i]);
    if (names.size() > 3) out += " and " + std::to_string(names.size() - 3) + " more";
    return out;
}

class Reader {
public:
    explicit Reader(CElfEditor& doc) : doc_(doc), type_(doc.Header->e_type), machine_(doc.Header->e_machine) {
        dyn_ = doc.DynamicEntries();
        // A core file can have program headers too, but they describe a memory image and no
        // loadable program, so the type is tested as well. Relro, Stack and Rwx answer "n/a" when
        // this is false.
        hasSegments_ = !doc.Segments.empty() && (type_ == ET_EXEC || type_ == ET_DYN);
    }

    void Read(std::vector<CElfSecurityProperty>& out) {
        out_ = &out;
        Pie();
        Relro();
        Stack();
        Rwx();
        Symbols();
        TextRel();
        Paths();
        Note();
        Debug();
    }

private:
    // The weak mark is separate from the verdict: a partial RELRO or a missing canary is reported
    // without it, and only steps that pass true make AnyWeak answer yes.
    void Add(const char* name, std::string verdict, std::string reason, CElfSecurityRecord record = {},
             bool weak = false) {
        out_->push_back({name, std::move(verdict), weak, std::move(reason), record});
    }
    void NotApplicable(const char* name, const std::string& why) { Add(name, "n/a", why, {Kind::Header, 0}); }

    // The position of the first dynamic entry tagged tag, or -1.
    int64_t Entry(int64_t tag) const {
        // The first match wins when a tag is repeated. The result is a position and not the entry,
        // as it also serves as the index of a Kind::DynamicEntry record.
        const auto e = dyn_->Entries();
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i].d_tag == tag) return static_cast<int64_t>(i);
        return -1;
    }
    uint64_t Value(int64_t at) const { return at < 0 ? 0 : dyn_->Entries()[static_cast<size_t>(at)].d_val; }
    const CElfSegment* FirstSegment(int32_t type) const {
        for (const auto& s : doc_.Segments)
            if (s->p_type == type) return s.get();
        return nullptr;
    }
    const CElfSection* SectionNamed(std::string_view name) const {
        for (const auto& s : doc_.Sections)
            if (s->NameView() == name) return s.get();
        return nullptr;
    }
    std::string TypeText() const {
        return type_ == ET_REL ? "a relocatable object" : type_ == ET_CORE ? "a core file" : "a file without segments";
    }

    // DF_1_PIE is asked before PT_INTERP because a static PIE has no interpreter and would
    // otherwise pass for a shared library. The first case that fits decides, and its dynamic
    // entry, segment or header becomes the record.
    void Pie() {
        const int64_t flags1 = Entry(DT_FLAGS_1);
        const CElfSegment* interp = FirstSegment(PT_INTERP);
        if (type_ == ET_DYN && flags1 >= 0 && (Value(flags1) & DF_1_PIE))
            Add("pie", "PIE", "ET_DYN with DF_1_PIE in DT_FLAGS_1", {Kind::DynamicEntry, flags1});
        else if (type_ == ET_DYN && interp)
            Add("pie", "PIE", "ET_DYN with PT_INTERP (segment " + std::to_string(interp->index) + ")",
                {Kind::Segment, interp->index});
        else if (type_ == ET_DYN)
            Add("pie", "shared library", "ET_DYN without PT_INTERP or DF_1_PIE", {Kind::Header, 0});
        else if (type_ == ET_EXEC)
            Add("pie", "not PIE", "ET_EXEC: a position-dependent executable", {Kind::Header, 0});
        else
            NotApplicable("pie", "e_type " + std::to_string(type_) + ": " + TypeText());
    }

    // Full needs two things: the parts found must lie inside PT_GNU_RELRO, and the binding must be
    // immediate, since lazily bound slots have to stay writable after start-up. The method
    // collects the binding first, then the parts, and words the reason from both.
    void Relro() {
        if (!hasSegments_) return NotApplicable("relro", TypeText());
        // Immediate binding and where it is asked for.
        std::string binding;
        int64_t bindAt = -1;
        const int64_t flags = Entry(DT_FLAGS), flags1 = Entry(DT_FLAGS_1), bindNow = Entry(DT_BIND_NOW);
        if (bindNow >= 0) binding = "DT_BIND_NOW", bindAt = bindNow;
        // The comma keeps both assignments under the if. The names add up while bindAt keeps the
        // first entry: with DF_BIND_NOW and DF_1_NOW set and no DT_BIND_NOW, binding is
        // "DF_BIND_NOW, DF_1_NOW" and bindAt stays on DT_FLAGS.
        if (flags >= 0 && (Value(flags) & DF_BIND_NOW)) binding += (binding.empty() ? "" : ", ") + std::string("DF_BIND_NOW"), bindAt = bindAt < 0 ? flags : bindAt;
        if (flags1 >= 0 && (Value(flags1) & DF_1_NOW)) binding += (binding.empty() ? "" : ", ") + std::string("DF_1_NOW"), bindAt = bindAt < 0 ? flags1 : bindAt;
        const bool dynamic = !dyn_->Entries().empty();

        const CElfSegment* relro = FirstSegment(PT_GNU_RELRO);
        if (!relro)
            return Add("relro", "none",
                       binding.empty() ? "no PT_GNU_RELRO" : "no PT_GNU_RELRO, so " + binding + " protects nothing",
                       bindAt >= 0 ? CElfSecurityRecord{Kind::DynamicEntry, bindAt} : CElfSecurityRecord{Kind::Header, 0},
                       true);
        const Range r = SegmentRange(*relro);
        // What must lie inside it: the dynamic section, .got and .got.plt (by address; the
        // latter from DT_PLTGOT when there are no section headers).
        std::vector<std::string> covered, uncovered;
        const auto check = [&](const char* what, bool present, Range part) {
            if (!present) return;
            (r.Holds(part) ? covered : uncovered).push_back(what);
        };
        // The segment is preferred because it is there even when the section headers have been
        // removed; the section is the fallback.
        const CElfSegment* dynSeg = FirstSegment(PT_DYNAMIC);
        const CElfSection* dynSec = SectionNamed(".dynamic");
        if (dynSeg)
            check(".dynamic", true, SegmentRange(*dynSeg));
        else if (dynSec)
            check(".dynamic", true, {dynSec->sh_addr.Value(), CheckedMath::EndOf(dynSec->sh_addr.Value(), dynSec->sh_size.Value())});
        for (const char* name : {".got", ".got.plt"}) {
            const CElfSection* s = SectionNamed(name);
            // An empty section has no slots to protect, and must not turn the verdict into
            // partial.
            if (s && s->sh_size.Value() != 0)
                check(name, true, {s->sh_addr.Value(), CheckedMath::EndOf(s->sh_addr.Value(), s->sh_size.Value())});
        }
        const int64_t pltgot = Entry(DT_PLTGOT);
        // DT_PLTGOT gives an address but no size, so one byte stands for the table: a value of
        // 0x3FE8 is tested as 0x3FE8-0x3FE9. It is used only when neither section exists, as their
        // headers give the real extent.
        if (!SectionNamed(".got.plt") && !SectionNamed(".got") && pltgot >= 0)
            check("DT_PLTGOT", true, {Value(pltgot), Value(pltgot) + 1});

        std::string reason = "PT_GNU_RELRO " + Hex(r.start) + "-" + Hex(r.end);
        const auto join = [](const std::vector<std::string>& v) {
            std::string s;
            for (size_t i = 0; i < v.size(); ++i) s += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + v[i];
            return s;
        };
        if (!covered.empty()) reason += " covers " + join(covered);
        if (!uncovered.empty()) reason += std::string(covered.empty() ? "" : ";") + " does not cover " + join(uncovered);
        if (covered.empty() && uncovered.empty()) reason += " (no .got or dynamic section to cover)";
        reason += "; " + (binding.empty() ? std::string(dynamic ? "lazy binding (no DT_BIND_NOW, DF_BIND_NOW or DF_1_NOW)"
                                                                : "no dynamic section, nothing bound lazily")
                                          : binding);
        // A file with no dynamic section has no lazy binding, so coverage alone decides. With
        // .got.plt outside the segment the verdict is partial even under DT_BIND_NOW.
        const bool full = uncovered.empty() && (!binding.empty() || !dynamic);
        Add("relro", full ? "full" : "partial", reason, {Kind::Segment, relro->index});
    }

    void Stack() {
        if (!hasSegments_) return NotApplicable("stack", TypeText());
        const CElfSegment* stack = FirstSegment(PT_GNU_STACK);
        if (stack) {
            // When the header exists its PF_X bit decides on every machine; the default for the
            // machine counts only without it. An executable stack is marked weak in both cases.
            const bool exec = (stack->p_flags & PF_X) != 0;
            return Add("stack", exec ? "executable" : "non-executable",
                       "PT_GNU_STACK (segment " + std::to_string(stack->index) + ") flags " + stack->FlagsStr(),
                       {Kind::Segment, stack->index}, exec);
        }
        const bool exec = StackExecutableByDefault(machine_);
        Add("stack", exec ? "executable" : "non-executable",
            std::string("no PT_GNU_STACK: the stack of e_machine ") + std::to_string(machine_) + " is " +
                (exec ? "executable" : "non-executable") + " by default",
            {Kind::Header, 0}, exec);
    }

    void Rwx() {
        if (!hasSegments_) return NotApplicable("rwx", TypeText());
        std::string list;
        int32_t first = -1, n = 0;
        for (const auto& s : doc_.Segments) {
            // Comparing with the whole mask demands both bits. A plain data segment leaves only
            // PF_W after the masking and is skipped, as is code with only PF_X.
            if (!s->IsLoad() || (s->p_flags & (PF_W | PF_X)) != (PF_W | PF_X)) continue;
            if (first < 0) first = s->index;
            // The count goes on past the three segments that are spelled out, so five of them give
            // three addresses and " and 2 more", with first still naming the earliest for the
            // record.
            if (++n <= 3) list += (n > 1 ? ", " : "") + std::string("segment ") + std::to_string(s->index) + " at " + Hex(s->p_vaddr.Value());
        }
        if (n == 0) return Add("rwx", "none", "no PT_LOAD segment is both writable and executable", {Kind::Header, 0});
        if (n > 3) list += " and " + std::to_string(n - 3) + " more";
        Add("rwx", std::to_string(n) + (n == 1 ? " segment" : " segments"), "writable and executable PT_LOAD: " + list,
            {Kind::Segment, first}, true);
    }

    void Symbols() {
        // The canary's symbols and the fortified and plain functions, from .dynsym, then .symtab.
        CElfSecurityRecord canary;
        std::string canaryName;
        std::vector<std::string_view> chk, plain;
        CElfSecurityRecord chkAt, plainAt;
        // The position tells the tables apart below: 0 is the dynamic one, 1 is .symtab. The
        // vector also holds on to the tables while chk and plain keep string_views of their names.
        std::vector<std::shared_ptr<CElfSymbols>> tables = {doc_.Symbols()};
        if (SectionNamed(".symtab")) tables.push_back(doc_.SymbolsAll());
        for (size_t t = 0; t < tables.size(); ++t) {
            const CElfSymbols& table = *tables[t];
            for (const CElfSymbol& sym : table.All) {
                const std::string_view name = table.NameOf(sym);
                // The shortest names looked for have four letters, such as read and gets, so
                // nothing wanted is dropped here.
                if (name.size() < 4) continue;
                if (name == "__stack_chk_fail" || name == "__stack_chk_guard" || name == "__intel_security_cookie") {
                    // A default record has Kind::None, so this holds until the first match;
                    // .dynsym is walked first, so its symbol wins over the same one in .symtab.
                    if (canary.kind == Kind::None) {
                        canary = {t == 0 ? Kind::DynamicSymbol : Kind::Symbol, sym.index};
                        canaryName = std::string(name) + (sym.st_shndx == SHN_UNDEF ? " imported" : " defined") +
                                     (t == 0 ? " (.dynsym " : " (.symtab ") + std::to_string(sym.index) + ")";
                    }
                    continue;
                }
                // A memcpy defined in the file itself does not show which library function was
                // called, so only undefined symbols go on.
                if (sym.st_shndx != SHN_UNDEF || sym.SymType() == STT_SECTION || sym.SymType() == STT_FILE) continue;
                // More than six characters leaves at least one between "__" and "_chk".
                // __memcpy_chk goes to chk; memcpy goes to plain, where the next line then demands
                // that the table knows it.
                std::vector<std::string_view>& into =
                    name.size() > 6 && name.substr(0, 2) == "__" && name.substr(name.size() - 4) == "_chk" ? chk : plain;
                if (&into == &plain && !IsFortifiable(name)) continue;
                // An import is often in both .dynsym and .symtab; it must count once.
                if (std::find(into.begin(), into.end(), name) != into.end()) continue;
                if (into.empty()) (&into == &chk ? chkAt : plainAt) = {t == 0 ? Kind::DynamicSymbol : Kind::Symbol, sym.index};
                into.push_back(name);
            }
        }
        if (canary.kind != Kind::None)
            Add("canary", "yes", canaryName, canary);
        else
            Add("canary", "no", "no __stack_chk_fail, __stack_chk_guard or __intel_security_cookie symbol", {Kind::Header, 0});
        std::string reason = std::to_string(chk.size()) + " checking functions" + (chk.empty() ? "" : " (" + NameList(chk) + ")") + ", " +
                             std::to_string(plain.size()) + " fortifiable plain ones" + (plain.empty() ? "" : " (" + NameList(plain) + ")");
        // One checking function is enough for yes, even if plain ones remain; the counts in the
        // reason show the mix. Only plain ones give no, and neither kind gives n/a.
        Add("fortify", !chk.empty() ? "yes" : plain.empty() ? "n/a" : "no", reason,
            !chk.empty() ? chkAt : plain.empty() ? CElfSecurityRecord{Kind::Header, 0} : plainAt);
    }

    void TextRel() {
        // The mere presence of DT_TEXTREL counts and its value is ignored, while DT_FLAGS must
        // have the DF_TEXTREL bit set.
        const int64_t tag = Entry(DT_TEXTREL), flags = Entry(DT_FLAGS);
        if (tag >= 0) return Add("textrel", "yes", "DT_TEXTREL (dynamic entry " + std::to_string(tag) + ")", {Kind::DynamicEntry, tag}, true);
        if (flags >= 0 && (Value(flags) & DF_TEXTREL))
            return Add("textrel", "yes", "DF_TEXTREL in DT_FLAGS (dynamic entry " + std::to_string(flags) + ")",
                       {Kind::DynamicEntry, flags}, true);
        Add("textrel", "no", dyn_->Entries().empty() ? "no dynamic section" : "neither DT_TEXTREL nor DF_TEXTREL", {Kind::Header, 0});
    }

    void Paths() {
        struct stat st{};
        const bool setuid = ::stat(doc_.LoadedFile.c_str(), &st) == 0 && (st.st_mode & (S_ISUID | S_ISGID));
        const std::string origin = support::FolderPrefix(doc_.LoadedFile);
        std::vector<std::string> risky;
        int64_t first = -1, any = -1, entries = 0;
        const auto e = dyn_->Entries();
        for (size_t i = 0; i < e.size(); ++i) {
            if (e[i].d_tag != DT_RPATH && e[i].d_tag != DT_RUNPATH) continue;
            const char* tag = DynamicTags::Name(EM_NONE, static_cast<uint64_t>(e[i].d_tag));
            if (any < 0) any = static_cast<int64_t>(i);
            const std::string_view text = dyn_->StringOf(e[i]);
            for (size_t start = 0;;) {
                const size_t end = std::min(text.find(':', start), text.size());
                const std::string_view dir = text.substr(start, end - start);
                ++entries;
                std::string why;
                const bool fromOrigin = dir.substr(0, 7) == "$ORIGIN" || dir.substr(0, 9) == "${ORIGIN}";
                if (dir.empty())
                    why = "empty (the working directory)";
                else if (fromOrigin && setuid)
                    why = "$ORIGIN in a set-user-ID file";
                else if (!fromOrigin && dir[0] != '/' && dir[0] != '$')
                    why = "relative";
                else if (dir.find('$') == std::string_view::npos || fromOrigin) {
                    std::string path = fromOrigin ? origin + std::string(dir.substr(dir[1] == '{' ? 9 : 7)) : std::string(dir);
                    struct stat ds{};
                    if (::stat(path.c_str(), &ds) == 0 && S_ISDIR(ds.st_mode) && (ds.st_mode & S_IWOTH))
                        why = "world-writable directory";
                }
                if (!why.empty()) {
                    if (first < 0) first = static_cast<int64_t>(i);
                    if (risky.size() < 4) risky.push_back(std::string(tag) + " \"" + std::string(dir) + "\" " + why);
                }
                if (end >= text.size()) break;
                start = end + 1;
            }
        }
        if (any < 0) return Add("rpath", "none", "no DT_RPATH or DT_RUNPATH", {Kind::Header, 0});
        if (risky.empty())
            return Add("rpath", "safe", std::to_string(entries) + " absolute or $ORIGIN directories", {Kind::DynamicEntry, any});
        std::string reason;
        for (const std::string& r : risky) reason += (reason.empty() ? "" : "; ") + r;
        Add("rpath", "risky", reason, {Kind::DynamicEntry, first}, true);
    }

    void Note() {
        const auto notes = doc_.Notes();
        int64_t at = -1;
        uint32_t x86 = 0, arm = 0, isa = 0;
        bool hasX86 = false, hasArm = false, hasIsa = false;
        for (size_t i = 0; i < notes->Notes.size(); ++i) {
            if (!CElfNotes::Is(notes->Notes[i], "GNU", NT_GNU_PROPERTY_TYPE_0)) continue;
            at = static_cast<int64_t>(i);
            // The complete properties, at most the first 256.
            const std::vector<CElfGnuProperty> properties = notes->GnuProperties(notes->Notes[i]);
            for (size_t k = 0; k < properties.size() && k < 256 && !properties[k].Cut(); ++k) {
                const uint32_t type = properties[k].pr_type, word = properties[k].word;
                if (type == GNU_PROPERTY_X86_FEATURE_1_AND) x86 = word, hasX86 = true;
                if (type == GNU_PROPERTY_AARCH64_FEATURE_1_AND) arm = word, hasArm = true;
                if (type == GNU_PROPERTY_X86_ISA_1_NEEDED) isa = word, hasIsa = true;
            }
            break;
        }
        const CElfSecurityRecord rec = at >= 0 ? CElfSecurityRecord{Kind::Note, at} : CElfSecurityRecord{Kind::Header, 0};
        const std::string where = at >= 0 ? "GNU property note (note " + std::to_string(at + 1) + ")" : "no GNU property note";
        const auto feature = [&](const char* name, bool machine, const char* machines, bool has, uint32_t word,
                                 uint32_t bit, const char* property) {
            if (!machine) return NotApplicable(name, std::string("not ") + machines);
            const bool on = has && (word & bit);
            Add(name, on ? "yes" : "no",
                at < 0 ? where
                       : where + (has ? std::string(": ") + property + " " + Hex(word) : std::string(" without ") + property),
                rec);
        };
        const bool x86Machine = IsX86(machine_), armMachine = machine_ == EM_AARCH64;
        feature("ibt", x86Machine, "x86", hasX86, x86, GNU_PROPERTY_X86_FEATURE_1_IBT, "X86_FEATURE_1_AND");
        feature("shstk", x86Machine, "x86", hasX86, x86, GNU_PROPERTY_X86_FEATURE_1_SHSTK, "X86_FEATURE_1_AND");
        feature("bti", armMachine, "AArch64", hasArm, arm, GNU_PROPERTY_AARCH64_FEATURE_1_BTI, "AARCH64_FEATURE_1_AND");
        feature("pac", armMachine, "AArch64", hasArm, arm, GNU_PROPERTY_AARCH64_FEATURE_1_PAC, "AARCH64_FEATURE_1_AND");
        if (!x86Machine) return NotApplicable("isa", "not x86");
        static constexpr const char* kLevels[] = {"baseline", "x86-64-v2", "x86-64-v3", "x86-64-v4"};
        int level = -1;
        for (int b = 0; b < 4; ++b)
            if (isa & (1u << b)) level = b;
        Add("isa", level < 0 ? "baseline" : kLevels[level],
            hasIsa ? where + ": X86_ISA_1_NEEDED " + Hex(isa) : at < 0 ? where : where + " without X86_ISA_1_NEEDED", rec);
    }

    void Debug() {
        const CElfSection* symtab = nullptr;
        const CElfSection* debug = nullptr;
        for (const auto& s : doc_.Sections) {
            if (!symtab && s->sh_type == SHT_SYMTAB) symtab = s.get();
            const std::string_view n = s->NameView();
            if (!debug && (n.substr(0, 7) == ".debug_" || n.substr(0, 8) == ".zdebug_")) debug = s.get();
        }
        if (symtab)
            Add("stripped", "no", ".symtab (section " + std::to_string(symtab->index) + ", " + Hex(symtab->sh_size.Value()) + " bytes)",
                {Kind::Section, symtab->index});
        else
            Add("stripped", "yes", "no .symtab section", {Kind::Header, 0});
        if (debug)
            Add("debuginfo", "yes", std::string(debug->NameView()) + " (section " + std::to_string(debug->index) + ")",
                {Kind::Section, debug->index});
        else
            Add("debuginfo", "no", "no .debug_* or .zdebug_* section", {Kind::Header, 0});

        const auto notes = doc_.Notes();
        int64_t idNote = -1;
        for (size_t i = 0; i < notes->Notes.size() && idNote < 0; ++i)
            if (CElfNotes::Is(notes->Notes[i], "GNU", NT_GNU_BUILD_ID)) idNote = static_cast<int64_t>(i);
        const std::string id = notes->BuildId();
        if (idNote >= 0)
            Add("buildid", "yes", "NT_GNU_BUILD_ID " + id + " (note " + std::to_string(idNote + 1) + ")", {Kind::Note, idNote});
        else
            Add("buildid", "no", "no NT_GNU_BUILD_ID note", {Kind::Header, 0});

        const auto files = doc_.DebugFiles();
        if (files->BuildIdFound)
            Add("debugfile", "yes", files->BuildIdPath + " (by build ID)", {Kind::Note, idNote});
        else if (!files->LinkPath.empty())
            Add("debugfile", "yes", files->LinkPath + " (by .gnu_debuglink" + (files->CrcMatches ? ", CRC matches)" : ", CRC differs)"),
                {Kind::Header, 0});
        else
            Add("debugfile", "no",
                files->HasDebugLink ? "no file named " + files->LinkName + " in " + std::to_string(files->Searched.size()) + " places"
                : !files->BuildIdPath.empty() ? "no " + files->BuildIdPath
                                               : "neither a build ID nor .gnu_debuglink",
                {Kind::Header, 0});
    }

    CElfEditor& doc_;
    int32_t type_, machine_;
    std::shared_ptr<const CElfDynamicEntries> dyn_;
    bool hasSegments_ = false;
    std::vector<CElfSecurityProperty>* out_ = nullptr;
};

}  // namespace

void CElfSecurity::Load(CElfEditor& doc) {
    // Cleared before the test, so a document that is not loaded leaves an empty list and no
    // results of an earlier one.
    Properties.clear();
    if (!doc.isLoaded) return;
    Reader(doc).Read(Properties);
}

// The pointer goes into Properties, so the next Load invalidates it. Null means no such property,
// which is also the answer for every name while the list is empty.
const CElfSecurityProperty* CElfSecurity::Find(const char* name) const {
    for (const CElfSecurityProperty& p : Properties)
        if (std::strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

bool CElfSecurity::AnyWeak() const {
    return std::any_of(Properties.begin(), Properties.end(), [](const CElfSecurityProperty& p) { return p.weak; });
}

const char* CElfSecurity::KindName(Kind kind) {
    switch (kind) {
        case Kind::Header: return "header";
        case Kind::Segment: return "segment";
        case Kind::Section: return "section";
        case Kind::DynamicEntry: return "dynamic entry";
        case Kind::DynamicSymbol: return "dynamic symbol";
        case Kind::Symbol: return "symbol";
        case Kind::Note: return "note";
        case Kind::None: break;
    }
    return "";
}

std::string CElfSecurity::RecordText(const CElfSecurityRecord& r) {
    if (r.kind == Kind::None) return {};
    if (r.kind == Kind::Header) return "header";
    // Notes are numbered from 1, as the Notes view's # column counts them.
    return std::string(KindName(r.kind)) + " " + std::to_string(r.kind == Kind::Note ? r.index + 1 : r.index);
}

std::string CElfSecurity::VerdictText(const CElfSecurityProperty& p) { return p.verdict + (p.weak ? " (weak)" : ""); }

// Empty for the header as well as for Kind::None, since neither names one particular entry.
std::string CElfSecurity::DecidingRecord(const CElfSecurityProperty& p) {
    return p.record.kind == Kind::Header ? std::string() : RecordText(p.record);
}

}  // namespace kestrix
