// Stepping a quad's value and angle along a run gives exactly the integers of the full
// computation at every column: across the column where the distance from the opening edge
// changes sign, on it, at exact halves of the rounding, for either sign of the gradient and
// with 32-bit wrap-around.
#include <gtest/gtest.h>

#include <vector>

#include "geometry/coverage_sweep.h"

namespace {

TEST(QuadRun, SteppingMatchesTheFullComputationAtEveryColumn) {
    struct Case {
        const char* what;
        int32_t x, gradient;
        int64_t angleStep;
        int32_t from, to;
    } cases[] = {
        {"turn inside the run", 40 * 4096 + 1000, 917504, 12345, 30, 60},
        {"distance exactly 0 at a column", 4095 + 50 * 4096, -733000, -98765, 40, 70},
        {"halves of the rounding", 4095 + 7 * 4096 + 2048, 1, 3, 0, 20},
        {"halves with a negative gradient", 4095 + 7 * 4096 + 2048, -1, -3, 0, 20},
        {"zero gradient", 123456, 0, 0, 0, 40},
        {"run wholly before the turn", 100 * 4096, 65536 * 3, 7, 10, 60},
        {"run wholly after the turn", 2047, -65536 * 5, -70000, 5, 90},
        {"run starting at the turn", 4095 + 20 * 4096 + 1, 400000, 1, 20, 30},
        {"one column", 4095 + 20 * 4096, 400000, 1, 20, 21},
        {"edge left of the box", -5 * 4096, 300000, 5000, 0, 16},
        {"angle wrapping 32 bits", 4095, 65536, (int64_t(1) << 40) + 12345, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QuadRun r{nullptr, 200 << 16, c.x, c.gradient, 300 << 16, c.angleStep};
        for (bool angles : {false, true}) {
            std::vector<int32_t> columns;
            ForEachQuadSample(r, c.from, c.to, angles, [&](int32_t column, int32_t value, int32_t angle) {
                columns.push_back(column);
                EXPECT_EQ(value, r.Value(column)) << column;
                EXPECT_EQ(angle, angles ? r.Angle(column) : 0) << column;
            });
            ASSERT_EQ(columns.size(), size_t(c.to - c.from));
            for (size_t k = 0; k < columns.size(); ++k) EXPECT_EQ(columns[k], c.from + int32_t(k));
        }
    }
}

}  // namespace
