#include <benchmark/benchmark.h>

#include "effects/meadow.hpp"
#include "harness.hpp"

namespace {

using namespace zuvano;

// One frame of the Dandelions effect on a 2880×1800 screen at scale 2 with 12
// cascaded windows: one fixed step and one render into a reused frame. The
// meadow first runs for a while (argument, simulated seconds) so that seeds
// lie in heaps on the window tops and flowers have grown on the floor.
void BM_MeadowStepRender(benchmark::State& state) {
    MeadowEffect meadow = MeadowEffect::from_core_seed(0x0123456789ABCDEFull);
    meadow.set_intensity(1.0f);
    testing::Harness h{testing::make_scene(2880, 1800, 2.0f), &meadow};
    std::vector<WindowRect> windows;
    for (int i = 0; i < 12; ++i) {
        const float f = static_cast<float>(i);
        windows.push_back({40 + 160 * f, 120 + 90 * f, 900, 600, std::uint64_t(i + 1)});
    }
    h.windows(windows, Rect{500, 1720, 1880, 80});
    meadow.reset(h.scene);
    h.steps(static_cast<int>(state.range(0)) * 30);

    Frame frame;
    for (auto _ : state) {
        h.step();
        h.render(frame);
        benchmark::DoNotOptimize(frame.instances.data());
    }
    state.counters["seeds"] = static_cast<double>(meadow.count());
    state.counters["flowers"] = static_cast<double>(meadow.flowers.size());
    state.counters["sprites"] = static_cast<double>(frame.instances.size());
}
BENCHMARK(BM_MeadowStepRender)->Arg(0)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
