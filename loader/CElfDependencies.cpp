#include <kestrix/CElfDependencies.h>

// glibc's <sys/platform/x86.h> is C with _Bool, which only GCC accepts in C++.
#if defined(__x86_64__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KESTRIX_HAVE_X86_PLATFORM 1
#elif defined(__x86_64__)
#include <cpuid.h>
#define KESTRIX_HAVE_X86_PLATFORM 0
#endif

#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include "CElfByteSource.h"
#include "CElfFileMap.h"
#include "DynamicTags.h"
#include "ParallelFor.h"
#include "RecordIo.h"
#include <kestrix/support/Hash.h>

#include <glob.h>
#include <sys/stat.h>

#include <fstream>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kestrix {

using namespace elf;

namespace {

// A part of a file, read straight from the object's memory map when it has one, else on
// demand in chunks through the document's ReadBytes, so that the lookups into a large
// library read only the parts of its tables they touch; a table of one chunk or less is
// read with one read. The chunks are shared by the binding's threads.
class Region {
public:
    static constexpr uint64_t kChunk = 16384;
    // file: the whole file mapped (its LoadedFileSize bytes), or null to read with pread.
    void Read(const CElfEditor& doc, const uint8_t* file, uint64_t offset, uint64_t size) {
        const uint64_t fileSize = static_cast<uint64_t>(std::max<int64_t>(doc.LoadedFileSize(), 0));
        doc_ = &doc;
        offset_ = std::min(offset, fileSize);
        size_ = std::min(size, fileSize - offset_);
        base_ = file ? file + offset_ : nullptr;
        lastZero_ = 0;
        lastZeroFound_ = false;
        chunks_.reset();
        if (!base_)
            chunks_ = std::make_unique<std::atomic<const uint8_t*>[]>(static_cast<size_t>((size_ + kChunk - 1) / kChunk));
        held_.clear();
        spans_.clear();
    }
    uint64_t size() const { return size_; }
    // The region in the map, or null when it is read through the descriptor.
    const uint8_t* Mapped() const { return base_; }
    // n bytes at at (n <= 32), as a pointer into the map or a chunk when they lie in one,
    // else copied into scratch; null when they pass the region's end.
    const uint8_t* At(uint64_t at, uint64_t n, uint8_t* scratch) const {
        if (at > size_ || n > size_ - at) return nullptr;
        if (base_) return base_ + at;
        const uint64_t c = at / kChunk;
        if ((at + n - 1) / kChunk == c) return Chunk(c) + (at - c * kChunk);
        for (uint64_t k = 0; k < n; ++k) scratch[k] = Chunk((at + k) / kChunk)[(at + k) % kChunk];
        return scratch;
    }
    // The zero-terminated string at at, as a view that lives as long as the region.
    std::string_view String(uint64_t at) const {
        if (at >= size_) return {};
        if (base_) {
            const uint8_t* p = base_ + at;
            if (const void* end = std::memchr(p, 0, static_cast<size_t>(size_ - at)))
                return {reinterpret_cast<const char*>(p), static_cast<size_t>(static_cast<const uint8_t*>(end) - p)};
            return {};
        }
        const uint64_t c = at / kChunk;
        const uint8_t* p = Chunk(c) + (at - c * kChunk);
        const uint64_t inChunk = std::min(kChunk - (at - c * kChunk), size_ - at);
        if (const void* end = std::memchr(p, 0, inChunk))
            return {reinterpret_cast<const char*>(p), static_cast<size_t>(static_cast<const uint8_t*>(end) - p)};
        // Across chunks: copied once into a text of its own.
        std::string text;
        for (uint64_t k = at; k < size_ && text.size() < 65536; ++k) {
            const char ch = static_cast<char>(Chunk(k / kChunk)[k % kChunk]);
            if (ch == 0) {
                const std::lock_guard<std::mutex> hold(lock_);
                return *spans_.emplace_back(std::make_unique<std::string>(std::move(text)));
            }
            text += ch;
        }
        return {};
    }
    // Whether String(at) is empty, found without reading the string to its end: in the map,
    // a string is cut off (and so empty) only when no zero byte follows it. Not to be called
    // for one region from several threads at once (its last zero byte is found on the first
    // call).
    bool EmptyString(uint64_t at) {
        if (!base_) return String(at).empty();
        if (!lastZeroFound_) {
            lastZeroFound_ = true;
            if (const void* z = ::memrchr(base_, 0, static_cast<size_t>(size_)))
                lastZero_ = static_cast<uint64_t>(static_cast<const uint8_t*>(z) - base_) + 1;
        }
        return at >= size_ || base_[at] == 0 || at >= lastZero_;
    }
    // Whether the string at at is name: its bytes compared in place, without finding its end.
    bool StringIs(uint64_t at, std::string_view name) const {
        if (!base_) return String(at) == name;
        if (at >= size_ || name.size() >= size_ - at) return false;
        const uint8_t* p = base_ + at;
        return p[name.size()] == 0 && std::memcmp(p, name.data(), name.size()) == 0;
    }

private:
    const uint8_t* Chunk(uint64_t c) const {
        const uint8_t* p = chunks_[static_cast<size_t>(c)].load(std::memory_order_acquire);
        if (p) return p;
        const std::lock_guard<std::mutex> hold(lock_);
        p = chunks_[static_cast<size_t>(c)].load(std::memory_order_relaxed);
        if (p) return p;
        const uint64_t from = c * kChunk;
        std::vector<uint8_t>& bytes = held_.emplace_back(
            doc_->ReadBytes(static_cast<int64_t>(offset_ + from), static_cast<size_t>(std::min(kChunk, size_ - from))));
        chunks_[static_cast<size_t>(c)].store(bytes.data(), std::memory_order_release);
        return bytes.data();
    }
    const CElfEditor* doc_ = nullptr;
    const uint8_t* base_ = nullptr;
    uint64_t lastZero_ = 0;  // in the map: one past the last zero byte, 0 when none
    bool lastZeroFound_ = false;
    uint64_t offset_ = 0, size_ = 0;
    std::unique_ptr<std::atomic<const uint8_t*>[]> chunks_;
    // Held by pointer, so that growing the lists moves no bytes handed out (and an empty
    // list allocates nothing, unlike a deque).
    mutable std::vector<std::vector<uint8_t>> held_;
    mutable std::vector<std::unique_ptr<std::string>> spans_;
    mutable std::mutex lock_;
};

}  // namespace

// The dynamic symbol table of one object (entries decoded on demand through the symbol
// record's one layout), with its GNU hash table when it has one, as the loader looks symbols
// up; else a table of the defined names built once. Found through the section headers or,
// without them, through DT_SYMTAB, DT_STRTAB and the hash tables of the dynamic table.
struct CElfLoadedObject::Index {
    Region syms, names, gnu;  // .dynsym, its string table, .gnu.hash
    bool little = true, wide = true;
    uint64_t entSize = 24, count = 0;
    uint32_t nbuckets = 0, symoffset = 0, bloomSize = 0, bloomShift = 0, bloomMask = 0;
    bool hashed = false;
    std::vector<uint64_t> bloom;  // decoded, as every lookup reads them
    std::vector<uint32_t> bucket;
    // Or, in place in the map: the filter's words (of the class's size) and the buckets.
    const uint8_t* bloomWords = nullptr;
    const uint8_t* buckets = nullptr;
    const uint8_t* chains = nullptr;  // with them, the chain words the region holds
    uint64_t chainsAt = 0, chainWords = 0;
    std::unordered_multimap<std::string_view, uint32_t> byName;
    // The whole file mapped read-only, when the process allows mapped reads; the tables
    // are then read in place, and only the pages the lookups touch are read at all.
    CElfFileMap map;
    const uint8_t* file = nullptr;

    void Read(const CElfEditor& doc) {
        if (const CElfByteSource* src = doc.ByteSource(); src && doc.LoadedFileSize() > 0 &&
            map.Map(src->Descriptor(), 0, static_cast<size_t>(doc.LoadedFileSize())))
            file = map.data();
        little = doc.isLittleEndian;
        wide = doc.is64bit;
        const uint64_t rec = RecordSize<CElfSymbol>(wide);
        const int32_t sections = static_cast<int32_t>(doc.Sections.size());
        bool haveSyms = false, haveHash = false;
        for (const auto& sec : doc.Sections) {
            if (sec->sh_type == SHT_DYNSYM && !haveSyms) {
                haveSyms = true;
                entSize = std::max<uint64_t>(sec->sh_entsize.Value(), rec);
                syms.Read(doc, file, sec->sh_offset.Value(), sec->sh_size.Value());
                count = syms.size() / entSize;
                if (sec->sh_link > 0 && sec->sh_link < sections) {
                    const CElfSection& str = *doc.Sections[static_cast<size_t>(sec->sh_link)];
                    names.Read(doc, file, str.sh_offset.Value(), str.sh_size.Value());
                }
            } else if (sec->sh_type == SHT_GNU_HASH && !haveHash) {
                haveHash = true;
                gnu.Read(doc, file, sec->sh_offset.Value(), sec->sh_size.Value());
            }
        }
        if (!haveSyms) ReadThroughDynamic(doc, rec, haveHash);
        if (gnu.size() >= 16) {
            nbuckets = U32(0);
            symoffset = U32(4);
            bloomSize = U32(8);
            bloomShift = U32(12);
            const uint32_t wordSize = wide ? 8 : 4;
            const uint64_t need = 16 + uint64_t{bloomSize} * wordSize + uint64_t{nbuckets} * 4;
            hashed = nbuckets != 0 && bloomSize != 0 && bloomShift < (wide ? 64u : 32u) && need <= gnu.size() &&
                     symoffset <= count;
            if (hashed) {
                bloomMask = bloomSize - 1;
                chainsAt = need;
                // In the host's byte order and mapped, the filter and the buckets are read in
                // place, as the loader reads them.
                const uint8_t* at = file && little == HostLittle() ? gnu.At(0, need, nullptr) : nullptr;
                if (at) {
                    bloomWords = at + 16;
                    buckets = bloomWords + uint64_t{bloomSize} * wordSize;
                    chains = at + need;
                    chainWords = (gnu.size() - need) / 4;
                    return;
                }
                bloom.resize(bloomSize);
                for (uint32_t k = 0; k < bloomSize; ++k) bloom[k] = Word(16 + uint64_t{k} * wordSize);
                bucket.resize(nbuckets);
                for (uint32_t k = 0; k < nbuckets; ++k) bucket[k] = U32(16 + uint64_t{bloomSize} * wordSize + k * 4ull);
            }
        }
        if (!hashed)
            for (uint64_t i = 1; i < count; ++i) {
                const CElfSymbol s = Sym(i);
                if (s.st_shndx != SHN_UNDEF) byName.emplace(NameOf(s), static_cast<uint32_t>(i));
            }
    }
    // An object without section headers: the tables where the dynamic table says they were
    // loaded, the symbol count from its hash tables.
    void ReadThroughDynamic(const CElfEditor& doc, uint64_t rec, bool haveHash) {
        CElfDynamicEntries dynamic;
        dynamic.Load(doc);
        uint64_t va = 0, off = 0, avail = 0;
        if (!dynamic.FindInSegment(DT_SYMTAB, va) || !DynamicTags::FileRange(doc, va, off, avail)) return;
        uint64_t ent = 0;
        entSize = dynamic.FindInSegment(DT_SYMENT, ent) ? std::max(ent, rec) : rec;
        count = std::min(DynamicTags::SymbolCount(doc, dynamic), avail / entSize);
        syms.Read(doc, file, off, count * entSize);
        if (dynamic.FindInSegment(DT_STRTAB, va) && DynamicTags::FileRange(doc, va, off, avail)) {
            uint64_t strsz = 0;
            names.Read(doc, file, off, dynamic.FindInSegment(DT_STRSZ, strsz) ? std::min(strsz, avail) : avail);
        }
        if (!haveHash && dynamic.FindInSegment(DT_GNU_HASH, va) && DynamicTags::FileRange(doc, va, off, avail))
            gnu.Read(doc, file, off, avail);
    }
    // The entries that may be imports: those before the hashed ones, which the GNU hash
    // table leaves out (undefined symbols are never hashed); all without one.
    uint64_t ImportEnd() const { return hashed ? symoffset : count; }

    template <bool Is64, bool Little>
    static void Decode(const uint8_t* p, CElfSymbol& s) {
        FixedFieldDecoder<Is64, Little> io{p};
        CElfSymbol::Fields(io, s);
    }
    // Entry i (i < count).
    CElfSymbol Sym(uint64_t i) const {
        CElfSymbol s;
        uint8_t scratch[32];
        const uint8_t* p = syms.At(i * entSize, RecordSize<CElfSymbol>(wide), scratch);
        if (!p) return s;
        if (wide)
            little ? Decode<true, true>(p, s) : Decode<true, false>(p, s);
        else
            little ? Decode<false, true>(p, s) : Decode<false, false>(p, s);
        s.index = static_cast<int32_t>(i);
        return s;
    }
    std::string_view NameOf(const CElfSymbol& s) const { return names.String(static_cast<uint32_t>(s.st_name)); }

    uint32_t U32(uint64_t at) const {
        uint8_t scratch[4];
        const uint8_t* p = gnu.At(at, 4, scratch);
        if (!p) return 0;
        return little ? p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24
                      : p[3] | p[2] << 8 | p[1] << 16 | uint32_t{p[0]} << 24;
    }
    // Chain word k of the GNU hash table (0 past the table's end).
    uint32_t Chain(uint64_t k) const {
        if (chains) return k < chainWords ? Load<uint32_t>(chains + k * 4) : 0;
        return U32(chainsAt + k * 4);
    }
    uint64_t Word(uint64_t at) const {
        if (!wide) return U32(at);
        const uint64_t a = U32(at), b = U32(at + 4);
        return little ? a | b << 32 : b | a << 32;
    }

    template <class T>
    static T Load(const uint8_t* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static bool HostLittle() { return std::endian::native == std::endian::little; }

    // The GNU hash of a name.
    static uint32_t Hash(std::string_view name) { return support::GnuHash(name); }

    // Whether an entry whose name has GNU hash h may be here: the GNU hash table's filter
    // lets it through (always without that table).
    bool MayHold(uint32_t h) const {
        if (!hashed) return true;
        // The word index masked as the loader masks it (the filter's size is a power of
        // two), which keeps a damaged size inside the filter too.
        const uint32_t log = wide ? 6 : 5, low = (1u << log) - 1;
        const uint32_t w = (h >> log) & bloomMask;
        const uint64_t word = !bloomWords ? bloom[w]
                              : wide      ? Load<uint64_t>(bloomWords + w * 8ull)
                                          : Load<uint32_t>(bloomWords + w * 4ull);
        const uint64_t mask = (uint64_t{1} << (h & low)) | (uint64_t{1} << ((h >> bloomShift) & low));
        return (word & mask) == mask;
    }

    static constexpr size_t kGroup = 16;
    // Brings into the cache what looking up each of m names (m <= kGroup, by their hashes,
    // which the filter let through) will read in place in the map: the bucket, the chain,
    // the entry and the start of its name, one step for all of them at a time, so that the
    // group's cache misses overlap instead of following one another. Reads nothing past the
    // tables.
    void Prefetch(const uint32_t* h, size_t m) const {
        // A prefetch has no effect the compiler sees, so a call of a function making only
        // prefetches would be dropped as dead without this.
        asm volatile("");
        if (!bloomWords || !chains || !syms.Mapped() || !names.Mapped()) return;
        uint64_t at[kGroup];
        for (size_t k = 0; k < m; ++k) {
            at[k] = h[k] % nbuckets;
            __builtin_prefetch(buckets + at[k] * 4);
        }
        for (size_t k = 0; k < m; ++k) {
            if (at[k] == UINT64_MAX) continue;
            const uint64_t i = Load<uint32_t>(buckets + at[k] * 4);
            at[k] = i >= symoffset && i - symoffset < chainWords && i < count ? i : UINT64_MAX;
            if (at[k] != UINT64_MAX) __builtin_prefetch(chains + (i - symoffset) * 4);
        }
        const uint64_t rec = RecordSize<CElfSymbol>(wide);
        for (size_t k = 0; k < m; ++k) {
            if (at[k] == UINT64_MAX) continue;
            // The first entry of the chain with the name's hash, among its next few.
            uint64_t i = at[k];
            at[k] = UINT64_MAX;
            for (const uint64_t end = std::min<uint64_t>({count, symoffset + chainWords, i + 4}); i < end; ++i) {
                const uint32_t h2 = Load<uint32_t>(chains + (i - symoffset) * 4);
                if ((h[k] | 1) == (h2 | 1)) {
                    if (i * entSize + rec <= syms.size()) at[k] = i;
                    break;
                }
                if (h2 & 1) break;
            }
            if (at[k] != UINT64_MAX) __builtin_prefetch(syms.Mapped() + at[k] * entSize);
        }
        for (size_t k = 0; k < m; ++k) {
            if (at[k] == UINT64_MAX) continue;
            // st_name, the first word of the entry in both classes.
            const uint32_t name = Load<uint32_t>(syms.Mapped() + at[k] * entSize);
            if (name < names.size()) __builtin_prefetch(names.Mapped() + name);
        }
    }

    // Calls visit with every entry named name (whose GNU hash is h) until it returns true.
    template <class Visit>
    void ForEach(std::string_view name, uint32_t h, Visit visit) const {
        if (hashed) {
            if (!MayHold(h)) return;
            uint64_t i = buckets ? Load<uint32_t>(buckets + (h % nbuckets) * 4ull) : bucket[h % nbuckets];
            if (i < symoffset) return;
            for (; i < count; ++i) {
                const uint32_t h2 = Chain(i - symoffset);
                if ((h | 1) == (h2 | 1)) {
                    const CElfSymbol s = Sym(i);
                    if (names.StringIs(static_cast<uint32_t>(s.st_name), name) && visit(s)) return;
                }
                if (h2 & 1) return;
            }
            return;
        }
        const auto [from, to] = byName.equal_range(name);
        for (auto it = from; it != to; ++it)
            if (visit(Sym(it->second))) return;
    }
};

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

// The folders listed by an ld.so.conf file (host path conf), following its include lines
// (globs, relative to the file's folder) under sysroot; depth bounds include cycles.
void ReadLdSoConf(const std::string& sysroot, const std::string& conf, int depth, std::vector<std::string>& out) {
    std::ifstream in(sysroot + conf);
    std::string line;
    while (depth < 16 && std::getline(in, line)) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        const size_t b = line.find_first_not_of(" \t"), e = line.find_last_not_of(" \t\r");
        if (b == std::string::npos) continue;
        line = line.substr(b, e - b + 1);
        if (line.rfind("include", 0) == 0 && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
            std::string pattern = line.substr(line.find_first_not_of(" \t", 7));
            if (pattern[0] != '/') pattern = DirName(conf) + "/" + pattern;
            glob_t g{};
            if (::glob((sysroot + pattern).c_str(), 0, nullptr, &g) == 0)
                for (size_t i = 0; i < g.gl_pathc; ++i)
                    ReadLdSoConf(sysroot, std::string(g.gl_pathv[i]).substr(sysroot.size()), depth + 1, out);
            ::globfree(&g);
        } else if (line.rfind("hwcap", 0) != 0) {
            for (const std::string& d : SplitPath(line, false))
                if (!d.empty()) out.push_back(d);
        }
    }
}

std::string ClassName(int32_t c) { return c == ELFCLASS64 ? "ELFCLASS64" : c == ELFCLASS32 ? "ELFCLASS32" : "ELFCLASSNONE"; }

}  // namespace

namespace {
class TablesAside;
}  // namespace

struct CElfDependencies::Context {
    CElfSearchOptions opt;
    CElfHeader want;  // the file's class, byte order and machine
    std::string lib, platform, mainOrigin;
    std::vector<std::string> subdirs;      // glibc-hwcaps and legacy subdirectories, most specific first
    std::vector<std::string> defaultDirs;  // the system search path
    std::vector<std::string> libraryPath;
    int32_t abiFlags = 0;
    CElfLdCache cache;
    bool cacheRead = false, cacheOk = false, confRead = false;
    std::vector<std::string> confDirs;
    std::unordered_map<std::string, bool> dirs;  // whether a folder exists
    std::unordered_map<std::string, int32_t> byName;  // requested names, sonames and paths
    std::vector<std::pair<dev_t, ino_t>> ids;          // per object, the file's identity
    std::string mainName;
    // The interpreter, loaded first, enters the scope when a need names it.
    std::unique_ptr<CElfEditor> interp;
    std::string interpPath, interpSoname;
    dev_t interpDev = 0;
    ino_t interpIno = 0;
    std::vector<std::string> bareSubdirs;  // the glibc-hwcaps subdirectories by their names alone
    // Per object, its dynamic table, which the search reads after handing the object's
    // document to the threads reading its tables (aside, when they run).
    std::vector<std::shared_ptr<CElfDynamic>> dynamics;
    TablesAside* aside = nullptr;
    // Takes object k as described: its tables may be read from now on.
    void Described(size_t k, CElfEditor& doc);

    // The cache's entry for name: one in a glibc-hwcaps subdirectory this machine supports
    // first, by the subdirectories as given, then by their names alone.
    std::string CacheHit(const std::string& name) const {
        const std::string hit = cache.Lookup(name, abiFlags, subdirs);
        return hit.empty() ? cache.Lookup(name, abiFlags, bareSubdirs) : hit;
    }

    std::string Host(const std::string& p) const {
        if (opt.sysroot.empty() || p.empty() || p[0] != '/') return p;
        return opt.sysroot + p;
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
void CElfDependencies::Describe(Context&, CElfLoadedObject& o) {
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

// Fills info from decoded version tables; false when the object has none.
bool FillVersions(const std::shared_ptr<const CElfVersions>& v, CElfVersionInfo& info) {
    if (!v || !v->HasVersions) return false;
    for (const CElfVerneed& n : v->Needs)
        for (const CElfVernaux& a : v->AuxesOf(n))
            info.needs.push_back({std::string(n.file), std::string(a.name), (a.vna_flags & CElfVersions::VER_FLG_WEAK) != 0});
    for (const CElfVerdef& d : v->Defs)
        if (!(d.vd_flags & CElfVersions::VER_FLG_BASE)) info.defines.emplace_back(d.name);
    info.decoded = v;
    return true;
}

}  // namespace

bool ReadSymbolVersions(CElfEditor& doc, CElfVersionInfo& info) { return FillVersions(doc.Versions(), info); }

CElfVersionInfo::OfSymbol CElfVersionInfo::Of(size_t i) const {
    OfSymbol out;
    if (decoded) {
        const CElfSymbolVersion v = decoded->OfSymbol(i);
        out.version = v.name;
        out.library = v.defined ? std::string_view() : v.file;
        out.hidden = v.hidden;
        out.named = !v.name.empty();
        return out;
    }
    if (i < defVersion.size() && !defVersion[i].empty()) out.version = defVersion[i];
    if (i < needVersion.size() && !needVersion[i].empty()) {
        out.version = needVersion[i];
        if (i < needLibrary.size()) out.library = needLibrary[i];
    }
    out.hidden = i < defHidden.size() && defHidden[i];
    out.named = !out.version.empty();
    return out;
}

CElfDependencies::CElfDependencies() = default;
CElfDependencies::~CElfDependencies() = default;

const CElfLoadedObject::Index& CElfDependencies::IndexOf(CElfLoadedObject& o) {
    if (!o.index) {
        o.index = std::make_shared<CElfLoadedObject::Index>();
        o.index->Read(*o.doc);
    }
    return *o.index;
}

std::vector<ImportNeed> CElfDependencies::Imports(int32_t object) {
    if (object < 0 || static_cast<size_t>(object) >= Objects.size()) return {};
    CElfLoadedObject& o = Objects[static_cast<size_t>(object)];
    IndexOf(o);
    return ImportsOf(o);
}

namespace {

// Calls visit with each import of a loaded object whose index is read: each named undefined
// global or weak .dynsym entry, in table order, with the version it needs when its versions
// are known.
template <class Visit>
void ForEachImport(const CElfLoadedObject& o, Visit visit) {
    const CElfLoadedObject::Index& idx = *o.index;
    const CElfVersionInfo* versions = o.hasVersions ? &o.versions : nullptr;
    for (uint64_t i = 1; i < idx.ImportEnd(); ++i) {
        const CElfSymbol s = idx.Sym(i);
        if (s.st_shndx != SHN_UNDEF || (s.Bind() != STB_GLOBAL && s.Bind() != STB_WEAK)) continue;
        ImportNeed need;
        need.name = idx.NameOf(s);
        if (need.name.empty()) continue;
        need.weak = s.Bind() == STB_WEAK;
        need.symIndex = static_cast<int32_t>(i);
        if (versions) {
            const CElfVersionInfo::OfSymbol v = versions->Of(i);
            need.version = v.version;
            need.library = v.library;
        }
        visit(need);
    }
}

// How many imports ForEachImport visits, found without reading their names or versions.
size_t CountImports(CElfLoadedObject::Index& idx) {
    size_t count = 0;
    for (uint64_t i = 1; i < idx.ImportEnd(); ++i) {
        const CElfSymbol s = idx.Sym(i);
        if (s.st_shndx != SHN_UNDEF || (s.Bind() != STB_GLOBAL && s.Bind() != STB_WEAK)) continue;
        if (idx.names.EmptyString(static_cast<uint32_t>(s.st_name))) continue;
        ++count;
    }
    return count;
}

// The references one binding thread has looked up, by the hash of their name and version:
// slots of the hash (high half) and the index in Bindings plus one (low half, 0 for a free
// slot), open-addressed and kept at most half full, the table doubled as it fills.
class LookedUp {
public:
    // A table sized for about expected references, so that it is not grown while filled.
    explicit LookedUp(size_t expected = 0) { slots_.assign(std::bit_ceil(std::max<size_t>(1024, expected * 2 + 1)), 0); }
    // The slot holding the reference whose key is key and for which same(index) holds, or
    // the free slot it would take.
    template <class Same>
    uint64_t& Find(uint32_t key, Same same) {
        const size_t mask = slots_.size() - 1;
        size_t i = key & mask;
        for (; slots_[i] != 0; i = (i + 1) & mask)
            if (static_cast<uint32_t>(slots_[i] >> 32) == key && same(At(slots_[i]))) break;
        return slots_[i];
    }
    static size_t At(uint64_t slot) { return static_cast<uint32_t>(slot) - size_t{1}; }
    // Fills the free slot Find gave for index at; the slot is not to be used after.
    void Add(uint64_t& slot, uint32_t key, size_t at) {
        slot = uint64_t{key} << 32 | static_cast<uint32_t>(at + 1);
        if (++used_ * 2 <= slots_.size()) return;
        std::vector<uint64_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const uint64_t e : old) {
            if (e == 0) continue;
            size_t i = (e >> 32) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = e;
        }
    }

private:
    std::vector<uint64_t> slots_;
    size_t used_ = 0;
};

}  // namespace

std::vector<ImportNeed> CElfDependencies::ImportsOf(const CElfLoadedObject& o) {
    std::vector<ImportNeed> out;
    ForEachImport(o, [&](const ImportNeed& need) { out.push_back(need); });
    return out;
}

std::vector<CElfTreeRow> CElfDependencies::TreeRows() const {
    std::vector<CElfTreeRow> rows;
    if (Nodes.empty()) return rows;
    std::vector<bool> expanded(Objects.size(), false);
    // Depth first with an explicit stack (a hostile tree may be deep): node, depth.
    std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [n, depth] = stack.back();
        stack.pop_back();
        const CElfLibraryNode& node = Nodes[static_cast<size_t>(n)];
        CElfTreeRow row{n, n, depth, true};
        const int32_t object = node.object;
        if (object >= 0 && static_cast<size_t>(object) < Objects.size()) {
            if (expanded[static_cast<size_t>(object)]) {
                row.first = false;
            } else {
                expanded[static_cast<size_t>(object)] = true;
                row.shown = Objects[static_cast<size_t>(object)].node;
            }
        }
        rows.push_back(row);
        if (!row.first) continue;
        const std::vector<int32_t>& children = Nodes[static_cast<size_t>(row.shown)].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (n != 0 || Nodes[static_cast<size_t>(*it)].rule != "interpreter") stack.emplace_back(*it, depth + 1);
    }
    return rows;
}

std::string CElfDependencies::Verdict() const {
    if (WouldLoad()) return "loads here";
    std::string verdict;
    auto count = [&](size_t n, const char* one, const char* many) {
        if (n == 0) return;
        verdict += (verdict.empty() ? " " : ", ") + std::to_string(n) + ' ' + (n == 1 ? one : many);
    };
    count(static_cast<size_t>(MissingLibraries), "missing library", "missing libraries");
    count(MissingVersions.size(), "missing version", "missing versions");
    count(Unresolved.size(), "undefined symbol", "undefined symbols");
    return "would fail:" + (verdict.empty() ? std::string(" the interpreter") : verdict);
}

// The loader's checks of a loaded candidate's header (open_verify): "" when it fits;
// otherwise why not, with fatal set when the loader stops at it rather than going on searching.
static std::string CheckHeader(const CElfHeader& want, const CElfHeader& h, bool& fatal) {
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

namespace {

// What the binding reads of one object: its symbol index and versions, and its imports'
// count.
struct ObjectTables {
    std::shared_ptr<CElfLoadedObject::Index> index;
    CElfVersionInfo versions;
    bool hasVersions = false;
    size_t imports = 0;
};

// Reads the symbol tables and the versions of doc as the binding reads them.
ObjectTables ReadTables(CElfEditor& doc, const CElfSearchOptions& opt) {
    using Reader = bool (*)(CElfEditor&, CElfVersionInfo&);
    const Reader* reader = opt.versions.target<Reader>();
    // The search read the headers alone. A document that cannot be read further is read
    // through its dynamic table, as one without section headers is.
    doc.FinishLoad();
    ObjectTables t;
    t.index = std::make_shared<CElfLoadedObject::Index>();
    t.index->Read(doc);
    if (reader && *reader == &ReadSymbolVersions && t.index->file) {
        // The default reader's tables, read in place in the object's map.
        auto v = std::make_shared<CElfVersions>();
        v->LoadMapped(doc, t.index->file);
        t.hasVersions = FillVersions(v, t.versions);
    } else if (opt.versions) {
        t.hasVersions = opt.versions(doc, t.versions);
    }
    t.imports = CountImports(*t.index);
    return t;
}

// The tables of the objects found so far read on other threads while the search goes on:
// the search hands each object over once done with its document, the threads take them in
// turn until Stop, and the binding reads those left.
class TablesAside {
public:
    explicit TablesAside(const CElfSearchOptions& opt) : opt_(opt) {}
    // Object k's document, which the calling thread no longer touches.
    void Add(size_t k, CElfEditor& doc) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (slots_.size() <= k) slots_.resize(k + 1);
            slots_[k].doc = &doc;
            queue_.push_back(k);
        }
        asked_.notify_one();
    }
    // Reads the tables of the objects handed over, on the calling thread, until Stop.
    void Serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            asked_.wait(hold, [&] { return stop_ || next_ < queue_.size(); });
            if (stop_) return;
            Slot& slot = slots_[queue_[next_++]];
            hold.unlock();
            try {
                slot.tables = ReadTables(*slot.doc, opt_);
                slot.done = true;
            } catch (...) {
                // Read again, and the failure raised, by the binding.
            }
            hold.lock();
        }
    }
    void Stop() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        asked_.notify_all();
    }
    // Once every Serve has returned: object k's tables when they were read, else null.
    ObjectTables* Read(size_t k) { return k < slots_.size() && slots_[k].done ? &slots_[k].tables : nullptr; }

private:
    struct Slot {
        CElfEditor* doc = nullptr;
        ObjectTables tables;
        bool done = false;
    };
    const CElfSearchOptions& opt_;
    std::mutex lock_;
    std::condition_variable asked_;
    std::deque<Slot> slots_;  // by object, not moved as it grows
    std::vector<size_t> queue_;
    size_t next_ = 0;
    bool stop_ = false;
};

}  // namespace

void CElfDependencies::Context::Described(size_t k, CElfEditor& doc) {
    if (dynamics.size() <= k) dynamics.resize(k + 1);
    dynamics[k] = doc.Dynamic();
    if (aside) aside->Add(k, doc);
}

bool CElfDependencies::Resolve(const std::string& path, const CElfSearchOptions& options) {
    Nodes.clear();
    Objects.clear();
    Bindings.clear();
    Problems.clear();
    Unresolved.clear();
    MissingVersions.clear();
    Interpreter.clear();
    Error.clear();
    MissingLibraries = 0;
    Context cx;
    cx.opt = options;
    auto doc = std::make_unique<CElfEditor>();
    if (!doc->LoadFile(path)) {
        Error = path + ": " + doc->errMessage();
        while (!Error.empty() && (Error.back() == '\n' || Error.back() == '\r')) Error.pop_back();
        return false;
    }
    cx.want = *doc->Header;
    cx.mainName = path;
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
    std::vector<std::string> hwcaps = cx.subdirs;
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
    Secure = options.secure >= 0 ? options.secure != 0 : (st.st_mode & (S_ISUID | S_ISGID)) != 0;
    std::string abs = path;
    if (abs.empty() || abs[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) abs = Join(cwd, path);
    }
    if (!options.sysroot.empty() && abs.compare(0, options.sysroot.size(), options.sysroot) == 0 &&
        abs.size() > options.sysroot.size() && abs[options.sysroot.size()] == '/')
        abs = abs.substr(options.sysroot.size());
    cx.mainOrigin = DirName(abs);
    if (!Secure)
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
    Nodes.push_back(root);
    CElfLoadedObject self;
    self.path = path;
    self.doc = std::move(doc);
    self.node = 0;
    Objects.push_back(std::move(self));
    cx.ids.emplace_back(st.st_dev, st.st_ino);

    // The interpreter named by PT_INTERP, found at its path and checked like a library.
    for (const auto& seg : Objects[0].doc->Segments) {
        if (seg->p_type != PT_INTERP) continue;
        const uint64_t size = std::min<uint64_t>(seg->p_filesz.Value(), 4096);
        const std::vector<uint8_t> bytes = Objects[0].doc->ReadBytes(static_cast<int64_t>(seg->p_offset.Value()), size);
        Interpreter.assign(bytes.begin(), bytes.end());
        Interpreter.resize(std::strlen(Interpreter.c_str()));
        break;
    }
    Describe(cx, Objects[0]);
    cx.Described(0, *Objects[0].doc);
    cx.byName[path] = 0;
    if (!Objects[0].soname.empty()) cx.byName.emplace(Objects[0].soname, 0);
    if (!Interpreter.empty()) {
        CElfLibraryNode n;
        n.name = Interpreter;
        n.rule = "interpreter";
        n.parent = 0;
        auto idoc = std::make_unique<CElfEditor>();
        struct stat ist{};
        if (!Exists(cx.Host(Interpreter), &ist) || !idoc->LoadFileHeaders(cx.Host(Interpreter))) {
            n.error = "cannot open the interpreter";
            n.tried.push_back({Interpreter, "not found"});
            Problems.push_back(path + ": interpreter " + Interpreter + ": No such file or directory");
        } else if (idoc->Header->eiClass != cx.want.eiClass || idoc->Header->e_machine != cx.want.e_machine ||
                   idoc->Header->eiData != cx.want.eiData) {
            n.error = "the interpreter is not of the file's class, byte order and machine";
            n.tried.push_back({Interpreter, n.error});
            Problems.push_back(path + ": interpreter " + Interpreter + ": " + n.error);
        } else {
            n.path = Interpreter;
            cx.interpPath = Interpreter;
            cx.interpSoname = idoc->Dynamic()->SoName;
            cx.interpDev = ist.st_dev;
            cx.interpIno = ist.st_ino;
            cx.interp = std::move(idoc);
        }
        Nodes.push_back(n);
        Nodes[0].children.push_back(1);
    }

    // Breadth first: each object's needs in order, the objects they load appended behind.
    auto search = [&] {
        for (size_t k = 0; k < Objects.size(); ++k) {
            const std::shared_ptr<CElfDynamic> dyn = cx.dynamics[k];
            const int32_t node = Objects[k].node;
            for (size_t i = 0; i < dyn->NeededLibs.size(); ++i) {
                const std::string name(dyn->NeededLibs[i]);
                Load(cx, name, static_cast<int32_t>(k), node);
            }
        }
    };
    // Beside a search of more than a few libraries, a thread or two read the tables of the
    // objects found so far, the file's own first.
    const size_t helpers = cx.dynamics[0]->NeededLibs.size() < 4 ? 0 : std::min<size_t>(2, HardwareThreads() - 1);
    std::optional<TablesAside> aside;  // kept for the binding, which takes what was read
    if (helpers == 0) {
        search();
    } else {
        aside.emplace(cx.opt);
        cx.aside = &*aside;
        aside->Add(0, *Objects[0].doc);  // described before the threads were there
        ParallelFor(helpers + 1, [&](size_t part) {
            if (part != 0) return aside->Serve();
            struct StopAtEnd {
                TablesAside& tables;
                ~StopAtEnd() { tables.Stop(); }
            } stop{*aside};
            search();
        });
    }
    for (const CElfLibraryNode& n : Nodes)
        if (!n.error.empty() && n.rule != "interpreter") {
            ++MissingLibraries;
            Problems.push_back(path + ": error while loading shared libraries: " + n.name + ": " + n.error);
        }
    Bind(cx);
    return true;
}

// Loads a candidate and checks it as the loader does: "" when it fits, else why not (fatal as
// CheckHeader sets it).
static std::string Verify(const CElfHeader& want, const std::string& host, std::unique_ptr<CElfEditor>& doc,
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
    st = doc->ByteSource()->Opened();
    return CheckHeader(want, *doc->Header, fatal);
}

int32_t CElfDependencies::Load(Context& cx, const std::string& name, int32_t loaderObject, int32_t parentNode) {
    const int32_t nodeIndex = static_cast<int32_t>(Nodes.size());
    Nodes.emplace_back();
    Nodes[static_cast<size_t>(parentNode)].children.push_back(nodeIndex);
    auto node = [&]() -> CElfLibraryNode& { return Nodes[static_cast<size_t>(nodeIndex)]; };
    node().name = name;
    node().parent = parentNode;

    auto adopt = [&](int32_t object, const std::string& rule) {
        node().object = object;
        node().duplicate = true;
        node().path = Objects[static_cast<size_t>(object)].path;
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
        const int32_t index = static_cast<int32_t>(Objects.size());
        Objects.push_back(std::move(o));
        CElfLoadedObject& obj = Objects.back();
        Describe(cx, obj);
        cx.Described(static_cast<size_t>(index), *obj.doc);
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
        node().tried.push_back({candidate, why});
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
        const std::string origin = &o == &Objects[0] ? cx.mainOrigin : DirName(o.path);
        std::string e;
        for (const std::string& r : raw)
            if (!r.empty() && cx.Expand(r, origin, &o == &Objects[0], Secure, e)) out.push_back(e);
        return out;
    };

    bool done = false;
    if (name.find('/') != std::string::npos) {
        std::string e;
        const CElfLoadedObject& ld = Objects[static_cast<size_t>(loaderObject)];
        if (cx.Expand(name, ld.path == Objects[0].path ? cx.mainOrigin : DirName(ld.path), false, Secure, e))
            done = attempt(e, "path");
    } else {
        const CElfLoadedObject& ld = Objects[static_cast<size_t>(loaderObject)];
        if (!ld.hasRunPath) {
            // DT_RPATH of the loading object, then of each object that loaded it, up to the file.
            bool didMain = false;
            for (int32_t k = loaderObject; k >= 0 && !done; k = Objects[static_cast<size_t>(k)].loader) {
                const CElfLoadedObject& o = Objects[static_cast<size_t>(k)];
                if (o.rpath.empty()) continue;
                if (k == 0) didMain = true;
                done = searchDirs(expandList(o, o.rpath), "DT_RPATH of " + o.path);
            }
            if (!done && !didMain && !Objects[0].rpath.empty())
                done = searchDirs(expandList(Objects[0], Objects[0].rpath), "DT_RPATH of " + Objects[0].path);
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
                    ReadLdSoConf(cx.opt.sysroot, "/etc/ld.so.conf", 0, cx.confDirs);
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

void CElfDependencies::Bind(Context& cx) {
    // Whether entry s of object o defines the symbol for a reference asking for version, by
    // the loader's rules: a versioned reference takes the definition of that version or one
    // that names none (an object without versions, a global entry); a reference without a
    // version takes any definition but a hidden one.
    auto defines = [&](const CElfLoadedObject& o, const CElfSymbol& s, std::string_view version) {
        if (s.st_shndx == SHN_UNDEF) return false;
        const int32_t type = s.SymType(), bind = s.Bind();
        if (s.st_value.IsZero() && s.st_shndx != SHN_ABS && type != STT_TLS) return false;
        if (type != STT_NOTYPE && type != STT_OBJECT && type != STT_FUNC && type != STT_COMMON && type != STT_TLS &&
            type != STT_GNU_IFUNC)
            return false;
        if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) return false;
        const int32_t vis = s.st_other & 3;
        if (vis == STV_HIDDEN || vis == STV_INTERNAL) return false;
        if (!o.hasVersions) return true;
        const CElfVersionInfo::OfSymbol has = o.versions.Of(static_cast<size_t>(s.index));
        if (!version.empty()) return has.version == version || (!has.named && !has.hidden);
        return !has.hidden;
    };
    // Every object's symbol tables and versions, read on threads of their own (each object
    // by one thread), then every object's imports bound, the objects shared out the same way.
    const size_t n = Objects.size();
    // More threads pay for their start past a couple of dozen objects, up to four: the work
    // is mostly first reads of mapped pages and of fresh memory, and more threads faulting
    // pages at once wait on each other for the address space's lock.
    const size_t threads = std::min<size_t>(4, ThreadCountFor(n, 24));
    // Each object's bindings are written in place, from its offset in Bindings, so that no
    // copy of them is made: its imports are counted with its tables.
    std::vector<size_t> first(n + 1, 0);
    ParallelRuns(n, 1, threads, [&](size_t, size_t k, size_t) {
        CElfLoadedObject& o = Objects[k];
        ObjectTables* aside = cx.aside ? cx.aside->Read(k) : nullptr;
        ObjectTables t = aside ? std::move(*aside) : ReadTables(*o.doc, cx.opt);
        o.index = std::move(t.index);
        o.versions = std::move(t.versions);
        o.hasVersions = t.hasVersions;
        first[k + 1] = t.imports;
    });
    for (size_t k = 0; k < n; ++k) first[k + 1] += first[k];
    Bindings.assign(first[n], CElfBinding{});
    // Every import written in place, with the GNU hash of its name and the key of its name
    // and version, each object by one thread.
    std::vector<uint32_t> hashes(first[n]), keys(first[n]);
    ParallelRuns(n, 1, threads, [&](size_t, size_t k, size_t) {
        size_t at = first[k];
        ForEachImport(Objects[k], [&](const ImportNeed& need) {
            CElfBinding& b = Bindings[at];
            b.object = static_cast<int32_t>(k);
            b.name = need.name;
            b.version = need.version;
            b.weak = need.weak;
            hashes[at] = CElfLoadedObject::Index::Hash(need.name);
            keys[at] = hashes[at] ^ (CElfLoadedObject::Index::Hash(need.version) * 0x9E3779B1u);
            ++at;
        });
    });
    // Every reference to a name and version binds alike in the one global scope, so each
    // distinct one is looked up once: refOf[at] names the distinct reference of binding at,
    // distinct[r] its first binding. The keys are shared out among the threads by their
    // high bits (the tables place them by their low ones), each thread numbering its own.
    std::vector<uint32_t> refOf(first[n]), distinct;
    {
        const size_t parts = threads;
        auto partOf = [&](uint32_t key) { return static_cast<size_t>((uint64_t{key} * parts) >> 32); };
        std::vector<std::vector<uint32_t>> own(parts);
        ParallelFor(parts, [&](size_t part) {
            LookedUp table(first[n] / parts);
            std::vector<uint32_t>& mine = own[part];
            for (size_t at = 0; at < first[n]; ++at) {
                const uint32_t key = keys[at];
                if (partOf(key) != part) continue;
                const CElfBinding& b = Bindings[at];
                uint64_t& slot = table.Find(key, [&](size_t r) {
                    const CElfBinding& seen = Bindings[mine[r]];
                    return seen.name == b.name && seen.version == b.version;
                });
                if (slot != 0) {
                    refOf[at] = static_cast<uint32_t>(LookedUp::At(slot));
                    continue;
                }
                refOf[at] = static_cast<uint32_t>(mine.size());
                table.Add(slot, key, mine.size());
                mine.push_back(static_cast<uint32_t>(at));
            }
        });
        std::vector<uint32_t> base(parts, 0);
        for (size_t part = 0; part < parts; ++part) {
            base[part] = static_cast<uint32_t>(distinct.size());
            distinct.insert(distinct.end(), own[part].begin(), own[part].end());
        }
        if (parts > 1)
            ParallelRuns(first[n], 4096, threads, [&](size_t, size_t from, size_t to) {
                for (size_t at = from; at < to; ++at) refOf[at] += base[partOf(keys[at])];
            });
    }
    // The lookups, a run of references at a time, an object at a time in load order: each
    // object's filter, buckets and chains stay in the cache while a run's references that are
    // still unbound are looked up in it.
    std::vector<int32_t> providerOf(distinct.size(), -1);
    constexpr size_t kRun = 1024, kGroup = CElfLoadedObject::Index::kGroup;
    ParallelRuns(distinct.size(), kRun, threads, [&](size_t, size_t from, size_t to) {
        // The references of the run still unbound, with the hashes of their names; those an
        // object's filter lets through, which are few, are looked up a group at a time.
        struct Ref {
            uint32_t h, r;
        };
        Ref pending[kRun], maybe[kRun];
        size_t left = 0;
        for (size_t r = from; r < to; ++r) pending[left++] = {hashes[distinct[r]], static_cast<uint32_t>(r)};
        for (size_t p = 0; p < n && left > 0; ++p) {
            const CElfLoadedObject& o = Objects[p];
            const CElfLoadedObject::Index& idx = *o.index;
            size_t keep = 0, count = 0;
            for (size_t k = 0; k < left; ++k) (idx.MayHold(pending[k].h) ? maybe[count++] : pending[keep++]) = pending[k];
            for (size_t g = 0; g < count; g += kGroup) {
                const size_t m = std::min(kGroup, count - g);
                uint32_t h[kGroup];
                for (size_t k = 0; k < m; ++k) h[k] = maybe[g + k].h;
                idx.Prefetch(h, m);
                for (size_t k = 0; k < m; ++k) {
                    const uint32_t r = maybe[g + k].r;
                    const CElfBinding& b = Bindings[distinct[r]];
                    idx.ForEach(b.name, h[k], [&](const CElfSymbol& s) {
                        if (!defines(o, s, b.version)) return false;
                        providerOf[r] = static_cast<int32_t>(p);
                        return true;
                    });
                    if (providerOf[r] < 0) pending[keep++] = maybe[g + k];
                }
            }
            left = keep;
        }
    });
    struct Found {
        std::vector<std::string> unresolved, missing;
    };
    std::vector<Found> found(n);
    ParallelRuns(n, 1, threads, [&](size_t, size_t k, size_t) {
        const CElfLoadedObject& from = Objects[k];
        Found& out = found[k];
        for (size_t at = first[k]; at < first[k + 1]; ++at) {
            CElfBinding& b = Bindings[at];
            b.provider = providerOf[refOf[at]];
            if (b.provider < 0 && !b.weak) {
                std::string line = "undefined symbol: " + std::string(b.name);
                if (!b.version.empty()) line += ", version " + std::string(b.version);
                out.unresolved.push_back(line + " (" + from.path + ")");
            }
        }
        // Each version the object requires of a loaded library that has versions.
        for (const CElfVersionInfo::Need& v : from.versions.needs) {
            for (const CElfLoadedObject& o : Objects) {
                if (o.soname != v.library || !o.hasVersions) continue;
                const bool defined = std::find(o.versions.defines.begin(), o.versions.defines.end(), v.version) !=
                                     o.versions.defines.end();
                if (!defined && !v.weak)
                    out.missing.push_back(o.path + ": version `" + v.version + "' not found (required by " +
                                          from.path + ")");
                break;
            }
        }
    });
    for (Found& f : found) {
        for (std::string& u : f.unresolved) Unresolved.push_back(std::move(u));
        for (std::string& m : f.missing) MissingVersions.push_back(std::move(m));
    }
    for (const std::string& v : MissingVersions) Problems.push_back(cx.mainName + ": " + v);
    for (const std::string& u : Unresolved) Problems.push_back(cx.mainName + ": symbol lookup error: " + u);
}

}  // namespace kestrix
