// One step of a drag on a light editor: the light placed from the mouse point and the 63 x 63
// sphere redrawn from the quadrant tables and the light's ramp. Nothing renders until the
// release, so this is all a move costs before the window repaints.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "style/style.h"
#include "ui/model/sphere.h"

namespace {

void BM_LightDragStep(benchmark::State& state) {
    LightRecord light{};
    SetLightColor(light, 0xFFC080);
    SetLightDirection(light, 0, 0, 1);
    ColorRamp ramp;
    MakeRamp(light, &ramp);
    (void)Sphere();  // the tables are made once, when the class is registered
    std::vector<uint32_t> pixels(kSphereSize * kSphereSize);
    int step = 0;
    for (auto _ : state) {
        // Round the sphere and through the ring behind it.
        const int x = 2 + step % 90, y = 10 + (step / 90) % 40;
        ++step;
        DragLight(x, y, &light);
        DrawLightSphere(light, ramp, 0xF0F0F0, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_LightDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace
