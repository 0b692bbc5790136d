// An App over fakes for the core's tests: a hand-turned clock, the fake
// platform, a recording renderer and a loop that makes windows without a
// display.
#pragma once

#include <functional>

#include "app/app.hpp"
#include "log.hpp"
#include "fake_platform.hpp"
#include "platform_test_util.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano::testing {

using namespace std::chrono_literals;

struct Draw {
    std::size_t layer;
    bool empty;
    std::optional<PixelSize> size;
};

struct Recorder {
    std::vector<Draw> draws;
};

class RecordingRenderer final : public LayerRenderer {
public:
    RecordingRenderer(Recorder& recorder, std::size_t index, std::shared_ptr<OverlayWindow> window)
        : m_recorder(recorder), m_index(index), m_window(std::move(window)) {}
    void render(const Frame& frame, std::optional<PixelSize> size, float, float) override {
        const bool empty = frame.instances.empty() && frame.grid.empty() && frame.mode == FrameMode::None;
        m_recorder.draws.push_back({m_index, empty, size});
    }

private:
    Recorder& m_recorder;
    std::size_t m_index;
    std::shared_ptr<OverlayWindow> m_window;  // as a real surface holds it
};

// Makes the GPU context with the first surface that does not fail.
class FakeGraphics final : public Graphics {
public:
    explicit FakeGraphics(Recorder& recorder) : m_recorder(recorder) {}
    std::vector<bool> fail_surface;  // by call: true fails that surface
    int calls = 0;
    bool gpu = false;

    bool has_gpu() const override { return gpu; }
    Result<std::unique_ptr<LayerRenderer>> make_renderer(std::shared_ptr<OverlayWindow> window, PixelSize) override {
        const int index = calls++;
        if (index < static_cast<int>(fail_surface.size()) && fail_surface[static_cast<std::size_t>(index)]) {
            return make_error("sem superfície");
        }
        gpu = true;
        return std::unique_ptr<LayerRenderer>(std::make_unique<RecordingRenderer>(m_recorder, index, std::move(window)));
    }

private:
    Recorder& m_recorder;
};

class FakeLoop final : public ActiveLoop {
public:
    std::optional<Instant> wake;
    bool exited = false;
    WindowId next_id = 100;
    // None unless a test hands the loop a connection to a private X server.
    std::shared_ptr<XConnection> x;
    // Runs as each window is made.
    std::function<void()> on_create_window;

    Result<std::shared_ptr<OverlayWindow>> create_window(const WindowAttributes& a) override {
        if (on_create_window) on_create_window();
        return std::make_shared<OverlayWindow>(nullptr, next_id++, static_cast<int>(a.w), static_cast<int>(a.h));
    }
    void wake_at(Instant deadline) override { wake = deadline; }
    void exit() override { exited = true; }
    const std::shared_ptr<XConnection>& connection() const override { return x; }
};

// A screen at x along the top edge, of the given size and scale.
inline Monitor display_at(std::string name, double x, double w = 1440, double h = 900, double scale = 1.0) {
    Monitor m = screen(std::move(name), x, 0, w, h);
    m.scale = scale;
    m.effect_scale = scale;
    return m;
}

// An App over fakes, its clock at `now`, started on the fake loop, its
// preferences file in a temporary folder. `more` fills in further services
// before the App is made; `loop_setup` prepares the loop before the start.
struct Rig {
    testing::TempDir dir;
    testing::ScopedEnv env{{"XDG_CONFIG_HOME", (dir / "config").string()}};
    Recorder recorder;
    FakePlatform* platform = nullptr;
    FakeGraphics* graphics = nullptr;
    FakeLoop loop;
    Instant now = Instant{} + 1000s;
    // Before `app`, so that it outlives it.
    testing::LogCapture log;
    std::unique_ptr<App> app;
    bool updates_configured = true;

    explicit Rig(std::vector<Monitor> monitors, Prefs prefs = {}, std::vector<bool> fail_surface = {},
                 bool stats = false, std::function<bool(Poster)> start_update_check = {},
                 const std::function<void(AppServices&)>& more = {},
                 const std::function<void(FakeLoop&)>& loop_setup = {}) {
        auto fake_platform = std::make_unique<FakePlatform>();
        fake_platform->monitors_answer = std::move(monitors);
        platform = fake_platform.get();
        auto fake_graphics = std::make_unique<FakeGraphics>(recorder);
        fake_graphics->fail_surface = std::move(fail_surface);
        graphics = fake_graphics.get();
        AppServices services;
        services.post = [](UserEvent) { return true; };
        services.platform = std::move(fake_platform);
        services.graphics = std::move(fake_graphics);
        services.now = [this] { return now; };
        services.season = [] { return SeasonChoice{Season::Winter, EffectKind::Frost}; };
        services.prefs = std::move(prefs);
        services.seed = 42;
        services.stats = stats;
        services.start_update_check = std::move(start_update_check);
        services.updates_configured = [this] { return updates_configured; };
        if (more) more(services);
        app = std::make_unique<App>(std::move(services));
        if (loop_setup) loop_setup(loop);
        app->handle_event(Resumed{}, loop);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // One wake-up of the loop at `at`.
    void tick_at(Instant at) {
        now = at;
        app->handle_event(AboutToWait{}, loop);
    }

    // Wake-ups exactly at the deadlines the App asks for, as the loop does
    // while running.
    void run_frames(int frames) {
        for (int i = 0; i < frames; ++i) tick_at(std::max(app->next_frame(), now));
    }

    std::size_t steps_of(std::size_t layer) const {
        return static_cast<std::size_t>(std::llround(app->layers()[layer].scene.time / static_cast<double>(kStepSeconds)));
    }

    void user_event(UserEvent event) { app->handle_event(std::move(event), loop); }
    void menu(const std::string& id) { user_event(UserEvent{UserEvent::Menu{id}}); }

    std::filesystem::path prefs_file() const { return dir / "config" / "Zuvano App" / "prefs.json"; }

    int count_log(const std::string& text) const {
        int n = 0;
        const std::string all = log.text();
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
};

}  // namespace zuvano::testing
