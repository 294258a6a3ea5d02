#include <gtest/gtest.h>

#include <cmath>

#include "render/main_face.h"
#include "support/test_host.h"
#include "support/test_rasters.h"

namespace {

ActiveLight Light(float x, float y, float z, float r, float g, float b) {
    ActiveLight l{};
    const float s = 1.0f / std::sqrt(x * x + y * y + z * z);
    const float d[3] = {x * s, y * s, z * s};
    const float hz = d[2] + 1.0f, t = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + hz * hz);
    const float h[3] = {d[0] * t, d[1] * t, hz * t}, c[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
        l.direction[k] = d[k];
        l.halfVector[k] = h[k];
        l.color[k] = c[k];
    }
    return l;
}

struct MainFaceTest : testing::Test {
    TestHost host;
    long liveBefore = TestHost::LiveBlocks();
    ComponentRaster* raster = nullptr;

    ComponentRaster& Raster(uint16_t width, uint16_t height) {
        raster = gSession->mainRaster = NewRaster(0, 0, width, height);
        return *raster;
    }
    void TearDown() override {
        ReleaseSessionRasters();
        EXPECT_EQ(TestHost::LiveBlocks(), liveBefore);
    }
};

// The per-call shortcut of the flat face must give the lit model's words at (0, 0, 1) bit for
// bit, for every kind of light; and the words don't depend on where the pixel is.
TEST_F(MainFaceTest, FlatFaceEqualsTheLitModelAtTheUpNormal) {
    uint8_t reflection[3] = {250, 120, 7};
    ReflectionSampler sampler;
    ASSERT_TRUE(MakeReflectionSampler(1, 1, reflection, false, sampler));
    ShadeInputs inputs{};
    inputs.lights[0] = Light(0.3f, -0.4f, 0.8f, 1.0f, 0.5f, 0.25f);
    inputs.lights[1] = Light(1.0f, 0.0f, 0.0f, 0.2f, 0.9f, 1.0f);   // edge-on: highlight only
    inputs.lights[2] = Light(0.0f, 0.6f, -0.8f, 1.0f, 1.0f, 1.0f);  // behind, half vector in front
    inputs.lightCount = 3;
    inputs.ambient[0] = 40 / 65025.0f;
    inputs.ambient[1] = 10 / 65025.0f;
    inputs.reflection = sampler;
    inputs.hasReflection = true;

    const std::vector<TestPixel> pixels = {
        {200, 90, 30, 255, 0, 255, 0, 32}, {17, 240, 128, 99, 255, 30, 200, 21},
        {255, 255, 255, 255, 9, 102, 51, 32}, {0, 0, 0, 128, 40, 0, 255, 7}};
    ComponentRaster& r = Raster(9, 3);
    AddSpan(r, 0, 1, pixels);
    AddSpan(r, 2, 5, pixels);
    ASSERT_TRUE(ShadeFlatFace(r, inputs));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = &pixels[i].red;
        const uint32_t alpha = (uint32_t(p[kCoverageByte]) * p[kPixelOpacity]) >> 5;
        const uint32_t expected = PackWord(ShadeLit(p, SurfaceNormal{0, 0, 1}, inputs), alpha);
        EXPECT_EQ(WordAt(r, 0, int(i)), expected) << i;
        EXPECT_EQ(WordAt(r, 2, int(i)), expected) << i;
    }
}

// A light in the image plane (L.z = 0) has no diffuse part; its half vector (√½, 0, √½) gives
// the highlight 0.4 × √½^10 = 0.4 / 32 = 0.0125 on each channel: 3.19 of 255.
TEST_F(MainFaceTest, EdgeOnLightAddsOnlyItsHighlight) {
    ShadeInputs inputs{};
    inputs.lights[0] = Light(1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    inputs.lightCount = 1;
    ComponentRaster& r = Raster(1, 1);
    AddSpan(r, 0, 0, {{255, 102, 51, 255, 9, 102, 0, 32}});
    ShadeFlatFace(r, inputs);
    EXPECT_EQ(WordAt(r, 0, 0), 0xFF030303u);
}

TEST_F(MainFaceTest, AlphaIsCoverageTimesWeight) {
    // White material under a white light straight above: every channel equals alpha.
    ShadeInputs inputs{};
    inputs.lights[0] = Light(0, 0, 1, 1, 1, 1);
    inputs.lightCount = 1;
    ComponentRaster& r = Raster(4, 1);
    AddSpan(r, 0, 0,
            {{255, 255, 255, 255, 0, 0, 0, 0}, {255, 255, 255, 255, 0, 0, 0, 32},
             {255, 255, 255, 255, 0, 0, 0, 16}, {255, 255, 255, 100, 0, 0, 0, 16}});
    struct Case {
        const char* what;
        bool lit, withOpacity;
        uint32_t words[4];
    } cases[] = {
        {"lit", true, true, {0, 0xFFFFFFFF, 0x7F7F7F7F, 0x32323232}},
        {"unlit with opacity", false, true, {0, 0xFFFFFFFF, 0x7F7F7F7F, 0x32323232}},
        {"unlit, opacity ignored", false, false, {0, 0xFFFFFFFF, 0x7F7F7F7F, 0x7F7F7F7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lit)
            ShadeFlatFace(r, inputs);
        else
            ShadeFaceUnlit(r, nullptr, 0, nullptr, true, c.withOpacity);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(WordAt(r, 0, i), c.words[i]) << i;
    }
}

TEST_F(MainFaceTest, ChannelAndSolidFillScaleByCoverage) {
    ComponentRaster& r = Raster(3, 1);
    AddSpan(r, 0, 0,
            {{1, 2, 3, 153, 9, 102, 51, 0}, {1, 2, 3, 153, 9, 102, 51, 16}, {1, 2, 3, 153, 9, 102, 51, 32}});
    struct Case {
        const char* what;
        int byteIndex;  // 0: white fill
        uint32_t words[3];
    } cases[] = {
        {"opacity", 3, {0, 0x7F4C4C4C, 0xFF999999}},
        {"shininess", 4, {0, 0x7F040404, 0xFF090909}},
        {"strength", 5, {0, 0x7F333333, 0xFF666666}},
        {"reflectivity", 6, {0, 0x7F191919, 0xFF333333}},
        {"white", 0, {0, 0x7F7F7F7F, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.byteIndex)
            ShowFaceChannel(r, c.byteIndex);
        else
            FillSolid(r, kFillWhite);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(WordAt(r, 0, i), c.words[i]) << i;
    }
    FillSolid(r, kFillNothing);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WordAt(r, 0, i), 0u);
}

TEST_F(MainFaceTest, ReflectionWithoutReflectivityIsBlack) {
    uint8_t reflection[3] = {255, 255, 255};
    ReflectionSampler sampler;
    ASSERT_TRUE(MakeReflectionSampler(1, 1, reflection, false, sampler));
    ComponentRaster& r = Raster(1, 1);
    AddSpan(r, 0, 0, {{255, 255, 255, 255, 0, 0, 0, 16}});
    ShadeFaceUnlit(r, nullptr, 0, &sampler, false, false);
    EXPECT_EQ(WordAt(r, 0, 0), 0x7F000000u);
}

// A height plane of zeros with one raised texel at row 2, column 1, mapped one texel per
// pixel: the gradient is (+255, 0) at texel (2, 2) and (0, +255) at texel (3, 1), zero at
// every other texel inside the spans. With amount 255 those normals tilt to (1, 0, 0) and
// (0, 1, 0). The raster's rows are [0, 4), none, [1, 3), [0, 2): the walk must start each
// span at its column and advance over the empty row.
struct BumpedFaceTest : MainFaceTest {
    uint8_t heights[16] = {};
    BumpLayer layer;
    void SetUp() override {
        heights[2 * 4 + 1] = 255;
        BumpSource source{4, 4, heights, nullptr, false, 0.0f, 255, 0, 1 << 16, 1 << 16, 0, 0, 0};
        ASSERT_TRUE(InitBumpLayer(layer, source, 0, 0));
        ComponentRaster& r = Raster(4, 4);
        const TestPixel white{255, 255, 255, 254, 0, 0, 51, 32};
        AddSpan(r, 0, 0, {white, white, white, white});
        AddSpan(r, 2, 1, {white, white});
        AddSpan(r, 3, 0, {white, white});
    }
};

// Lit by (0.6, 0, 0.8) at alpha 254: flat 0.8 × 254 = 203.2, tilted right 0.6 × 254 = 152.4,
// tilted down 0.
TEST_F(BumpedFaceTest, LitNormalsFollowTheLayerWalk) {
    ShadeInputs inputs{};
    inputs.lights[0] = Light(0.6f, 0.0f, 0.8f, 1, 1, 1);
    inputs.lightCount = 1;
    ASSERT_TRUE(ShadeBumpedFace(*raster, inputs, &layer, 1));
    constexpr uint32_t flat = 0xFECBCBCB;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(WordAt(*raster, 0, i), flat) << i;
    EXPECT_EQ(WordAt(*raster, 2, 0), flat);
    EXPECT_EQ(WordAt(*raster, 2, 1), 0xFE989898u);
    EXPECT_EQ(WordAt(*raster, 3, 0), flat);
    EXPECT_EQ(WordAt(*raster, 3, 1), 0xFE000000u);
}

// The reflection image's columns 0, 100, 200: the up normal samples the centre (149, between
// columns 1 and 2), the normal tilted right the last column (199); reflectivity 51 gives a
// fifth of each: 29 and 39. Without a sampler the layers play no part.
TEST_F(BumpedFaceTest, UnlitReflectionFollowsTheLayerWalk) {
    uint8_t image[3] = {0, 100, 200};
    ReflectionSampler sampler;
    ASSERT_TRUE(MakeReflectionSampler(3, 1, image, true, sampler));
    ShadeFaceUnlit(*raster, &layer, 1, &sampler, false, true);
    EXPECT_EQ(WordAt(*raster, 0, 3), 0xFE1D1D1Du);
    EXPECT_EQ(WordAt(*raster, 2, 1), 0xFE272727u);

    ShadeFaceUnlit(*raster, &layer, 1, nullptr, true, true);
    EXPECT_EQ(WordAt(*raster, 2, 1), 0xFEFEFEFEu);
    EXPECT_EQ(WordAt(*raster, 3, 1), 0xFEFEFEFEu);
}

}  // namespace
