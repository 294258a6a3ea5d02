// Scan edges: the sample-row rules, fixed-point x and its step, the list order, the angle
// that goes the short way round, and which edges a quad gets.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/direction_table.h"
#include "geometry/offset.h"
#include "geometry/scan_edges.h"
#include "support/bevel_shapes.h"
#include "support/test_host.h"

namespace {

// A ring of vertices at the points, with finished normals and plain offsets d.
struct HandRing {
    std::vector<OutlineVertex> v;
    OutlineContour contour{};
    HandRing(const std::vector<bevelshapes::Pt>& pts, double d = 0) : v(pts.size()) {
        size_t n = pts.size();
        for (size_t i = 0; i < n; ++i) {
            v[i] = OutlineVertex{};
            v[i].next = &v[(i + 1) % n];
            v[i].previous = &v[(i + n - 1) % n];
            v[i].x = pts[i].x;
            v[i].y = pts[i].y;
        }
        for (size_t i = 0; i < n; ++i) {
            double dx = v[i].next->x - v[i].x, dy = v[i].next->y - v[i].y, l = std::hypot(dx, dy);
            v[i].normalX = dy / l;
            v[i].normalY = -dx / l;
            v[i].offsetX = v[i].x + d * v[i].normalX;
            v[i].offsetY = v[i].y + d * v[i].normalY;
        }
        contour.firstVertex = &v[0];
    }
};

class ScanEdgeTest : public ::testing::Test {
protected:
    void TearDown() override {
        EmptyPool(gScanEdgePool);
        EmptyPool(gFaceEdgePool);
        bevelshapes::ReleaseGeometry();
    }
    TestHost host;
};

TEST_F(ScanEdgeTest, EdgesCoverRowsBelowTheirTopAndUpToTheirBottom) {
    struct Case {
        double top, bottom;
        int first, last;  // -1: no edge
    } cases[] = {
        {0.125, 1.125, 1, 4},  // on centres: the top's row is left out, the bottom's kept
        {0.0, 0.125, 0, 0},
        {0.2, 0.3, -1, -1},  // between two centres
        {0.1, 0.12, -1, -1},
        {-0.5, 0.375, -2, 1},  // above the document too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        HandRing ring({{3, c.top}, {3, c.bottom}});  // two edges over the same rows
        FaceEdge* edges = nullptr;
        PixelRect rect;
        ASSERT_TRUE(MakeFaceEdges(&ring.contour, &edges, &rect));
        if (c.first < 0 && c.last < 0) {
            EXPECT_EQ(edges, nullptr);
            continue;
        }
        ASSERT_NE(edges, nullptr);
        EXPECT_EQ(edges->firstRow, c.first);
        EXPECT_EQ(edges->lastRow, c.last);
        EXPECT_EQ(edges->x, 3 * 32768 + kXBias);
        EmptyPool(gFaceEdgePool);
    }
}

TEST_F(ScanEdgeTest, SlopedEdgeStartsAtItsFirstRowCentreAndStepsPerRow) {
    HandRing ring({{0, 0}, {4, 4}, {0, 4}});
    FaceEdge* edges = nullptr;
    PixelRect rect;
    ASSERT_TRUE(MakeFaceEdges(&ring.contour, &edges, &rect));
    // Newest first among equal first rows: the vertical edge back up was made last.
    ASSERT_NE(edges, nullptr);
    ASSERT_NE(edges->next, nullptr);
    EXPECT_EQ(edges->x, kXBias);
    FaceEdge* sloped = edges->next;
    EXPECT_EQ(sloped->firstRow, 0);
    EXPECT_EQ(sloped->lastRow, 15);
    EXPECT_EQ(sloped->x, 4096 + kXBias);  // x = 0.125 at y = 0.125
    EXPECT_EQ(sloped->xStep, 8192);       // a quarter pixel a row
    EXPECT_EQ(sloped->next, nullptr);     // the horizontal edge makes none
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.width, 4);
    EXPECT_EQ(rect.height, 4);
}

// The bevel edges of vertex p, by kind.
struct QuadEdges {
    std::vector<BevelEdge*> outline, side, offset;
};
QuadEdges EdgesOf(BevelEdge* list, const OutlineVertex* p) {
    QuadEdges q;
    for (BevelEdge* e = list; e; e = e->next) {
        if (e->flags & kOutlineEdge) {
            if (e->topOwner == p || e->bottomOwner == p) q.outline.push_back(e);
        } else if (e->value == 0 && e->valueStep == 0) {
            if (e->topOwner == p || e->bottomOwner == p) q.offset.push_back(e);
        } else if (e->topOwner == p || e->bottomOwner == p) {
            q.side.push_back(e);
        }
    }
    return q;
}

TEST_F(ScanEdgeTest, AngleGoesTheShortWayRound) {
    auto at = [](int step, double cx, double cy) {
        double theta = step * 2 * std::numbers::pi / 1023;
        return bevelshapes::Pt{cx + 5 * std::cos(theta), cy + 5 * std::sin(theta)};
    };
    EXPECT_EQ(DirectionAngle(at(1000, 0, 0).x, at(1000, 0, 0).y), 1000);
    HandRing ring({{10, 10}, {10, 40}, {30, 25}});
    OutlineVertex& p = ring.v[0];
    bevelshapes::Pt o = at(1000, 10, 10), s = at(20, 10, 40);
    p.offsetX = o.x;
    p.offsetY = o.y;
    ring.v[1].offsetX = s.x;
    ring.v[1].offsetY = s.y;
    BevelEdge* list = nullptr;
    EdgeBounds bounds = BoundsAt(&p);
    ASSERT_TRUE(MakeInnerBevelEdges(&ring.contour, &list, &bounds, 5));
    QuadEdges q = EdgesOf(list, &p);
    ASSERT_EQ(q.offset.size(), 1u);
    BevelEdge* e = q.offset[0];
    int rows = e->lastRow - e->firstRow;
    EXPECT_GT(e->angleStep, 0);
    EXPECT_NEAR(double(e->angle) / 65536 - 1024, 1000, 1);
    EXPECT_NEAR(double(e->angle + int64_t(rows) * e->angleStep) / 65536 - 1024, 1044, 1);
}

TEST_F(ScanEdgeTest, QuadsOfAnOffsetSquare) {
    bevelshapes::ShapeBuilder b(512, 512);
    b.Rect(100, 100, 200, 200);
    ASSERT_TRUE(b.Resolve());
    gCurrentOutlineVertexPool = &gOuterOutlineVertexPool;
    ASSERT_TRUE(OffsetOutlines(gSession->setA, kJoinBevel, 10, 0));
    BevelEdge* list = nullptr;
    EdgeBounds bounds = BoundsAt(gSession->setA->firstVertex);
    ASSERT_TRUE(MakeOuterBevelEdges(gSession->setA, &list, &bounds, 10));
    PixelRect rect = BoundsToPixels(bounds);
    EXPECT_EQ(rect.left, 90);  // widened by the offset points
    EXPECT_EQ(rect.width, 120);
    int outlineEdges = 0;
    for (BevelEdge* e = list; e; e = e->next) {
        outlineEdges += (e->flags & kOutlineEdge) != 0;
        EXPECT_EQ(bool(e->flags & kNoTopOwner), e->topOwner == nullptr);
        EXPECT_EQ(bool(e->flags & kNoBottomOwner), e->bottomOwner == nullptr);
        if (e->next) {
            EXPECT_LE(e->firstRow, e->next->firstRow);
        }
    }
    EXPECT_EQ(outlineEdges, 2);  // the two vertical sides; horizontal edges make none
    OutlineVertex* v = gSession->setA->firstVertex;
    int seen = 0;
    do {
        QuadEdges q = EdgesOf(list, v);
        bool horizontal = v->y == v->next->y;
        if (IsInserted(v)) {  // a bevel chord: side and offset edges, no outline edge
            EXPECT_TRUE(q.outline.empty());
            EXPECT_FALSE(q.offset.empty());
        } else if (horizontal) {
            EXPECT_TRUE(q.outline.empty());
            EXPECT_FALSE(q.side.empty());  // its quad's vertical sides are made
        } else {
            EXPECT_EQ(q.outline.size(), 1u);
            // 255 on the outline to 0 ten pixels out: per sample column in 16.16.
            EXPECT_NEAR(std::fabs(double(v->distanceGradient)), 255.0 * 65536 / 80, 1);
        }
        ++seen;
        v = v->next;
    } while (v != gSession->setA->firstVertex);
    EXPECT_EQ(seen, 8);
    uint32_t counter = 1;
    NumberSegments(gSession->setA, &counter);
    EXPECT_EQ(counter, 9u);
    EXPECT_EQ(gSession->setA->firstVertex->segmentNumber, 1u);
}

}  // namespace

// Truncating a pool keeps its first records where they are, frees the blocks after them and
// hands out the next record right after the last one kept, at any cut: inside a block, at a
// block's end, past the end, and to nothing.
TEST_F(ScanEdgeTest, TruncatedPoolsKeepTheirFirstRecords) {
    const uint32_t perBlock = 4;
    for (size_t keep : {size_t(0), size_t(3), size_t(4), size_t(9), size_t(10), size_t(12)}) {
        RecordPool pool = MakePool(sizeof(uint32_t), perBlock);
        std::vector<uint32_t*> records;
        for (uint32_t i = 0; i < 10; ++i) {
            records.push_back(TakeRecord<uint32_t>(pool));
            ASSERT_NE(records.back(), nullptr);
            *records.back() = i;
        }
        TruncatePool(pool, keep);
        const size_t kept = std::min<size_t>(keep, 10);
        EXPECT_EQ(PoolRecordCount(pool), kept) << keep;
        EXPECT_EQ(PoolBlockCount(pool), (kept + perBlock - 1) / perBlock) << keep;
        for (size_t i = 0; i < kept; ++i) EXPECT_EQ(*records[i], i) << keep;
        uint32_t* next = TakeRecord<uint32_t>(pool);
        ASSERT_NE(next, nullptr);
        if (kept % perBlock) {
            EXPECT_EQ(next, records[kept - 1] + 1) << "the cut block goes on filling, " << keep;
        }
        EXPECT_EQ(PoolRecordCount(pool), kept + 1) << keep;
        EmptyPool(pool);
    }
}
