#include <kestrix/CheckedMath.h>

#include <kestrix/CElfError.h>

#include <cstdint>
#include <limits>

namespace kestrix {

namespace CheckedMath {

namespace {
int32_t Fit32(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw CElfError("Overflow: file position beyond the 32-bit range");
    return static_cast<int32_t>(v);
}
}  // namespace

int32_t Position32(int64_t start, int64_t size, int64_t n) {
    int64_t product = 0, sum = 0;
    if (__builtin_mul_overflow(size, n, &product) || __builtin_add_overflow(start, product, &sum))
        throw CElfError("Overflow: file position beyond the 32-bit range");
    return Fit32(sum);
}

int32_t Add32(int64_t a, int64_t b) { return Position32(a, b, 1); }

bool Add64(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

int64_t BytesInFile(int64_t offset, int64_t size, int64_t fileSize) {
    if (offset < 0 || size <= 0 || offset >= fileSize) return 0;
    int64_t end = 0;
    // Add64 is tested first because end holds a wrapped value after an overflow. Offset 90 with
    // size 20 in a file of 100 gives 10.
    if (!Add64(offset, size, end) || end > fileSize) return fileSize - offset;
    return size;
}

uint64_t EndOf(uint64_t offset, uint64_t size) {
    uint64_t end = 0;
    return __builtin_add_overflow(offset, size, &end) ? UINT64_MAX : end;
}

}  // namespace CheckedMath

}  // namespace kestrix
