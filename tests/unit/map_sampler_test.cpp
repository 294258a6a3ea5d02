/*
 * Checks the value sampled from an image and how it is blended into a raster. BilinearSample is
 * called directly on tiny planes; the other tests place a map and call ApplyMap, which samples
 * through the transform, inverts, masks and blends into the bytes of the map's own kind. The
 * records are preset with a known byte, so that an untouched pixel can be told from a written one.
 */
#include <gtest/gtest.h>

#include "maps/map_layers.h"
#include "maps/map_samplers.h"
#include "maps/map_transform.h"
#include "map_fixture.h"

namespace {

TEST(BilinearSample, WeightsOf65535AndWrappedNeighbours) {
    const uint8_t one[] = {255};
    const uint8_t across[] = {0, 255};  // 2 x 1
    const uint8_t down[] = {0, 255};    // 1 x 2
    struct Case {
        const char* name;
        const uint8_t* plane;
        int32_t w, h, row, col;
        uint32_t value;
    } cases[] = {
        {"full plane on a texel", one, 1, 1, 0, 0, 253},
        {"full plane between texels", one, 1, 1, 32768, -32768, 253},
        {"half way across", across, 2, 1, 0, 32768, 126},
        {"half way across the seam", across, 2, 1, 0, -32768, 126},
        {"on the last column", across, 2, 1, 0, 65536, 253},
        {"a quarter down", down, 1, 2, 16384, 0, 63},
        {"far negative", across, 2, 1, -7 * 65536, -3 * 65536, 253},
    };
    // Columns are mixed first, then rows, with weights that add up to 65535 and a shift by 16
    // after each mix. Half way across, 255 * 32768 >> 16 is 127, and 127 * 65535 >> 16 is 126. A
    // quarter down, the row mix starts from 254 and gives 254 * 16384 >> 16 = 63; the other order
    // would give 62.
    for (const Case& c : cases) EXPECT_EQ(BilinearSample(c.plane, c.w, c.h, c.row, c.col), c.value) << c.name;
}

struct MapSamplerTest : MapFixture {
    ComponentRaster* raster = nullptr;
    void SetUp() override {
        // The base takes the live-block count that TearDown compares with, so the raster has to be
        // made after it.
        MapFixture::SetUp();
        raster = Raster(kMain, 0, 0, 2, 2);
    }
    // A map placed texel for pixel over the raster.
    MapEntry* PlacedMap(uint32_t flagWord, ImageEntry* image, int32_t amount) {
        MapEntry* e = Map(flagWord | kFlagMain, image);
        e->amount = amount;
        Place(e, image->width, image->height, image->width / 2.0f, image->height / 2.0f);
        ComputeMapTransform(e);
        return e;
    }
    void SetByte(int k, uint8_t v) {
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) Record(raster, x, y)[k] = v;
    }
};

TEST_F(MapSamplerTest, BlendsOfEveryVariant) {
    const uint32_t opaque = AlphaOut(kAlphaOutputOpaque), imageAlpha = AlphaOut(kAlphaOutputImageAlpha),
                   intensity = AlphaOut(kAlphaOutputIntensity);
    struct Case {
        const char* name;
        uint32_t flags;
        int value, alpha;  // alpha -1: no alpha plane
        int32_t amount;
        int byte;
        uint8_t before, after;
    } cases[] = {
        {"colour with image alpha", kMapColor | imageAlpha, 255, 255, 255, 0, 0, 250},
        {"colour opaque", kMapColor | opaque, 255, 255, 255, 1, 0, 253},
        {"opacity inverted after interpolation", kMapOpacity | opaque | kMapInvert, 0, -1, 255, 3, 0, 255},
        {"amount 0, colour opaque", kMapColor | opaque, 255, -1, 0, 2, 77, 77},
        {"amount 0, colour masked", kMapColor | imageAlpha, 255, 255, 0, 0, 77, 77},
        {"amount 0, value opaque", kMapReflectivity | opaque | kMapInvert, 0, -1, 0, 6, 77, 77},
        {"amount 0, value masked", kMapShininess | intensity, 255, -1, 0, 4, 77, 77},
        {"alpha plane as the value", kMapShininess | opaque | kMapAlphaAsRGB, 0, 255, 255, 4, 0, 253},
        {"half mask of RGB intensity", kMapReflectivity | intensity, 128, 0, 255, 6, 200, 164},
        {"mask falls back to intensity", kMapStrength | imageAlpha, 255, -1, 255, 5, 0, 250},
        {"mask is never inverted", kMapStrength | imageAlpha | kMapInvert, 0, 255, 255, 5, 0, 252},
        {"amount above the range", kMapColor | opaque, 255, -1, 1000, 0, 0, 253},
        {"amount below the range", kMapColor | opaque, 255, -1, -50, 0, 77, 77},
    };
    // The expected bytes follow from (old * (256 - a) >> 8) + (s * (a + 1) >> 8), where a is the
    // amount limited to 0..255, or mask * amount >> 8. For the half mask, 128 samples as 126 and a
    // is 126 * 255 >> 8 = 125, so 200 becomes 102 + 62 = 164.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseMapList(&style->maps);
        SetByte(c.byte, c.before);
        // These maps don't pass through PrepareMaps, which would turn the image-alpha output of an
        // image without alpha into opaque. The fallback to the intensity plane is therefore seen
        // in ApplyMap itself.
        MapEntry* e = PlacedMap(c.flags, FlatImage(2, 2, uint8_t(c.value), c.alpha), c.amount);
        ApplyMap(e);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(Record(raster, x, y)[c.byte], c.after) << x << "," << y;
        EXPECT_EQ(Record(raster, 0, 0)[kCoverageByte], 0);  // coverage is never written
    }
}

TEST_F(MapSamplerTest, EntriesMissingAPlaneOrAPlacementAreSkipped) {
    const std::vector<uint8_t> plane(4, 200);
    // A colour image without intensity or alpha planes.
    ImageEntry* color = Image(2, 2, kImageColor, {plane, plane, plane});
    struct Case {
        const char* name;
        uint32_t flags;
        float width;
    } cases[] = {
        {"value map without intensity plane", kMapOpacity | AlphaOut(kAlphaOutputOpaque), 2},
        {"alpha as RGB without alpha plane", kMapColor | kMapAlphaAsRGB | AlphaOut(kAlphaOutputOpaque), 2},
        {"image alpha mask without alpha or intensity", kMapColor | AlphaOut(kAlphaOutputImageAlpha), 2},
        {"RGB intensity mask without intensity", kMapColor | AlphaOut(kAlphaOutputIntensity), 2},
        {"placement of zero width", kMapColor | AlphaOut(kAlphaOutputOpaque), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseMapList(&style->maps);
        for (int k = 0; k < 4; ++k) SetByte(k, 9);
        MapEntry* e = PlacedMap(c.flags, color, 255);
        // PlacedMap has already computed a usable transform from the image's width, so it has to
        // be computed again for the zero width to count.
        e->width = c.width;
        ComputeMapTransform(e);
        ApplyMap(e);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Record(raster, 1, 1)[k], 9) << k;
    }
}

}  // namespace
