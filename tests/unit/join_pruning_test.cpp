// Quads left out of the outer sweep's rows where they can't decide a sample: the rasters and
// every output word stay those of the sweep with every edge, on shapes where join fans and side
// quads reach deep into other quads, some of them higher and some lower than their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "bevel_render_fixture.h"
#include "core/bands.h"
#include "geometry/build_rasters.h"
#include "geometry/join_pruning.h"
#include "geometry/pools.h"
#include "geometry/scan_edges.h"
#include "core/session.h"
#include "render/shading.h"

namespace {

using namespace bevel_fixture;

struct PruningScope {
    explicit PruningScope(QuadPruning p) : saved(gQuadPruning) { gQuadPruning = p; }
    ~PruningScope() { gQuadPruning = saved; }
    QuadPruning saved;
};

// Threads, bands of the least work and runs of few vertices, so that even these small boxes
// are swept in bands and their edges made in runs.
struct BandsScope {
    explicit BandsScope(int threads) {
        SetThreadCount(threads);
        SetBuildBandWork(1);
        SetEdgeRunVertices(16);
    }
    ~BandsScope() {
        SetThreadCount(0);
        SetBuildBandWork(0);
        SetEdgeRunVertices(0);
    }
};

// A closed random walk: a crossing every few steps, a round join at most of them.
void Walk(ShapeBuilder& b, int steps, uint32_t seed) {
    uint32_t state = seed;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1 << 24);
    };
    Pt p{256, 256};
    b.MoveTo(p);
    for (int i = 0; i < steps; ++i) {
        const double a = 2 * std::numbers::pi * next();
        p = {std::clamp(p.x + 9 * std::cos(a), 150.0, 362.0), std::clamp(p.y + 9 * std::sin(a), 150.0, 362.0)};
        b.LineTo(p);
    }
    b.Close();
}

// Squares of `side` pixels on a grid of `pitch`: every side on the line of the sides of its
// column or row, each sample under the bevels of many squares.
void Tiles(ShapeBuilder& b, int columns, int rows, double side, double pitch) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) b.Rect(100.5 + pitch * c, 100.5 + pitch * r, 100.5 + pitch * c + side, 100.5 + pitch * r + side);
}

// Overlapping squares of 3 to 9 pixels at random places.
void Confetti(ShapeBuilder& b, int count, uint32_t seed) {
    uint32_t state = seed;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1 << 24);
    };
    for (int i = 0; i < count; ++i) {
        const double x = 120 + 250 * next(), y = 120 + 250 * next(), side = 3 + 6 * next();
        b.Rect(x, y, x + side, y + side);
    }
}

// FNV-1a over the raster's spans, coverages and words.
uint64_t RasterHash(const ComponentRaster& r) {
    uint64_t h = 1469598103934665603ull;
    auto add = [&](uint32_t w) {
        for (int k = 0; k < 4; ++k) h = (h ^ ((w >> (8 * k)) & 0xFF)) * 1099511628211ull;
    };
    add(uint32_t(uint16_t(r.left)) << 16 | uint16_t(r.top));
    add(uint32_t(r.width) << 16 | r.height);
    for (int y = 0; y < r.height; ++y)
        for (Span* s = r.rows[y]; s; s = NextSpan(s)) {
            add(uint32_t(y) << 16 | uint16_t(s->start));
            add(uint32_t(uint16_t(s->end)));
            for (int i = 0; i < SpanLength(s); ++i) {
                add(PixelRecord(s, i)[kCoverageByte]);
                add(SpanWords(s)[i]);
            }
        }
    return h;
}

// The sample rows the outer sweep walks: every edge's rows.
uint64_t SweptRows() {
    BevelScan scan{};
    uint64_t rows = 0;
    if (MakeBevelScan(kBevelOuter, scan))
        for (const BevelEdge* e = scan.edges; e; e = e->next) rows += uint64_t(e->lastRow - e->firstRow + 1);
    ReleaseBevelScan();
    return rows;
}

struct JoinPruningTest : BevelRenderTest {
    // The outer raster built, then rendered lit and as the distance ramp (which shows every
    // sample's value), hashed after each.
    std::vector<uint64_t> Hashes(uint16_t size) {
        std::vector<uint64_t> out;
        ComponentRaster* raster = BuildOpaque(kBevelOuter, size, 0);  // round joins
        if (!raster) return out;
        out.push_back(RasterHash(*raster));
        ShadeInputs inputs = MakeShadeInputs();
        EXPECT_TRUE(RenderLit(kBevelOuter, inputs));
        out.push_back(RasterHash(*raster));
        EXPECT_TRUE(Render(kBevelOuter, [](const BevelTarget& t) { return ShowOuterDistance(t); }));
        out.push_back(RasterHash(*raster));
        return out;
    }
    ShadeInputs MakeShadeInputs() {
        SetLightDirection(style->lights[0], -0.5f, -0.5f, 0.7f);
        style->lights[0].colorWord = 0xFFFFFF;
        for (float& f : style->lights[0].colorFactors) f = 1.0f;
        ShadeInputs inputs;
        PrepareShadeInputs(*style, nullptr, inputs);
        return inputs;
    }
};

TEST_F(JoinPruningTest, LeftOutRowsChangeNoSampleAndNoWord) {
    struct Case {
        const char* name;
        Shape shape;
        uint16_t size;
        bool prunes;  // many rows go (the case tests what is dropped, not only what stays)
    } cases[] = {
        // Fans at hundreds of crossings, most of each beaten by a nearer outline.
        {"walk", [](ShapeBuilder& b) { Walk(b, 160, 7); }, 20, true},
        {"walk, wide bevel", [](ShapeBuilder& b) { Walk(b, 90, 11); }, 45, true},
        // Two squares closer than the bevel: each corner's fan reaches into the other square's
        // band, where that band's quads are lower than the fan near the corner and higher
        // further on. Dropping a fan wherever another quad covers it would take the corner's
        // samples from it; only the rows where every sample is beaten may go.
        {"squares", [](ShapeBuilder& b) {
             b.Rect(100, 100, 200, 200);
             b.Rect(212, 150, 320, 260);
         }, 30, true},
        // A lone corner's fan wins all it covers: only rows without a sample of it may go.
        {"square", [](ShapeBuilder& b) { b.Rect(100, 100, 200, 200); }, 20, false},
        // Side quads across the gaps of a grid, on the lines of other edges: the pieces must
        // take their edges' places among the edges of the same line.
        {"tiles", [](ShapeBuilder& b) { Tiles(b, 12, 10, 7, 10); }, 20, true},
        {"tiles, wide bevel", [](ShapeBuilder& b) { Tiles(b, 8, 8, 5, 12); }, 45, true},
        // Resolved unions of squares: concave corners, quads that are not plain.
        {"confetti", [](ShapeBuilder& b) { Confetti(b, 150, 5); }, 20, true},
        // Gaps of a whole number of samples plus one half: the two squares' quads take equal
        // values along the middle, where the first opened wins.
        {"mirrored squares", [](ShapeBuilder& b) {
             b.Rect(100, 100, 150, 300);
             b.Rect(160.125, 100, 210, 300);
             b.Rect(100, 310.25, 210, 360);
         }, 20, false},
        // Circles closer than the bevel: curve quads, whose values lie off any plane, and the
        // angles they take from their closing edges.
        {"rings", [](ShapeBuilder& b) {
             for (int k = 0; k < 16; ++k) b.Circle({130.0 + 22 * (k % 4), 130.0 + 22 * (k / 4)}, 8 + k % 3);
         }, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseAll();
        Document(512, 512);
        Outlines(c.shape);
        std::vector<uint64_t> all, pruned;
        uint64_t rowsAll = 0, rowsPruned = 0;
        {
            PruningScope scope(QuadPruning::kNever);
            all = Hashes(c.size);
            rowsAll = SweptRows();
        }
        ASSERT_EQ(all.size(), 3u);
        // Both ways of choosing the first sweep's quads, swept whole and in bands.
        for (QuadPruning way : {QuadPruning::kOthersFirst, QuadPruning::kNearFirst})
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(way == QuadPruning::kOthersFirst ? "others first" : "near first");
            SCOPED_TRACE(threads);
            PruningScope scope(way);
            BandsScope bands(threads);
            pruned = Hashes(c.size);
            rowsPruned = SweptRows();
            EXPECT_EQ(pruned, all);
            if (c.prunes) {
                EXPECT_LT(rowsPruned, rowsAll * 9 / 10);
            }
        }
    }
}

// Edges made in runs of vertices on several threads are those one walk makes: every field,
// in the same order, for both bevels (the outer ones pruned, the inner ones sorted after).
TEST_F(JoinPruningTest, EdgesMadeInRunsAreThoseOfOneWalk) {
    auto made = [](Bevel bevel) {
        std::vector<BevelEdge> out;
        DropAllKeptBevelEdges();
        BevelScan scan{};
        EXPECT_TRUE(MakeBevelScan(bevel, scan));
        for (const BevelEdge* e = scan.edges; e; e = e->next) {
            out.push_back(*e);
            out.back().next = nullptr;
        }
        ReleaseBevelScan();
        return out;
    };
    auto same = [](const BevelEdge& a, const BevelEdge& b) {
        return a.firstRow == b.firstRow && a.lastRow == b.lastRow && a.x == b.x && a.xStep == b.xStep &&
               a.value == b.value && a.valueStep == b.valueStep && a.angle == b.angle && a.angleStep == b.angleStep &&
               a.flags == b.flags && a.topOwner == b.topOwner && a.bottomOwner == b.bottomOwner;
    };
    for (const Shape& shape : {Shape([](ShapeBuilder& b) { Walk(b, 160, 7); }),
                               Shape([](ShapeBuilder& b) { Confetti(b, 150, 5); })}) {
        ReleaseAll();
        Document(512, 512);
        Outlines(shape);
        ASSERT_NE(BuildOpaque(kBevelOuter, 20, 0), nullptr);
        for (Bevel bevel : {kBevelOuter, kBevelInner}) {
            SCOPED_TRACE(bevel == kBevelInner ? "inner" : "outer");
            std::vector<BevelEdge> walked;
            {
                BandsScope one(1);
                walked = made(bevel);
            }
            ASSERT_GT(walked.size(), 100u);
            for (int threads : {2, 8}) {
                BandsScope runs(threads);
                const std::vector<BevelEdge> inRuns = made(bevel);
                ASSERT_EQ(inRuns.size(), walked.size()) << threads;
                for (size_t i = 0; i < walked.size(); ++i) ASSERT_TRUE(same(inRuns[i], walked[i])) << threads << ", edge " << i;
            }
        }
    }
}

// A bevel's render takes the edges its raster build kept, with no allocation of its own, and
// shades every word as with edges made afresh; a scan at another size makes its own.
TEST_F(JoinPruningTest, TheRenderTakesTheBuildsEdges) {
    for (Bevel bevel : {kBevelOuter, kBevelInner})
    for (const Shape& shape : {Shape([](ShapeBuilder& b) { Walk(b, 160, 7); }),
                               Shape([](ShapeBuilder& b) { Tiles(b, 12, 10, 7, 10); })}) {
        SCOPED_TRACE(bevel == kBevelInner ? "inner" : "outer");
        ReleaseAll();
        Document(512, 512);
        Outlines(shape);
        auto build = [&] {
            EXPECT_TRUE(bevel == kBevelInner ? BuildInner() : BuildOuter());
            ComponentRaster* raster = bevel == kBevelInner ? host.session().innerRaster : host.session().outerRaster;
            if (raster) Material(*raster, {255, 255, 255, 255, 0, 0, 0});
            return raster;
        };
        style->bevels[bevel] = BevelRecord{bevel == kBevelInner ? uint16_t(6) : uint16_t(20), 100, 0, 100};
        ASSERT_NE(build(), nullptr);
        TestHost::FailAllocation(1);  // every allocation of a scan of its own would fail
        BevelScan scan{};
        EXPECT_TRUE(MakeBevelScan(bevel, scan));
        TestHost::FailAllocation(0);
        ReleaseBevelScan();
        const ShadeInputs inputs = MakeShadeInputs();
        ComponentRaster* raster = build();
        ASSERT_NE(raster, nullptr);
        EXPECT_TRUE(RenderLit(bevel, inputs));  // the kept edges
        const uint64_t kept = RasterHash(*raster);
        EXPECT_TRUE(RenderLit(bevel, inputs));  // made afresh
        EXPECT_EQ(RasterHash(*raster), kept);
        ASSERT_NE(build(), nullptr);
        style->bevels[bevel].size += 1;
        TestHost::FailAllocation(1);
        SetResult(0);
        EXPECT_FALSE(MakeBevelScan(bevel, scan));
        TestHost::FailAllocation(0);
        ReleaseBevelScan();
        SetResult(0);
    }
}

// Every allocation of the pruning can fail, its bands' too: the raster build and the render's
// scan end out of memory and leak nothing, and the scan made afterwards is the whole one's.
TEST_F(JoinPruningTest, EachFailedAllocationEndsOutOfMemory) {
    for (QuadPruning way : {QuadPruning::kOthersFirst, QuadPruning::kNearFirst})
    for (int threads : {1, 4})
    for (const Shape& shape : {Shape([](ShapeBuilder& b) { Walk(b, 60, 3); }),
                               Shape([](ShapeBuilder& b) { Tiles(b, 6, 5, 7, 10); })}) {
        SCOPED_TRACE(threads);
        PruningScope scope(way);
        BandsScope bands(threads);
        ReleaseAll();
        Outlines(shape);
        style->bevels[kBevelOuter] = BevelRecord{20, 100, 0, 100};
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass ? "scan" : "build");
            int failures = 0;
            for (int n = 1; n < 400; ++n) {
                DropKeptBevelEdges(false);  // the scan makes its own
                TestHost::FailAllocation(n);
                SetResult(0);
                BevelScan scan{};
                const bool ok = pass ? MakeBevelScan(kBevelOuter, scan) : BuildOuter();
                TestHost::FailAllocation(0);
                if (pass) ReleaseBevelScan();
                if (ok) break;
                ++failures;
                EXPECT_EQ(Result(), hostapi::memFullErr) << "allocation " << n;
                EmptyPool(gScanEdgePool);
            }
            EXPECT_GT(failures, 10);
            SetResult(0);
        }
        // After the failures the next scan still leaves rows out.
        const uint64_t pruned = SweptRows();
        uint64_t all = 0;
        {
            PruningScope never(QuadPruning::kNever);
            all = SweptRows();
        }
        EXPECT_LT(pruned, all);
    }
}

}  // namespace
