// The Frost effect on a 2880×1800 scene at scale 2 (a 1440×900-point screen).
#include <benchmark/benchmark.h>

#include "frost_rig.hpp"

namespace {

using namespace zuvano;
using testing::FrostRig;

const Rect kDock{560, 1720, 1760, 80};

// n cascaded windows, front first.
std::vector<WindowRect> cascade(int n, float first_x = 80) {
    std::vector<WindowRect> list;
    for (int i = 0; i < n; ++i) {
        const float k = static_cast<float>(i);
        const float x = i == 0 ? first_x : 80 + 110 * k;
        list.push_back({x, 100 + 70 * k, 1400, 1000, static_cast<std::uint64_t>(i + 1)});
    }
    return list;
}

// A rig with n windows after ten seconds of snow, so caps, icicles and
// flakes are at their working size.
void settle(FrostRig& rig, int n) {
    rig.start(cascade(n), kDock);
    rig.h.cursor(Vec2{1400, 900});
    rig.h.steps(300);
}

// One window dragged back and forth at 1,000 points/s (66.7 px a step at
// scale 2), or none.
struct Drag {
    bool on = false;
    float x = 80;
    float dir = 1;

    void advance(FrostRig& rig, int n) {
        if (!on || n == 0) return;
        x += dir * 2000.0f / 30.0f;
        if (x > 1400 || x < 0) dir = -dir;
        rig.h.windows(cascade(n, x), kDock);
    }
};

// Arguments: window count, dragged (1) or idle (0). A dragged iteration
// includes the window scan (Scene::set_windows) that records the move.
void BM_FrostStep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    FrostRig rig(2880, 1800, 2);
    settle(rig, n);
    Drag drag{state.range(1) != 0};
    for (auto _ : state) {
        drag.advance(rig, n);
        rig.h.step();
        benchmark::DoNotOptimize(rig.effect.live.values.data());
    }
    state.counters["flakes"] = static_cast<double>(rig.effect.flakes.size());
    state.counters["caps"] = static_cast<double>(rig.effect.caps.by_id.size());
}
BENCHMARK(BM_FrostStep)->ArgsProduct({{0, 4, 12}, {0, 1}})->ArgNames({"windows", "dragged"});

// The window frost with twelve maximised windows (below a 25-point menu bar).
void BM_FrostApplyWindows(benchmark::State& state) {
    FrostRig rig(2880, 1800, 2);
    std::vector<WindowRect> list;
    for (std::uint64_t i = 0; i < 12; ++i) list.push_back({0, 50, 2880, 1750, i + 1});
    rig.start(list);
    for (auto _ : state) {
        rig.effect.apply_windows(rig.scene());
        benchmark::DoNotOptimize(rig.effect.target.values.data());
    }
}
BENCHMARK(BM_FrostApplyWindows);

// The picture alone, with n windows after ten seconds of snow.
void BM_FrostRender(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    FrostRig rig(2880, 1800, 2);
    settle(rig, n);
    Frame frame;
    for (auto _ : state) {
        rig.h.render(frame);
        benchmark::DoNotOptimize(frame.instances.data());
    }
    state.counters["instances"] = static_cast<double>(frame.instances.size());
}
BENCHMARK(BM_FrostRender)->Arg(12)->ArgName("windows");

// One frame's work: a step and a render (target: under 0.5 ms together).
void BM_FrostStepRender(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    FrostRig rig(2880, 1800, 2);
    settle(rig, n);
    Drag drag{state.range(1) != 0};
    Frame frame;
    for (auto _ : state) {
        drag.advance(rig, n);
        rig.h.step();
        rig.h.render(frame);
        benchmark::DoNotOptimize(frame.instances.data());
    }
    state.counters["instances"] = static_cast<double>(frame.instances.size());
}
BENCHMARK(BM_FrostStepRender)->ArgsProduct({{12}, {0, 1}})->ArgNames({"windows", "dragged"});

}  // namespace
