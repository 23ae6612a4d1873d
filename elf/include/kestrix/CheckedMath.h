#pragma once

#include <cstdint>

namespace kestrix {

// Overflow-checked position arithmetic. Every table position and offset + size sum
// of the engine goes through these; the 32-bit forms raise CElfError ("Overflow ...")
// when the result leaves the signed 32-bit range.
namespace CheckedMath {

// start + size * n in signed 32-bit arithmetic.
int32_t Position32(int64_t start, int64_t size, int64_t n);
// a + b in signed 32-bit arithmetic.
int32_t Add32(int64_t a, int64_t b);
// a + b, false when it overflows 64 bits.
bool Add64(int64_t a, int64_t b, int64_t& out);
// The number of bytes of [offset, offset + size) that lie inside a file of
// fileSize bytes: 0 when the range starts at or past the end.
int64_t BytesInFile(int64_t offset, int64_t size, int64_t fileSize);
// The end of [offset, offset + size) in unsigned 64-bit arithmetic, UINT64_MAX when the
// sum passes 2^64, so a range check never wraps round to a small end.
uint64_t EndOf(uint64_t offset, uint64_t size);

}  // namespace CheckedMath

}  // namespace kestrix
