// The raster builders: spans and coverage of simple faces, which rasters exist for which
// sizes, the render rectangle, the dialog's rebuilds, and memory failure at every allocation.
#include <gtest/gtest.h>

#include <vector>

#include "geometry/build_rasters.h"
#include "geometry/offset.h"
#include "geometry/raster_seams.h"
#include "style/style.h"
#include "support/bevel_shapes.h"
#include "support/test_host.h"

using namespace bevelshapes;

namespace {

class RasterBuildTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureStyleRecord()); }
    void TearDown() override {
        ReleaseGeometry();
        gRebuildSeams = RebuildSeams{};
    }
    void Bevels(uint16_t inner, uint16_t outer, uint16_t joinBits = 0, uint16_t limit = 0) {
        for (int b : {kBevelInner, kBevelOuter}) {
            BevelRecord& r = Style()->bevels[b];
            r.size = b == kBevelInner ? inner : outer;
            r.contourWord = uint16_t((r.contourWord & ~kJoinMask) | joinBits);
            r.miterLimit = limit;
        }
    }
    std::vector<int> SpanLengths(const ComponentRaster* r, int y) {
        std::vector<int> lengths;
        for (Span* s = r->rows[y - r->top]; s; s = NextSpan(s)) lengths.push_back(SpanLength(s));
        return lengths;
    }
    TestHost host;
};

TEST_F(RasterBuildTest, FaceCoverageCountsSamplesAndMakesSpans) {
    ShapeBuilder b(256, 256);
    b.Rect(10.5, 10, 20, 20);
    b.Rect(30, 10, 31, 20);  // one pixel wide, in the same rows
    ASSERT_TRUE(b.Resolve());
    Bevels(0, 0);
    ASSERT_TRUE(BuildOuter());
    ASSERT_TRUE(BuildInner());
    EXPECT_EQ(gSession->outerRaster, nullptr);
    EXPECT_EQ(gSession->innerRaster, nullptr);
    const ComponentRaster* m = gSession->mainRaster;
    ASSERT_NE(m, nullptr);
    // The bounds of the outline.
    EXPECT_EQ(m->left, 10);
    EXPECT_EQ(m->top, 10);
    EXPECT_EQ(m->width, 21);
    EXPECT_EQ(m->height, 10);
    EXPECT_EQ(CoverageAt(m, 15, 15), 32);
    EXPECT_EQ(CoverageAt(m, 10, 15), 16);  // cut at the pixel's centre
    EXPECT_EQ(CoverageAt(m, 30, 15), 32);
    EXPECT_EQ(CoverageAt(m, 25, 15), 0);
    for (int y = 10; y < 20; ++y) EXPECT_EQ(SpanLengths(m, y), (std::vector<int>{10, 1}));
    SetRenderRectFromRasters();
    EXPECT_EQ(gSession->renderRect[0], 10);
    EXPECT_EQ(gSession->renderRect[3], 21);
}

TEST_F(RasterBuildTest, RingGivesSpansOnBothSidesOfTheHole) {
    ShapeBuilder b(512, 512);
    ASSERT_TRUE(BuildShape("ring", b));
    ASSERT_TRUE(b.Resolve());
    for (uint16_t inner : {0, 10}) {
        Bevels(inner, 0);
        ASSERT_TRUE(BuildInner());
        EXPECT_EQ(SpanLengths(gSession->mainRaster, 200).size(), 2u);
        EXPECT_EQ(SpanLengths(gSession->mainRaster, 100).size(), 1u);
        if (inner) {
            // On each side, one band along the outside and one along the hole.
            EXPECT_EQ(SpanLengths(gSession->innerRaster, 200).size(), 4u);
            EXPECT_EQ(CoverageAt(gSession->innerRaster, 200 - 120 + 5, 200), 32);
            EXPECT_EQ(CoverageAt(gSession->mainRaster, 200 - 120 + 5, 200), 0);
        }
    }
}

TEST_F(RasterBuildTest, RasterRectanglesAndRenderRectangle) {
    ShapeBuilder b(512, 512);
    ASSERT_TRUE(BuildShape("square", b));
    ASSERT_TRUE(b.Resolve());
    Bevels(10, 8);
    ASSERT_TRUE(BuildOuter());
    ASSERT_TRUE(BuildInner());
    const ComponentRaster* o = gSession->outerRaster;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->left, 92);
    EXPECT_EQ(o->width, 116);
    EXPECT_EQ(gSession->innerRaster->left, 100);
    EXPECT_EQ(gSession->innerRaster->width, 100);
    EXPECT_EQ(gSession->mainRaster->left, 110);  // cropped to its spans
    EXPECT_EQ(gSession->mainRaster->width, 80);
    EXPECT_EQ(gSession->mainRaster->height, 80);
    SetRenderRectFromRasters();
    MoveRastersToRenderRect();
    EXPECT_EQ(o->left, 0);
    EXPECT_EQ(o->top, 0);
    EXPECT_EQ(gSession->mainRaster->left, 18);
    MoveRastersToDocument();
    EXPECT_EQ(o->left, 92);
    EXPECT_EQ(gSession->mainRaster->left, 110);
}

// Calls the rebuilds make into the layers above, with their arguments.
std::vector<std::vector<int32_t>> gCalls;

TEST_F(RasterBuildTest, RebuildsReplaceOneBevelAndCallTheLayersAbove) {
    ShapeBuilder b(512, 512);
    ASSERT_TRUE(BuildShape("text", b));
    ASSERT_TRUE(b.Resolve());
    gCalls.clear();
    gRebuildSeams.moveMaps = [](int32_t dx, int32_t dy) { gCalls.push_back({1, dx, dy}); };
    gRebuildSeams.releaseRenderBuffers = [] { gCalls.push_back({2}); };
    gRebuildSeams.allocateRenderBuffer = [](int32_t w, int32_t h) {
        gCalls.push_back({3, w, h});
        return true;
    };
    gRebuildSeams.rebuildMapLayers = [](uint32_t f) {
        gCalls.push_back({4, int32_t(f)});
        return true;
    };
    gRebuildSeams.renderComponents = [](uint32_t f) {
        gCalls.push_back({5, int32_t(f)});
        return true;
    };
    Bevels(6, 0);
    ASSERT_TRUE(BuildOuter());
    ASSERT_TRUE(BuildInner());
    SetRenderRectFromRasters();
    MoveRastersToRenderRect();
    int16_t left = gSession->renderRect[1], top = gSession->renderRect[0];

    Bevels(6, 12, 0x200, 3);  // a wider outer bevel, mitred: a larger render rectangle
    ASSERT_TRUE(RebuildOuter());
    const int16_t* r = gSession->renderRect;
    EXPECT_LT(r[1], left);
    EXPECT_EQ(gSession->outerRaster->left, 0);
    EXPECT_EQ(gSession->innerRaster->left, left - r[1]);
    std::vector<std::vector<int32_t>> outer = {{1, left, top}, {2}, {3, r[3], r[2]},
                                               {1, -r[1], -r[0]}, {4, 0x4001F}, {5, 0x40000}};
    EXPECT_EQ(gCalls, outer);

    gCalls.clear();
    Bevels(3, 12, 0x100);
    ASSERT_TRUE(RebuildInner());
    EXPECT_EQ(gSession->innerRaster->left, left - r[1]);
    EXPECT_EQ(gCalls, (std::vector<std::vector<int32_t>>{{4, 0x3001F}, {5, 0x30000}}));
}

// Every allocation of both builders may fail: the result is memFullErr, nothing leaks once
// the run is released, and the run can be built afterwards.
TEST_F(RasterBuildTest, MemoryFailureAtAnyAllocation) {
    for (uint16_t join : {0x000, 0x100, 0x200}) {
        SCOPED_TRACE(join);
        ShapeBuilder b(160, 64);
        TextLike(b, 12, 12, 36);
        ASSERT_TRUE(b.Resolve());
        Bevels(5, 6, join, 4);
        long baseline = TestHost::LiveBlocks();
        int failures = 0;
        for (long k = 1;; ++k) {
            host.setResult(0);
            TestHost::FailAllocation(k);
            bool ok = BuildOuter() && BuildInner();
            TestHost::FailAllocation(0);
            if (ok) {
                EXPECT_EQ(host.result(), 0);
                break;
            }
            ++failures;
            ASSERT_EQ(host.result(), -108) << "allocation " << k;
            // What the start flow's release does, short of the outlines themselves.
            ReleaseRaster(gSession->mainRaster);
            ReleaseRaster(gSession->innerRaster);
            ReleaseRaster(gSession->outerRaster);
            for (RecordPool* p : {&gScanEdgePool, &gFaceEdgePool}) EmptyPool(*p);
            ResetOffsets(gSession->setA);
            ResetOffsets(gSession->setB);
            EmptyPool(gInnerOutlineVertexPool);
            EmptyPool(gOuterOutlineVertexPool);
            ASSERT_EQ(TestHost::LiveBlocks(), baseline) << "allocation " << k;
        }
        EXPECT_GT(failures, 50);
        EXPECT_NE(gSession->outerRaster, nullptr);
        ReleaseGeometry();
    }
}

}  // namespace
