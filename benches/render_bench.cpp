#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "effect_table.hpp"
#include "effects/frost.hpp"
#include "harness.hpp"
#include "offscreen.hpp"
#include "rng.hpp"
#include "rules/pass_tiles.hpp"

namespace {

using namespace zuvano;

// One headless GPU for every renderer benchmark (Mesa's software rasteriser
// on a machine without a GPU).
std::shared_ptr<const Gpu> bench_gpu() {
    static const std::shared_ptr<const Gpu> gpu = [] {
        setenv("EGL_PLATFORM", "surfaceless", 1);
        auto made = Gpu::create(create_instance(), nullptr);
        return made ? std::make_shared<const Gpu>(std::move(made).value()) : nullptr;
    }();
    return gpu;
}

// A Frost-sized frame at 1440×900: the frost pass over a band along the
// screen's edges and round two windows, plus 2,000 sprites (flakes, crust
// pieces, icicles and clumps) drawn over it.
Frame frost_sized_frame() {
    constexpr std::uint32_t cols = 90, rows = 56;  // 16 px cells
    Frame f;
    f.mode = FrameMode::Frost;
    f.grid_cols = cols;
    f.grid_rows = rows;
    f.grid.resize(cols * rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < cols; ++c) {
            const std::uint32_t edge = std::min(std::min(c, cols - 1 - c), std::min(r, rows - 1 - r));
            f.grid[r * cols + c] = static_cast<std::uint8_t>(edge < 8 ? 255 - edge * 30 : 0);
        }
    }
    f.params[0] = 1.0f;
    f.occluders = {Rect{}, Rect{200, 150, 700, 500}, Rect{600, 300, 600, 450}};
    f.corner_radius = 10.0f;
    Rng rng{7};
    const Shape kinds[] = {Shape::Flake, Shape::Flake, Shape::Flake, Shape::Crust, Shape::Icicle, Shape::Droplet};
    for (int i = 0; i < 2000; ++i) {
        Instance s;
        s.pos = {rng.next_f32() * 1440.0f, rng.next_f32() * 900.0f};
        s.shape = kinds[i % 6];
        s.size = s.shape == Shape::Flake ? 2.0f + rng.next_f32() * 4.0f : 6.0f + rng.next_f32() * 8.0f;
        s.aux = s.shape == Shape::Crust ? 3.0f : 0.4f;
        s.color = {1, 1, 1, 0.9f};
        s.layer = kBehindEverything;
        f.instances.push_back(s);
    }
    return f;
}

// Processor time of the whole process (every thread), in seconds.
double process_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Renderer::draw of the frames in turn, waiting each time until the GPU has
// drawn it. The rasteriser draws on its own worker threads, so the
// benchmark's CPU column (this thread only) misses most of the cost:
// "cpu_ms" is the processor time of every thread of the process per frame.
void draw_loop(benchmark::State& state, std::span<const Frame> frames) {
    const auto gpu = bench_gpu();
    if (!gpu) {
        state.SkipWithError("no GPU");
        return;
    }
    Renderer renderer = Renderer::create_offscreen(gpu, OffscreenTarget::kFormat);
    OffscreenTarget target(*gpu, 1440, 900);
    target.draw(renderer, frames.front());  // compiles the full-screen pipeline
    float time = 0.0f;
    std::size_t next = 0;
    const double start = process_seconds();
    for (auto _ : state) {
        target.draw(renderer, frames[next], 1.0f, time);
        time += 1.0f / 30.0f;
        next = (next + 1) % frames.size();
    }
    const double spent = process_seconds() - start;
    state.counters["cpu_ms"] = benchmark::Counter(spent * 1e3 / double(state.iterations()));
}

void draw_loop(benchmark::State& state, const Frame& frame) { draw_loop(state, std::span(&frame, 1)); }

void BM_DrawFrostFrame(benchmark::State& state) {
    draw_loop(state, frost_sized_frame());
    state.SetLabel("1440x900, frost pass + 2000 sprites");
}
BENCHMARK(BM_DrawFrostFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The two halves of that frame on their own.
void BM_DrawFrostPassOnly(benchmark::State& state) {
    Frame frame = frost_sized_frame();
    frame.instances.clear();
    draw_loop(state, frame);
}
BENCHMARK(BM_DrawFrostPassOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DrawSpritesOnly(benchmark::State& state) {
    Frame frame = frost_sized_frame();
    frame.mode = FrameMode::None;
    draw_loop(state, frame);
}
BENCHMARK(BM_DrawSpritesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A real frame as the program draws it: the effect run for a minute over a
// 1440x900 desktop with the given windows (full-screen pass and sprites).
Frame real_frame(Effect& effect, std::vector<WindowRect> windows) {
    zuvano::testing::Harness h;
    h.scene = zuvano::testing::make_scene(1440.0f, 900.0f, 1.0f);
    h.effect = &effect;
    h.windows(std::move(windows));
    effect.set_intensity(1.0f);
    effect.reset(h.scene);
    h.cursor(Vec2{1300, 820});
    h.steps(30 * 60);
    Frame frame;
    h.render(frame);
    return frame;
}

const std::vector<WindowRect> kFourWindows = {
    {80, 120, 520, 380, 1}, {520, 260, 600, 420, 2}, {980, 90, 380, 300, 3}, {200, 560, 460, 260, 4}};

// How much of the 1440x900 screen the rectangles cover.
std::string screen_share(const std::vector<PixelRect>& rects) {
    std::size_t pixels = 0;
    for (const PixelRect& r : rects) pixels += std::size_t{r.w} * r.h;
    const std::size_t tenths = pixels * 1000 / (1440 * 900);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " %";
}

// How much of the screen a frame's full-screen pass is drawn on.
std::string pass_share(const Frame& frame) {
    return screen_share(
        pass_tiles(frame, GridView{frame.grid_cols, frame.grid_rows, frame.grid}, PassArea{1440, 900, 1440, 900, 1.0f}));
}

void real_frame_loop(benchmark::State& state, Effect& effect, std::vector<WindowRect> windows) {
    const Frame frame = real_frame(effect, std::move(windows));
    state.SetLabel(std::to_string(frame.instances.size()) + " sprites in " +
                   std::to_string(sprite_runs(frame.instances).size()) + " runs, pass on " + pass_share(frame) +
                   " of the screen");
    draw_loop(state, frame);
}

void BM_DrawRealFrostFrame(benchmark::State& state) {
    FrostEffect effect(0x1234567ull, 11);
    real_frame_loop(state, effect, kFourWindows);
}
BENCHMARK(BM_DrawRealFrostFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Frost while it grows (the first 45 s or so): every frame's grid differs
// from the last (twice as often as while it really grows), so the still
// picture is mended on every frame where the growing front moved.
void BM_DrawRealFrostGrowing(benchmark::State& state) {
    FrostEffect effect(0x1234567ull, 11);
    zuvano::testing::Harness h;
    h.scene = zuvano::testing::make_scene(1440.0f, 900.0f, 1.0f);
    h.effect = &effect;
    h.windows(kFourWindows);
    effect.set_intensity(1.0f);
    effect.reset(h.scene);
    h.steps(30 * 20);
    Frame a, b;
    h.render(a);
    int steps = 0;
    do {
        h.step();
        h.render(b);
        ++steps;
    } while (b.grid == a.grid);
    const PassArea area{1440, 900, 1440, 900, 1.0f};
    const auto grid = [](const Frame& f) { return GridView{f.grid_cols, f.grid_rows, f.grid}; };
    const StillPatch patch = still_patch(b, grid(a), grid(b), area);
    state.SetLabel("the grid changes after " + std::to_string(steps) + " steps, the still picture mended on " +
                   screen_share(patch.drawn) + " of the screen");
    const Frame frames[] = {a, b};
    draw_loop(state, frames);
}
BENCHMARK(BM_DrawRealFrostGrowing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The two halves of that frame on their own: where its time goes.
void BM_DrawRealFrostPassOnly(benchmark::State& state) {
    FrostEffect effect(0x1234567ull, 11);
    Frame frame = real_frame(effect, kFourWindows);
    frame.instances.clear();
    const std::vector<PixelRect> tiles =
        pass_tiles(frame, GridView{frame.grid_cols, frame.grid_rows, frame.grid}, PassArea{1440, 900, 1440, 900, 1.0f});
    state.SetLabel("pass on " + pass_share(frame) + " of the screen, " +
                   std::to_string(twinkle_cells(tiles, 1.0f).size()) + " twinkling cells");
    draw_loop(state, frame);
}
BENCHMARK(BM_DrawRealFrostPassOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DrawRealFrostSpritesOnly(benchmark::State& state) {
    FrostEffect effect(0x1234567ull, 11);
    Frame frame = real_frame(effect, kFourWindows);
    frame.mode = FrameMode::None;
    draw_loop(state, frame);
}
BENCHMARK(BM_DrawRealFrostSpritesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Nothing but the clear: the fixed cost of a frame.
void BM_DrawEmptyFrame(benchmark::State& state) { draw_loop(state, Frame{}); }
BENCHMARK(BM_DrawEmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A real frame of each effect over four windows, made as the core makes it.
const bool kRealFramesRegistered = [] {
    for (const EffectRow& row : kEffectTable) {
        benchmark::RegisterBenchmark(("BM_DrawRealFrame/" + std::string(row.debug_name)).c_str(),
                                     [&row](benchmark::State& state) {
                                         const std::unique_ptr<Effect> effect = row.make(0x1234567ull);
                                         real_frame_loop(state, *effect, kFourWindows);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    }
    return true;
}();

// The mist as the program draws it: its grid drifts, so every frame uploads
// other bytes (one second of frames, stepped as the core steps them).
void BM_DrawRealMistDrifting(benchmark::State& state) {
    const std::unique_ptr<Effect> effect = effect_row(EffectKind::Mist).make(0x1234567ull);
    zuvano::testing::Harness h;
    h.scene = zuvano::testing::make_scene(1440.0f, 900.0f, 1.0f);
    h.effect = effect.get();
    h.windows(kFourWindows);
    effect->set_intensity(1.0f);
    effect->reset(h.scene);
    h.cursor(Vec2{1300, 820});
    h.steps(30 * 60);
    std::vector<Frame> frames(30);
    for (Frame& frame : frames) {
        h.step();
        h.render(frame);
    }
    draw_loop(state, frames);
}
BENCHMARK(BM_DrawRealMistDrifting)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Frost while a window is dragged: it moves a pixel every `hold` frames (0:
// dragged for half a second, then left for two), the frost itself settled.
void BM_DrawRealFrostDrag(benchmark::State& state) {
    FrostEffect effect(0x1234567ull, 11);
    const Frame frame = real_frame(effect, kFourWindows);
    const auto hold = static_cast<int>(state.range(0));
    std::vector<Frame> frames;
    for (int i = 0; i < 75; ++i) {
        Frame moved = frame;
        moved.occluders[2].x += float(hold > 0 ? i / hold : std::min(i, 15));
        frames.push_back(std::move(moved));
    }
    state.SetLabel(hold > 0 ? "moved every " + std::to_string(hold) + " frames" : "15 frames dragged, 60 left");
    draw_loop(state, frames);
}
BENCHMARK(BM_DrawRealFrostDrag)->Arg(1)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Frost over one maximised window: frost only in the band round the screen.
void BM_DrawRealFrostMaximised(benchmark::State& state) {
    FrostEffect effect(0x1234567ull, 11);
    real_frame_loop(state, effect, {{0, 0, 1440, 900, 1}});
}
BENCHMARK(BM_DrawRealFrostMaximised)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

// Memory: what a renderer holds once it has drawn a real frame of an effect
// at 1440x900 over four windows, on a GPU device of its own. "heap_MB" is
// the growth of the heap's bytes in use (glibc's count, the large blocks it
// maps included) from just before the device was made: the device, the
// renderer's programs and buffers and the 1440x900 target with its read-back
// buffer (about 10 MB, standing in for a window's). "rss_MB" is the process's
// resident memory at the end, split into anonymous pages ("anon_MB") and
// pages of mapped files, mostly the rasteriser's and its compiler's code
// ("file_MB").
namespace {

double heap_in_use_mb() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// A "Name:  123 kB" line of /proc/self/status, in MB (0 when absent).
double status_mb(std::string_view name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            return std::strtod(line.c_str() + name.size() + 1, nullptr) / 1024.0;
        }
    }
    return 0.0;
}

void renderer_memory(benchmark::State& state, const EffectRow& row) {
    const std::unique_ptr<Effect> effect = row.make(0x1234567ull);
    const Frame frame = real_frame(*effect, kFourWindows);
    setenv("EGL_PLATFORM", "surfaceless", 1);
    malloc_trim(0);
    const double heap_before = heap_in_use_mb();
    auto made = Gpu::create(create_instance(), nullptr);
    if (!made) {
        state.SkipWithError("no GPU");
        return;
    }
    const auto gpu = std::make_shared<const Gpu>(std::move(made).value());
    Renderer renderer = Renderer::create_offscreen(gpu, OffscreenTarget::kFormat);
    OffscreenTarget target(*gpu, 1440, 900);
    float time = 0.0f;
    for (auto _ : state) {
        target.draw(renderer, frame, 1.0f, time);
        time += 1.0f / 30.0f;
    }
    state.counters["heap_MB"] = heap_in_use_mb() - heap_before;
    state.counters["rss_MB"] = status_mb("VmRSS");
    state.counters["anon_MB"] = status_mb("RssAnon");
    state.counters["file_MB"] = status_mb("RssFile");
    state.SetLabel(std::to_string(renderer.counts().pipelines + renderer.counts().sprite_programs) + " programs");
}

const bool kMemoryRegistered = [] {
    for (const EffectRow& row : kEffectTable) {
        benchmark::RegisterBenchmark(("BM_RendererMemory/" + std::string(row.debug_name)).c_str(),
                                     [&row](benchmark::State& state) { renderer_memory(state, row); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(30);
    }
    return true;
}();

}  // namespace
