#include <kestrix/CElfLdCache.h>

#include <kestrix/ElfConstants.h>
#include <kestrix/CElfFileMap.h>
#include <kestrix/support/FileSystem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <numeric>

namespace kestrix {

using namespace elf;

namespace {

constexpr std::string_view kNewMagic = "glibc-ld.so.cache1.1";
constexpr std::string_view kOldMagic = "ld.so-1.7.0";
constexpr size_t kHeaderSize = 48, kEntrySize = 24, kOldHeaderSize = 16, kOldEntrySize = 12;
constexpr uint32_t kExtensionMagic = 0xEAA42174u;
constexpr uint32_t kTagHwcaps = 1;

uint32_t U32(std::string_view b, uint64_t at) {
    if (at > b.size() || b.size() - at < 4) return 0;
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);  // the cache is written in the machine's own byte order
    return v;
}

uint64_t U64(std::string_view b, uint64_t at) {
    if (at > b.size() || b.size() - at < 8) return 0;
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// The zero-terminated string at offset at of the new header's block, or empty past the end.
std::string_view StringAt(std::string_view b, uint64_t base, uint32_t off) {
    const uint64_t at = base + off;
    if (at >= b.size()) return {};
    const char* p = b.data() + at;
    const void* end = std::memchr(p, 0, b.size() - at);
    return end ? std::string_view(p, static_cast<const char*>(end) - p) : std::string_view();
}

}  // namespace

struct CElfLdCache::Held {
    std::string bytes;
    std::unique_ptr<CElfFileMap> map;  // the file, when mapped instead of read
    std::string_view view;             // the bytes, in the map or in bytes
    // The entries by full name, then in the entries' order: a lookup compares O(log n)
    // names, however many keys share a hash (one allocation for the whole cache).
    std::vector<uint32_t> byName;
    std::atomic<uint64_t> compared{0};
};

CElfLdCache::CElfLdCache() : held_(std::make_unique<Held>()) {}
CElfLdCache::~CElfLdCache() = default;

bool CElfLdCache::Load(const std::string& path) {
    // Read whole with reads of its size: the loader's cache is read on every search. Mapped
    // instead where the process allows it, so that only the pages the parse reads are read.
    // Opened without waiting (a FIFO planted as the cache must not stall the search); only a
    // regular file of a bounded size is read.
    constexpr uint64_t kMaxSize = uint64_t{256} << 20;
    struct stat st{};
    const int fd = support::OpenRegularFile(path, kMaxSize, st);
    if (fd < 0) {
        Error = path + ": cannot be read";
        return false;
    }
    const size_t size = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
    auto map = std::make_unique<CElfFileMap>();
    if (size > 0 && map->Map(fd, 0, size)) {
        ::close(fd);
        held_->bytes.clear();
        held_->map = std::move(map);
        held_->view = std::string_view(reinterpret_cast<const char*>(held_->map->data()), held_->map->size());
        return ParseHeld();
    }
    std::string bytes(size, '\0');
    support::ReadInto(fd, bytes);
    ::close(fd);
    return Parse(std::move(bytes));
}

bool CElfLdCache::Parse(std::string bytes) {
    held_->bytes = std::move(bytes);
    held_->map.reset();
    held_->view = held_->bytes;
    return ParseHeld();
}

bool CElfLdCache::ParseHeld() {
    const std::string_view b = held_->view;
    std::vector<uint32_t>& byName = held_->byName;
    entries_.clear();
    byName.clear();
    uint64_t base = 0;
    if (b.compare(0, kOldMagic.size(), kOldMagic) == 0) {
        const uint64_t old = U32(b, 12);
        base = (kOldHeaderSize + old * kOldEntrySize + 7) & ~uint64_t{7};
    }
    if (base > b.size() || b.size() - base < kHeaderSize || b.compare(base, kNewMagic.size(), kNewMagic) != 0) {
        Error = "not a glibc-ld.so.cache1.1 file";
        return false;
    }
    const uint64_t nlibs = U32(b, base + 20);
    const uint32_t extension = U32(b, base + 32);
    if (nlibs > (b.size() - base - kHeaderSize) / kEntrySize) {
        Error = "the cache lists more entries than it holds";
        return false;
    }
    // The glibc-hwcaps subdirectory names of the extension block, when it lists them.
    std::vector<std::string_view> subdirs;
    if (extension != 0 && U32(b, base + extension) == kExtensionMagic) {
        const uint64_t count = U32(b, base + extension + 4);
        for (uint64_t i = 0; i < count && i < 64; ++i) {
            const uint64_t sec = base + extension + 8 + i * 16;
            if (U32(b, sec) != kTagHwcaps) continue;
            const uint64_t off = U32(b, sec + 8), size = U32(b, sec + 12);
            for (uint64_t k = 0; k + 4 <= size && k < 4096 * 4; k += 4)
                subdirs.push_back(StringAt(b, base, U32(b, base + off + k)));
        }
    }
    entries_.reserve(nlibs);
    for (uint64_t i = 0; i < nlibs; ++i) {
        const uint64_t at = base + kHeaderSize + i * kEntrySize;
        Entry e;
        e.flags = static_cast<int32_t>(U32(b, at));
        e.key = StringAt(b, base, U32(b, at + 4));
        e.value = StringAt(b, base, U32(b, at + 8));
        e.osversion = U32(b, at + 12);
        e.hwcap = U64(b, at + 16);
        // An extension entry has exactly the extension bit in its high half and the index of
        // its subdirectory in the low half.
        if ((e.hwcap >> 32) == (kHwcapExtension >> 32)) {
            const uint32_t index = static_cast<uint32_t>(e.hwcap);
            if (index < subdirs.size()) e.hwcapsSubdir = subdirs[index];
        }
        entries_.push_back(e);
    }
    byName.resize(entries_.size());
    std::iota(byName.begin(), byName.end(), 0u);
    std::stable_sort(byName.begin(), byName.end(),
                     [&](uint32_t x, uint32_t y) { return entries_[x].key < entries_[y].key; });
    return true;
}

std::string CElfLdCache::Lookup(std::string_view name, int32_t abiFlags,
                                const std::vector<std::string>& hwcaps) const {
    const std::vector<uint32_t>& byName = held_->byName;
    uint64_t compared = 0;
    const auto less = [&](uint32_t i, std::string_view key) {
        ++compared;
        return entries_[i].key < key;
    };
    const Entry* best = nullptr;
    size_t bestRank = SIZE_MAX;
    for (auto at = std::lower_bound(byName.begin(), byName.end(), name, less); at != byName.end(); ++at) {
        const Entry& e = entries_[*at];
        ++compared;
        if (e.key != name) break;
        if (e.flags != kFlagElf && e.flags != (abiFlags | kFlagElfLibc6)) continue;
        size_t rank = hwcaps.size();  // an entry without a subdirectory ranks after all of them
        if ((e.hwcap >> 32) == (kHwcapExtension >> 32)) {
            rank = SIZE_MAX;
            for (size_t k = 0; k < hwcaps.size(); ++k)
                if (hwcaps[k] == e.hwcapsSubdir) rank = k;
            if (rank == SIZE_MAX) continue;  // a subdirectory this machine does not support
        } else if (e.hwcap != 0) {
            continue;  // legacy hardware-capability entries are not taken
        }
        if (rank < bestRank) {
            best = &e;
            bestRank = rank;
        }
    }
    held_->compared.fetch_add(compared, std::memory_order_relaxed);
    return best ? std::string(best->value) : std::string();
}

uint64_t CElfLdCache::NamesCompared() const { return held_->compared.load(std::memory_order_relaxed); }

int32_t CElfLdCache::AbiFlagsFor(bool is64, bool littleEndian, int32_t machine, int32_t eflags) {
    switch (machine) {
        case EM_X86_64: return is64 ? 0x0300 : 0x0800;
        case EM_AARCH64: return 0x0A00;
        case EM_PPC64: return 0x0500;
        case EM_IA_64: return 0x0200;
        case EM_SPARCV9: return 0x0100;
        case EM_S390: return is64 ? 0x0400 : 0;
        case EM_ARM: return (eflags & 0x400) ? 0x0900 : (eflags & 0x200) ? 0x0B00 : 0;
        case EM_RISCV: return (eflags & 0x6) == 0x4 ? 0x1000 : (eflags & 0x6) == 0 ? 0x0F00 : 0;
        default: (void)littleEndian; return 0;
    }
}

}  // namespace kestrix
