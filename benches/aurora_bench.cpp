#include <benchmark/benchmark.h>

#include "effects/aurora.hpp"
#include "harness.hpp"

namespace {

using namespace zuvano;

const Rect kDock{500, 1720, 1880, 80};

// 12 cascaded windows, front first; the front one at x.
std::vector<WindowRect> cascade(float first_x) {
    std::vector<WindowRect> list;
    for (int i = 0; i < 12; ++i) {
        const float f = static_cast<float>(i);
        list.push_back({i == 0 ? first_x : 40 + 160 * f, 120 + 90 * f, 900, 600, std::uint64_t(i + 1)});
    }
    return list;
}

// One frame of the Aurora effect on a 2880×1800 screen at scale 2 with 12
// cascaded windows: one fixed step and one render into a reused frame, after
// ten seconds of snow so caps and icicles are at their working size. A
// penguin walks throughout (it is called again whenever it leaves), with the
// cursor over the screen. Argument: the front window is dragged at 1,000
// points per second (1), including the window scan that records the move, or
// stays put (0).
void BM_AuroraStepRender(benchmark::State& state) {
    AuroraEffect aurora = AuroraEffect::from_core_seed(0x0123456789ABCDEFull);
    aurora.set_intensity(1.0f);
    testing::Harness h{testing::make_scene(2880, 1800, 2.0f), &aurora};
    h.windows(cascade(40), kDock);
    aurora.reset(h.scene);
    h.cursor(Vec2{1400, 900});
    h.steps(300);

    const bool dragged = state.range(0) != 0;
    float x = 40;
    float dir = 1;
    Frame frame;
    for (auto _ : state) {
        if (dragged) {
            x += dir * 2000.0f / 30.0f;
            if (x > 1800 || x < 0) dir = -dir;
            h.windows(cascade(x), kDock);
        }
        if (!aurora.penguin.active) aurora.special();
        h.step();
        h.render(frame);
        benchmark::DoNotOptimize(frame.instances.data());
    }
    state.counters["sprites"] = static_cast<double>(frame.instances.size());
    state.counters["flakes"] = static_cast<double>(aurora.frost.flakes.size());
    state.counters["caps"] = static_cast<double>(aurora.frost.caps.by_id.size());
}
BENCHMARK(BM_AuroraStepRender)->Arg(0)->Arg(1)->ArgName("dragged")->Unit(benchmark::kMicrosecond);

}  // namespace
