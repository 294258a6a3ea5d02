// The raster builders: spans and coverage of simple faces, which rasters exist for which
// sizes, the render rectangle, the dialog's rebuilds, and memory failure at every allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/build_rasters.h"
#include "geometry/offset.h"
#include "geometry/raster_seams.h"
#include "geometry/scan_edges.h"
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

// The main face against a plain count of the same edges: every sample row's crossings sorted
// afresh and paired, every sample added to its pixel. Shapes with many edges joining on one
// row and crossing each other, slivers, long interiors and pixels cut in all eight columns.
TEST_F(RasterBuildTest, MainFaceMatchesSampleBySampleCount) {
    const auto shapes = std::vector<std::pair<const char*, void (*)(ShapeBuilder&)>>{
        {"star", [](ShapeBuilder& b) {  // self-crossing: many edges join on the same rows
             b.Polygon({{250, 20}, {340, 480}, {20, 170}, {480, 170}, {160, 480}});
         }},
        {"comb", [](ShapeBuilder& b) {  // teeth starting together, crossing bars
             for (int k = 0; k < 24; ++k) b.Polygon({{20.0 + 18 * k, 40}, {29.3 + 18 * k, 40}, {200.0 + 9 * k, 400}});
             b.Rect(10, 200.3, 490, 203.1);
         }},
        {"text", [](ShapeBuilder& b) { TextLike(b, 13.7, 40.2, 150); }},
        {"slivers", [](ShapeBuilder& b) {
             b.Polygon({{30, 30}, {31.1, 30}, {31.1, 470}, {30, 470}});
             b.Polygon({{60, 400}, {470, 60}, {470.4, 61}, {60.4, 401}});
         }},
    };
    for (const auto& [name, draw] : shapes) {
        SCOPED_TRACE(name);
        ShapeBuilder b(512, 512);
        draw(b);
        ASSERT_TRUE(b.Resolve());
        ASSERT_TRUE(BuildMainFace());
        const ComponentRaster* m = gSession->mainRaster;
        ASSERT_NE(m, nullptr);

        FaceEdge* edges = nullptr;
        PixelRect rect{};
        ASSERT_TRUE(MakeFaceEdges(gSession->setB, &edges, &rect));
        ShiftEdges(edges, rect.left, rect.top);
        ASSERT_EQ(rect.left, m->left);
        ASSERT_EQ(rect.top, m->top);
        ASSERT_EQ(rect.width, m->width);
        ASSERT_EQ(rect.height, m->height);
        std::vector<int> count(size_t(rect.width) * size_t(rect.height), 0);
        for (int32_t j = 0; j < 4 * rect.height; ++j) {
            std::vector<int32_t> xs;
            for (const FaceEdge* e = edges; e; e = e->next)
                if (e->firstRow <= j && j <= e->lastRow)
                    xs.push_back(int32_t(uint32_t(e->x) + uint32_t(int64_t(j - e->firstRow) * e->xStep)));
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i + 1 < xs.size(); i += 2)
                for (int32_t c = std::max(0, xs[i] >> 12); c < std::min(8 * rect.width, xs[i + 1] >> 12); ++c)
                    ++count[size_t(j / 4) * size_t(rect.width) + size_t(c / 8)];
        }
        EmptyPool(gFaceEdgePool);

        int spans = 0, covered = 0;
        for (int y = 0; y < m->height; ++y) {
            int column = 0;
            for (Span* s = m->rows[y]; s; s = NextSpan(s), ++spans) {
                ASSERT_LT(s->start, s->end);
                for (; column < s->start; ++column) ASSERT_EQ(count[size_t(y) * m->width + size_t(column)], 0);
                // Spans are whole runs: the pixels on either side are uncovered.
                ASSERT_TRUE(s->start == 0 || count[size_t(y) * m->width + size_t(s->start - 1)] == 0);
                for (int i = 0; i < SpanLength(s); ++i, ++column) {
                    const uint8_t* record = PixelRecord(s, i);
                    ASSERT_EQ(record[kCoverageByte], count[size_t(y) * m->width + size_t(column)]) << column << ", " << y;
                    ASSERT_GT(record[kCoverageByte], 0);
                    for (int k = 0; k < kCoverageByte; ++k) ASSERT_EQ(record[k], 0);
                    ASSERT_EQ(SpanWords(s)[i], 0u);
                    ++covered;
                }
            }
            for (; column < m->width; ++column) ASSERT_EQ(count[size_t(y) * m->width + size_t(column)], 0);
        }
        EXPECT_GT(spans, 100);
        EXPECT_GT(covered, 1000);
        ReleaseGeometry();  // the next shape resolves into new lists
    }
}

// Appending to a row makes its block again: the spans already there keep their pixels.
TEST_F(RasterBuildTest, AppendedSpansKeepTheRowsPixels) {
    ComponentRaster* r = NewRaster(0, 0, 40, 1);
    ASSERT_NE(r, nullptr);
    const int16_t starts[] = {0, 7, 30};
    const int16_t ends[] = {5, 8, 40};
    for (int k = 0; k < 3; ++k) {
        Span* s = AppendSpan(&r->rows[0], starts[k], ends[k]);
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < SpanLength(s); ++i) {
            SpanWords(s)[i] = uint32_t(0x01000000 * (k + 1) + i);
            memset(PixelRecord(s, i), 16 * k + i, kPixelRecordSize);
        }
    }
    host.setResult(0);
    TestHost::FailAllocation(1);
    EXPECT_EQ(AppendSpan(&r->rows[0], 41, 42), nullptr);  // the row stays as it was
    TestHost::FailAllocation(0);
    EXPECT_EQ(host.result(), -108);
    int k = 0;
    for (Span* s = r->rows[0]; s; s = NextSpan(s), ++k) {
        ASSERT_LT(k, 3);
        EXPECT_EQ(s->start, starts[k]);
        EXPECT_EQ(s->end, ends[k]);
        for (int i = 0; i < SpanLength(s); ++i) {
            EXPECT_EQ(SpanWords(s)[i], uint32_t(0x01000000 * (k + 1) + i));
            for (int b = 0; b < kPixelRecordSize; ++b) EXPECT_EQ(PixelRecord(s, i)[b], 16 * k + i);
        }
    }
    EXPECT_EQ(k, 3);
    ReleaseRaster(r);
    EXPECT_EQ(r, nullptr);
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

// A two-vertex contour (a line) is bevelled on both sides like a stroke, with no face.
TEST_F(RasterBuildTest, TwoVertexContourIsBevelledOnBothSides) {
    ShapeBuilder b(300, 200);
    b.Polygon({{180, 60}, {260, 160}});
    ASSERT_TRUE(b.Resolve());
    Bevels(10, 10);
    ASSERT_TRUE(BuildOuter());
    ASSERT_TRUE(BuildInner());
    const ComponentRaster* outer = gSession->outerRaster;
    ASSERT_NE(outer, nullptr);
    // Half way along, 5 pixels to either side, and beyond each end.
    const double nx = 100 / std::hypot(80.0, 100.0), ny = -80 / std::hypot(80.0, 100.0);
    for (int side : {-1, 1})
        EXPECT_EQ(CoverageAt(outer, int(220 + side * 5 * nx), int(110 + side * 5 * ny)), 32) << side;
    EXPECT_EQ(CoverageAt(outer, 176, 55), 32);
    EXPECT_EQ(CoverageAt(outer, 264, 165), 32);
    EXPECT_EQ(CoverageAt(outer, int(220 + 12 * nx), int(110 + 12 * ny)), 0);
    EXPECT_EQ(outer->left, 170);
    EXPECT_EQ(outer->width, 100);
    for (const ComponentRaster* r : {gSession->mainRaster, gSession->innerRaster}) {
        if (!r) continue;
        for (int y = 0; y < r->height; ++y) EXPECT_EQ(r->rows[y], nullptr);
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

// Anchors may lie 30000 pixels either side of the document's origin, so a raster may be wider
// than a signed 16-bit column can count. A bar of each width keeps every column: one span a
// row, full coverage at both ends, the face cropped to it below an inner bevel too, and the
// render rectangle as wide.
TEST_F(RasterBuildTest, WideFacesKeepEveryColumn) {
    for (int width : {32767, 32768, 32800, 60000})
        for (uint16_t inner : {0, 3}) {
            SCOPED_TRACE(testing::Message() << width << " columns, inner " << inner);
            ShapeBuilder b(2048, 1024);  // every pixel position exact in 8.24
            const int left = -width / 2, right = left + width;
            b.Rect(left, 400, right, 410);
            ASSERT_TRUE(b.Resolve());
            Bevels(inner, 0);
            ASSERT_TRUE(BuildInner());
            const ComponentRaster* m = gSession->mainRaster;
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->left, left + inner);
            ASSERT_EQ(m->width, width - 2 * inner);
            EXPECT_EQ(m->height, 10 - 2 * inner);
            EXPECT_EQ(SpanLengths(m, 405), std::vector<int>{width - 2 * inner});
            for (int x : {left + inner, 0, right - inner - 1}) EXPECT_EQ(CoverageAt(m, x, 405), 32) << x;
            if (inner) {
                EXPECT_EQ(gSession->innerRaster->width, width);
                EXPECT_EQ(CoverageAt(gSession->innerRaster, right - 1, 401), 32);
            }
            SetRenderRectFromRasters();
            EXPECT_EQ(gSession->renderRect[3], width);
            ReleaseGeometry();
        }
}

// Miters at both ends of the window: sharp tips 30000 pixels out, mitered at the largest
// limit, reach past 32000 pixels on both sides, and the outer raster holds them all.
TEST_F(RasterBuildTest, BevelsReachingBothSidesOfTheWindowKeepEveryColumn) {
    ShapeBuilder b(2048, 1024);
    b.Polygon({{29000, 495}, {30000, 500}, {29000, 505}});
    b.Polygon({{-29000, 505}, {-30000, 500}, {-29000, 495}});
    ASSERT_TRUE(b.Resolve());
    Bevels(0, 20, 0x200, 2500);  // miter: cut 2520 pixels from each tip
    ASSERT_TRUE(BuildOuter());
    const ComponentRaster* o = gSession->outerRaster;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->left, -32520);
    EXPECT_EQ(o->width, 2 * 32520);
    for (int x : {-32519, -32000, -30010, 30010, 32000, 32519}) EXPECT_EQ(CoverageAt(o, x, 500), 32) << x;
    EXPECT_EQ(CoverageAt(o, 0, 500), 0);
    ASSERT_TRUE(BuildInner());
    SetRenderRectFromRasters();
    MoveRastersToRenderRect();
    EXPECT_EQ(gSession->renderRect[3], 2 * 32520);
    EXPECT_EQ(gSession->mainRaster->left, 32520 - 30000);
    EXPECT_EQ(gSession->mainRaster->width, 60000);
}

// The widest raster its fields can describe: 65535 columns, spans up to its last column.
TEST_F(RasterBuildTest, RasterOf65535ColumnsHoldsSpansToItsLastColumn) {
    ComponentRaster* r = NewRaster(-32767, 0, 65535, 1);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(AppendSpan(&r->rows[0], 0, 2), nullptr);
    ASSERT_NE(AppendSpan(&r->rows[0], 32767, 32769), nullptr);
    ASSERT_NE(AppendSpan(&r->rows[0], 65534, 65535), nullptr);
    std::vector<std::pair<int, int>> spans;
    for (Span* s = r->rows[0]; s; s = NextSpan(s)) spans.push_back({s->start, SpanLength(s)});
    EXPECT_EQ(spans, (std::vector<std::pair<int, int>>{{0, 2}, {32767, 2}, {65534, 1}}));
    gSession->outerRaster = r;
    SetRenderRectFromRasters();
    EXPECT_EQ(gSession->renderRect[1], -32767);
    EXPECT_EQ(gSession->renderRect[3], 65535);
}

// Calls the rebuilds make into the layers above, with their arguments.
std::vector<std::vector<int32_t>> gCalls;

TEST_F(RasterBuildTest, RebuildsReplaceOneBevelAndCallTheLayersAbove) {
    ShapeBuilder b(512, 512);
    ASSERT_TRUE(BuildShape("text", b));
    ASSERT_TRUE(b.Resolve());
    gCalls.clear();
    gRebuildSeams.mapsBeforeOuterRebuild = [] {
        gCalls.push_back({1, gSession->renderRect[1], gSession->renderRect[0]});
    };
    gRebuildSeams.releaseRenderBuffers = [] { gCalls.push_back({2}); };
    gRebuildSeams.allocateRenderBuffer = [](int32_t w, int32_t h) {
        gCalls.push_back({3, w, h});
        return true;
    };
    gRebuildSeams.mapsAfterOuterRebuild = [] {
        gCalls.push_back({4, gSession->renderRect[1], gSession->renderRect[0], gSession->outerRaster->left});
    };
    gRebuildSeams.mapsAfterInnerRebuild = [] { gCalls.push_back({5, gSession->innerRaster->left}); };
    Bevels(6, 0);
    ASSERT_TRUE(BuildOuter());
    ASSERT_TRUE(BuildInner());
    SetRenderRectFromRasters();
    MoveRastersToRenderRect();
    int32_t left = gSession->renderRect[1], top = gSession->renderRect[0];

    Bevels(6, 12, 0x200, 3);  // a wider outer bevel, mitred: a larger render rectangle
    ASSERT_TRUE(RebuildOuter());
    const int32_t* r = gSession->renderRect;
    EXPECT_LT(r[1], left);
    EXPECT_EQ(gSession->outerRaster->left, 0);
    EXPECT_EQ(gSession->innerRaster->left, left - r[1]);
    // The maps see the old rectangle before, and the new one with the rasters moved into it
    // after; nothing is rendered.
    std::vector<std::vector<int32_t>> outer = {{1, left, top}, {2}, {3, r[3], r[2]}, {4, r[1], r[0], 0}};
    EXPECT_EQ(gCalls, outer);

    gCalls.clear();
    Bevels(3, 12, 0x100);
    ASSERT_TRUE(RebuildInner());
    EXPECT_EQ(gSession->innerRaster->left, left - r[1]);
    EXPECT_EQ(gCalls, (std::vector<std::vector<int32_t>>{{5, left - r[1]}}));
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
            DropAllKeptBevelEdges();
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
