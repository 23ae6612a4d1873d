#pragma once

#include <kestrix/CElfReader.h>
#include <kestrix/U64Value.h>

#include <cstddef>
#include <cstdint>

namespace kestrix {

// Each record describes its file layout once, as a template `Fields(io)` that visits
// its fields in file order (branching only on the reader's native-word width where
// ELF32 and ELF64 order fields differently). FieldLoader reads the fields through a
// reader, FieldStorer writes them back, so reading and writing share one layout.
struct FieldLoader {
    CElfReader& r;
    bool is64() const { return r.is64; }
    template <class T> void u8(T& v) { v = static_cast<T>(r.u8()); }
    template <class T> void u16(T& v) { v = static_cast<T>(r.u16()); }
    void u32(int32_t& v) { v = r.u32(); }
    void native(U64Value& v) { v = r.NativeWord(); }
};

// Reads the fields of a record already held in memory (a block of entries read at once),
// in the reader's width and byte order.
struct FieldDecoder {
    const CElfReader& r;
    const uint8_t* p;
    bool is64() const { return r.is64; }
    template <class T> void u8(T& v) { v = static_cast<T>(Take(1)); }
    template <class T> void u16(T& v) { v = static_cast<T>(Take(2)); }
    void u32(int32_t& v) { v = static_cast<int32_t>(static_cast<uint32_t>(Take(4))); }
    void native(U64Value& v) { v = U64Value::Of(Take(r.is64 ? 8 : 4)); }

private:
    uint64_t Take(int n) {
        uint64_t v = r.Decode(p, n);
        p += n;
        return v;
    }
};

// The same for a class and byte order fixed at compile time, for the loops that decode
// millions of entries: each field becomes one load.
template <bool Is64, bool Little>
struct FixedFieldDecoder {
    const uint8_t* p;
    static constexpr bool is64() { return Is64; }
    template <class T> void u8(T& v) { v = static_cast<T>(Take<1>()); }
    template <class T> void u16(T& v) { v = static_cast<T>(Take<2>()); }
    void u32(int32_t& v) { v = static_cast<int32_t>(static_cast<uint32_t>(Take<4>())); }
    void native(U64Value& v) { v = U64Value::Of(Take<Is64 ? 8 : 4>()); }

private:
    template <int N>
    uint64_t Take() {
        uint64_t v = 0;
        for (int i = 0; i < N; ++i) v = v << 8 | p[Little ? N - 1 - i : i];
        p += N;
        return v;
    }
};

// Counts the bytes of a record's fields in one class; reads and writes nothing.
struct FieldCounter {
    bool wide = false;
    size_t bytes = 0;
    constexpr bool is64() const { return wide; }
    template <class T> constexpr void u8(const T&) { bytes += 1; }
    template <class T> constexpr void u16(const T&) { bytes += 2; }
    constexpr void u32(const int32_t&) { bytes += 4; }
    constexpr void native(const U64Value&) { bytes += wide ? 8 : 4; }
};

// A record whose members stand in for the layout count: only their places are taken.
template <class Record>
inline const Record kLayoutShape{};

// The bytes Record's Fields take in the file, in ELF64 (is64) or ELF32: a counting pass
// over the one layout routine, usable in constant expressions.
template <class Record>
constexpr size_t RecordSize(bool is64) {
    FieldCounter counter{is64};
    Record::Fields(counter, kLayoutShape<Record>);
    return counter.bytes;
}

// Encodes a whole record in the writer's width and byte order, then writes it with one
// call (Flush), so saving a table of many records costs one write per record.
struct FieldStorer {
    static constexpr size_t kCapacity = 64;  // the largest record: the ELF64 file header
    CElfReader& w;
    uint8_t buf[kCapacity] = {};
    size_t n = 0;
    bool is64() const { return w.is64; }
    template <class T> void u8(const T& v) { Put(static_cast<uint64_t>(v), 1); }
    template <class T> void u16(const T& v) { Put(static_cast<uint64_t>(v), 2); }
    void u32(const int32_t& v) { Put(static_cast<uint32_t>(v), 4); }
    void native(const U64Value& v) { is64() ? Put(v.Value(), 8) : Put(static_cast<uint32_t>(v.LowPart()), 4); }
    void Flush() {
        w.wBytes(buf, n);
        n = 0;
    }

private:
    void Put(uint64_t v, int bytes) {
        w.Encode(buf + n, v, bytes);
        n += static_cast<size_t>(bytes);
    }
};

}  // namespace kestrix
