// Rendering the inner and outer bevels of a page of text-like outlines in a 4000 × 3000
// document (inner size 10, outer size 20, ridge contour, three lights), for each join: time
// per bevel pixel, and the groups shaded per pixel (counted in a separate, unmeasured pass).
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
        for (Span* s = r->rows[y]; s; s = s->next) n += SpanLength(s);
    return n;
}

void Opaque(ComponentRaster* r) {
    const uint8_t material[7] = {210, 170, 60, 255, 30, 160, 0};
    for (int y = 0; r && y < r->height; ++y)
        for (Span* s = r->rows[y]; s; s = s->next)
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

void BM_RenderBevels(benchmark::State& state) {
    TestHost host;
    EnsureStyleRecord();
    StyleParameters& style = *Style();
    const uint16_t word = uint16_t(state.range(0) | 2);  // join bits, shape 2 (a ridge)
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
        bevelshapes::ShapeBuilder b(4000, 3000);
        for (int row = 0; row < 8; ++row)
            for (int copy = 0; copy < 3; ++copy) bevelshapes::TextLike(b, 60 + copy * 1280, 60 + row * 360, 300);
        if (!b.Resolve()) state.SkipWithError("resolution failed");
    }
    if (!BuildOuter() || !BuildInner()) state.SkipWithError("build failed");
    Opaque(gSession->innerRaster);
    Opaque(gSession->outerRaster);
    ShadeInputs inputs;
    PrepareShadeInputs(style, nullptr, inputs);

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

}  // namespace
