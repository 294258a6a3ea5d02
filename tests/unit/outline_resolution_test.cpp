#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/outline.h"
#include "geometry/pools.h"
#include "geometry/resolve.h"
#include "host/path_import.h"
#include "support/path_shapes.h"
#include "support/test_host.h"

using namespace shapes;

namespace {

struct Resolution {
    TestHost host;
    Resolved r;
    explicit Resolution(const PathBuilder& p) { r = ImportAndResolve(p); }
    ~Resolution() { ReleaseResolved(&r); }
};

// Even-odd point test over one set's outlines, in pixels.
bool Inside(const OutlineContour* list, double x, double y) {
    bool in = false;
    for (; list; list = list->nextContour) {
        const OutlineVertex* v = list->firstVertex;
        do {
            const OutlineVertex* w = v->next;
            if ((v->y > y) != (w->y > y) && x < v->x + (y - v->y) * (w->x - v->x) / (w->y - v->y))
                in = !in;
            v = w;
        } while (v != list->firstVertex);
    }
    return in;
}

bool HasVertexAt(const OutlineContour* oc, double x, double y) {
    const OutlineVertex* v = oc->firstVertex;
    do {
        if (std::fabs(v->x - x) < 1e-3 && std::fabs(v->y - y) < 1e-3) return true;
        v = v->next;
    } while (v != oc->firstVertex);
    return false;
}

struct Edge8 {
    int64_t ax, ay, bx, by;
};

std::vector<Edge8> EdgesOf(const OutlineContour* list) {
    std::vector<Edge8> out;
    for (; list; list = list->nextContour) {
        const OutlineVertex* v = list->firstVertex;
        do {
            out.push_back({v->firstLink, v->secondLink, v->next->firstLink, v->next->secondLink});
            v = v->next;
        } while (v != list->firstVertex);
    }
    return out;
}

int Orient(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
    int64_t k = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return k > 0 ? 1 : (k < 0 ? -1 : 0);
}

bool Between(int64_t a, int64_t b, int64_t p) { return std::min(a, b) <= p && p <= std::max(a, b); }

// Whether two outline edges meet anywhere but at shared end points: crossing, touching an
// edge's inside, or running along each other.
bool Conflict(const Edge8& e, const Edge8& f) {
    int o1 = Orient(e.ax, e.ay, e.bx, e.by, f.ax, f.ay), o2 = Orient(e.ax, e.ay, e.bx, e.by, f.bx, f.by);
    int o3 = Orient(f.ax, f.ay, f.bx, f.by, e.ax, e.ay), o4 = Orient(f.ax, f.ay, f.bx, f.by, e.bx, e.by);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    auto interior = [](const Edge8& s, int64_t px, int64_t py) {  // p inside s, not at its ends
        return Orient(s.ax, s.ay, s.bx, s.by, px, py) == 0 && Between(s.ax, s.bx, px) &&
               Between(s.ay, s.by, py) && !(px == s.ax && py == s.ay) && !(px == s.bx && py == s.by);
    };
    if (interior(e, f.ax, f.ay) || interior(e, f.bx, f.by) || interior(f, e.ax, e.ay) ||
        interior(f, e.bx, e.by))
        return true;
    bool same = e.ax == f.ax && e.ay == f.ay && e.bx == f.bx && e.by == f.by;
    bool reversed = e.ax == f.bx && e.ay == f.by && e.bx == f.ax && e.by == f.ay;
    return same || reversed;
}

// Even-odd area of closed polygons by horizontal slabs between all vertex and crossing
// heights: inside a slab no edges cross, so the inside width is linear in y and the
// midpoint rule is exact.
double EvenOddArea(const std::vector<std::vector<Pixel>>& rings) {
    std::vector<std::pair<Pixel, Pixel>> edges;
    for (const auto& ring : rings)
        for (size_t i = 0; i < ring.size(); ++i) edges.push_back({ring[i], ring[(i + 1) % ring.size()]});
    size_t n = edges.size();
    std::vector<double> ys;
    for (const auto& e : edges) ys.push_back(e.first.y);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            Pixel a = edges[i].first, b = edges[i].second, c = edges[j].first, d = edges[j].second;
            double den = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
            if (den == 0) continue;
            double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
            double u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / den;
            if (t > 0 && t < 1 && u > 0 && u < 1) ys.push_back(a.y + t * (b.y - a.y));
        }
    std::sort(ys.begin(), ys.end());
    double area = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        double y0 = ys[k], y1 = ys[k + 1];
        if (y1 - y0 < 1e-12) continue;
        double ym = (y0 + y1) / 2;
        std::vector<double> xs;
        for (const auto& e : edges) {
            Pixel a = e.first, b = e.second;
            if ((a.y > ym) != (b.y > ym)) xs.push_back(a.x + (ym - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) area += (xs[i + 1] - xs[i]) * (y1 - y0);
    }
    return area;
}

double EvenOddArea(const std::vector<Pixel>& p) { return EvenOddArea(std::vector<std::vector<Pixel>>{p}); }

}  // namespace

TEST(OutlineResolution, ShapesResolveToTheirEvenOddArea) {
    struct Case {
        const char* shape;
        int outlinesA, outlinesB;
        double area;
        std::vector<Pixel> inside, outside;
    };
    const Case cases[] = {
        {"square", 1, 1, 40000, {{200, 200}}, {{50, 50}}},
        {"square-anticlockwise", 1, 1, 40000, {{200, 200}}, {{350, 200}}},
        {"figure-eight", 2, 2, 20000, {{150, 200}, {250, 200}}, {{200, 150}, {200, 250}}},
        {"square-twice", 0, 0, 0, {}, {{200, 200}}},
        {"shared-edge", 1, 1, 20000, {{190, 175}, {210, 175}}, {{250, 125}}},
        {"shared-edge-opposite", 1, 1, 20000, {{190, 175}, {210, 175}}, {{150, 225}}},
        {"spike", 1, 1, 40000, {{200, 290}}, {{200, 350}}},
        {"touching", 2, 2, 20000, {{150, 150}, {250, 250}}, {{150, 250}, {250, 150}}},
        {"square-with-hole", 2, 2, 30000, {{120, 120}}, {{200, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        PathBuilder p(400, 400);
        ASSERT_TRUE(BuildShape(c.shape, &p));
        Resolution run(p);
        ASSERT_TRUE(run.r.ok);
        EXPECT_EQ(run.host.result(), 0);
        EXPECT_EQ(CountOutlines(run.r.setA), c.outlinesA);
        EXPECT_EQ(CountOutlines(run.r.setB), c.outlinesB);
        // Set A keeps the area on its right on screen (clockwise: positive shoelace with y
        // down), set B runs the other way.
        EXPECT_NEAR(TotalSignedArea(run.r.setA), c.area, 1e-6);
        EXPECT_NEAR(TotalSignedArea(run.r.setB), -c.area, 1e-6);
        for (Pixel q : c.inside) EXPECT_TRUE(Inside(run.r.setA, q.x, q.y)) << q.x << "," << q.y;
        for (Pixel q : c.outside) EXPECT_FALSE(Inside(run.r.setA, q.x, q.y)) << q.x << "," << q.y;
        std::vector<Edge8> edges = EdgesOf(run.r.setA);
        for (size_t i = 0; i < edges.size(); ++i)
            for (size_t j = i + 1; j < edges.size(); ++j) EXPECT_FALSE(Conflict(edges[i], edges[j]));
    }
}

TEST(OutlineResolution, FigureEightOutlinesMeetAtTheCrossing) {
    PathBuilder p(400, 400);
    BuildShape("figure-eight", &p);
    Resolution run(p);
    for (const OutlineContour* set : {run.r.setA, run.r.setB}) {
        ASSERT_EQ(CountOutlines(set), 2);
        for (const OutlineContour* oc = set; oc; oc = oc->nextContour) {
            EXPECT_EQ(CountVertices(oc), 3);
            EXPECT_TRUE(HasVertexAt(oc, 200, 200));
        }
    }
}

TEST(OutlineResolution, TwoOverlappingCirclesLeaveTheLensAsAHole) {
    PathBuilder p(400, 400);
    BuildShape("two-circles", &p);
    Resolution run(p);
    ASSERT_TRUE(run.r.ok);
    // Two crescents, each a closed outline through both crossing points; the lens is outside.
    EXPECT_EQ(CountOutlines(run.r.setA), 2);
    EXPECT_TRUE(Inside(run.r.setA, 100, 200));
    EXPECT_TRUE(Inside(run.r.setA, 340, 200));
    EXPECT_FALSE(Inside(run.r.setA, 220, 200));
    double crossingY = 200 - std::sqrt(100.0 * 100 - 60.0 * 60);  // 120
    for (const OutlineContour* oc = run.r.setA; oc; oc = oc->nextContour) {
        bool meets = false;
        const OutlineVertex* v = oc->firstVertex;
        do {
            meets |= std::fabs(v->x - 220) < 0.05 && std::fabs(v->y - crossingY) < 0.05;
            v = v->next;
        } while (v != oc->firstVertex);
        EXPECT_TRUE(meets);
    }
}

// The crossing passes of the repeat loop, one at a time, on a path read in a test session.
struct CrossingPasses {
    TestHost host;
    SubpathContour* contours = nullptr;
    CrossingGroupList groups{nullptr, nullptr};
    explicit CrossingPasses(const PathBuilder& p) {
        host.session().documentWidth = uint16_t(p.width());
        host.session().documentHeight = uint16_t(p.height());
        TestHost::Paths().contents = p.bytes();
        contours = ReadPath(0);
        MergeCloseVertices(&contours, &groups);
    }
    ~CrossingPasses() { Release(); }
    bool First() { return FindCrossings(contours, &groups); }
    // The step between passes, with the loop's merge or with the plain one.
    bool Next(bool keepCrossings = true) {
        if (keepCrossings)
            MergeCloseVerticesKeepingCrossings(&contours, &groups);
        else
            MergeCloseVertices(&contours, &groups);
        ResetAfterPass(contours);
        DisposeCrossingGroups(&groups);
        return FindCrossings(contours, &groups);
    }
    void Release() {
        DisposeCrossingGroups(&groups);
        ReleaseContourList(&contours);
        EmptyPool(gPathVertexPool);
    }
};

TEST(OutlineResolution, RoundingPassesSettle) {
    struct Case {
        const char* shape;
        bool firstPassRounds;
    };
    for (Case c : {Case{"off-grid", true}, Case{"touching", false}, Case{"figure-eight", false}}) {
        SCOPED_TRACE(c.shape);
        PathBuilder p(400, 400);
        BuildShape(c.shape, &p);
        CrossingPasses passes(p);
        ASSERT_NE(passes.contours, nullptr);
        EXPECT_EQ(passes.First(), c.firstPassRounds);
        if (c.firstPassRounds) {
            EXPECT_FALSE(passes.Next());
        }
        EXPECT_EQ(passes.host.result(), 0);
        passes.Release();
        EXPECT_EQ(TestHost::LiveBlocks(), 0);
    }
}

// Two triangles in 8.24 values (the shape a random walk made): an edge of the first cuts a
// corner about one unit wide off the second, so both crossings round beside the corner
// vertex, one of them onto it and the other a unit away.
PathBuilder CornerCutByOneUnit() {
    PathBuilder p(600, 600);
    const int32_t rings[2][3][2] = {
        {{8011121, 9147078}, {8192874, 9237955}, {8011121, 9300000}},  // the cutting edge first
        {{8119473, 9178535}, {8060054, 9171545}, {8084521, 9031735}},  // the corner at the middle
    };
    for (const auto& ring : rings) {
        p.Length(kClosedLength, 3);
        for (const auto& q : ring) p.Knot(kClosedUnlinked, q[1], q[0], q[1], q[0], q[1], q[0]);
    }
    return p;
}

double ShoelaceArea(const int32_t (&ring)[3][2], double scale) {
    double twice = 0;
    for (int i = 0; i < 3; ++i) {
        const int32_t* a = ring[i];
        const int32_t* b = ring[(i + 1) % 3];
        twice += (double(a[0]) * b[1] - double(b[0]) * a[1]) * scale * scale;
    }
    return std::fabs(twice) / 2;
}

// The crossing vertices placed a unit apart must stay through the merge between passes: merged
// away, the edge is back where it was and the next pass rounds the same crossings again, on
// every pass up to the bound.
TEST(OutlineResolution, CrossingsRoundedBesideAVertexSettleInTwoPasses) {
    {
        CrossingPasses passes(CornerCutByOneUnit());
        ASSERT_NE(passes.contours, nullptr);
        EXPECT_TRUE(passes.First());
        EXPECT_FALSE(passes.Next());
        EXPECT_EQ(passes.host.result(), 0);
        passes.Release();
        EXPECT_EQ(TestHost::LiveBlocks(), 0);
    }
    CrossingPasses plain(CornerCutByOneUnit());
    EXPECT_TRUE(plain.First());
    for (int pass = 2; pass <= 4; ++pass) EXPECT_TRUE(plain.Next(false)) << pass;
}

// The same triangles resolve to their even-odd area: the two areas less twice the corner they
// share, which is far below a millionth of a pixel. Each of the two crossing points moves by
// under 1.5 units (5.4e-5 pixels) between edges of at most 7.3 pixels, which bounds the
// change of area by 1e-3 square pixels.
TEST(OutlineResolution, CornerCutByOneUnitKeepsItsEvenOddArea) {
    const int32_t first[3][2] = {{8011121, 9147078}, {8192874, 9237955}, {8011121, 9300000}};
    const int32_t second[3][2] = {{8119473, 9178535}, {8060054, 9171545}, {8084521, 9031735}};
    const double scale = 600.0 / 16777216.0;
    Resolution run(CornerCutByOneUnit());
    ASSERT_TRUE(run.r.ok);
    EXPECT_EQ(run.host.result(), 0);
    double expected = ShoelaceArea(first, scale) + ShoelaceArea(second, scale);
    EXPECT_NEAR(TotalSignedArea(run.r.setA), expected, 1e-3);
    EXPECT_NEAR(TotalSignedArea(run.r.setB), -expected, 1e-3);
    EXPECT_EQ(CountOutlines(run.r.setA), CountOutlines(run.r.setB));
    for (const auto* ring : {&first, &second}) {  // each triangle's centroid is inside
        double cx = (double((*ring)[0][0]) + (*ring)[1][0] + (*ring)[2][0]) / 3 * scale;
        double cy = (double((*ring)[0][1]) + (*ring)[1][1] + (*ring)[2][1]) / 3 * scale;
        EXPECT_TRUE(Inside(run.r.setA, cx, cy)) << cx << "," << cy;
    }
    EXPECT_FALSE(Inside(run.r.setA, 8100000 * scale, 9300000 * scale));
    std::vector<Edge8> edges = EdgesOf(run.r.setA);
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size(); ++j) EXPECT_FALSE(Conflict(edges[i], edges[j]));
}

// Two triangles in 8.24 values, cut out of dense random walks: the second turns back sharply
// along nearly its own line, and an edge of the first crosses both of its arms just beside the
// tip. The crossings there round so that each pass places the next points a step beyond those
// of the last one (one unit in y in the first walk, three in x and one in y in the second), for
// as long as passes go on.
struct CreepingTip {
    const char* name;
    int32_t rings[2][3][2];
};
const CreepingTip kCreepingTips[] = {
    {"one-unit steps", {{{7203717, 9874091}, {7273622, 9632918}, {7400000, 9800000}},
                        {{7245660, 9741271}, {7256146, 9678356}, {7214203, 9930015}}}},
    {"three-unit steps", {{{8968820, 8262779}, {8689200, 8385113}, {8689200, 8200000}},
                          {{9059697, 8234817}, {8787067, 8339674}, {8923382, 8287246}}}},
};

PathBuilder CreepingTipPath(const CreepingTip& c) {
    PathBuilder p(600, 600);
    for (const auto& ring : c.rings) {
        p.Length(kClosedLength, 3);
        for (const auto& q : ring) p.Knot(kClosedUnlinked, q[1], q[0], q[1], q[0], q[1], q[0]);
    }
    return p;
}

// Such a tip still rounds on the last pass the bound allows; resolution then places the points
// rounded beside an end of their edge onto that end, settles, and keeps the even-odd area.
TEST(OutlineResolution, ATipCreepingAlongANearlyParallelEdgeSettles) {
    const double scale = 600.0 / 16777216.0;
    for (const CreepingTip& c : kCreepingTips) {
        SCOPED_TRACE(c.name);
        {
            CrossingPasses passes(CreepingTipPath(c));
            bool rounded = passes.First();
            for (int pass = 2; pass <= kMaxCrossingPasses && rounded; ++pass) rounded = passes.Next();
            EXPECT_TRUE(rounded);
            EXPECT_EQ(passes.host.result(), 0);
        }
        Resolution run(CreepingTipPath(c));
        ASSERT_TRUE(run.r.ok);
        EXPECT_EQ(run.host.result(), 0);
        std::vector<std::vector<Pixel>> rings;
        for (const auto& ring : c.rings) {
            rings.emplace_back();
            for (const auto& q : ring) rings.back().push_back({q[0] * scale, q[1] * scale});
        }
        // Every point moved by a few units (1e-4 pixels) on edges of a few pixels.
        double expected = EvenOddArea(rings);
        EXPECT_GT(expected, 1.0);
        EXPECT_NEAR(TotalSignedArea(run.r.setA), expected, 1e-3);
        EXPECT_NEAR(TotalSignedArea(run.r.setB), -expected, 1e-3);
        std::vector<Edge8> edges = EdgesOf(run.r.setA);
        for (size_t i = 0; i < edges.size(); ++i)
            for (size_t j = i + 1; j < edges.size(); ++j) EXPECT_FALSE(Conflict(edges[i], edges[j])) << i << " " << j;
    }
}

TEST(OutlineResolution, CornerClassesNormalsAndPixelPositions) {
    PathBuilder p(400, 200);  // not square: pixel x and y scale differently
    p.Polygon({{100, 50}, {200, 50}, {300, 50}, {300, 150}, {100, 150}});  // (200, 50) is straight
    Resolution run(p);
    ASSERT_EQ(CountOutlines(run.r.setA), 1);
    const OutlineVertex* v = run.r.setA->firstVertex;
    int straight = 0, corners = 0;
    do {
        EXPECT_EQ(v->firstLink, intptr_t(p.X(v->x)));
        EXPECT_EQ(v->secondLink, intptr_t(p.Y(v->y)));
        if (v->flags & kStraightThrough) {
            ++straight;
            EXPECT_NEAR(v->x, 200, 1e-6);
            EXPECT_TRUE(v->previous->flags & kNextStraightThrough);
        } else {
            ++corners;
            EXPECT_TRUE(v->flags & kTurnsClockwise);  // set A turns clockwise at every corner
            EXPECT_TRUE(v->previous->flags & kNextTurnsClockwise);
        }
        // Set A normals point out of the area: a step along the normal from the edge's middle
        // leaves it.
        double mx = (v->x + v->next->x) / 2, my = (v->y + v->next->y) / 2;
        EXPECT_NEAR(std::hypot(v->normalX, v->normalY), 1, 1e-12);
        EXPECT_FALSE(Inside(run.r.setA, mx + v->normalX, my + v->normalY));
        v = v->next;
    } while (v != run.r.setA->firstVertex);
    EXPECT_EQ(straight, 1);
    EXPECT_EQ(corners, 4);
    for (v = run.r.setB->firstVertex; v->next != run.r.setB->firstVertex; v = v->next) {
        EXPECT_FALSE(v->flags & kTurnsClockwise);  // set B turns the other way
        double mx = (v->x + v->next->x) / 2, my = (v->y + v->next->y) / 2;
        EXPECT_TRUE(Inside(run.r.setB, mx + v->normalX, my + v->normalY));
    }
}

// An open subpath of two knots is a boundary of no area: each set keeps it as one outline of
// two vertices whose edges face away from each other, so that both sides are bevelled. The
// same two knots twice are a doubled edge and cancel.
TEST(OutlineResolution, TwoKnotSubpathIsAZeroAreaOutline) {
    auto segment = [](PathBuilder& p) {
        p.Length(kOpenLength, 2).Corner(kOpenUnlinked, {180, 60}).Corner(kOpenUnlinked, {260, 160});
    };
    {
        PathBuilder p(300, 200);
        segment(p);
        Resolution run(p);
        ASSERT_TRUE(run.r.ok);
        for (const OutlineContour* set : {run.r.setA, run.r.setB}) {
            ASSERT_EQ(CountOutlines(set), 1);
            ASSERT_EQ(CountVertices(set), 2);
            EXPECT_NEAR(TotalSignedArea(set), 0, 1e-9);
            const OutlineVertex* v = set->firstVertex;
            EXPECT_TRUE(HasVertexAt(set, 180, 60));
            EXPECT_TRUE(HasVertexAt(set, 260, 160));
            EXPECT_NEAR(v->normalX, -v->next->normalX, 1e-12);
            EXPECT_NEAR(v->normalY, -v->next->normalY, 1e-12);
        }
    }
    PathBuilder twice(300, 200);
    segment(twice);
    segment(twice);
    Resolution run(twice);
    EXPECT_EQ(CountOutlines(run.r.setA), 0);
    EXPECT_EQ(CountOutlines(run.r.setB), 0);
}

TEST(OutlineResolution, FinishingMarksSpikes) {
    TestHost host;
    gCurrentOutlineVertexPool = &gOutlineVertexPool;
    // u (0,0) -> v (10,0) -> w (0,0)... a two-vertex outline is a spike at each vertex.
    OutlineVertex* a = TakeRecord<OutlineVertex>(gOutlineVertexPool);
    OutlineVertex* b = TakeRecord<OutlineVertex>(gOutlineVertexPool);
    *a = OutlineVertex{};
    *b = OutlineVertex{};
    a->next = a->previous = b;
    b->next = b->previous = a;
    a->flags = b->flags = kOutlineSmooth;
    b->firstLink = 0x100000;
    OutlineContour oc{a, nullptr};
    FinishOutlines(&oc, 100, 100);
    for (OutlineVertex* v : {a, b}) {
        EXPECT_EQ(v->flags & (kTurnsClockwise | kNextTurnsClockwise | kOutlineSmooth),
                  kTurnsClockwise | kNextTurnsClockwise);
    }
    EXPECT_NEAR(b->x, 100.0 / 16, 1e-12);
    EXPECT_NEAR(a->normalY, -1, 1e-12);  // travelling right, the normal points up the screen
    EmptyPool(gOutlineVertexPool);
}

// Random polygons with many crossings: the outlines never cross or overlap, each closes, and
// set A encloses the polygon's even-odd area up to the rounding of crossing points.
TEST(OutlineResolution, RandomPolygonsKeepTheirEvenOddArea) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        int n = 5 + int(seed % 30);
        PathBuilder p(500, 500);
        RandomPolygon(seed, n, &p);
        std::vector<Pixel> pts;  // the imported points, exactly as the module sees them
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> x(10, 490), y(10, 490);
        for (int i = 0; i < n; ++i) {
            double px = std::floor(x(rng) * 8) / 8, py = std::floor(y(rng) * 8) / 8;
            pts.push_back({p.X(px) * 500.0 / 16777216.0, p.Y(py) * 500.0 / 16777216.0});
        }
        Resolution run(p);
        ASSERT_TRUE(run.r.ok);
        double expected = EvenOddArea(pts);
        // A rounded crossing moves by under 3e-5 pixels, on edges of up to 700 pixels: the
        // area may change by a few hundredths of a pixel per crossing.
        double tolerance = 1e-3 * n * n;
        EXPECT_NEAR(TotalSignedArea(run.r.setA), expected, tolerance);
        EXPECT_NEAR(TotalSignedArea(run.r.setB), -expected, tolerance);
        std::vector<Edge8> edges = EdgesOf(run.r.setA);
        for (size_t i = 0; i < edges.size(); ++i)
            for (size_t j = i + 1; j < edges.size(); ++j)
                ASSERT_FALSE(Conflict(edges[i], edges[j])) << i << " " << j;
        for (const OutlineContour* oc = run.r.setA; oc; oc = oc->nextContour) {
            EXPECT_GE(CountVertices(oc), 3);
            const OutlineVertex* v = oc->firstVertex;
            do {
                ASSERT_EQ(v->next->previous, v);
                v = v->next;
            } while (v != oc->firstVertex);
        }
    }
}

TEST(OutlineResolution, LargePathsComplete) {
    {
        PathBuilder p(620, 400);
        TextLike(&p);
        Resolution run(p);
        EXPECT_TRUE(run.r.ok);
        EXPECT_GT(CountOutlines(run.r.setA), 8);
        EXPECT_NEAR(TotalSignedArea(run.r.setA), -TotalSignedArea(run.r.setB), 1e-6);
    }
    {
        // A rosette of 10 000 vertices winding three times around with a wobble: it crosses
        // itself where the turns meet.
        PathBuilder p(2000, 2000);
        std::vector<Pixel> pts;
        for (int i = 0; i < 10000; ++i) {
            double t = i * 2 * 3.14159265358979323846 * 3 / 10000;
            double r = 600 + 250 * std::sin(t * 7.0 / 3);
            pts.push_back({1000 + r * std::cos(t), 1000 + r * std::sin(t)});
        }
        p.Polygon(pts);
        Resolution run(p);
        EXPECT_TRUE(run.r.ok);
        EXPECT_EQ(run.host.result(), 0);
        EXPECT_GT(CountOutlines(run.r.setA), 1);
    }
}

// Every allocation of the run may fail: the result is -108 and nothing is left behind.
// A creeping tip runs every kind of crossing pass (full, looked up, light, the last one made
// again); it needs so many allocations that every seventh fails.
TEST(OutlineResolution, MemoryFailuresLeaveNothingBehind) {
    for (const char* shape : {"figure-eight", "two-circles", "square-with-hole", "creeping tip"}) {
        bool tip = std::string(shape) == "creeping tip";
        PathBuilder p(400, 400);
        if (tip)
            p = CreepingTipPath(kCreepingTips[0]);
        else
            BuildShape(shape, &p);
        for (long k = 1;; k += tip ? 7 : 1) {
            TestHost host;
            TestHost::FailAllocation(k);
            Resolved r = ImportAndResolve(p);
            TestHost::FailAllocation(0);
            bool ok = r.ok;
            ReleaseResolved(&r);
            EXPECT_EQ(TestHost::LiveBlocks(), 0) << shape << " " << k;
            if (ok) break;
            EXPECT_EQ(host.result(), -108) << shape << " " << k;
        }
    }
}
