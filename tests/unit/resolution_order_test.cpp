// The indexed order of resolution (box sweep for crossing pairs, banded edges for parity
// counts) must give exactly what the plain order (every pair, every edge) gives: the same
// split vertices, groups and traversal bits, and the same outlines in the same order with the
// same flags, or the same failure.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/outline.h"
#include "geometry/pools.h"
#include "geometry/resolve.h"
#include "host/path_import.h"
#include "support/path_shapes.h"
#include "support/test_host.h"

using namespace shapes;

namespace {

class OrderScope {
public:
    explicit OrderScope(ResolutionOrder order) : saved_(gResolutionOrder) { gResolutionOrder = order; }
    ~OrderScope() { gResolutionOrder = saved_; }

private:
    ResolutionOrder saved_;
};

struct VertexState {
    int32_t x, y;
    uint32_t flags;
    int group;  // number of the vertex's group in list order, -1 for none
    bool operator==(const VertexState& o) const {
        return std::tie(x, y, flags, group) == std::tie(o.x, o.y, o.flags, o.group);
    }
};

// The contours, groups and traversal bits after the crossing passes and classification.
struct CrossingState {
    int16_t result = 0;
    int passes = 0;
    std::vector<uint32_t> crossed;
    std::vector<std::vector<VertexState>> rings;
    std::vector<std::vector<std::pair<int, int>>> groups;  // members as (ring, vertex)
    bool operator==(const CrossingState& o) const {
        return std::tie(result, passes, crossed, rings, groups) ==
               std::tie(o.result, o.passes, o.crossed, o.rings, o.groups);
    }
};

CrossingState CrossingsOf(const PathBuilder& p, ResolutionOrder order) {
    OrderScope scope(order);
    TestHost host;
    CrossingState state;
    host.session().documentWidth = uint16_t(p.width());
    host.session().documentHeight = uint16_t(p.height());
    TestHost::Paths().count = 1;
    TestHost::Paths().target = 0;
    TestHost::Paths().contents = p.bytes();
    SubpathContour* contours = ReadPath(0);
    CrossingGroupList groups{nullptr, nullptr};
    if (contours && ResolveCrossings(&contours, &groups, &state.passes) && ClassifyEdges(&groups, contours)) {
        std::vector<CrossingGroup*> order;
        for (CrossingGroup* g = groups.first; g; g = g->next) order.push_back(g);
        auto groupNumber = [&](const CrossingGroup* g) {
            for (size_t i = 0; i < order.size(); ++i)
                if (order[i] == g) return int(i);
            return -1;
        };
        auto place = [&](const PathVertex* v) {
            int ring = 0;
            for (SubpathContour* c = contours; c; c = c->nextContour, ++ring) {
                int k = 0;
                const PathVertex* u = c->firstVertex;
                do {
                    if (u == v) return std::make_pair(ring, k);
                    ++k;
                    u = u->next;
                } while (u != c->firstVertex);
            }
            return std::make_pair(-1, -1);
        };
        for (SubpathContour* c = contours; c; c = c->nextContour) {
            state.crossed.push_back(c->crossed);
            state.rings.emplace_back();
            const PathVertex* v = c->firstVertex;
            do {
                state.rings.back().push_back({v->x, v->y, v->flags, groupNumber(v->crossingGroup)});
                v = v->next;
            } while (v != c->firstVertex);
        }
        for (CrossingGroup* g : order) {
            state.groups.emplace_back();
            for (GroupLink* l = g->members; l; l = l->next) state.groups.back().push_back(place(l->vertex));
        }
        ReleaseContourList(&contours);
        EmptyPool(gPathVertexPool);
        DisposeCrossingGroups(&groups);
    }
    state.result = host.result();
    EXPECT_EQ(TestHost::LiveBlocks(), 0);
    return state;
}

struct OutlineVertexState {
    intptr_t x824, y824;
    uint32_t flags;
    double x, y, normalX, normalY;
    bool operator==(const OutlineVertexState& o) const {
        return std::tie(x824, y824, flags, x, y, normalX, normalY) ==
               std::tie(o.x824, o.y824, o.flags, o.x, o.y, o.normalX, o.normalY);
    }
};

struct OutlineState {
    bool ok = false;
    int16_t result = 0;
    std::vector<std::vector<OutlineVertexState>> setA, setB;
    bool operator==(const OutlineState& o) const {
        return std::tie(ok, result, setA, setB) == std::tie(o.ok, o.result, o.setA, o.setB);
    }
};

std::vector<std::vector<OutlineVertexState>> Copy(const OutlineContour* list) {
    std::vector<std::vector<OutlineVertexState>> out;
    for (; list; list = list->nextContour) {
        out.emplace_back();
        const OutlineVertex* v = list->firstVertex;
        do {
            out.back().push_back(
                {v->firstLink, v->secondLink, v->flags, v->x, v->y, v->normalX, v->normalY});
            v = v->next;
        } while (v != list->firstVertex);
    }
    return out;
}

OutlineState OutlinesOf(const PathBuilder& p, ResolutionOrder order) {
    OrderScope scope(order);
    TestHost host;
    Resolved r = ImportAndResolve(p);
    OutlineState state{r.ok, host.result(), Copy(r.setA), Copy(r.setB)};
    ReleaseResolved(&r);
    EXPECT_EQ(TestHost::LiveBlocks(), 0);
    return state;
}

// Both orders on one path; returns the outline state for further checks and, if asked, the
// number of crossing passes.
OutlineState ExpectSameInBothOrders(const PathBuilder& p, int* passes = nullptr) {
    CrossingState indexedCrossings = CrossingsOf(p, ResolutionOrder::kIndexed);
    EXPECT_TRUE(indexedCrossings == CrossingsOf(p, ResolutionOrder::kPlain));
    if (passes) *passes = indexedCrossings.passes;
    OutlineState indexed = OutlinesOf(p, ResolutionOrder::kIndexed);
    OutlineState plain = OutlinesOf(p, ResolutionOrder::kPlain);
    EXPECT_TRUE(indexed == plain);
    return indexed;
}

}  // namespace

TEST(ResolutionOrder, NamedShapesResolveTheSameInBothOrders) {
    for (const std::string& name : ShapeNames()) {
        SCOPED_TRACE(name);
        PathBuilder p(name == "text" ? 620 : 400, 400);
        ASSERT_TRUE(BuildShape(name, &p));
        EXPECT_TRUE(ExpectSameInBothOrders(p).ok);
    }
}

// Random polygons cross themselves everywhere, often needing a second pass; long edges fill
// many parity bands.
TEST(ResolutionOrder, RandomPolygonsResolveTheSameInBothOrders) {
    int crossedRuns = 0;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        PathBuilder p(500, 500);
        RandomPolygon(seed, 4 + int(seed % 37), &p);
        if (ExpectSameInBothOrders(p).setA.size() > 1) ++crossedRuns;
    }
    EXPECT_GT(crossedRuns, 60);
}

// A short random walk that passes within a unit of one of its own vertices: its crossings
// there round onto that vertex and one unit beside it. Both orders keep the two points through
// the next pass and resolve the walk the same way.
TEST(ResolutionOrder, RoundingBesideAVertexSettlesTheSameInBothOrders) {
    PathBuilder p(600, 600);
    RandomWalk(46, 90, 12, &p);
    OutlineState state = ExpectSameInBothOrders(p);
    EXPECT_TRUE(state.ok);
    EXPECT_EQ(state.result, 0);
    EXPECT_GT(state.setA.size(), 1u);
}

// Shapes like the workloads, small enough for the plain order: glyph rows, random walks among
// circles (many near-coincident crossings and several passes), a rosette of long runs of short
// edges, and polygons on a coarse grid where vertices land on other edges and edges overlap.
TEST(ResolutionOrder, WorkloadShapesResolveTheSameInBothOrders) {
    struct Case {
        const char* name;
        int width, height;
        void (*build)(PathBuilder*, uint32_t);
        uint32_t seeds;
    };
    const Case cases[] = {
        {"glyph rows", 1000, 700, [](PathBuilder* p, uint32_t) { GlyphRows(150, p); }, 1},
        {"walk and circles", 600, 600,
         [](PathBuilder* p, uint32_t seed) {
             RandomWalk(seed, 300 + 50 * int(seed % 5), 12, p);
             RandomCircles(seed + 100, 6, p);
         },
         12},
        {"rosette", 2000, 2000,
         [](PathBuilder* p, uint32_t) {
             std::vector<Pixel> pts;
             for (int i = 0; i < 1500; ++i) {
                 double t = i * 2 * 3.14159265358979323846 * 3 / 1500;
                 double r = 600 + 250 * std::sin(t * 7.0 / 3);
                 pts.push_back({1000 + r * std::cos(t), 1000 + r * std::sin(t)});
             }
             p->Polygon(pts);
         },
         1},
        {"grid polygons", 64, 64,
         [](PathBuilder* p, uint32_t seed) {
             // Integer pixel positions in a 64-pixel document: many collinear and shared points.
             std::vector<Pixel> pts;
             uint32_t s = seed * 2654435761u;
             for (int i = 0; i < 12 + int(seed % 20); ++i) {
                 s = s * 1103515245u + 12345u;
                 double x = 8 + double((s >> 8) % 6) * 8;
                 s = s * 1103515245u + 12345u;
                 pts.push_back({x, 8 + double((s >> 8) % 6) * 8});
             }
             p->Polygon(pts);
             p->Polygon({{8, 8}, {48, 8}, {48, 48}, {8, 48}});
         },
         40},
    };
    for (const Case& c : cases)
        for (uint32_t seed = 1; seed <= c.seeds; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(seed));
            PathBuilder p(c.width, c.height);
            c.build(&p, seed);
            EXPECT_TRUE(ExpectSameInBothOrders(p).ok);
        }
}

// The passes after the first re-test only the pairs that changed in the indexed order, and
// every pair in the plain one. Tips that creep along a nearly parallel edge by rounding (two
// triangles that need every pass up to the bound and then the snapping ones), alone and
// beside random walks among circles whose crossings stay where the first passes put them.
TEST(ResolutionOrder, CreepingTipsSettleTheSameWithPassesThatRetestOnlyChanges) {
    struct Tip {
        int32_t rings[2][3][2];  // 8.24 (x, y) in a 600-pixel square
    };
    const Tip tips[] = {
        {{{{7203717, 9874091}, {7273622, 9632918}, {7400000, 9800000}},
          {{7245660, 9741271}, {7256146, 9678356}, {7214203, 9930015}}}},
        {{{{8968820, 8262779}, {8689200, 8385113}, {8689200, 8200000}},
          {{9059697, 8234817}, {8787067, 8339674}, {8923382, 8287246}}}},
    };
    for (int walk = 0; walk <= 2; ++walk)
        for (const Tip& tip : tips) {
            SCOPED_TRACE("walk " + std::to_string(walk) + ", tip " + std::to_string(&tip - tips));
            PathBuilder p(600, 600);
            if (walk) {
                RandomWalk(uint32_t(walk), 100 + 60 * walk, 12, &p);
                RandomCircles(uint32_t(walk) + 100, 3, &p);
            }
            for (const auto& ring : tip.rings) {
                p.Length(kClosedLength, 3);
                for (const auto& q : ring) p.Knot(kClosedUnlinked, q[1], q[0], q[1], q[0], q[1], q[0]);
            }
            int passes = 0;
            EXPECT_TRUE(ExpectSameInBothOrders(p, &passes).ok);
            EXPECT_GT(passes, kMaxCrossingPasses);
        }
}
