#include <gtest/gtest.h>

#include <cstdlib>

#include "bevel_render_fixture.h"
#include "render/bevel_profile.h"
#include "render/shading.h"

namespace {

using namespace bevel_fixture;

constexpr uint16_t kStraight = 0;
constexpr uint16_t kRidge = 2;  // contour shape 2: two slopes meeting at index 128, zoned above
constexpr uint16_t kMiter = 0x200;

uint32_t Alpha(uint32_t word) { return word >> 24; }
uint32_t Red(uint32_t word) { return (word >> 16) & 0xFF; }
uint32_t Gray(uint32_t g) { return g << 24 | g << 16 | g << 8 | g; }

TEST(BevelProfileIndex, InnerRoundsOuterTruncatesBothClamp) {
    struct Case {
        int32_t value;
        int inner, outer;
    } cases[] = {
        {INT32_MIN, 0, 0},
        {-1, 0, 0},
        {0, 0, 0},
        {32767, 0, 0},
        {32768, 1, 0},                  // 0.5
        {127 * 65536 + 32767, 127, 127},
        {127 * 65536 + 32768, 128, 127},  // 127.5
        {255 * 65536, 255, 255},
        {255 * 65536 + 32768, 255, 255},  // would round to 256
        {256 * 65536 - 1, 255, 255},
        {256 * 65536, 255, 255},
        {INT32_MAX, 255, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InnerProfileIndex(c.value), c.inner) << c.value;
        EXPECT_EQ(OuterProfileIndex(c.value), c.outer) << c.value;
    }
}

// The straight profile has no zones, so a pixel inside one quad is one group of all 32
// samples; and where the quads of two outline edges meet at a corner, the pixel holds two
// groups although the profile gives them nothing to tell apart.
TEST_F(BevelRenderTest, OneQuadIsOneGroupAndACornerIsTwo) {
    Outlines(Square(20, 220));
    ComponentRaster* inner = BuildOpaque(kBevelInner, 30, kStraight);
    ASSERT_NE(inner, nullptr);
    ShadeInputs inputs{};
    ASSERT_TRUE(RenderLit(kBevelInner, inputs));
    EXPECT_EQ(MetAtDocument(*inner, 30, 120).samples, 32);
    EXPECT_EQ(MetAtDocument(*inner, 30, 120).groups, 1);
    EXPECT_EQ(Alpha(WordAtDocument(*inner, 30, 120)), 255u);
    EXPECT_EQ(MetAtDocument(*inner, 30, 30).groups, 2);  // on the corner's bisector
    EXPECT_EQ(strays, 0);
}

// Across the ridge of shape 2 the samples above index 128 and those below are shaded apart,
// each with its own normal, and blended by their counts: lit from the left, the ridge pixel
// lies halfway between the bright and the dark slope.
TEST_F(BevelRenderTest, RidgePixelBlendsTwoGroupsByTheirCounts) {
    Outlines(Square(20.5, 220.5));
    ComponentRaster* inner = BuildOpaque(kBevelInner, 30, kRidge);
    ASSERT_NE(inner, nullptr);
    SetLightDirection(style->lights[0], -0.7f, 0.0f, 0.7f);
    style->lights[0].colorWord = 0xFFFFFF;
    style->lights[0].colorFactors[0] = style->lights[0].colorFactors[1] = style->lights[0].colorFactors[2] = 1.0f;
    ShadeInputs inputs;
    PrepareShadeInputs(*style, nullptr, inputs);
    ASSERT_TRUE(RenderLit(kBevelInner, inputs));

    // The outline lies at 20.5 and the ridge (value 127.5) 15 pixels further in: pixel 35
    // has 4 of its 8 sample columns on each side.
    const Met ridge = MetAtDocument(*inner, 35, 120);
    EXPECT_EQ(ridge.samples, 32);
    EXPECT_EQ(ridge.groups, 2);
    EXPECT_EQ(MetAtDocument(*inner, 34, 120).groups, 1);
    EXPECT_EQ(MetAtDocument(*inner, 36, 120).groups, 1);
    const int outerSlope = int(Red(WordAtDocument(*inner, 34, 120)));
    const int innerSlope = int(Red(WordAtDocument(*inner, 36, 120)));
    EXPECT_GT(std::abs(outerSlope - innerSlope), 20);
    EXPECT_LE(std::abs(2 * int(Red(WordAtDocument(*inner, 35, 120))) - outerSlope - innerSlope), 2);
}

// At a mitred corner the two quads meet on the diagonal with equal values. With a bevel of
// 255 pixels the value falls one index per pixel, so the diagonal pixel (10, 10) holds two
// groups of one profile index: 245 (ten pixels out, truncated).
TEST_F(BevelRenderTest, MitredCornerHoldsTwoGroupsOfOneIndex) {
    Outlines(Square(20, 220));
    ComponentRaster* outer = BuildOpaque(kBevelOuter, 255, kMiter | kStraight, 200);
    ASSERT_NE(outer, nullptr);
    ShadeInputs inputs{};
    ASSERT_TRUE(RenderLit(kBevelOuter, inputs));
    EXPECT_EQ(MetAtDocument(*outer, 10, 10).samples, 32);
    EXPECT_EQ(MetAtDocument(*outer, 10, 10).groups, 2);
    ASSERT_TRUE(Render(kBevelOuter, ShowOuterDistance));
    EXPECT_EQ(WordAtDocument(*outer, 10, 10), Gray(245));
}

// A pixel cut in half by the outline gives 16 samples to each bevel: an opaque material shows
// at alpha 127 in both. The channel modes weigh the byte by those samples and ignore opacity.
TEST_F(BevelRenderTest, HalfCoveredPixelsAndChannelsWeighByCountedSamples) {
    Outlines(Square(20.5, 220.5));
    ComponentRaster* inner = BuildOpaque(kBevelInner, 10, kStraight);
    ComponentRaster* outer = BuildOpaque(kBevelOuter, 10, kStraight);
    ASSERT_TRUE(inner && outer);
    ShadeInputs inputs{};
    ASSERT_TRUE(RenderLit(kBevelInner, inputs));
    ASSERT_TRUE(RenderLit(kBevelOuter, inputs));
    EXPECT_EQ(Alpha(WordAtDocument(*inner, 20, 120)), 127u);
    EXPECT_EQ(Alpha(WordAtDocument(*outer, 20, 120)), 127u);

    Material(*outer, {0, 0, 0, 10, 200, 0, 0});  // opacity 10, shininess 200
    ASSERT_TRUE(Render(kBevelOuter, [](const BevelTarget& t) { return ShowOuterBevelChannel(t, kPixelShininess); }));
    EXPECT_EQ(WordAtDocument(*outer, 20, 120), 127u << 24 | Gray(100) >> 8);  // 16 × 200 / 32
    EXPECT_EQ(WordAtDocument(*outer, 15, 120), 255u << 24 | Gray(200) >> 8);
    Material(*inner, {0, 0, 0, 10, 0, 0, 90});
    ASSERT_TRUE(Render(kBevelInner, [](const BevelTarget& t) { return ShowInnerBevelChannel(t, kPixelReflectivity); }));
    EXPECT_EQ(WordAtDocument(*inner, 20, 120), 127u << 24 | Gray(45) >> 8);
}

// With a bevel of 255 pixels the value falls by exactly 1/8 per sample column. In the pixel k
// columns inside the outline the inner samples round to 255 - k (first half) and 254 - k
// (second half): the ramp 255 - t averages to k. Outside, the samples truncate to 254 - k.
// So the inner ramp is 0 on the path and climbs to its far edge, the outer one the reverse.
TEST_F(BevelRenderTest, DistanceRampsRunAcrossTheBevel) {
    Document(1024, 1024);
    Outlines(Square(100, 900));
    ComponentRaster* inner = Build(kBevelInner, 255, kStraight);
    ComponentRaster* outer = Build(kBevelOuter, 255, kStraight);
    ASSERT_TRUE(inner && outer);
    ASSERT_TRUE(Render(kBevelInner, ShowInnerDistance));
    ASSERT_TRUE(Render(kBevelOuter, ShowOuterDistance));
    for (int k = 0; k < 255; ++k) {
        ASSERT_EQ(WordAtDocument(*inner, 100 + k, 500), Gray(uint32_t(k))) << k;
        ASSERT_EQ(WordAtDocument(*outer, 99 - k, 500), Gray(uint32_t(254 - k))) << k;
    }
    EXPECT_EQ(WordAtDocument(*inner, 354, 500), Gray(254));  // last pixel: indices 1 and 0
}

// Every working buffer that can't be had makes the member fail before it writes a word and
// leaves nothing allocated; the first allocation that is granted renders.
TEST_F(BevelRenderTest, AnyRefusedBufferFailsBeforeWriting) {
    Outlines(Square(20.5, 120.5));
    ComponentRaster* outer = BuildOpaque(kBevelOuter, 12, kRidge);
    ASSERT_NE(outer, nullptr);
    ShadeInputs inputs{};
    const std::vector<std::pair<const char*, Member>> members = {
        {"lit", [&](const BevelTarget& t) { return ShadeOuterBevel(t, inputs); }},
        {"unlit", [](const BevelTarget& t) { return ShadeOuterBevelUnlit(t, nullptr, 0, nullptr, true, true); }},
        {"channel", [](const BevelTarget& t) { return ShowOuterBevelChannel(t, kPixelOpacity); }},
        {"distance", ShowOuterDistance},
    };
    for (const auto& [name, member] : members) {
        int refused = 0;
        for (long k = 1;; ++k) {
            Words(*outer, 0x12345678);
            // The scan's own edges come first; count the member's blocks from after them.
            BevelScan scan{};
            ASSERT_TRUE(MakeBevelScan(kBevelOuter, scan));
            ContourTable contour;
            ZoneTable zones;
            BuildContourTables(contour, zones, kRidge, 100, scan.zoneOffset);
            const long before = TestHost::LiveBlocks();
            TestHost::ResetCounters();
            TestHost::FailAllocation(k);
            const bool ok = member(BevelTarget{&scan, &contour, &zones, outer});
            TestHost::FailAllocation(0);
            host.setResult(0);
            EXPECT_EQ(TestHost::LiveBlocks(), before) << name << " " << k;
            ReleaseBevelScan();
            if (ok) break;
            ++refused;
            EXPECT_EQ(WordAtDocument(*outer, 15, 60), 0x12345678u) << name << " " << k;
            ASSERT_LT(k, 10) << name;
        }
        EXPECT_GE(refused, 2) << name;  // its own buffers and the sweep's
        EXPECT_NE(WordAtDocument(*outer, 15, 60), 0x12345678u) << name;
    }
}

// The lit member with layers walks their positions over every raster row, rows without spans
// too; the unlit member without a sampler leaves them alone.
TEST_F(BevelRenderTest, BumpedAndUnlitMembersWalkTheLayers) {
    Outlines(Square(20, 220));
    ComponentRaster* outer = BuildOpaque(kBevelOuter, 10, kStraight);
    ASSERT_NE(outer, nullptr);
    const uint8_t plane[1] = {128};
    BumpLayer layer{};
    layer.width = layer.height = 1;
    layer.heightPlane = plane;
    layer.colStepCol = 65536;
    layer.rowStepRow = 65536;
    ShadeInputs inputs{};
    inputs.ambient[0] = inputs.ambient[1] = inputs.ambient[2] = 1.0f / 255.0f;
    ASSERT_TRUE(Render(kBevelOuter, [&](const BevelTarget& t) { return ShadeOuterBevelBumped(t, inputs, &layer, 1); }));
    EXPECT_EQ(layer.rowStartRow, int32_t(outer->height) * 65536);
    EXPECT_EQ(Alpha(WordAtDocument(*outer, 15, 120)), 255u);
    EXPECT_EQ(Red(WordAtDocument(*outer, 15, 120)), 255u);

    layer.rowStartRow = 0;
    ASSERT_TRUE(Render(kBevelOuter, [&](const BevelTarget& t) {
        return ShadeOuterBevelUnlit(t, &layer, 1, nullptr, true, false);
    }));
    EXPECT_EQ(layer.rowStartRow, 0);
}

}  // namespace
