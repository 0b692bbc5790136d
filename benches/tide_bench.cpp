#include <benchmark/benchmark.h>

#include "effects/tide.hpp"
#include "harness.hpp"

namespace {

using namespace zuvano;

// One frame of the Tide effect on a 2880×1800 screen at scale 2 with 12
// windows, four of them reaching into the water: a 1/30 s step and a render.
// One window slides back and forth so the wave field and the blocked columns
// keep changing, and the cursor wades through the water.
void BM_TideStepRender(benchmark::State& state) {
    TideEffect tide{Rng{0x1234}};
    testing::Harness h{testing::make_scene(2880, 1800, 2.0f), &tide};
    std::vector<WindowRect> windows;
    for (int i = 0; i < 12; ++i) {
        const float f = static_cast<float>(i);
        const float y = i % 3 == 0 ? 1000 + 20 * f : 80 + 30 * f;
        windows.push_back({60 + 220 * f, y, 500, 600, std::uint64_t(i + 1)});
    }
    tide.set_intensity(1.0f);
    h.windows(windows, Rect{800, 1720, 1280, 80});
    tide.reset(h.scene);
    Frame frame;
    int k = 0;
    for (auto _ : state) {
        windows[0].x = 60 + static_cast<float>(k % 60) * 8;
        h.windows(windows, Rect{800, 1720, 1280, 80});
        h.cursor(Vec2{static_cast<float>((k * 37) % 2880), 1795});
        h.step();
        h.render(frame);
        benchmark::DoNotOptimize(frame.instances.data());
        benchmark::DoNotOptimize(frame.grid.data());
        ++k;
    }
    state.counters["sprites"] = static_cast<double>(frame.instances.size());
}
BENCHMARK(BM_TideStepRender);

}  // namespace
