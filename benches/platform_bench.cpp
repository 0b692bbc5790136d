// The platform reads that run often, on a private X server: the window list
// (every 100 ms, and every frame while windows move), the power state (every
// second) and the screen list (every 3 s), with 40 ordinary windows open.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/linux_platform.hpp"
#include "testsupport/xvfb.hpp"

namespace {

struct Desktop {
    zuvano::testing::Xvfb xvfb{"2560x1440x24"};
    Display* other = nullptr;
    std::shared_ptr<zuvano::XConnection> x;
    std::unique_ptr<zuvano::LinuxPlatform> platform;

    Desktop() {
        if (!xvfb.ok()) return;
        other = XOpenDisplay(nullptr);
        for (int i = 0; i < 40; ++i) {
            const Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 20 * i, 15 * i, 600, 400, 0, 0, 0);
            XMapWindow(other, w);
        }
        XSync(other, False);
        auto connection = zuvano::XConnection::open();
        if (!connection) return;
        x = connection.value();
        platform = std::make_unique<zuvano::LinuxPlatform>(x, std::nullopt);
        platform->monitors();
    }
    ~Desktop() {
        platform.reset();
        x.reset();
        if (other) XCloseDisplay(other);
    }
};

Desktop& desktop() {
    static Desktop d;
    return d;
}

void BM_VisibleWindows40(benchmark::State& state) {
    auto& d = desktop();
    if (!d.platform) return state.SkipWithError("no X server");
    for (auto _ : state) benchmark::DoNotOptimize(d.platform->visible_windows());
}
BENCHMARK(BM_VisibleWindows40)->Unit(benchmark::kMicrosecond);

void BM_PowerState(benchmark::State& state) {
    auto& d = desktop();
    if (!d.platform) return state.SkipWithError("no X server");
    for (auto _ : state) benchmark::DoNotOptimize(d.platform->power_state());
}
BENCHMARK(BM_PowerState)->Unit(benchmark::kMicrosecond);

void BM_Monitors(benchmark::State& state) {
    auto& d = desktop();
    if (!d.platform) return state.SkipWithError("no X server");
    for (auto _ : state) benchmark::DoNotOptimize(d.platform->monitors());
}
BENCHMARK(BM_Monitors)->Unit(benchmark::kMicrosecond);

}  // namespace
