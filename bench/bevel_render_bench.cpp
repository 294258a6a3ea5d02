// Rendering the inner and outer bevels of a page of text-like outlines in a 4000 × 3000
// document (inner size 10, outer size 20, ridge contour, three lights), for each join: time
// per bevel pixel, and the groups shaded per pixel (counted in a separate, unmeasured pass);
// and re-rendering one bevel of a 1000 × 1000 document as the dialog does after an edit.
#include <benchmark/benchmark.h>

#include <cstring>

#include "geometry/build_rasters.h"
#include "geometry/direction_table.h"
#include "render/bevel_renderers.h"
#include "render/contour_tables.h"
#include "render/shading.h"
#include "style/style.h"
#include "support/bevel_shapes.h"
#include "support/test_host.h"

namespace {

struct GroupCount {
    double pixels = 0, groups = 0;
    static void Pixel(void* c, int32_t, int32_t, int32_t, int32_t groups) {
        auto* self = static_cast<GroupCount*>(c);
        self->pixels += 1;
        self->groups += groups;
    }
};

double SpanPixels(const ComponentRaster* r) {
    double n = 0;
    for (int y = 0; r && y < r->height; ++y)
        for (Span* s = r->rows[y]; s; s = NextSpan(s)) n += SpanLength(s);
    return n;
}

void Opaque(ComponentRaster* r) {
    const uint8_t material[7] = {210, 170, 60, 255, 30, 160, 0};
    for (int y = 0; r && y < r->height; ++y)
        for (Span* s = r->rows[y]; s; s = NextSpan(s))
            for (int i = 0; i < SpanLength(s); ++i) memcpy(PixelRecord(s, i), material, sizeof material);
}

// One lit render of a bevel as the dispatcher does it: scan, tables, member, release.
bool RenderLit(Bevel bevel, const ShadeInputs& inputs) {
    BevelScan scan{};
    if (!MakeBevelScan(bevel, scan)) return false;
    ContourTable contour;
    ZoneTable zones;
    const BevelRecord& record = Style()->bevels[bevel];
    BuildContourTables(contour, zones, record.contourWord, record.depth, scan.zoneOffset);
    ComponentRaster* raster = bevel == kBevelInner ? gSession->innerRaster : gSession->outerRaster;
    const BevelTarget target{&scan, &contour, &zones, raster};
    const bool ok = bevel == kBevelInner ? ShadeInnerBevel(target, inputs) : ShadeOuterBevel(target, inputs);
    ReleaseBevelScan();
    return ok;
}

// Three lights, the join bits and a ridge on both bevels (inner size 10, outer 20), text-like
// letters of height h tiled over a document of width × height, both rasters built and made
// opaque.
bool PreparePage(benchmark::State& state, int width, int height, double h, int rows, int copies,
                 uint16_t word, ShadeInputs& inputs) {
    EnsureStyleRecord();
    StyleParameters& style = *Style();
    style.bevels[kBevelInner] = BevelRecord{10, 100, word, 10};
    style.bevels[kBevelOuter] = BevelRecord{20, 100, word, 10};
    const float directions[3][3] = {{-0.5f, -0.5f, 0.7f}, {0.6f, -0.2f, 0.8f}, {0.0f, 0.7f, 0.7f}};
    for (int i = 0; i < 3; ++i) {
        SetLightDirection(style.lights[i], directions[i][0], directions[i][1], directions[i][2]);
        style.lights[i].colorWord = 0xC0C0C0;
        for (float& f : style.lights[i].colorFactors) f = 0.75f;
    }
    BuildDirectionTable();
    {
        bevelshapes::ShapeBuilder b(width, height);
        for (int row = 0; row < rows; ++row)
            for (int copy = 0; copy < copies; ++copy)
                bevelshapes::TextLike(b, 60 + copy * h * 1280 / 300, 60 + row * h * 360 / 300, h);
        if (!b.Resolve()) {
            state.SkipWithError("resolution failed");
            return false;
        }
    }
    if (!BuildOuter() || !BuildInner()) {
        state.SkipWithError("build failed");
        return false;
    }
    Opaque(gSession->innerRaster);
    Opaque(gSession->outerRaster);
    PrepareShadeInputs(style, nullptr, inputs);
    return true;
}

void BM_RenderBevels(benchmark::State& state) {
    TestHost host;
    ShadeInputs inputs;
    // join bits, shape 2 (a ridge)
    if (!PreparePage(state, 4000, 3000, 300, 8, 3, uint16_t(state.range(0) | 2), inputs)) return;

    for (auto _ : state) {
        host.setResult(0);
        if (!RenderLit(kBevelInner, inputs) || !RenderLit(kBevelOuter, inputs)) state.SkipWithError("render failed");
    }

    const double pixels = SpanPixels(gSession->innerRaster) + SpanPixels(gSession->outerRaster);
    GroupCount count;
    BevelRenderProbe probe{GroupCount::Pixel, nullptr, &count};
    gBevelRenderProbe = &probe;
    RenderLit(kBevelInner, inputs);
    RenderLit(kBevelOuter, inputs);
    gBevelRenderProbe = nullptr;
    state.counters["bevel_Mpx"] = pixels / 1e6;
    state.counters["ns_per_pixel"] =
        benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["groups_per_pixel"] = count.pixels ? count.groups / count.pixels : 0;
    bevelshapes::ReleaseGeometry();
}
BENCHMARK(BM_RenderBevels)
    ->ArgName("join")
    ->Arg(0x000)  // round
    ->Arg(0x100)  // bevel
    ->Arg(0x200)  // miter
    ->Unit(benchmark::kMillisecond);

// What the dialog does after an edit of one bevel of a 1000 × 1000 document of text-like
// letters: make the bevel's scan again and run its lit member (round join, ridge).
void BM_RerenderOneBevel(benchmark::State& state) {
    TestHost host;
    ShadeInputs inputs;
    if (!PreparePage(state, 1000, 1000, 200, 4, 1, 2, inputs)) return;
    const Bevel bevel = state.range(0) ? kBevelOuter : kBevelInner;
    for (auto _ : state) {
        host.setResult(0);
        if (!RenderLit(bevel, inputs)) state.SkipWithError("render failed");
    }
    const double pixels = SpanPixels(bevel == kBevelInner ? gSession->innerRaster : gSession->outerRaster);
    state.counters["bevel_Mpx"] = pixels / 1e6;
    state.counters["ns_per_pixel"] =
        benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bevelshapes::ReleaseGeometry();
}
BENCHMARK(BM_RerenderOneBevel)->ArgName("outer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
