/*
 * Multiplies, subtracts and compares signed 64-bit values through the two-word 128-bit type, and
 * checks the results against the compiler's __int128, or only the products' signs where that is
 * absent.
 */
#include <gtest/gtest.h>

#include "core/wide.h"

TEST(Wide, ProductsAndComparisonsAreExact) {
    // Magnitudes stay below 2^63, products below 2^126, so p - q cannot overflow __int128.
    const int64_t values[] = {0, 1, -1, 3, -7, INT32_MAX, INT32_MIN, 0x7FFFFFFFFFFFll,
                              -0x123456789ABCll, INT64_MAX, INT64_MIN + 1};
    for (int64_t a : values)
        for (int64_t b : values) {
#if defined(__SIZEOF_INT128__)
            __int128 p = (__int128)a * b;
            Int128 w = Mul64(a, b);
            EXPECT_EQ(w.lo, uint64_t(p)) << a << " " << b;
            EXPECT_EQ(w.hi, int64_t(p >> 64)) << a << " " << b;
            for (int64_t c : values) {
                __int128 q = (__int128)b * c;
                EXPECT_EQ(Compare(Mul64(a, b), Mul64(b, c)), p < q ? -1 : (p > q ? 1 : 0));
                __int128 s = p - q;
                Int128 ws = Sub(Mul64(a, b), Mul64(b, c));
                EXPECT_EQ(ws.lo, uint64_t(s));
                EXPECT_EQ(ws.hi, int64_t(s >> 64));
            }
#else
            EXPECT_EQ(Sign(Mul64(a, b)), (a == 0 || b == 0) ? 0 : ((a < 0) != (b < 0) ? -1 : 1));
#endif
        }
}
