/*
 * Checks how a component's material and its maps end up in the raster's pixel records. A test sets
 * up rasters, materials and placed map entries by hand, calls RebuildMapLayers or ApplyMap, and
 * compares record bytes: 0 to 2 colour, 3 opacity, 4 shininess, 5 strength, 6 reflectivity and 7
 * coverage. RebuildMapLayers fills from the material and then blends the maps over it, while
 * ApplyMap blends one map over what is already there. A map needs its transform computed before
 * either call.
 */
#include <gtest/gtest.h>

#include "maps/map_layers.h"
#include "maps/map_transform.h"
#include "map_fixture.h"

namespace {

struct MapLayersTest : MapFixture {
    // A main raster at (1, 0) with gaps: row 0 covers columns 0-1 and 3-4, row 1 columns 1-3.
    ComponentRaster* GappedRaster() {
        ComponentRaster* r = NewRaster(1, 0, 5, 2);
        AppendSpan(&r->rows[0], 0, 2);
        AppendSpan(&r->rows[0], 3, 5);
        AppendSpan(&r->rows[1], 1, 4);
        for (int y = 0; y < 2; ++y)
            for (Span* s = r->rows[y]; s; s = NextSpan(s))
                for (int k = 0; k < SpanLength(s); ++k) PixelRecord(s, k)[kCoverageByte] = 32;
        host.session().mainRaster = r;
        return r;
    }
    // The record of raster column x in row y, whichever span holds it.
    static uint8_t* At(ComponentRaster* r, int x, int y) {
        // PixelRecord counts from the start of the span it is given: column 4 of row 0 is record 1
        // of the span 3-4. A column in a gap, such as 2 in row 0, gives null.
        for (Span* s = r->rows[y]; s; s = NextSpan(s))
            if (x >= s->start && x < s->end) return PixelRecord(s, x - s->start);
        return nullptr;
    }
    // Texel for render-rectangle pixel: the image laid once at its own size on (0, 0).
    MapEntry* PixelForTexel(uint32_t flagWord, ImageEntry* image, int32_t amount) {
        MapEntry* e = Map(flagWord, image);
        e->amount = amount;
        // The centre at half the size puts the image's corner on (0, 0). The transform is derived
        // from these fields, so it has to be computed after them.
        Place(e, image->width, image->height, image->width / 2.0f, image->height / 2.0f);
        ComputeMapTransform(e);
        return e;
    }
};

TEST_F(MapLayersTest, ColourAndOpacityMapsOverTheMaterial) {
    ComponentRaster* r = GappedRaster();
    ComponentRaster* inner = Raster(kInnerBevel, 0, 0, 1, 1);
    style->materials[kMain] = MaterialRecord{0xFF0A141E, 40, 50, 60};
    style->materials[kInnerBevel] = MaterialRecord{0x01020304, 5, 6, 7};
    // Texels in row-major order: (0, 0), (0, 1), (1, 0), (1, 1).
    ImageEntry* color = Image(2, 2, kImageColor, {{200, 100, 50, 0}, {55, 155, 205, 255}, {100, 100, 100, 100}});
    ImageEntry* gray = Image(2, 2, 0, {{255, 0, 128, 64}}, "gray.tif");
    PixelForTexel(kMapColor | kFlagMain | AlphaOut(kAlphaOutputOpaque), color, 255);
    PixelForTexel(kMapOpacity | kFlagMain | AlphaOut(kAlphaOutputOpaque), gray, 128);
    PixelForTexel(kMapShininess | kFlagInner | AlphaOut(kAlphaOutputOpaque), gray, 255);

    RebuildMapLayers(kFlagMain | kAttrAllMaterial);

    // Exact texels sample as v - 2 (two stages of 65535ths); the opacity blends half the
    // material's 255 with the sample: 127 + 129 s >> 8.
    struct Pixel {
        // x counts raster columns and the raster starts at 1, so column 0 reads texel column 1,
        // and column 1 wraps to texel column 0. Pixel (1, 1) reads texel (1, 0): red 50 gives 48,
        // and gray 128 gives 126, so opacity is 127 + (129 * 126 >> 8) = 190.
        int x, y;
        uint8_t red, green, opacity;
    } pixels[] = {
        {0, 0, 98, 153, 127},  {1, 0, 198, 53, 254}, {3, 0, 198, 53, 254}, {4, 0, 98, 153, 127},
        {1, 1, 48, 203, 190},  {2, 1, 0, 253, 158},  {3, 1, 48, 203, 190},
    };
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.y);
        const uint8_t* record = At(r, p.x, p.y);
        ASSERT_NE(record, nullptr);
        // Blue is 100 in the whole image, hence 98. Shininess stays at the material's 40 because
        // the shininess map names the inner bevel, and coverage keeps the 32 set before the
        // rebuild.
        const uint8_t expected[8] = {p.red, p.green, 98, p.opacity, 40, 50, 60, 32};
        for (int b = 0; b < 8; ++b) EXPECT_EQ(record[b], expected[b]) << "byte " << b;
    }
    // The inner bevel wasn't named.
    for (int b = 0; b < 8; ++b) EXPECT_EQ(Record(inner, 0, 0)[b], 0) << b;
}

TEST_F(MapLayersTest, OnlyTheNamedAttributesAreRebuilt) {
    ComponentRaster* r = Raster(kMain, 0, 0, 1, 1);
    style->materials[kMain] = MaterialRecord{0xFF0A141E, 40, 50, 60};
    PixelForTexel(kMapColor | kFlagMain | AlphaOut(kAlphaOutputOpaque), FlatImage(1, 1, 255), 255);
    PixelForTexel(kMapShininess | kFlagMain | AlphaOut(kAlphaOutputOpaque), FlatImage(1, 1, 100), 255);
    PixelForTexel(kMapBump | kFlagMain | AlphaOut(kAlphaOutputOpaque), FlatImage(1, 1, 100), 255);
    for (int b = 0; b < 7; ++b) Record(r, 0, 0)[b] = 1;

    // Shininess is covered by its map (100 gives 98); strength has no map and gets the material's
    // 50. The 1s elsewhere show that unnamed attributes aren't refilled and that a bump map writes
    // no byte.
    RebuildMapLayers(kFlagAllComponents | kAttrShininess | kAttrStrength | kAttrBump);
    const uint8_t expected[7] = {1, 1, 1, 1, 98, 50, 1};
    for (int b = 0; b < 7; ++b) EXPECT_EQ(Record(r, 0, 0)[b], expected[b]) << b;
}

TEST_F(MapLayersTest, LinkedComponentsFillFromTheCopyInTheirOwnRecord) {
    ComponentRaster* rasters[3] = {Raster(kMain, 0, 0, 1, 1), Raster(kInnerBevel, 0, 0, 1, 1),
                                   Raster(kOuterBevel, 0, 0, 1, 1)};
    // Inner uses Main's material, Outer its own.
    style->materialLinks[kInnerBevel] = kMain;
    style->materialLinks[kOuterBevel] = -1;
    style->materials[kMain] = MaterialRecord{0x80112233, 1, 2, 3};
    style->materials[kOuterBevel] = MaterialRecord{0x40445566, 4, 5, 6};
    // The test sets no material for Inner, so its values have to arrive through the link. Outer is
    // missing from the returned flags because its link is -1.
    EXPECT_EQ(PropagateMaterial(*style, &style->materials[kMain], kAttrColor),
              kAttrColor | kFlagMain | kFlagInner);
    RebuildMapLayers(kFlagAllComponents | kAttrAllMaterial);
    const uint8_t main[7] = {0x11, 0x22, 0x33, 0x80, 1, 2, 3}, outer[7] = {0x44, 0x55, 0x66, 0x40, 4, 5, 6};
    for (int b = 0; b < 7; ++b) {
        EXPECT_EQ(Record(rasters[kMain], 0, 0)[b], main[b]) << b;
        EXPECT_EQ(Record(rasters[kInnerBevel], 0, 0)[b], main[b]) << b;
        EXPECT_EQ(Record(rasters[kOuterBevel], 0, 0)[b], outer[b]) << b;
    }
}

TEST_F(MapLayersTest, ApplyMapWritesOnlyItsOwnKindOnItsComponents) {
    ComponentRaster* rasters[3] = {Raster(kMain, 0, 0, 1, 1), Raster(kInnerBevel, 0, 0, 1, 1),
                                   Raster(kOuterBevel, 0, 0, 1, 1)};
    for (ComponentRaster* r : rasters)
        for (int b = 0; b < 7; ++b) Record(r, 0, 0)[b] = 5;
    MapEntry* e = PixelForTexel(kMapColor | kFlagMain | kFlagOuter | AlphaOut(kAlphaOutputOpaque),
                                FlatImage(1, 1, 255), 255);
    // No material fill comes first here, so the 5s survive wherever the map doesn't write, opacity
    // included.
    ApplyMap(e);
    const uint8_t mapped[7] = {253, 253, 253, 5, 5, 5, 5}, untouched[7] = {5, 5, 5, 5, 5, 5, 5};
    for (int b = 0; b < 7; ++b) {
        EXPECT_EQ(Record(rasters[kMain], 0, 0)[b], mapped[b]) << b;
        EXPECT_EQ(Record(rasters[kInnerBevel], 0, 0)[b], untouched[b]) << b;
        EXPECT_EQ(Record(rasters[kOuterBevel], 0, 0)[b], mapped[b]) << b;
    }
    ApplyMap(PixelForTexel(kMapBump | kFlagInner, FlatImage(1, 1, 255), 255));
    for (int b = 0; b < 7; ++b) EXPECT_EQ(Record(rasters[kInnerBevel], 0, 0)[b], 5) << b;
}

}  // namespace
