#include <benchmark/benchmark.h>

#include "harness.hpp"

namespace {

using namespace zuvano;

// Cascaded windows over a 2880×1800 scene at scale 2; every call moves them by
// one pixel so the list is compared, the changes recorded and the surfaces rebuilt.
void BM_SetWindows(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Scene scene = testing::make_scene(2880, 1800, 2.0f);
    std::vector<WindowRect> list;
    float shift = 0;
    for (auto _ : state) {
        list.clear();
        for (int i = 0; i < n; ++i) {
            const float f = static_cast<float>(i);
            list.push_back({40 + 23 * f + shift, 60 + 15 * f, 900, 700, std::uint64_t(i + 1)});
        }
        shift = shift == 0 ? 1 : 0;
        scene.set_windows(list, Rect{400, 1700, 2080, 100});
        scene.changes.clear();
        benchmark::DoNotOptimize(scene.tops.data());
    }
}
BENCHMARK(BM_SetWindows)->Arg(0)->Arg(12)->Arg(100);

// The common case: a scan that finds nothing new.
void BM_SetWindowsUnchanged(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Scene scene = testing::make_scene(2880, 1800, 2.0f);
    std::vector<WindowRect> list;
    for (int i = 0; i < n; ++i) {
        const float f = static_cast<float>(i);
        list.push_back({40 + 23 * f, 60 + 15 * f, 900, 700, std::uint64_t(i + 1)});
    }
    scene.set_windows(list, std::nullopt);
    for (auto _ : state) {
        scene.set_windows(list, std::nullopt);
        benchmark::DoNotOptimize(scene.windows.data());
    }
}
BENCHMARK(BM_SetWindowsUnchanged)->Arg(0)->Arg(12)->Arg(100);

}  // namespace
