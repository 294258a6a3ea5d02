// The rasters checked against the sampling rules alone: a sample (c, k) lies at
// ((c + 0.5) / 8, (k + 0.5) / 4); it is inside the path when an odd number of outline edges
// cross its row (centre below the edge's top, at or above its bottom) at or left of it; it is
// in a bevel when it lies within the bevel size of the outline, on the bevel's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "geometry/build_rasters.h"
#include "geometry/coverage_sweep.h"
#include "geometry/offset.h"
#include "style/style.h"
#include "support/bevel_shapes.h"
#include "support/test_host.h"

using namespace bevelshapes;

namespace {

struct Segment {
    double x0, y0, x1, y1;
};

std::vector<Segment> Outline(const OutlineContour* list) {
    std::vector<Segment> s;
    for (const OutlineContour* oc = list; oc; oc = oc->nextContour) {
        const OutlineVertex* v = oc->firstVertex;
        do {
            s.push_back({v->x, v->y, v->next->x, v->next->y});
            v = v->next;
        } while (v != oc->firstVertex);
    }
    return s;
}

// The x of every outline edge that crosses the sample row at y, sorted.
std::vector<double> Crossings(const std::vector<Segment>& outline, double y) {
    std::vector<double> xs;
    for (const Segment& s : outline) {
        double top = std::min(s.y0, s.y1), bottom = std::max(s.y0, s.y1);
        if (top < y && y <= bottom) xs.push_back(s.x0 + (s.x1 - s.x0) * (y - s.y0) / (s.y1 - s.y0));
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

// Whether some outline edge lies closer than r to the point.
bool Within(const std::vector<Segment>& outline, double x, double y, double r) {
    for (const Segment& s : outline) {
        if (x < std::min(s.x0, s.x1) - r || x > std::max(s.x0, s.x1) + r ||
            y < std::min(s.y0, s.y1) - r || y > std::max(s.y0, s.y1) + r)
            continue;
        double dx = s.x1 - s.x0, dy = s.y1 - s.y0, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / l2, 0.0, 1.0) : 0;
        if (std::hypot(x - s.x0 - t * dx, y - s.y0 - t * dy) < r) return true;
    }
    return false;
}

// Samples per document pixel of each component, counted by brute force.
struct Expected {
    std::map<std::pair<int, int>, int> main, inner, outer;
};
Expected BruteForce(const std::vector<Segment>& outline, double innerSize, double outerSize) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Segment& s : outline) {
        x0 = std::min(x0, s.x0);
        y0 = std::min(y0, s.y0);
        x1 = std::max(x1, s.x0);
        y1 = std::max(y1, s.y0);
    }
    Expected e;
    int margin = int(outerSize) + 2;
    double reach = std::max(innerSize, outerSize);
    for (int py = int(y0) - margin; py <= int(y1) + margin; ++py)
        for (int k = 0; k < 4; ++k) {
            double y = py + (k + 0.5) / 4;
            std::vector<double> xs = Crossings(outline, y);
            std::vector<Segment> near;
            for (const Segment& s : outline)
                if (std::min(s.y0, s.y1) - reach <= y && y <= std::max(s.y0, s.y1) + reach)
                    near.push_back(s);
            for (int px = int(x0) - margin; px <= int(x1) + margin; ++px)
                for (int c = 0; c < 8; ++c) {
                    double x = px + (c + 0.5) / 8;
                    // Inside when an odd number of edges lie at or left of the sample.
                    bool in = (std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) & 1;
                    if (in && Within(near, x, y, innerSize)) ++e.inner[{px, py}];
                    else if (in) ++e.main[{px, py}];
                    else if (Within(near, x, y, outerSize)) ++e.outer[{px, py}];
                }
        }
    return e;
}

std::map<std::pair<int, int>, int> Pixels(const ComponentRaster* r) {
    std::map<std::pair<int, int>, int> m;
    ForEachPixel(r, [&](int x, int y, int c) { m[{x, y}] = c; });
    return m;
}

// Samples on which two per-pixel counts differ at least (the sum of the differences).
long Differences(const std::map<std::pair<int, int>, int>& a,
                 const std::map<std::pair<int, int>, int>& b, long* total) {
    long diff = 0;
    *total = 0;
    std::map<std::pair<int, int>, int> all = a;
    for (auto& [p, n] : b) all[p] += 0;
    for (auto& [p, n] : all) {
        auto ia = a.find(p), ib = b.find(p);
        int na = ia == a.end() ? 0 : ia->second, nb = ib == b.end() ? 0 : ib->second;
        diff += std::abs(na - nb);
        *total += nb;
    }
    return diff;
}

class CoverageCheckTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureStyleRecord()); }
    void TearDown() override { ReleaseGeometry(); }
    void Bevels(uint16_t inner, uint16_t outer, uint16_t joinBits) {
        Style()->bevels[kBevelInner] = BevelRecord{inner, 100, joinBits, 5};
        Style()->bevels[kBevelOuter] = BevelRecord{outer, 100, joinBits, 5};
    }
    TestHost host;
};

using Shape = void (*)(ShapeBuilder&);
struct NamedShape {
    const char* name;
    Shape build;
    bool exact;  // every edge's x is exact at every sample row (axis-aligned or 45 degrees)
};
const NamedShape kShapes[] = {
    {"cross", [](ShapeBuilder& b) {
         b.Polygon({{40, 20}, {60, 20}, {60, 40}, {80, 40}, {80, 60}, {60, 60}, {60, 80},
                    {40, 80}, {40, 60}, {20, 60}, {20, 40}, {40, 40}});
     }, true},
    {"diamond with a hole", [](ShapeBuilder& b) {
         b.Polygon({{60, 10}, {110, 60}, {60, 110}, {10, 60}});
         b.Polygon({{60, 40}, {80, 60}, {60, 80}, {40, 60}});
     }, true},
    {"overlapping squares", [](ShapeBuilder& b) {
         b.Rect(20.25, 20.5, 70.75, 70);
         b.Rect(45, 45.125, 100, 90);
     }, true},
    {"slanted polygon", [](ShapeBuilder& b) {
         b.Polygon({{13.3, 20.1}, {97.2, 31.7}, {70.9, 101.4}, {52.2, 60.3}, {21.7, 88.8}});
     }, false},
    {"text", [](ShapeBuilder& b) { TextLike(b, 10, 12, 90); }, false},
    {"ring", [](ShapeBuilder& b) {
         b.Circle({70, 70}, 55);
         b.Circle({70, 70}, 30);
     }, false},
};

TEST_F(CoverageCheckTest, MainFaceAgreesWithTheSamplingRules) {
    for (const NamedShape& s : kShapes) {
        SCOPED_TRACE(s.name);
        ShapeBuilder b(512, 256);
        s.build(b);
        ASSERT_TRUE(b.Resolve());
        Bevels(0, 0, 0);
        ASSERT_TRUE(BuildInner());
        Expected e = BruteForce(Outline(gSession->setB), 0, 0);
        long total, diff = Differences(Pixels(gSession->mainRaster), e.main, &total);
        std::printf("main face, %s: %ld of %ld samples differ\n", s.name, diff, total);
        if (s.exact) {
            EXPECT_EQ(diff, 0);
        }
        // Elsewhere x steps by whole 1/32768 pixels and drifts a little along long edges.
        EXPECT_LE(diff, total / 500 + 1);
        ReleaseGeometry();
    }
}

TEST_F(CoverageCheckTest, RoundJoinedBevelsAgreeWithTheDistanceToTheOutline) {
    for (const NamedShape& s : kShapes) {
        SCOPED_TRACE(s.name);
        ShapeBuilder b(512, 256);
        s.build(b);
        ASSERT_TRUE(b.Resolve());
        std::vector<Segment> outline = Outline(gSession->setB);
        Bevels(6, 8, 0);
        ASSERT_TRUE(BuildOuter());
        ASSERT_TRUE(BuildInner());
        Expected e = BruteForce(outline, 6, 8);
        long totals[3], diffs[3] = {
            Differences(Pixels(gSession->mainRaster), e.main, &totals[0]),
            Differences(Pixels(gSession->innerRaster), e.inner, &totals[1]),
            Differences(Pixels(gSession->outerRaster), e.outer, &totals[2]),
        };
        std::printf("%s: main %ld of %ld, inner %ld of %ld, outer %ld of %ld samples differ\n",
                    s.name, diffs[0], totals[0], diffs[1], totals[1], diffs[2], totals[2]);
        // Arcs are chords within the circle (at most 0.13 px inside it for these sizes), and
        // fixed-point edges are within a few 1/32768 px of the true ones.
        for (int c = 0; c < 3; ++c) EXPECT_LE(diffs[c], totals[c] / 100 + 4) << c;
        ReleaseGeometry();
    }
}

// The components never share a sample, and main face and inner bevel together are the face.
TEST_F(CoverageCheckTest, ComponentsSplitTheSamplesOfEveryPixel) {
    for (const char* name : {"text", "thin", "ring", "square"})
        for (uint16_t join : {0x000, 0x100, 0x200}) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(join);
            ShapeBuilder b(512, 512);
            ASSERT_TRUE(BuildShape(name, b));
            ASSERT_TRUE(b.Resolve());
            Bevels(9, 7, join);
            ASSERT_TRUE(BuildOuter());
            ASSERT_TRUE(BuildInner());
            auto main = Pixels(gSession->mainRaster), inner = Pixels(gSession->innerRaster),
                 outer = Pixels(gSession->outerRaster);
            Bevels(0, 7, join);
            ASSERT_TRUE(BuildInner());
            auto face = Pixels(gSession->mainRaster);
            auto all = face;
            for (auto* m : {&main, &inner, &outer})
                for (auto& [p, n] : *m) all[p] += 0;
            for (auto& [p, n] : all) {
                int sum = main[p] + inner[p] + outer[p];
                ASSERT_LE(sum, 32) << p.first << "," << p.second;
                ASSERT_EQ(main[p] + inner[p], face[p]) << p.first << "," << p.second;
            }
            ReleaseGeometry();
        }
}

// The renderers' use of the sweep: edges made again from the outlines, every counted sample
// with its quad. It must meet exactly the samples the raster holds.
struct SampleCounter {
    static constexpr bool kSamples = true;
    static constexpr bool kAngles = true;
    int columns;
    std::vector<int> counts;
    long curveSamples = 0, badValues = 0;
    void Band(int32_t, int32_t, int32_t) {}
    void Face(int32_t, int32_t, int32_t) {}
    void Run(int32_t row, int32_t from, int32_t to, const QuadRun& q) {
        for (int32_t column = from; column < to; ++column) {
            ++counts[size_t(row >> 2) * columns + (column >> 3)];
            if (q.quad->flags & kOutlineCurve) curveSamples += q.Angle(column) != 0;
            const int32_t value = q.Value(column);
            if (value < -(8 << 16) || value > (263 << 16)) ++badValues;
        }
    }
    bool EndRow(int32_t) { return true; }
};

TEST_F(CoverageCheckTest, RendererSweepMeetsExactlyTheRastersSamples) {
    for (const char* name : {"text", "thin", "ring"})
        for (bool inner : {true, false}) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(inner);
            ShapeBuilder b(512, 512);
            ASSERT_TRUE(BuildShape(name, b));
            ASSERT_TRUE(b.Resolve());
            Bevels(9, 7, 0);
            ASSERT_TRUE(BuildOuter());
            ASSERT_TRUE(BuildInner());
            OutlineContour* set = inner ? gSession->setB : gSession->setA;
            const ComponentRaster* raster =
                inner ? gSession->innerRaster : gSession->outerRaster;
            EmptyPool(gScanEdgePool);
            BevelEdge* edges = nullptr;
            EdgeBounds bounds = BoundsAt(set->firstVertex);
            ASSERT_TRUE(inner ? MakeInnerBevelEdges(set, &edges, &bounds, 9)
                              : MakeOuterBevelEdges(set, &edges, &bounds, 7));
            PixelRect rect = BoundsToPixels(bounds);
            ASSERT_EQ(rect.left, raster->left);
            ASSERT_EQ(rect.width, raster->width);
            ShiftEdges(edges, rect.left, rect.top);
            SampleCounter counter{rect.width, std::vector<int>(size_t(rect.width) * rect.height)};
            ASSERT_TRUE(SweepBevel(edges, rect.height, rect.width,
                                   inner ? BevelSide::kInner : BevelSide::kOuter, counter));
            for (int y = 0; y < rect.height; ++y)
                for (int x = 0; x < rect.width; ++x)
                    ASSERT_EQ(counter.counts[size_t(y) * rect.width + x],
                              CoverageAt(raster, rect.left + x, rect.top + y))
                        << x << "," << y;
            EXPECT_EQ(counter.badValues, 0);
            if (std::string(name) != "thin") {
                EXPECT_GT(counter.curveSamples, 0);
            }
            ReleaseGeometry();
        }
}

}  // namespace
