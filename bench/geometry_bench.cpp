// Import plus outline resolution of text-like paths, large self-crossing polygons, and inputs
// shaped like the product's workloads: big glyph outlines, and a random walk among circles.
#include <benchmark/benchmark.h>

#include <cmath>

#include "support/path_shapes.h"
#include "support/test_host.h"

namespace {

void Resolve(benchmark::State& state, const shapes::PathBuilder& path) {
    TestHost host;
    for (auto _ : state) {
        host.setResult(0);
        shapes::Resolved r = shapes::ImportAndResolve(path);
        if (!r.ok) state.SkipWithError("resolution failed");
        benchmark::DoNotOptimize(r.setA);
        shapes::ReleaseResolved(&r);
    }
}

void BM_TextLike(benchmark::State& state) {
    shapes::PathBuilder p(620, 400);
    shapes::TextLike(&p);
    Resolve(state, p);
}
BENCHMARK(BM_TextLike)->Unit(benchmark::kMillisecond);

// A rosette winding three times with a wobble: long runs of short edges, a few dozen crossings.
void BM_Rosette(benchmark::State& state) {
    int n = int(state.range(0));
    shapes::PathBuilder p(2000, 2000);
    std::vector<shapes::Pixel> pts;
    for (int i = 0; i < n; ++i) {
        double t = i * 2 * 3.14159265358979323846 * 3 / n;
        double r = 600 + 250 * std::sin(t * 7.0 / 3);
        pts.push_back({1000 + r * std::cos(t), 1000 + r * std::sin(t)});
    }
    p.Polygon(pts);
    Resolve(state, p);
}
BENCHMARK(BM_Rosette)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Random polygons: every edge crosses many others.
void BM_RandomPolygon(benchmark::State& state) {
    shapes::PathBuilder p(1000, 1000);
    shapes::RandomPolygon(11, int(state.range(0)), &p);
    Resolve(state, p);
}
BENCHMARK(BM_RandomPolygon)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// Glyph outlines of two rows of text at 700 pixels per em in a 4000 × 3000 document: thousands
// of flattened vertices, few crossings.
void BM_GlyphRows(benchmark::State& state) {
    shapes::PathBuilder p(4000, 3000);
    shapes::GlyphRows(700, &p);
    Resolve(state, p);
}
BENCHMARK(BM_GlyphRows)->Unit(benchmark::kMillisecond);

// A closed random walk of 10 000 steps (thousands of self-crossings) and 50 overlapping
// circles in a 2000 × 2000 document.
void BM_WalkAndCircles(benchmark::State& state) {
    shapes::PathBuilder p(2000, 2000);
    shapes::RandomWalk(7, int(state.range(0)), 12, &p);
    shapes::RandomCircles(8, 50, &p);
    Resolve(state, p);
}
BENCHMARK(BM_WalkAndCircles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

// main: bench/main.cpp
