// Quotients of the per-pixel arithmetic without a divide: the exact truncated quotients for
// every input the callers can give (tests compare them with the division over the whole of
// each range), so swapping one for the other changes no pixel.
#pragma once

#include <array>
#include <cstdint>

// x / 255 for 0 <= x <= 65534: every product of two bytes, in 16-bit arithmetic.
constexpr uint32_t kDiv255Limit = 65534;
inline constexpr uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// n / d for 1 <= d <= 255 and 0 <= n <= kSmallQuotientLimit, as n × ceil(2^32 / d) >> 32:
// the rounding up adds less than n / 2^32 < 1 / 255 to n / d, too little to reach the next
// integer.
constexpr uint32_t kSmallQuotientLimit = 1u << 17;
struct SmallReciprocals {
    std::array<uint64_t, 256> r{};
    constexpr SmallReciprocals() {
        for (uint64_t d = 1; d < 256; ++d) r[d] = ((uint64_t(1) << 32) + d - 1) / d;
    }
};
inline constexpr SmallReciprocals kSmallReciprocals{};
inline uint32_t DivSmall(uint32_t n, uint32_t d) {
    return uint32_t((uint64_t(n) * kSmallReciprocals.r[d]) >> 32);
}
