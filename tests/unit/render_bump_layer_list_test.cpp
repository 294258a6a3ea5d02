/*
 * Builds bump layers from a hand-made list of six maps and checks which maps yield a layer and
 * what each layer holds. The fixture links the maps into the style record and creates rasters for
 * the main face and inner bevel only. Each test then asks for one component's layers, and a
 * non-empty result is released before the next build.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "render/bump_layer_list.h"
#include "style/style.h"
#include "support/test_host.h"
#include "support/test_rasters.h"

namespace {

constexpr uint32_t kOpaque = kAlphaOutputOpaque << kMapAlphaOutputShift;

struct BumpLayerListTest : testing::Test {
    TestHost host;
    StyleParameters* style = nullptr;
    uint8_t planes[4] = {1, 2, 3, 4};
    ImageEntry image{planes, planes, nullptr, 4, 1, 0, {}};
    ImageEntry noIntensity{planes, nullptr, nullptr, 4, 1, kImageColor, {}};
    MapEntry maps[6] = {};

    void SetUp() override {
        ASSERT_TRUE(EnsureStyleRecord());
        style = Style();
        // One texel per pixel, placed at texel (row 5, column 7) of the render rectangle's
        // corner.
        for (MapEntry& m : maps) {
            m.colStepCol = 1 << 16;
            m.rowStepRow = 1 << 16;
            m.originRow = 5 << 16;
            m.originCol = 7 << 16;
            m.amount = 255;
            m.image = &image;
        }
        // Entries 1 to 4 each miss the main face for one reason: not a bump map, inner bevel only,
        // no image, no height plane. That leaves entries 0 and 5.
        maps[0].flagWord = kMapBump | kFlagMain | kMapInvert;
        maps[0].angle = 0.5f;
        maps[1].flagWord = kMapColor | kFlagMain;
        maps[2].flagWord = kMapBump | kFlagInner;
        maps[3].flagWord = kMapBump | kFlagMain;
        maps[3].image = nullptr;
        maps[4].flagWord = kMapBump | kFlagMain;
        maps[4].image = &noIntensity;
        maps[5].flagWord = kMapBump | kFlagMain | kFlagOuter | kOpaque;
        maps[5].amount = 51;
        // Entry 5 keeps the null next it was initialised with, which ends the list.
        for (int i = 0; i < 5; ++i) maps[i].next = &maps[i + 1];
        style->maps = &maps[0];
        // Left 3, top 2: the offset that tells the main face's row starts from the inner bevel's,
        // whose raster sits at 0, 0.
        gSession->mainRaster = NewRaster(3, 2, 1, 1);
        gSession->innerRaster = NewRaster(0, 0, 1, 1);
    }
    void TearDown() override {
        // The list points into this fixture's own array, so it must be unhooked before the fixture
        // is destroyed.
        style->maps = nullptr;
        ReleaseSessionRasters();
        TestHost::FailAllocation(0);
    }
};

// Only bump maps of the component that have an image with a height plane give layers, in
// list order, their row start moved to the raster's origin (3, 2).
TEST_F(BumpLayerListTest, LayersOfTheComponentInListOrder) {
    BumpLayer* layers = nullptr;
    ASSERT_EQ(BuildBumpLayers(kFlagMain, &layers), 2);
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(layers[0].invert, 1);
    EXPECT_FLOAT_EQ(layers[0].sinAngle, std::sin(0.5f));
    // Row 5 + 2 = 7 and column 7 + 3 = 10, in 16.16 at one texel per pixel.
    EXPECT_EQ(layers[0].rowStartRow, 7 << 16);
    EXPECT_EQ(layers[0].rowStartCol, 10 << 16);
    EXPECT_EQ(layers[0].heightPlane, planes);
    EXPECT_EQ(layers[0].modulationPlane, planes);  // no alpha plane: the heights scale
    // 65025 is 255 * 255, so an amount of 255 gives 1/255 and 51 gives a fifth of that.
    EXPECT_FLOAT_EQ(layers[0].amount, 255 / 65025.0f);
    EXPECT_EQ(layers[1].invert, 0);
    // Entry 5 differs from entry 0 in its opaque alpha output, so the heights do not scale it
    // although the image is the same.
    EXPECT_EQ(layers[1].modulationPlane, nullptr);
    EXPECT_FLOAT_EQ(layers[1].amount, 51 / 65025.0f);
    ReleaseBumpLayers(layers);

    ASSERT_EQ(BuildBumpLayers(kFlagInner, &layers), 1);
    EXPECT_EQ(layers[0].rowStartRow, 5 << 16);
    ReleaseBumpLayers(layers);
    // The outer bevel's map is there, but not its raster.
    EXPECT_EQ(BuildBumpLayers(kFlagOuter, &layers), 0);
    EXPECT_EQ(layers, nullptr);
}

TEST_F(BumpLayerListTest, NoMemoryMeansNoBumpsAndNoError) {
    BumpLayer* layers = nullptr;
    TestHost::FailAllocation(1);
    EXPECT_EQ(BuildBumpLayers(kFlagMain, &layers), 0);
    EXPECT_EQ(layers, nullptr);
    // Unlike the raster builders, which report -108, a failed allocation here looks the same as a
    // component without bump maps.
    EXPECT_EQ(host.result(), 0);
}

}  // namespace
