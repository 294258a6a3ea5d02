/*
 * Checks how bump layers tilt a surface normal, how their map positions advance over a raster, and
 * how the height and modulation planes are picked. The tilt tests share one path: Layer turns a
 * small height plane into a layer with zero steps and origin, and Perturbed sets a copy at a 16.16
 * position and applies it to the flat normal (0, 0, 1). The expected x and y then follow from the
 * height differences around that texel. The later tests call the position, selection and
 * allocation functions directly, where the order matters: a row start has to be set before a span
 * can begin from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "render/bump_layers.h"
#include "support/test_host.h"

namespace {

// Later cases use literal columns such as 4 and 7 and the difference 70 - 10, which hold only for
// a width of 8.
constexpr int kW = 8, kH = 4;

// Heights rise by 10 per column: G[i][j] = 10 j.
struct Ramp {
    uint8_t height[kW * kH];
    Ramp() {
        for (int i = 0; i < kH; ++i)
            for (int j = 0; j < kW; ++j) height[i * kW + j] = uint8_t(10 * j);
    }
};

// ASSERT_TRUE can't be used here because it needs a function returning void, so a refused layer is
// reported and the test runs on.
BumpLayer Layer(const uint8_t* heights, int32_t amount, float angle = 0, bool invert = false,
                const uint8_t* modulation = nullptr) {
    BumpSource source{kW, kH, heights, modulation, invert, angle, amount, 0, 0, 0, 0, 0, 0};
    BumpLayer layer;
    EXPECT_TRUE(InitBumpLayer(layer, source, 0, 0));
    return layer;
}

// The layer is taken by value, so the caller's positions stay as they were and one layer can serve
// many lookups.
SurfaceNormal Perturbed(BumpLayer layer, int32_t posRow, int32_t posCol) {
    layer.posRow = posRow;
    layer.posCol = posCol;
    SurfaceNormal n{0, 0, 1};
    PerturbNormal(n, &layer, 1);
    return n;
}

// amount 130 / 65025 times the gradient G[r][c-1] - G[r][c+1] = -20 of the ramp.
constexpr float kTilt = 130.0f / 65025.0f * -20.0f;

TEST(PerturbNormal, LinearRampTiltsAFlatNormalAwayFromTheRise) {
    Ramp ramp;
    struct Case {
        const char* what;
        float angle;
        bool invert;
        float x, y;
    } cases[] = {
        {"no rotation", 0, false, kTilt, 0},
        {"inverted", 0, true, -kTilt, 0},
        {"rotated a quarter turn", std::numbers::pi_v<float> / 2, false, 0, kTilt},
        {"rotated half a turn", std::numbers::pi_v<float>, false, -kTilt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 1, column 3 has its neighbours inside the map: 20 - 40 = -20 across, and 0 down
        // since all rows are alike. Without rotation the whole tilt, about -0.04, therefore falls
        // on x.
        SurfaceNormal n = Perturbed(Layer(ramp.height, 130, c.angle, c.invert), 1 << 16, 3 << 16);
        EXPECT_NEAR(n.x, c.x, 1e-7f);
        EXPECT_NEAR(n.y, c.y, 1e-7f);
        EXPECT_FLOAT_EQ(n.z, std::sqrt(1 - kTilt * kTilt));
    }
    // The gradient is read at the integer position: the fraction plays no part.
    SurfaceNormal a = Perturbed(Layer(ramp.height, 130), 1 << 16, 3 << 16);
    SurfaceNormal b = Perturbed(Layer(ramp.height, 130), (1 << 16) | 0xFFFF, (3 << 16) | 0xFFFF);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.z, b.z);
}

TEST(PerturbNormal, CoordinatesWrapWithoutASeam) {
    Ramp ramp;
    BumpLayer layer = Layer(ramp.height, 130);
    // At column 0 the left neighbour is column 7: gradient 70 - 10.
    SurfaceNormal n = Perturbed(layer, 0, 0);
    EXPECT_NEAR(n.x, 130.0f / 65025.0f * 60.0f, 1e-7f);
    // Positions a whole number of tiles apart, negative ones included, give the same normal.
    for (int32_t col : {3, 7, 0}) {
        SurfaceNormal ref = Perturbed(layer, 2 << 16, col << 16);
        for (int32_t tiles : {-3, -1, 1, 5}) {
            // With 3 tiles back, row 2 becomes -10 and column 3 becomes -21; modulo 4 and 8 these
            // are 2 and 3 again. The same bytes are read, so the results can be compared exactly.
            SurfaceNormal other = Perturbed(layer, (2 + tiles * kH) * 65536, (col + tiles * kW) * 65536);
            EXPECT_EQ(other.x, ref.x) << col << " " << tiles;
            EXPECT_EQ(other.y, ref.y) << col << " " << tiles;
        }
    }
    // A small negative coordinate floors to column -1, which is column 7.
    EXPECT_EQ(Perturbed(layer, 0, -1).x, Perturbed(layer, 0, 7 << 16).x);
}

TEST(PerturbNormal, ModulationPlaneScalesTheAmount) {
    Ramp ramp;
    std::vector<uint8_t> full(kW * kH, 255);
    // 255 everywhere reads as 253 after the two interpolation stages.
    SurfaceNormal n = Perturbed(Layer(ramp.height, 130, 0, false, full.data()), 1 << 16, 3 << 16);
    EXPECT_NEAR(n.x, kTilt * 253 / 255, 1e-7f);
    // Half way between a column of 0 and one of 255: top = bottom = 127, then 126.
    std::vector<uint8_t> half(kW * kH, 0);
    for (int i = 0; i < kH; ++i) half[i * kW + 4] = 255;
    // 0x8000 is half a column, so the sample lies between column 3 (0) and column 4 (255).
    n = Perturbed(Layer(ramp.height, 130, 0, false, half.data()), 1 << 16, (3 << 16) | 0x8000);
    EXPECT_NEAR(n.x, kTilt * 126 / 255, 1e-7f);
    // Zero modulation: no tilt at all.
    n = Perturbed(Layer(ramp.height, 130, 0, false, half.data()), 1 << 16, 1 << 16);
    // The heights still differ by -20 here, so only the modulation, 0 in columns 1 and 2, can keep
    // x at exactly 0.
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.z, 1.0f);
}

TEST(PerturbNormal, TiltPastTheHorizontalLiesInTheImagePlane) {
    // A diagonal step of 255 at full amount gives nx = ny = -1: x^2 + y^2 = 2 > 1.
    std::vector<uint8_t> step(kW * kH, 0);
    for (int i = 0; i < kH; ++i)
        for (int j = 0; j < kW; ++j) step[i * kW + j] = (i >= 2 || j >= 4) ? 255 : 0;
    BumpLayer layer = Layer(step.data(), 255);
    // At row 1, column 3 both differences are 0 - 255, and 255 / 65025 × -255 = -1 on each axis.
    // No real z fits a unit normal then, so z becomes 0 and x and y are scaled back to about
    // -0.707.
    SurfaceNormal n = Perturbed(layer, 1 << 16, 3 << 16);
    EXPECT_EQ(n.z, 0.0f);
    EXPECT_LT(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.x, n.y);
    EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y), 1.0f, 0.002f);
    // Two layers are applied in turn, each renormalising: a tilt and its inverse cancel.
    Ramp ramp;
    BumpLayer pair[2] = {Layer(ramp.height, 130), Layer(ramp.height, 130, 0, true)};
    for (BumpLayer& l : pair) {
        // Each layer carries its own position, so both must be set to the same texel for the tilts
        // to cancel.
        l.posRow = 1 << 16;
        l.posCol = 3 << 16;
    }
    SurfaceNormal m{0, 0, 1};
    PerturbNormal(m, pair, 2);
    EXPECT_EQ(m.x, 0.0f);
    EXPECT_EQ(m.z, 1.0f);
}

TEST(BumpLayers, InitialisationAndWalkingThePositions) {
    Ramp ramp;
    BumpSource source{kW, kH, ramp.height, nullptr, true, 0.5f, 200,
                      /*colStepRow*/ 0x100, /*colStepCol*/ 0x8000, /*rowStepRow*/ 0x10000, /*rowStepCol*/ -0x4000,
                      /*originRow*/ 0x10000, /*originCol*/ 0x20000};
    BumpLayer l;
    ASSERT_TRUE(InitBumpLayer(l, source, 3, 2));
    EXPECT_EQ(l.invert, 1);
    EXPECT_FLOAT_EQ(l.cosAngle, std::cos(0.5f));
    EXPECT_FLOAT_EQ(l.sinAngle, std::sin(0.5f));
    EXPECT_FLOAT_EQ(l.amount, 200 / 65025.0f);
    // Row start moved to the raster's origin (3, 2).
    EXPECT_EQ(l.rowStartRow, 0x10000 + 3 * 0x100 + 2 * 0x10000);
    EXPECT_EQ(l.rowStartCol, 0x20000 + 3 * 0x8000 - 2 * 0x4000);
    StartBumpSpan(&l, 1, 4);
    // A span begins at the row start plus its first column times the column step: 0x30300 + 0x400
    // = 0x30700.
    EXPECT_EQ(l.posRow, 0x30300 + 4 * 0x100);
    EXPECT_EQ(l.posCol, 0x30000 + 4 * 0x8000);
    StepBumpPixel(&l, 1);
    EXPECT_EQ(l.posRow, 0x30300 + 5 * 0x100);
    EXPECT_EQ(l.posCol, 0x30000 + 5 * 0x8000);
    // Only the row start moves, by the row step: 0x30000 - 0x4000 = 0x2C000 for the column. The
    // pixel position follows at the next StartBumpSpan.
    NextBumpRow(&l, 1);
    EXPECT_EQ(l.rowStartRow, 0x40300);
    EXPECT_EQ(l.rowStartCol, 0x2C000);
    StartBumpSpan(&l, 1, 0);
    EXPECT_EQ(l.posCol, 0x2C000);
    // Map coordinates wrap modulo 2^32 instead of overflowing.
    l.posCol = 0x7FFFFFFF;
    l.colStepCol = 1;
    StepBumpPixel(&l, 1);
    EXPECT_EQ(l.posCol, INT32_MIN);

    source.width = 0;
    EXPECT_FALSE(InitBumpLayer(l, source, 0, 0));
    // The width is restored so that the null height plane is the only reason left to refuse.
    source.width = kW;
    source.heightPlane = nullptr;
    EXPECT_FALSE(InitBumpLayer(l, source, 0, 0));
}

TEST(BumpLayers, WhichMapsMakeLayers) {
    EXPECT_TRUE(IsBumpMapFor(0x20 | 0x10000, 0x10000));
    EXPECT_TRUE(IsBumpMapFor(0x20 | 0xF0000, 0x40000));
    // Bit 0x20 is present, but the two arguments share no higher bit; the next case shares one but
    // lacks 0x20. Both conditions are needed.
    EXPECT_FALSE(IsBumpMapFor(0x20 | 0x20000, 0x10000));
    EXPECT_FALSE(IsBumpMapFor(0x10 | 0x10000, 0x10000));
}

TEST(BumpLayers, PlanesChosenByTheMapOptions) {
    constexpr uint32_t kAsRgb = 0x200000, kIntensity = 1u << 24, kOpaque = 2u << 24;
    // Room for four planes of 3 x 2 bytes: with colour the alpha plane is the fourth, at byte 18,
    // and with gray it is the second, at byte 6.
    uint8_t planes[4 * 6] = {};
    uint8_t intensity[6] = {};
    const uint8_t* colourAlpha = planes + 18;  // after three planes of 3 x 2
    const uint8_t* grayAlpha = planes + 6;
    struct Case {
        const char* what;
        bool colour, alpha, hasIntensity;
        uint32_t flags;
        bool ok;
        const uint8_t *height, *modulation;
    } cases[] = {
        {"image alpha", true, true, true, 0, true, intensity, colourAlpha},
        {"alpha as RGB", true, true, true, kAsRgb, true, colourAlpha, colourAlpha},
        {"RGB intensity", true, true, true, kIntensity, true, intensity, intensity},
        {"opaque", true, true, true, kOpaque, true, intensity, nullptr},
        {"no alpha: the height plane modulates", true, false, true, 0, true, intensity, intensity},
        {"alpha as RGB without alpha", true, false, true, kAsRgb, true, intensity, intensity},
        {"gray alpha as RGB, RGB intensity", false, true, true, kAsRgb | kIntensity, true, grayAlpha, grayAlpha},
        {"gray image alpha", false, true, true, 0, true, intensity, grayAlpha},
        {"missing intensity plane", true, true, false, 0, false, nullptr, nullptr},
        {"missing intensity plane, alpha as RGB", true, true, false, kAsRgb, true, colourAlpha, colourAlpha},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BumpImage image{3, 2, planes, c.hasIntensity ? intensity : nullptr, c.colour, c.alpha};
        // Both pointers start out non-null, so the null results expected below show that the
        // function wrote them, also when it returns false.
        const uint8_t *height = planes, *modulation = planes;
        EXPECT_EQ(SelectBumpPlanes(image, 0x20 | 0x10000 | c.flags, &height, &modulation), c.ok);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(modulation, c.modulation);
    }
}

TEST(BumpLayers, RefusedArrayIsNotAnError) {
    TestHost host;
    TestHost::ResetCounters();
    // The counters were just reset, so 1 means the very next allocation; 0 further down lets
    // allocations succeed again.
    TestHost::FailAllocation(1);
    EXPECT_EQ(AllocateBumpLayers(3), nullptr);
    EXPECT_EQ(host.result(), 0);
    TestHost::FailAllocation(0);
    const long live = TestHost::LiveBlocks();
    BumpLayer* layers = AllocateBumpLayers(3);
    ASSERT_NE(layers, nullptr);
    // The three layers share a single block, and releasing it also clears the caller's pointer.
    EXPECT_EQ(TestHost::LiveBlocks(), live + 1);
    ReleaseBumpLayers(layers);
    EXPECT_EQ(layers, nullptr);
    EXPECT_EQ(TestHost::LiveBlocks(), live);
    // A count of zero gives null as well, so null alone does not tell a refused allocation from an
    // empty list.
    EXPECT_EQ(AllocateBumpLayers(0), nullptr);
}

}  // namespace
