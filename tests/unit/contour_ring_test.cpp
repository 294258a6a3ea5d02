#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/contour.h"
#include "geometry/crossing.h"
#include "geometry/pools.h"
#include "geometry/resolve.h"
#include "support/test_host.h"

namespace {

constexpr double kUnit = 16777216.0;

struct Ring {
    TestHost host;
    SubpathContour* list = nullptr;
    Ring(int width = 1000, int height = 1000) {
        host.session().documentWidth = uint16_t(width);
        host.session().documentHeight = uint16_t(height);
    }
    // The vertex pool is global, so it is emptied here; otherwise the next Ring, often one loop
    // pass later, would start with this one's vertices in it.
    ~Ring() {
        ReleaseContourList(&list);
        EmptyPool(gPathVertexPool);
    }
    // Pushes the contour to the front, so the list runs from newest to oldest. With no points the
    // ring stays empty, which is what the curve tests start from.
    SubpathContour* Add(const std::vector<Point824>& points, bool smooth = false) {
        SubpathContour* c = CreateContour();
        for (Point824 p : points) AppendLine(c, p, smooth);
        c->nextContour = list;
        list = c;
        return c;
    }
    // Walks the ring once and checks each back link on the way. The end test follows the step
    // because start and end are the same vertex; an empty ring has to return earlier.
    std::vector<Point824> Points(const SubpathContour* c) const {
        std::vector<Point824> out;
        const PathVertex* v = c->firstVertex;
        if (!v) return out;
        do {
            out.push_back(PositionOf(v));
            EXPECT_EQ(v->next->previous, v);
            v = v->next;
        } while (v != c->firstVertex);
        return out;
    }
};

// Rounds to the nearest unit: 100 of 1000 pixels is 1677721.6 and becomes 1677722. The default
// size matches Ring's; a test with another document size must pass it to both.
Point824 Px(double x, double y, int size = 1000) {
    return Point824{int32_t(std::lround(x / size * kUnit)), int32_t(std::lround(y / size * kUnit))};
}

}  // namespace

TEST(ContourRing, LinesAppendBehindTheLastVertex) {
    Ring r;
    SubpathContour* c = r.Add({{10, 20}, {30, 40}});
    AppendLine(c, {50, 60}, true);
    EXPECT_EQ(r.Points(c), (std::vector<Point824>{{10, 20}, {30, 40}, {50, 60}}));
    EXPECT_EQ(c->firstVertex->flags, kTraversalBits);
    // The ring is closed, so the vertex before the first is the one appended last, and it alone
    // was appended as smooth.
    EXPECT_EQ(c->firstVertex->previous->flags, kTraversalBits | kSmoothVertex);
    EXPECT_EQ(c->firstVertex->crossingGroup, nullptr);
    EXPECT_EQ(c->crossed, 0u);
}

// A curve contributes its start anchor and the starts of its later pieces, but not its end anchor.
// Unsplit, it leaves just p0. That also holds for the curve that ends where it starts, though its
// control points lie 200 pixels or more away.
TEST(ContourRing, CurvesWithNothingToFlattenAddOneVertex) {
    struct Case {
        const char* name;
        Point824 p0, p1, p2, p3;
    };
    const Case cases[] = {
        {"control points on the chord", Px(100, 100), Px(150, 150), Px(250, 250), Px(300, 300)},
        {"end anchor on the start anchor", Px(100, 100), Px(300, 100), Px(300, 300), Px(100, 100)},
    };
    for (const Case& c : cases) {
        Ring r;
        SubpathContour* s = r.Add({});
        ASSERT_TRUE(AppendCurve(s, c.p0, c.p1, c.p2, c.p3, true)) << c.name;
        EXPECT_EQ(r.Points(s), std::vector<Point824>{c.p0}) << c.name;
        EXPECT_EQ(s->firstVertex->flags, kTraversalBits | kSmoothVertex | kCurveVertex);
    }
}

TEST(ContourRing, QuarterCircleIsFlattenedWithinTheTolerance) {
    Ring r;
    const double k = 0.5522847498 * 100;
    // Radius 100 around (500, 500), from the right to the bottom; a corner start.
    Point824 p0 = Px(600, 500), p1 = Px(600, 500 + k), p2 = Px(500 + k, 600), p3 = Px(500, 600);
    SubpathContour* s = r.Add({});
    ASSERT_TRUE(AppendCurve(s, p0, p1, p2, p3, false));
    std::vector<Point824> pts = r.Points(s);
    // A sixty-fourth of a circle has a sagitta of 0.030 pixels, just inside the tolerance, and
    // a thirty-second 0.12: every part is halved five times, some parts of the (not quite
    // circular) cubic once more.
    EXPECT_GE(pts.size(), 32u);
    EXPECT_LE(pts.size(), 64u);
    EXPECT_EQ(pts.front(), p0);
    // The contour holds only the starts of the pieces, so the curve's end is added to complete the
    // polyline.
    pts.push_back(p3);
    // Every point of the exact curve lies within sqrt(0.001) (plus a unit's rounding) of
    // the polyline.
    auto bez = [&](double t, double a, double b, double c, double d) {
        double u = 1 - t;
        return (u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d) / kUnit * 1000;
    };
    double worst = 0;
    for (int i = 0; i <= 2000; ++i) {
        double t = i / 2000.0;
        double x = bez(t, p0.x, p1.x, p2.x, p3.x), y = bez(t, p0.y, p1.y, p2.y, p3.y);
        double best = 1e9;
        for (size_t j = 0; j + 1 < pts.size(); ++j) {
            double ax = pts[j].x / kUnit * 1000, ay = pts[j].y / kUnit * 1000;
            double bx = pts[j + 1].x / kUnit * 1000, by = pts[j + 1].y / kUnit * 1000;
            double dx = bx - ax, dy = by - ay;
            // w is the nearest point's place along the segment, held to 0..1 so that a point
            // beyond an end is measured to that end and not to the extended line.
            double w = std::fmax(0, std::fmin(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
            best = std::fmin(best, std::hypot(x - ax - w * dx, y - ay - w * dy));
        }
        worst = std::fmax(worst, best);
    }
    EXPECT_LT(worst, std::sqrt(0.001) + 0.001);
    // The first vertex is a curve vertex at a corner; the others are smooth curve vertices.
    const PathVertex* v = s->firstVertex;
    EXPECT_EQ(v->flags & (kSmoothVertex | kCurveVertex), kCurveVertex);
    for (v = v->next; v != s->firstVertex; v = v->next)
        EXPECT_EQ(v->flags & (kSmoothVertex | kCurveVertex), kSmoothVertex | kCurveVertex);
}

TEST(ContourRing, FlatteningFailsCleanlyWhenThePoolIsExhausted) {
    Ring r;
    SubpathContour* s = r.Add({});
    TestHost::FailAllocation(2);  // the pool's second block
    bool ok = true;
    for (int i = 0; i < 100 && ok; ++i) ok = AppendCurve(s, Px(900, 500), Px(900, 1000), Px(0, 1000), Px(0, 500), true);
    EXPECT_FALSE(ok);
    TestHost::FailAllocation(0);
    EXPECT_EQ(r.host.result(), -108);
    // Vertices appended before the failure stay linked, so the contour holds exactly one full
    // block.
    EXPECT_EQ(CountVertices(s), gPathVertexPool.recordsPerBlock);
}

// Neighbours merge when they differ by at most one unit in x and in y, and the later one stays.
// Each vertex is compared with its next, so a run can shrink by more than one unit: (100, 0),
// (101, 0), (102, 1), (103, 1) ends as (103, 1) alone.
TEST(ContourRing, MergingCloseVertices) {
    struct Case {
        const char* name;
        std::vector<Point824> in, out;
        bool merged;
    };
    const Case cases[] = {
        {"one unit apart diagonally", {{0, 0}, {100, 0}, {101, 1}, {100, 100}},
         {{0, 0}, {101, 1}, {100, 100}}, true},
        {"two units apart in x", {{0, 0}, {100, 0}, {102, 0}, {100, 100}},
         {{0, 0}, {100, 0}, {102, 0}, {100, 100}}, false},
        {"the first vertex merges into the second", {{0, 0}, {1, 0}, {100, 0}, {100, 100}},
         {{1, 0}, {100, 0}, {100, 100}}, true},
        {"the last vertex merges into the first", {{0, 0}, {100, 0}, {100, 100}, {1, -1}},
         {{0, 0}, {100, 0}, {100, 100}}, true},
        {"a run of close vertices", {{0, 0}, {100, 0}, {101, 0}, {102, 1}, {103, 1}, {0, 100}},
         {{0, 0}, {103, 1}, {0, 100}}, true},
    };
    for (const Case& c : cases) {
        Ring r;
        SubpathContour* s = r.Add(c.in);
        CrossingGroupList groups{nullptr, nullptr};
        EXPECT_EQ(MergeCloseVertices(&r.list, &groups), c.merged) << c.name;
        EXPECT_EQ(r.Points(s), c.out) << c.name;
    }
}

TEST(ContourRing, CollapsedContoursAreRemovedAndSmoothnessPassesOn) {
    Ring r;
    SubpathContour* keep = r.Add({{0, 0}, {100, 0}, {100, 100}});
    r.Add({{500, 500}, {501, 500}, {501, 501}, {500, 501}});  // all within one unit
    SubpathContour* smooth = r.Add({{0, 0}, {50, 0}, {51, 0}, {50, 50}});
    smooth->firstVertex->next->flags |= kSmoothVertex;  // the vertex at (50, 0) goes
    CrossingGroupList groups{nullptr, nullptr};
    EXPECT_TRUE(MergeCloseVertices(&r.list, &groups));
    // The newest contour heads the list, so the collapsed one stood in the middle and its removal
    // has to link smooth to keep.
    ASSERT_EQ(r.list, smooth);
    ASSERT_EQ(r.list->nextContour, keep);
    EXPECT_EQ(keep->nextContour, nullptr);
    EXPECT_EQ(r.Points(smooth), (std::vector<Point824>{{0, 0}, {51, 0}, {50, 50}}));
    EXPECT_TRUE(smooth->firstVertex->next->flags & kSmoothVertex);
}

TEST(ContourRing, MergedVerticesPassOnTheirGroup) {
    Ring r;
    SubpathContour* a = r.Add({{0, 0}, {100, 0}, {101, 0}, {100, 100}});
    SubpathContour* b = r.Add({{100, 0}, {200, 0}, {200, -100}});
    SubpathContour* c = r.Add({{101, 0}, {300, 0}, {300, 100}});
    CrossingGroupList groups{nullptr, nullptr};
    PathVertex* v = a->firstVertex->next;  // (100, 0), merges into (101, 0)
    PathVertex* w = v->next;
    ASSERT_TRUE(JoinGroups(&groups, v, b->firstVertex));
    ASSERT_TRUE(JoinGroups(&groups, w, c->firstVertex));
    // The groups must be separate at this point, or the merge would have nothing to unite.
    ASSERT_NE(v->crossingGroup, w->crossingGroup);
    EXPECT_TRUE(MergeCloseVertices(&r.list, &groups));
    // w's group now holds b's and c's vertices and w; v's group is gone from the list.
    CrossingGroup* g = w->crossingGroup;
    EXPECT_EQ(b->firstVertex->crossingGroup, g);
    EXPECT_EQ(c->firstVertex->crossingGroup, g);
    EXPECT_EQ(groups.first, g);
    EXPECT_EQ(groups.last, g);
    int members = 0;
    for (GroupLink* l = g->members; l; l = l->next) {
        // A link left to v would point at a vertex taken out of the ring. v is only compared here,
        // not followed.
        EXPECT_NE(l->vertex, v);
        ++members;
    }
    EXPECT_EQ(members, 3);
    DisposeCrossingGroups(&groups);
}

// Between crossing passes a vertex at a crossing stays unless its neighbour is at the very same
// point; vertices at no crossing merge as always, also into a crossing vertex a unit away.
TEST(ContourRing, MergingBetweenPassesKeepsCrossingVertices) {
    Ring r;
    SubpathContour* a =
        r.Add({{0, 0}, {100, 0}, {101, 0}, {200, 0}, {200, 0}, {300, 1}, {301, 1}, {0, 100}});
    SubpathContour* b = r.Add({{100, 0}, {200, 0}, {300, 1}, {100, -100}});
    CrossingGroupList groups{nullptr, nullptr};
    PathVertex* at100 = a->firstVertex->next;      // a unit before (101, 0): stays
    PathVertex* at200 = at100->next->next;         // the same point follows: goes into it
    PathVertex* at301 = at200->next->next->next;   // (300, 1) before it is at no crossing: goes
    ASSERT_TRUE(JoinGroups(&groups, at100, b->firstVertex));
    ASSERT_TRUE(JoinGroups(&groups, at200, b->firstVertex->next));
    ASSERT_TRUE(JoinGroups(&groups, at301, b->firstVertex->next->next));
    EXPECT_TRUE(MergeCloseVerticesKeepingCrossings(&r.list, &groups));
    EXPECT_EQ(r.Points(a),
              (std::vector<Point824>{{0, 0}, {100, 0}, {101, 0}, {200, 0}, {301, 1}, {0, 100}}));
    EXPECT_EQ(at100->crossingGroup, b->firstVertex->crossingGroup);
    PathVertex* survivor = at100->next->next;  // the later (200, 0) took the group's place
    EXPECT_EQ(survivor->crossingGroup, b->firstVertex->next->crossingGroup);
    EXPECT_EQ(at301->crossingGroup, b->firstVertex->next->next->crossingGroup);
    // The edges that now end at the survivors are new to the next crossing pass.
    std::vector<bool> changed;
    const PathVertex* v = a->firstVertex;
    do {
        changed.push_back((v->flags & kChangedEdge) != 0);
        v = v->next;
    } while (v != a->firstVertex);
    EXPECT_EQ(changed, (std::vector<bool>{false, false, true, true, false, false}));
    EXPECT_FALSE(MergeCloseVerticesKeepingCrossings(&r.list, &groups));
    DisposeCrossingGroups(&groups);
}

// The merge between indexed passes steps only at the vertices whose next one is close; it must
// leave every ring as the walk over all vertices does: runs of close vertices, a first vertex
// that goes (the last one then has a new next, which may be close too), rings that collapse,
// and crossing vertices that stay.
TEST(ContourRing, MergingAtCandidatesMatchesTheWholeWalk) {
    struct Case {
        const char* name;
        std::vector<Point824> points;
        std::vector<int> grouped;  // indices of vertices given a crossing group
    };
    const Case cases[] = {
        {"the first goes, then the last", {{0, 0}, {1, 0}, {100, 0}, {100, 100}, {2, 1}}, {}},
        {"the first goes, the last stays", {{0, 0}, {1, 0}, {100, 0}, {100, 100}, {3, 1}}, {}},
        {"a run of close vertices", {{0, 0}, {100, 0}, {101, 0}, {102, 1}, {103, 1}, {0, 100}}, {}},
        {"the last goes into the first", {{0, 0}, {100, 0}, {100, 100}, {1, -1}}, {}},
        {"all within a unit", {{500, 500}, {501, 500}, {501, 501}, {500, 501}}, {}},
        {"crossing vertices stay", {{0, 0}, {1, 0}, {100, 0}, {101, 1}, {100, 100}, {1, 1}}, {0, 2, 5}},
        {"a crossing vertex goes into its very point", {{0, 0}, {100, 0}, {100, 0}, {100, 100}}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point824> results[2];
        std::vector<uint32_t> changed[2];
        for (int candidatesOnly = 0; candidatesOnly < 2; ++candidatesOnly) {
            Ring r;
            SubpathContour* s = r.Add(c.points);
            CrossingGroupList groups{nullptr, nullptr};
            std::vector<PathVertex*> vertices;
            PathVertex* v = s->firstVertex;
            do {
                vertices.push_back(v);
                v = v->next;
            } while (v != s->firstVertex);
            for (int i : c.grouped) ASSERT_TRUE(EnsureGroup(&groups, vertices[size_t(i)]));
            if (candidatesOnly) {
                std::vector<MergeCandidate> candidates;
                for (PathVertex* u : vertices) {
                    int64_t dx = int64_t(u->next->x) - u->x, dy = int64_t(u->next->y) - u->y;
                    if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) candidates.push_back({u, s});
                }
                MergeCloseCandidatesKeepingCrossings(&r.list, &groups, candidates.data(), candidates.size());
            } else {
                MergeCloseVerticesKeepingCrossings(&r.list, &groups);
            }
            if (r.list) {
                results[candidatesOnly] = r.Points(r.list);
                const PathVertex* u = r.list->firstVertex;
                do {
                    changed[candidatesOnly].push_back(u->flags & kChangedEdge);
                    u = u->next;
                } while (u != r.list->firstVertex);
            }
            DisposeCrossingGroups(&groups);
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(changed[1], changed[0]);
    }
}
