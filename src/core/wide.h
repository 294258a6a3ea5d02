// Exact 128-bit products and comparisons for the geometry's decisions. The 32-bit Windows
// compiler has no __int128, so the product is built from 32-bit halves on every build (one
// code path, the same answers everywhere).
#pragma once

#include <cstdint>

struct Int128 {
    int64_t hi;   // signed high half
    uint64_t lo;  // unsigned low half
};

// a × b exactly.
inline Int128 Mul64(int64_t a, int64_t b) {
    bool negative = (a < 0) != (b < 0);
    uint64_t ua = a < 0 ? 0 - uint64_t(a) : uint64_t(a);
    uint64_t ub = b < 0 ? 0 - uint64_t(b) : uint64_t(b);
    uint64_t a0 = ua & 0xFFFFFFFFu, a1 = ua >> 32, b0 = ub & 0xFFFFFFFFu, b1 = ub >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    uint64_t lo = (p00 & 0xFFFFFFFFu) | (mid << 32);
    uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    if (negative) {  // two's complement of the 128-bit magnitude
        lo = ~lo + 1;
        hi = ~hi + (lo == 0 ? 1 : 0);
    }
    return Int128{int64_t(hi), lo};
}

inline int Compare(Int128 x, Int128 y) {
    if (x.hi != y.hi) return x.hi < y.hi ? -1 : 1;
    if (x.lo != y.lo) return x.lo < y.lo ? -1 : 1;
    return 0;
}
inline bool operator<(Int128 x, Int128 y) { return Compare(x, y) < 0; }
inline bool operator==(Int128 x, Int128 y) { return Compare(x, y) == 0; }
inline int Sign(Int128 x) { return x.hi < 0 ? -1 : (x.hi == 0 && x.lo == 0 ? 0 : 1); }

inline Int128 Add(Int128 x, Int128 y) {
    uint64_t lo = x.lo + y.lo;
    return Int128{int64_t(uint64_t(x.hi) + uint64_t(y.hi) + (lo < x.lo ? 1 : 0)), lo};
}
inline Int128 Negate(Int128 x) {
    uint64_t lo = ~x.lo + 1;
    return Int128{int64_t(~uint64_t(x.hi) + (lo == 0 ? 1 : 0)), lo};
}
inline Int128 Sub(Int128 x, Int128 y) { return Add(x, Negate(y)); }
