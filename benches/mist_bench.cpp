#include <benchmark/benchmark.h>

#include <cmath>

#include "effects/mist.hpp"
#include "harness.hpp"

namespace {

using namespace zuvano;

// Twelve cascaded windows over a 2880×1800 scene at scale 2, a Dock along the
// bottom and a cursor sweeping across.
std::vector<WindowRect> twelve(float shift) {
    std::vector<WindowRect> list;
    for (int i = 0; i < 12; ++i) {
        const float f = static_cast<float>(i);
        list.push_back({80 + 170 * f + shift, 120 + 90 * f, 900, 650, std::uint64_t(i + 1)});
    }
    return list;
}

struct Bench {
    testing::Harness h;
    MistEffect mist{0x9E3779B97F4A7612ull, 1234};
    Frame frame;
    Rect dock{440, 1680, 2000, 120};
    int tick = 0;

    Bench() {
        h.scene = testing::make_scene(2880, 1800, 2.0f, dock);
        h.effect = &mist;
        h.windows(twelve(0), dock);
        mist.set_intensity(1.0f);
        mist.reset(h.scene);
        for (int i = 0; i < 30 * 60; ++i) frame_step(false);  // a minute in: webs, spiders, mushrooms
    }

    void frame_step(bool moving) {
        const float t = static_cast<float>(tick++) / 30.0f;
        if (moving) h.windows(twelve(static_cast<float>(tick % 2)), dock);
        h.cursor(Vec2{1440 + 1200 * std::sin(1.3f * t), 900 + 700 * std::sin(2.1f * t)});
        h.step();
        h.render(frame);
    }
};

// One frame: step + render. Arg 0: windows at rest (the usual frame); arg 1:
// windows being dragged, so the webs are matched every step and the target is
// rebuilt every 0.4 s.
void BM_MistStepRender(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    Bench b;
    for (auto _ : state) {
        b.frame_step(moving);
        benchmark::DoNotOptimize(b.frame.instances.data());
    }
    state.counters["sprites"] = static_cast<double>(b.frame.instances.size());
}
BENCHMARK(BM_MistStepRender)->Arg(0)->Arg(1);

// The target rebuild alone, for the 12 windows.
void BM_MistTargetDensity(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        b.mist.target_density(b.h.scene);
        benchmark::DoNotOptimize(b.mist.target.data());
    }
}
BENCHMARK(BM_MistTargetDensity);

}  // namespace
