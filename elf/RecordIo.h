#pragma once

#include "CElfReader.h"
#include "U64Value.h"

#include <cstdint>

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

struct FieldStorer {
    CElfReader& w;
    bool is64() const { return w.is64; }
    template <class T> void u8(const T& v) { w.w8(static_cast<int32_t>(v)); }
    template <class T> void u16(const T& v) { w.w16(static_cast<int32_t>(v)); }
    void u32(const int32_t& v) { w.w32(v); }
    void native(const U64Value& v) { w.wNative(v); }
};
