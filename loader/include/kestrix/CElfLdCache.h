#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// The loader's library cache (/etc/ld.so.cache), read in its "glibc-ld.so.cache1.1" layout:
// a 48-byte header, 24-byte entries naming a library and its path as string offsets from the
// header's start, and an extension block that may list glibc-hwcaps subdirectories. A file
// that starts with the old "ld.so-1.7.0" table has the new header after it, 8-aligned; the
// old table is skipped.
class CElfLdCache {
public:
    CElfLdCache();
    ~CElfLdCache();
    CElfLdCache(const CElfLdCache&) = delete;  // the entries view the bytes held
    CElfLdCache& operator=(const CElfLdCache&) = delete;

    struct Entry {
        int32_t flags = 0;  // low byte: library type (3 = ELF libc6); next byte: required ABI
        std::string_view key, value;
        uint32_t osversion = 0;
        uint64_t hwcap = 0;
        std::string_view hwcapsSubdir;  // the glibc-hwcaps subdirectory of an extension entry
    };

    // Reads the cache file (mapped read-only where the process allows mapped reads, else read
    // whole); false (with Error set) when it is missing or not in the new layout.
    bool Load(const std::string& path);
    // The same over bytes already read.
    bool Parse(std::string bytes);
    const std::vector<Entry>& Entries() const { return entries_; }
    std::string Error;

    // The path the loader takes from the cache for name: an entry of type ELF libc6 whose
    // required ABI is abiFlags (or a plain ELF entry), preferring the glibc-hwcaps entry of
    // the first subdirectory of hwcaps that has one, then an entry without one. "" when none.
    std::string Lookup(std::string_view name, int32_t abiFlags, const std::vector<std::string>& hwcaps) const;
    // The names the lookups so far compared: a few per entry of the name looked up, and the
    // logarithm of the entries besides.
    uint64_t NamesCompared() const;

    // The required-ABI flags the loader expects of a file of this class, byte order, machine
    // and header flags (0x0303 for x86-64, 0x0003 for i386, ...).
    static int32_t AbiFlagsFor(bool is64, bool littleEndian, int32_t machine, int32_t eflags);

    static constexpr int32_t kFlagElfLibc6 = 3, kFlagElf = 1;
    static constexpr uint64_t kHwcapExtension = 1ULL << 62;

private:
    // The bytes held (the file mapped or read) and the entries by name.
    struct Held;
    bool ParseHeld();

    std::unique_ptr<Held> held_;
    std::vector<Entry> entries_;
};

}  // namespace kestrix
