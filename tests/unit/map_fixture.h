// A small world for the map tests: a style record, hand-made images in the session's image
// list, hand-made component rasters and map entries in the style's maps list. Everything is
// released (and counted) when the fixture ends.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "geometry/raster.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/map_transform.h"
#include "style/style.h"
#include "support/test_host.h"

struct MapFixture : testing::Test {
    TestHost host;
    StyleParameters* style = nullptr;
    long liveAtStart = 0;

    void SetUp() override {
        TestHost::ResetCounters();
        liveAtStart = TestHost::LiveBlocks();
        ASSERT_TRUE(EnsureStyleRecord());
        style = Style();
    }
    void TearDown() override {
        ReleaseMapList(&style->maps);
        ReleaseImageList();
        Session& s = host.session();
        ReleaseRaster(s.mainRaster);
        ReleaseRaster(s.innerRaster);
        ReleaseRaster(s.outerRaster);
        EXPECT_EQ(TestHost::LiveBlocks(), liveAtStart);
    }

    // An image in the list with the given planes (each w x h bytes, in plane order), colour
    // when there are three colour planes. Gray images serve their plane as intensity.
    ImageEntry* Image(uint16_t w, uint16_t h, uint8_t flags, const std::vector<std::vector<uint8_t>>& planes,
                      const char* path = "img.tif") {
        ImageEntry* e = NewImageEntry();
        size_t n = size_t(w) * h;
        e->planes = AllocateArray<uint8_t>(n * planes.size());
        for (size_t i = 0; i < planes.size(); ++i) memcpy(e->planes + i * n, planes[i].data(), n);
        e->width = w;
        e->height = h;
        e->imageFlags = flags;
        if (!(flags & kImageColor)) {
            e->imageFlags |= kImageIntensity;
            e->intensityPlane = e->planes;
        }
        strcpy(e->path, path);
        AppendImageEntry(e);
        return e;
    }
    // A gray image of one value everywhere, optionally with an alpha plane of another.
    ImageEntry* FlatImage(uint16_t w, uint16_t h, uint8_t value, int alpha = -1) {
        std::vector<std::vector<uint8_t>> planes{std::vector<uint8_t>(size_t(w) * h, value)};
        if (alpha >= 0) planes.push_back(std::vector<uint8_t>(size_t(w) * h, uint8_t(alpha)));
        return Image(w, h, alpha >= 0 ? kImageAlpha : 0, planes);
    }

    // A raster at (left, top) whose every row is one span over its whole width.
    ComponentRaster* Raster(int component, int16_t left, int16_t top, uint16_t w, uint16_t h) {
        ComponentRaster* r = NewRaster(left, top, w, h);
        for (uint16_t y = 0; y < h; ++y) AppendSpan(&r->rows[y], 0, int16_t(w));
        ComponentRaster** slots[] = {&host.session().mainRaster, &host.session().innerRaster,
                                     &host.session().outerRaster};
        *slots[component] = r;
        return r;
    }
    // The pixel record at raster column x, row y (the rows are single spans from column 0).
    static uint8_t* Record(ComponentRaster* r, int x, int y) { return PixelRecord(r->rows[y], x); }

    MapEntry* Map(uint32_t flagWord, ImageEntry* image, uint32_t mapping = kMappingCustom) {
        MapEntry* e = NewMapEntry();
        e->flagWord = flagWord;
        e->amount = 255;
        e->image = image;
        e->mapping.mode = mapping;
        AppendMapEntry(&style->maps, e);
        return e;
    }
    void Place(MapEntry* e, float w, float h, float cx, float cy, float angle = 0) {
        e->width = w;
        e->height = h;
        e->centerX = cx;
        e->centerY = cy;
        e->angle = angle;
    }
    // The texel (row, column) that the transform gives render-rectangle pixel (x, y).
    static std::pair<int32_t, int32_t> Texel(const MapEntry* e, int32_t x, int32_t y) {
        int32_t row = e->originRow + x * e->colStepRow + y * e->rowStepRow;
        int32_t col = e->originCol + x * e->colStepCol + y * e->rowStepCol;
        return {WrapCoordinate(row >> 16, e->image->height), WrapCoordinate(col >> 16, e->image->width)};
    }
    void SetRenderRect(int16_t top, int16_t left, int16_t height, int16_t width) {
        int32_t* r = host.session().renderRect;
        r[0] = top;
        r[1] = left;
        r[2] = height;
        r[3] = width;
    }
};

// Image alpha output bits of a flag word.
constexpr uint32_t AlphaOut(uint32_t output) { return output << kMapAlphaOutputShift; }
