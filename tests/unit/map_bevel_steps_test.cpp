/*
 * Checks what happens to map placements when bevel rasters are rebuilt and the render rectangle
 * moves. The outer steps work as a pair: MapsBeforeOuterRebuild turns map centers into document
 * coordinates, the test moves the rectangle, and MapsAfterOuterRebuild turns them back against the
 * new one. Fitted and tiled maps are then placed again on their component, while custom ones keep
 * their document position. Bytes marked beforehand show which layers were rendered again.
 */
#include <gtest/gtest.h>

#include "maps/map_bevel_steps.h"
#include "maps/map_placement.h"
#include "map_fixture.h"

namespace {

struct MapBevelStepsTest : MapFixture {
    void SetUp() override {
        MapFixture::SetUp();
        style->materials[kMain] = MaterialRecord{0xFF000000, 0, 0, 0};
        style->materials[kOuterBevel] = MaterialRecord{0xFF000000, 0, 0, 0};
    }
    // Moves the render rectangle as an outer rebuild does: a new outer raster at (0, 0) of
    // the new size (or none), and the main raster kept on its document position.
    void RebuildOuter(int16_t top, int16_t left, uint16_t size, bool withOuter = true) {
        // The main raster's new corner is worked out while the session still has the old
        // rectangle: 20 + 200 - 190 = 30, which keeps it on document column 220. SetRenderRect
        // would overwrite the 200.
        Session& s = host.session();
        const int16_t mainLeft = s.mainRaster->left + s.renderRect[1] - left;
        const int16_t mainTop = s.mainRaster->top + s.renderRect[0] - top;
        ReleaseRaster(s.outerRaster);
        if (withOuter) Raster(kOuterBevel, 0, 0, size, size);
        SetRenderRect(top, left, int16_t(size), int16_t(size));
        s.mainRaster->left = mainLeft;
        s.mainRaster->top = mainTop;
    }
    // Puts a known 7 into the first pixel, so a layer rendered again shows another value and an
    // untouched one still reads 7.
    void Mark(ComponentRaster* r) {
        for (int b = 0; b < 3; ++b) Record(r, 0, 0)[b] = 7;
    }
};

TEST_F(MapBevelStepsTest, CustomMapsStayOnTheDocumentWhenTheRectangleMoves) {
    SetRenderRect(100, 200, 60, 60);
    Raster(kOuterBevel, 0, 0, 60, 60);
    ComponentRaster* main = Raster(kMain, 20, 20, 20, 20);
    ImageEntry* image = FlatImage(16, 16, 255);
    MapEntry* custom = Map(kMapColor | kFlagMain | AlphaOut(kAlphaOutputOpaque), image);
    Place(custom, 16, 16, 30, 30, 0.3f);
    // The sharer has no placement of its own; it receives custom's through PassOnAllPlacements.
    MapEntry* sharer = Map(kMapOpacity | kFlagMain, image);
    sharer->mapping = MapMapping{kMappingShared, custom};
    MapEntry* outerTile = Map(kMapColor | kFlagOuter | AlphaOut(kAlphaOutputOpaque), FlatImage(64, 64, 255), kMappingTile);
    MapEntry* mainTile = Map(kMapColor | kFlagMain | AlphaOut(kAlphaOutputOpaque), image, kMappingTile);
    PlaceFitOrTile(outerTile);
    PlaceFitOrTile(mainTile);
    PassOnAllPlacements();
    // The document pixel (235, 125) is render pixel (35, 25) now and (45, 35) afterwards.
    const auto before = Texel(custom, 35, 25);
    const auto mainTexelBefore = Texel(mainTile, 35, 25);

    MapsBeforeOuterRebuild();
    // Document centers are render centers plus the rectangle's corner: 30 + 200 and 30 + 100. The
    // 16-wide tile on the main face centers at 20 + 8 + 200, the 64-wide outer one at 0 + 32 +
    // 200.
    EXPECT_EQ(custom->centerX, 230);
    EXPECT_EQ(custom->centerY, 130);
    EXPECT_EQ(mainTile->centerX, 228);
    EXPECT_EQ(outerTile->centerX, 232);
    RebuildOuter(90, 190, 80);
    Mark(main);
    MapsAfterOuterRebuild();

    // Back in render coordinates: 230 - 190 and 130 - 90.
    EXPECT_EQ(custom->centerX, 40);
    EXPECT_EQ(custom->centerY, 40);
    EXPECT_EQ(Texel(custom, 45, 35), before);
    EXPECT_EQ(sharer->centerX, 40);
    EXPECT_EQ(sharer->originRow, custom->originRow);
    EXPECT_EQ(Texel(mainTile, 45, 35), mainTexelBefore);
    EXPECT_EQ(outerTile->centerX, 32);  // placed again on the new outer raster's corner
    // Only the outer layer was rebuilt: the main face's maps lie where they were.
    EXPECT_EQ(Record(host.session().outerRaster, 0, 0)[0], 253);
    EXPECT_EQ(Record(main, 0, 0)[0], 7);
}

TEST_F(MapBevelStepsTest, LosingTheOuterBevelStillRebuildsTheLayersItsMapsMoved) {
    SetRenderRect(100, 200, 60, 60);
    Raster(kOuterBevel, 0, 0, 60, 60);
    ComponentRaster* main = Raster(kMain, 20, 20, 20, 20);
    std::vector<uint8_t> ramp(64 * 64);
    // Each texel holds four times its column, at most 252, so a rendered value tells its column.
    // The marker 7 isn't a multiple of 4.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i % 64 * 4);
    MapEntry* tile = Map(kMapColor | kFlagMain | kFlagOuter | AlphaOut(kAlphaOutputOpaque), Image(64, 64, 0, {ramp}),
                         kMappingTile);
    PlaceFitOrTile(tile);
    PassOnPlacement(tile);

    MapsBeforeOuterRebuild();
    RebuildOuter(120, 220, 20, false);  // the rectangle is now the main face's
    Mark(main);
    MapsAfterOuterRebuild();
    // Held on the document, the center would be 232 - 220 = 12; placed again on the main face's
    // corner it is 0 + 32.
    EXPECT_EQ(tile->centerX, 32);
    // Texel column 0 is now on the main face's first column.
    EXPECT_EQ(Record(main, 0, 0)[0], 0);
}

TEST_F(MapBevelStepsTest, InnerRebuildPlacesAgainTheMapsOnTheInnerComponents) {
    SetRenderRect(0, 0, 60, 60);
    Raster(kOuterBevel, 0, 0, 60, 60);
    ComponentRaster* main = Raster(kMain, 15, 15, 30, 30);
    MapEntry* mainFit = Map(kMapColor | kFlagMain | AlphaOut(kAlphaOutputOpaque), FlatImage(8, 8, 255), kMappingFit);
    MapEntry* outerFit = Map(kMapColor | kFlagMain | kFlagOuter, FlatImage(8, 8, 255), kMappingFit);
    Place(mainFit, 20, 20, 30, 30);
    Place(outerFit, 1, 1, 1, 1);
    Mark(main);
    MapsAfterInnerRebuild();
    EXPECT_EQ(mainFit->width, 30);
    EXPECT_EQ(mainFit->centerX, 30);
    // Texels per pixel in 16.16 fixed point: 8 texels over 30 pixels give 17476.
    EXPECT_EQ(mainFit->colStepCol, 8 * 65536 / 30);
    // A map that is also on the outer bevel keeps its placement, even the odd 1 x 1 given here.
    EXPECT_EQ(outerFit->width, 1);
    EXPECT_EQ(Record(main, 0, 0)[0], 253);
}

}  // namespace
