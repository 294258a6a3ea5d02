// Real bevels for the bevel renderer tests: outlines resolved from the geometry tests'
// shapes, rasters from the geometry's builders, the members run as the dispatcher runs them,
// and a probe that records what every pixel met.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "geometry/build_rasters.h"
#include "geometry/direction_table.h"
#include "geometry/raster.h"
#include "render/bevel_renderers.h"
#include "render/contour_tables.h"
#include "style/style.h"
#include "support/bevel_shapes.h"
#include "support/test_host.h"
#include "support/test_rasters.h"

namespace bevel_fixture {

using bevelshapes::Pt;
using bevelshapes::ShapeBuilder;
using Shape = std::function<void(ShapeBuilder&)>;

inline Shape Square(double a, double b) {
    return [=](ShapeBuilder& s) { s.Rect(a, a, b, b); };
}

// What the probe saw of one pixel.
struct Met {
    int32_t samples, groups;
};

struct BevelRenderTest : testing::Test {
    TestHost host;
    StyleParameters* style = nullptr;
    long liveBefore = 0;
    std::map<std::pair<int, int>, Met> met;  // (row, column) → samples and groups
    long strays = 0;
    BevelRenderProbe probe{};

    void SetUp() override {
        ASSERT_TRUE(EnsureStyleRecord());
        style = Style();
        for (LightRecord& l : style->lights) l.colorWord = 0;
        BuildDirectionTable();
        Document(256, 256);
        probe.context = this;
        probe.pixel = [](void* c, int32_t row, int32_t column, int32_t samples, int32_t groups) {
            static_cast<BevelRenderTest*>(c)->met[{row, column}] = Met{samples, groups};
        };
        probe.stray = [](void* c, int32_t, int32_t, int32_t samples) {
            static_cast<BevelRenderTest*>(c)->strays += samples;
        };
        gBevelRenderProbe = &probe;
        liveBefore = TestHost::LiveBlocks();
    }
    void TearDown() override {
        gBevelRenderProbe = nullptr;
        TestHost::FailAllocation(0);
        ReleaseAll();
        EXPECT_EQ(TestHost::LiveBlocks(), liveBefore);
    }
    void ReleaseAll() {
        bevelshapes::ReleaseGeometry();
        EmptyPool(gPathVertexPool);
    }

    void Document(uint16_t width, uint16_t height) {
        host.session().documentWidth = width;
        host.session().documentHeight = height;
    }
    // Resolves the shape into the session's set A and set B outlines.
    void Outlines(const Shape& shape) {
        ShapeBuilder b(host.session().documentWidth, host.session().documentHeight);
        shape(b);
        ASSERT_TRUE(b.Resolve());
    }

    // Sets one bevel's size, contour word (shape and join bits) and miter limit, and builds
    // its raster (the inner one with the main face).
    ComponentRaster* Build(Bevel bevel, uint16_t size, uint16_t contourWord, uint16_t miterLimit = 100) {
        style->bevels[bevel] = BevelRecord{size, 100, contourWord, miterLimit};
        const bool ok = bevel == kBevelInner ? BuildInner() : BuildOuter();
        EXPECT_TRUE(ok);
        return bevel == kBevelInner ? host.session().innerRaster : host.session().outerRaster;
    }

    // Build with an opaque white material in every pixel record.
    ComponentRaster* BuildOpaque(Bevel bevel, uint16_t size, uint16_t contourWord, uint16_t miterLimit = 100) {
        ComponentRaster* raster = Build(bevel, size, contourWord, miterLimit);
        if (raster) Material(*raster, {255, 255, 255, 255, 0, 0, 0});
        return raster;
    }

    // Every pixel record of the raster gets the material bytes 0..6.
    static void Material(ComponentRaster& raster, const std::vector<uint8_t>& bytes) {
        for (int j = 0; j < raster.height; ++j)
            for (Span* s = raster.rows[j]; s; s = NextSpan(s))
                for (int i = 0; i < SpanLength(s); ++i) memcpy(PixelRecord(s, i), bytes.data(), 7);
    }
    static void Words(ComponentRaster& raster, uint32_t word) {
        for (int j = 0; j < raster.height; ++j)
            for (Span* s = raster.rows[j]; s; s = NextSpan(s))
                for (int i = 0; i < SpanLength(s); ++i) SpanWords(s)[i] = word;
    }

    using Member = std::function<bool(const BevelTarget&)>;
    // Makes the bevel's scan and tables as the dispatcher does and runs the member on them.
    bool Render(Bevel bevel, const Member& member) {
        met.clear();
        strays = 0;
        ComponentRaster* raster = bevel == kBevelInner ? host.session().innerRaster : host.session().outerRaster;
        BevelScan scan{};
        bool ok = MakeBevelScan(bevel, scan);
        EXPECT_TRUE(ok);
        ContourTable contour;
        ZoneTable zones;
        const BevelRecord& record = style->bevels[bevel];
        BuildContourTables(contour, zones, record.contourWord, record.depth, scan.zoneOffset);
        if (ok) {
            EXPECT_EQ(scan.columns, raster->width);
            EXPECT_EQ(scan.rows, raster->height);
            ok = member(BevelTarget{&scan, &contour, &zones, raster});
        }
        ReleaseBevelScan();
        return ok;
    }

    // The lit member of the bevel.
    bool RenderLit(Bevel bevel, const ShadeInputs& inputs) {
        return Render(bevel, [&](const BevelTarget& t) {
            return bevel == kBevelInner ? ShadeInnerBevel(t, inputs) : ShadeOuterBevel(t, inputs);
        });
    }

    // The word of the raster pixel at document (x, y).
    static uint32_t WordAtDocument(const ComponentRaster& raster, int x, int y) {
        const int j = y - raster.top, c = x - raster.left;
        for (Span* s = raster.rows[j]; s; s = NextSpan(s))
            if (c >= s->start && c < s->end) return SpanWords(s)[c - s->start];
        ADD_FAILURE() << "no span pixel at " << x << ", " << y;
        return 0;
    }
    Met MetAtDocument(const ComponentRaster& raster, int x, int y) {
        auto it = met.find({y - raster.top, x - raster.left});
        if (it == met.end()) {
            ADD_FAILURE() << "no pixel met at " << x << ", " << y;
            return Met{0, 0};
        }
        return it->second;
    }
};

}  // namespace bevel_fixture
