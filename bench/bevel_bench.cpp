// Building the outer and inner bevel rasters of a page of text-like outlines in a
// 4000 × 3000 document (outer size 20, inner size 10), for each join; and the memory the
// rasters take per covered pixel.
#include <benchmark/benchmark.h>

#include "geometry/build_rasters.h"
#include "stages.h"
#include "style/style.h"
#include "support/bevel_shapes.h"
#include "support/test_host.h"

namespace {

using stages::RasterMemory;

void BM_BuildBevels(benchmark::State& state) {
    TestHost host;
    EnsureStyleRecord();
    uint16_t join = uint16_t(state.range(0));
    Style()->bevels[kBevelInner] = BevelRecord{10, 100, join, 10};
    Style()->bevels[kBevelOuter] = BevelRecord{20, 100, join, 10};
    {
        bevelshapes::ShapeBuilder b(4000, 3000);
        for (int row = 0; row < 8; ++row)
            for (int copy = 0; copy < 3; ++copy)
                bevelshapes::TextLike(b, 60 + copy * 1280, 60 + row * 360, 300);
        if (!b.Resolve()) state.SkipWithError("resolution failed");
    }
    for (auto _ : state) {
        host.setResult(0);
        if (!BuildOuter() || !BuildInner()) state.SkipWithError("build failed");
    }
    RasterMemory m;
    m.Add(gSession->mainRaster);
    m.Add(gSession->innerRaster);
    m.Add(gSession->outerRaster);
    state.counters["bytes_per_pixel"] = m.pixels ? m.bytes / m.pixels : 0;
    state.counters["covered_Mpx"] = m.pixels / 1e6;
    bevelshapes::ReleaseGeometry();
}
BENCHMARK(BM_BuildBevels)
    ->ArgName("join")
    ->Arg(0x000)   // round
    ->Arg(0x100)   // bevel
    ->Arg(0x200)   // miter
    ->Unit(benchmark::kMillisecond);

}  // namespace
