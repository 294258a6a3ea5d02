/*
 * Checks where maps are laid and how one map takes over another's placement. PlaceFitOrTile
 * derives a placement from a component raster, and PassOnPlacement copies a placement and its
 * transform along the links of shared entries. PrepareMaps readies a list: it turns stored link
 * numbers into entry pointers, breaks rings, drops alpha options the image can't serve and moves
 * placements from document to render-rectangle coordinates. The order counts, as sharers hold
 * their old placement after PrepareMaps until PassOnAllPlacements runs.
 */
#include <gtest/gtest.h>

#include "maps/map_placement.h"
#include "maps/map_prepare.h"
#include "map_fixture.h"

namespace {

struct MapPlacementTest : MapFixture {
    static void ExpectPlacement(const MapEntry* e, float w, float h, float cx, float cy, float angle) {
        // Exact comparison works because the tests use values that a float holds exactly, such as
        // 0.25 and 0.5.
        EXPECT_EQ(e->width, w);
        EXPECT_EQ(e->height, h);
        EXPECT_EQ(e->centerX, cx);
        EXPECT_EQ(e->centerY, cy);
        EXPECT_EQ(e->angle, angle);
    }
};

TEST_F(MapPlacementTest, TileLaysTheImageOnTheMainRastersCorner) {
    // The raster is 65 wide, one more than the image, so a size taken from the raster would show.
    // The centre is the corner plus half the image: 10 + 32 and 20 + 32.
    Raster(kMain, 10, 20, 65, 1);
    MapEntry* e = Map(kMapColor | kFlagMain, FlatImage(64, 64, 0), kMappingTile);
    Place(e, 5, 5, 1, 1, 0.5f);
    PlaceFitOrTile(e);
    ExpectPlacement(e, 64, 64, 42, 52, 0);
    using Texel = std::pair<int32_t, int32_t>;
    // The local alias hides the fixture's Texel function, hence the this->. Column 74 is 64 pixels
    // on and starts the image again; one pixel before the corner wraps to texel 63.
    EXPECT_EQ(Texel(this->Texel(e, 10, 20)), Texel(0, 0));
    EXPECT_EQ(Texel(this->Texel(e, 74, 20)), Texel(0, 0));
    EXPECT_EQ(Texel(this->Texel(e, 9, 20)), Texel(0, 63));
    EXPECT_EQ(Texel(this->Texel(e, 10, 19)), Texel(63, 0));
}

TEST_F(MapPlacementTest, FitAndTileFollowTheOutermostComponent) {
    struct Case {
        const char* name;
        uint32_t mapping, components;
        bool innerRaster;
        float w, h, cx, cy;
    } cases[] = {
        {"fit main", kMappingFit, kFlagMain, true, 30, 40, 25, 40},
        {"fit main and inner", kMappingFit, kFlagMain | kFlagInner, true, 40, 50, 25, 40},
        {"fit main and outer", kMappingFit, kFlagMain | kFlagOuter, true, 60, 70, 30, 35},
        {"fit inner without its raster", kMappingFit, kFlagInner, false, 64, 32, 42, 36},
        {"tile main and inner", kMappingTile, kFlagMain | kFlagInner, true, 64, 32, 37, 31},
        {"tile outer", kMappingTile, kFlagOuter, true, 64, 32, 32, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session& s = host.session();
        // Raster overwrites the session's slot, so the rasters of the previous case have to go
        // first, or TearDown would count them as live blocks.
        ReleaseRaster(s.mainRaster);
        ReleaseRaster(s.innerRaster);
        ReleaseRaster(s.outerRaster);
        Raster(kOuterBevel, 0, 0, 60, 70);
        Raster(kMain, 10, 20, 30, 40);
        // Without this raster the Fit map on Inner is laid at the image's own size on the main
        // raster's corner: centre 10 + 32 and 20 + 16.
        if (c.innerRaster) Raster(kInnerBevel, 5, 15, 40, 50);
        MapEntry* e = Map(kMapColor | c.components, FlatImage(64, 32, 0), c.mapping);
        PlaceFitOrTile(e);
        ExpectPlacement(e, c.w, c.h, c.cx, c.cy, 0);
        EXPECT_EQ(e->colStepCol, int32_t(64 / c.w * 65536));  // the transform follows
    }
}

TEST_F(MapPlacementTest, PlacingWithoutAnImageChangesNothing) {
    Raster(kMain, 10, 20, 30, 40);
    // Fit takes its size from the raster, which is there, yet the missing image alone stops the
    // placement.
    MapEntry* e = Map(kMapColor | kFlagMain, nullptr, kMappingFit);
    Place(e, 5, 6, 7, 8, 0.25f);
    PlaceFitOrTile(e);
    ExpectPlacement(e, 5, 6, 7, 8, 0.25f);
}

TEST_F(MapPlacementTest, PassOnPlacementFollowsChains) {
    ImageEntry* image = FlatImage(16, 16, 0);
    MapEntry* a = Map(kMapColor | kFlagMain | kMapInvert, image);
    MapEntry* d = Map(kMapShininess | kFlagOuter, image);  // its own placement
    MapEntry* b = Map(kMapOpacity | kFlagInner | kMapBackground, image);
    MapEntry* c = Map(kMapStrength | kFlagOuter | kMapAlphaAsRGB, image);
    b->mapping = MapMapping{kMappingShared, a};
    c->mapping = MapMapping{kMappingShared, b};
    Place(a, 32, 16, 40, 50, 0.5f);
    Place(d, 1, 2, 3, 4);
    // Invert, Background and alpha-as-RGB bits are not passed on.
    EXPECT_EQ(PassOnPlacement(a), kMapColor | kMapOpacity | kMapStrength | kFlagMain | kFlagInner | kFlagOuter);
    for (MapEntry* e : {b, c}) {
        ExpectPlacement(e, 32, 16, 40, 50, 0.5f);
        EXPECT_EQ(e->colStepCol, a->colStepCol);
        EXPECT_EQ(e->originRow, a->originRow);
        // The test computes no transform itself, so this rules out two untouched zeros passing as
        // equal.
        EXPECT_NE(e->originRow, 0);
    }
    ExpectPlacement(d, 1, 2, 3, 4, 0);
    EXPECT_EQ(PlacementOwner(c), a);
    EXPECT_EQ(PassOnAllPlacements(), uint32_t(0xF00FF & (a->flagWord | b->flagWord | c->flagWord | d->flagWord)));
}

TEST_F(MapPlacementTest, RingsOfSharedPlacementsEndAndHaveNoOwner) {
    ImageEntry* image = FlatImage(16, 16, 0);
    MapEntry* a = Map(kMapColor | kFlagMain, image);
    MapEntry* b = Map(kMapOpacity | kFlagInner, image);
    MapEntry* self = Map(kMapShininess | kFlagOuter, image);
    a->mapping = MapMapping{kMappingShared, b};
    b->mapping = MapMapping{kMappingShared, a};
    self->mapping = MapMapping{kMappingShared, self};
    Place(a, 32, 16, 40, 50);
    // Passing on may start at an entry that is itself in a ring, and ends when the ring closes.
    // The result includes the bits of the starting entry.
    EXPECT_EQ(PassOnPlacement(a), kMapColor | kMapOpacity | kFlagMain | kFlagInner);
    ExpectPlacement(b, 32, 16, 40, 50, 0);
    EXPECT_EQ(PassOnPlacement(self), kMapShininess | kFlagOuter);
    EXPECT_EQ(PlacementOwner(a), nullptr);
    EXPECT_EQ(PlacementOwner(self), nullptr);
    // The pass over the whole list starts from entries that own their placement, and here there
    // are none.
    EXPECT_EQ(PassOnAllPlacements(), 0u);
}

TEST_F(MapPlacementTest, PrepareMapsResolvesStoredLinksAndBreaksRings) {
    SetRenderRect(200, 100, 50, 50);
    ImageEntry* image = FlatImage(16, 16, 0);
    // Position: 0 own, 1 self, 2 and 3 a ring, 4 into the ring, 5 nowhere, 6 imageless
    // target, 7 that target, 8 a Background target, 9 chained to 0.
    const uint32_t stored[] = {kMappingCustom, 3 + 1, 3 + 3, 3 + 2, 3 + 2, 3 + 99, 3 + 7, kMappingCustom, 3 + 10, 3 + 0};
    MapEntry* e[10];
    for (int k = 0; k < 10; ++k) {
        // A stored mode of 3 + k names the entry at position k of the list, so 3 + 99 points past
        // its end and 3 + 10 names the Background map added below.
        e[k] = Map(kMapColor | kFlagMain | AlphaOut(kAlphaOutputOpaque), k == 7 ? nullptr : image, stored[k]);
        Place(e[k], 16, 16, 140, 230);
    }
    MapEntry* background = Map(kMapColor | kFlagMain | kMapBackground, nullptr);
    (void)background;  // no "Background" image can be made here; it stays without one
    EXPECT_TRUE(PrepareMaps(style->maps));
    // Entries 2 and 3 name each other. Entry 2 loses its link and becomes the owner, so the links
    // of 3 and 4 to it can stay.
    MapEntry* const expected[10] = {nullptr, nullptr, nullptr, e[2], e[2], nullptr, nullptr, nullptr, nullptr, e[0]};
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(e[k]->mapping.entry, expected[k]);
        EXPECT_EQ(e[k]->mapping.mode, expected[k] ? kMappingShared : kMappingCustom);
        // Entries that keep their own placement have it moved off the document.
        EXPECT_EQ(e[k]->centerX, expected[k] ? 140 : 40);
        EXPECT_EQ(e[k]->centerY, expected[k] ? 230 : 30);
    }
    // Sharers still have their document centre of 140; their owner's moved one, 140 - 100 = 40,
    // reaches them here.
    PassOnAllPlacements();
    for (int k : {3, 4, 9}) EXPECT_EQ(e[k]->centerX, 40) << k;
}

TEST_F(MapPlacementTest, PrepareMapsDropsAlphaOptionsTheImageCantServe) {
    SetRenderRect(0, 0, 50, 50);
    ImageEntry* plain = FlatImage(4, 4, 0);
    ImageEntry* withAlpha = FlatImage(4, 4, 0, 255);
    struct Case {
        ImageEntry* image;
        uint32_t options, after;
    } cases[] = {
        {plain, kMapAlphaAsRGB | AlphaOut(kAlphaOutputImageAlpha), AlphaOut(kAlphaOutputOpaque)},
        {plain, AlphaOut(kAlphaOutputIntensity), AlphaOut(kAlphaOutputIntensity)},
        {withAlpha, kMapAlphaAsRGB | AlphaOut(kAlphaOutputImageAlpha), kMapAlphaAsRGB | AlphaOut(kAlphaOutputImageAlpha)},
        {nullptr, kMapAlphaAsRGB, kMapAlphaAsRGB},
    };
    MapEntry* e[4];
    // The plain image has an intensity plane but no alpha, so an image-alpha output turns opaque
    // while an intensity output stays. An entry without an image keeps its options.
    for (int k = 0; k < 4; ++k) e[k] = Map(kMapOpacity | kFlagMain | cases[k].options, cases[k].image);
    PrepareMaps(style->maps);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(e[k]->flagWord, kMapOpacity | kFlagMain | cases[k].after) << k;
}

TEST_F(MapPlacementTest, PrepareMapsPlacesFitAndBackgroundEntries) {
    SetRenderRect(-3, -5, 40, 30);
    Raster(kMain, 4, 6, 20, 10);
    // An existing background image of the rectangle's size is the one BackgroundImage returns.
    ImageEntry* bg = Image(30, 40, kImageColor, {std::vector<uint8_t>(1200, 1), std::vector<uint8_t>(1200, 9),
                                                 std::vector<uint8_t>(1200, 4)},
                           "background");
    MapEntry* fit = Map(kMapColor | kFlagMain, FlatImage(8, 8, 0), kMappingFit);
    MapEntry* b = Map(kMapColor | kFlagMain | kMapBackground | AlphaOut(kAlphaOutputIntensity), nullptr, 3 + 0);
    Place(b, 1, 1, 1, 1, 1);
    EXPECT_TRUE(PrepareMaps(style->maps));
    // The raster's position is used as it is, with no shift by the render rectangle: 4 + 10 and 6
    // + 5.
    ExpectPlacement(fit, 20, 10, 14, 11, 0);
    EXPECT_EQ(b->image, bg);
    EXPECT_EQ(b->mapping.entry, nullptr);
    EXPECT_EQ(b->mapping.mode, kMappingCustom);
    // The image lies on the document's origin with its centre at (15, 20), and the rectangle's
    // left -5 and top -3 are then subtracted: 15 + 5 and 20 + 3. The stored link, size and angle
    // are gone.
    ExpectPlacement(b, 30, 40, 20, 23, 0);
    ASSERT_TRUE(bg->imageFlags & kImageIntensity);  // its RGB Intensity mask needs it
    // The planes hold 1, 9 and 4; the intensity is the largest of them, not an average.
    EXPECT_EQ(bg->intensityPlane[0], 9);
}

TEST_F(MapPlacementTest, RefreshBackgroundMapsOnlyWhenThereIsABackground) {
    SetRenderRect(10, 20, 8, 6);
    MapEntry* b = Map(kMapColor | kFlagMain | kMapBackground, nullptr);
    Place(b, 1, 2, 3, 4);
    EXPECT_FALSE(RefreshBackgroundMaps());
    ExpectPlacement(b, 1, 2, 3, 4, 0);

    ImageEntry* bg = FlatImage(6, 8, 0);
    strcpy(bg->path, "Background");
    b->image = bg;
    EXPECT_TRUE(RefreshBackgroundMaps());
    // The centre is half the image's size; the rectangle's left 20 and top 10 don't enter here.
    ExpectPlacement(b, 6, 8, 3, 4, 0);
    EXPECT_EQ(b->colStepCol, 65536);
    EXPECT_EQ(b->originCol, 0);
}

}  // namespace
