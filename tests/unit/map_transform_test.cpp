/*
 * Checks the step from a map's placement to its transform: which texel lies at pixel (0, 0) and
 * how far it moves with one pixel right or down, in 65536ths of a texel. The tests set a
 * placement, call ComputeMapTransform and read the six result fields, and MapIsSampled tells a
 * usable result from a cleared one. WrapCoordinate brings a texel outside the image back into it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "maps/map_transform.h"
#include "map_fixture.h"

namespace {

TEST(WrapCoordinate, FloorModuloForEveryDirection) {
    struct Case {
        int32_t a, size, wrapped;
    } cases[] = {
        {0, 64, 0},   {63, 64, 63},       {64, 64, 0},    {130, 64, 2}, {-1, 64, 63},
        {-64, 64, 0}, {-65, 64, 63},      {-129, 64, 63}, {5, 1, 0},    {-5, 1, 0},
        {INT32_MIN, 64, 0}, {INT32_MIN, 3, 1}, {INT32_MAX, 64, 63}, {7, 0, 0},
    };
    // Unlike %, the result is never negative: -65 % 64 is -1 and becomes 63, and INT32_MIN % 3 is
    // -2 and becomes 1. A size of 0 gives 0 instead of a division by zero.
    for (const Case& c : cases) EXPECT_EQ(WrapCoordinate(c.a, c.size), c.wrapped) << c.a << " mod " << c.size;
}

struct MapTransformTest : MapFixture {};

TEST_F(MapTransformTest, PlacementGivesTheDocumentedSteps) {
    struct Case {
        const char* name;
        uint16_t W, H;
        float w, h, angle, cx, cy;
        int32_t colStepRow, colStepCol, rowStepRow, rowStepCol, originRow, originCol;
    } cases[] = {
        // Top-left texel on (10, 20).
        {"tile", 64, 64, 64, 64, 0, 42, 52, 0, 65536, 65536, 0, -20 * 65536, -10 * 65536},
        // Twice as wide and half as high as the image: half a texel right, two down.
        {"scaled", 64, 32, 128, 16, 0, 64, 8, 0, 32768, 131072, 0, 0, 0},
        // Corner on a pixel centre.
        {"half pixel", 10, 10, 10, 10, 0, 5.5f, 5.5f, 0, 65536, 65536, 0, -32768, -32768},
        // A quarter turn: image columns run down, image rows run left; (row 0, column 0)
        // lies at the corner (64, 0).
        {"quarter turn", 64, 64, 64, 64, std::numbers::pi_v<float> / 2, 32, 32, -65536, 0, 0, 65536, 64 * 65536, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapEntry* e = Map(kMapColor | kFlagMain, FlatImage(c.W, c.H, 0));
        Place(e, c.w, c.h, c.cx, c.cy, c.angle);
        // In the scaled case 64 texels over 128 pixels make 0.5, or 32768, and 32 over 16 make 2,
        // or 131072. In the quarter turn the cosine of the float angle is about -4e-8, which times
        // 65536 still converts to 0.
        ComputeMapTransform(e);
        EXPECT_EQ(e->colStepRow, c.colStepRow);
        EXPECT_EQ(e->colStepCol, c.colStepCol);
        EXPECT_EQ(e->rowStepRow, c.rowStepRow);
        EXPECT_EQ(e->rowStepCol, c.rowStepCol);
        EXPECT_EQ(e->originRow, c.originRow);
        EXPECT_EQ(e->originCol, c.originCol);
        EXPECT_TRUE(MapIsSampled(*e));
    }
}

TEST_F(MapTransformTest, PlacementWithoutAreaIsNeverSampled) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float w, h, angle, cx;
    } cases[] = {{0, 64, 0, 32}, {64, 0, 0, 32}, {nan, 64, 0, 32}, {64, inf, 0, 32},
                 {64, 64, nan, 32}, {64, 64, 0, inf}};
    for (const Case& c : cases) {
        MapEntry* e = Map(kMapColor | kFlagMain, FlatImage(4, 4, 0));
        // Stale values show that the call clears the fields and doesn't just leave them alone.
        e->colStepCol = e->originRow = 12345;
        Place(e, c.w, c.h, c.cx, 32, c.angle);
        ComputeMapTransform(e);
        EXPECT_FALSE(MapIsSampled(*e)) << c.w << " x " << c.h;
        EXPECT_EQ(e->colStepCol | e->colStepRow | e->rowStepCol | e->rowStepRow | e->originRow | e->originCol, 0);
    }
}

TEST_F(MapTransformTest, EntryWithoutImageKeepsItsFields) {
    MapEntry* e = Map(kMapColor | kFlagMain, nullptr);
    Place(e, 64, 64, 32, 32);
    e->colStepCol = 7;
    e->originRow = -9;
    // Unlike a placement without area, a missing image leaves the old transform in place; its
    // nonzero step doesn't make the entry sampled.
    ComputeMapTransform(e);
    EXPECT_EQ(e->colStepCol, 7);
    EXPECT_EQ(e->originRow, -9);
    EXPECT_FALSE(MapIsSampled(*e));
}

TEST_F(MapTransformTest, TinyPlacementSaturatesInsteadOfOverflowing) {
    MapEntry* e = Map(kMapColor | kFlagMain, FlatImage(64, 64, 0));
    Place(e, 1e-30f, -1e-30f, 1e6f, 1e6f);
    // 64 / 1e-30 * 65536 is about 4e36, far beyond int32_t. Converting such a float is undefined
    // in C++, so the limit has to be applied before the conversion.
    ComputeMapTransform(e);
    EXPECT_EQ(e->colStepCol, INT32_MAX);
    EXPECT_EQ(e->rowStepRow, INT32_MIN);
}

}  // namespace
