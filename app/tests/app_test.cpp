// The frame driver, layers, effect choice and power policy, driven with a
// hand-turned clock, the fake platform, a recording renderer and a loop that
// makes windows without a display.
#include <gtest/gtest.h>

#include "app_rig.hpp"

namespace zuvano {
namespace {

using namespace std::chrono_literals;
using testing::display_at;
using testing::Draw;
using testing::FakeGraphics;
using testing::Recorder;
using testing::Rig;

// The first tick at the starting clock gives a frame with dt 0, so no step runs. The next one
// comes 500 ms late, yet only four fixed steps run and the time left over is thrown away instead
// of kept, so a stalled loop is not followed by a burst of catch-up steps.
TEST(FrameDriver, LateFrameRunsAtMostFourStepsAndDropsTheRest) {
    Rig rig({display_at("A", 0)});
    rig.tick_at(rig.now);  // the first frame: dt 0
    ASSERT_EQ(rig.steps_of(0), 0u);
    rig.tick_at(rig.now + 500ms);
    EXPECT_EQ(rig.steps_of(0), 4u);
    // An accumulator of zero after the late frame shows that the leftover time was dropped, not
    // carried into the next frame.
    EXPECT_EQ(rig.app->layers()[0].accumulator, 0.0f);
    // A whole period late: the next deadline is now, not a backlog.
    EXPECT_EQ(rig.app->next_frame(), rig.now);
    // The App handed the loop the same deadline it reports, so the loop wakes again at once
    // instead of a period later.
    EXPECT_EQ(rig.loop.wake, rig.now);
}

// On mains the policy draws at 30 fps with one step per frame. On battery it draws at 15 fps with
// two steps per frame. Either way, 60 frames on time advance the scene by the same rate of steps
// per second.
TEST(FrameDriver, StepsPerFrameOnTime) {
    struct Case {
        bool on_battery;
        std::uint32_t fps;
        std::size_t steps_per_frame;
    };
    const Case cases[] = {{false, 30, 1}, {true, 15, 2}};
    for (const Case& c : cases) {
        Rig rig({display_at("A", 0)});
        rig.platform->power_answer.on_battery = c.on_battery;
        rig.tick_at(rig.now + 1s);  // power read: the policy follows it
        ASSERT_EQ(rig.app->policy().fps, c.fps);
        // The one-second jump above made that frame late. Its successor is woken at its deadline
        // with dt 0, so counting starts from a steady state.
        rig.run_frames(1);  // the late frame's immediate successor (dt 0)
        const std::size_t before = rig.steps_of(0);
        rig.run_frames(60);
        const std::size_t steps = rig.steps_of(0) - before;
        // The tolerance of one step allows for the accumulator's phase and for steps_of rounding
        // scene time to a whole number of steps. At 15 fps, for example, 60 frames should give 120
        // steps, so anything from 119 to 121 passes.
        EXPECT_NEAR(static_cast<double>(steps), 60.0 * static_cast<double>(c.steps_per_frame), 1.0) << c.fps;
        // run_frames wakes at each deadline, so the next deadline is exactly one period after the
        // last tick, with no drift.
        EXPECT_EQ(rig.app->next_frame(), rig.now + frame_period(c.fps));
    }
}

// A wake-up 5 ms before the deadline draws nothing. It re-arms the loop for the same deadline
// rather than for a new period.
TEST(FrameDriver, EarlyWakeUpOnlyWaitsForTheDeadline) {
    Rig rig({display_at("A", 0)});
    rig.tick_at(rig.now);
    const Instant deadline = rig.app->next_frame();
    const std::size_t draws = rig.recorder.draws.size();
    rig.tick_at(deadline - 5ms);
    EXPECT_EQ(rig.recorder.draws.size(), draws);
    EXPECT_EQ(rig.loop.wake, deadline);
}

TEST(FrameDriver, CoveredScreenIsDrawnEmptyOnceAndResumesWhereItStood) {
    Rig rig({display_at("A", 0), display_at("B", 1440)});
    rig.run_frames(10);

    // A window over the whole first screen (within 2 points), seen at the
    // next window scan.
    rig.platform->windows_answer = {{-1, 1, 1441, 899, 7}};
    // Clearing the recorded draws here means only draws made after the cover appeared are counted.
    rig.recorder.draws.clear();
    // A 100 ms jump is what brings the next window scan due. Without it the cover would not be
    // seen yet.
    rig.tick_at(rig.now + 100ms);
    ASSERT_TRUE(rig.app->layers()[0].covered);
    rig.run_frames(10);
    int empty_draws = 0, full_draws = 0;
    for (const Draw& d : rig.recorder.draws) {
        if (d.layer == 0) (d.empty ? empty_draws : full_draws)++;
    }
    // The covered layer is cleared by exactly one empty draw and then left alone. There are no
    // full draws over the window.
    EXPECT_EQ(empty_draws, 1);
    EXPECT_EQ(full_draws, 0);
    // Not stepped while covered: the clock and the accumulator stand still.
    const std::size_t steps = rig.steps_of(0);
    const float accumulator = rig.app->layers()[0].accumulator;
    rig.run_frames(10);
    EXPECT_EQ(rig.steps_of(0), steps);
    EXPECT_EQ(rig.app->layers()[0].accumulator, accumulator);
    // Layer B's step count is compared with A's frozen count, so it only shows that B moved past
    // that value.
    EXPECT_GT(rig.steps_of(1), steps);  // the other screen goes on

    rig.platform->windows_answer.clear();
    // After the window goes, the next scan uncovers A. Its clock moves again from where it
    // stopped, and the cleared flag is reset by the first full draw.
    rig.run_frames(3);
    EXPECT_GT(rig.steps_of(0), steps);
    EXPECT_FALSE(rig.app->layers()[0].cleared);
}

TEST(FrameDriver, CursorOnTheRightEdgeBelongsToNoLayerAndEntersWithoutVelocity) {
    Rig rig({display_at("A", 0), display_at("B", 1440)});
    // x = 1440 is A's right edge and B's left edge. The rule tested is that the right edge is not
    // part of A, so the point lands in B at local x 0.
    rig.platform->cursor_answer = CursorPoint{1440, 100};  // A's right edge is B's left
    rig.run_frames(1);
    EXPECT_FALSE(rig.app->layers()[0].scene.cursor.has_value());
    ASSERT_TRUE(rig.app->layers()[1].scene.cursor.has_value());
    EXPECT_EQ(rig.app->layers()[1].scene.cursor->x, 0.0f);
    // The cursor has no earlier position inside B, so it enters with zero velocity instead of a
    // jump measured from A's coordinates.
    EXPECT_EQ(rig.app->layers()[1].scene.cursor_velocity, Vec2{});

    // Moving 10 points right within B gives B a positive horizontal velocity.
    rig.platform->cursor_answer = CursorPoint{1450, 100};
    rig.run_frames(1);
    EXPECT_GT(rig.app->layers()[1].scene.cursor_velocity.x, 0.0f);
}

// A side dock that moves on the same screen keeps the Layer object at the same address. The change
// is copied into the monitor and the scene dock, windows are scanned once more, and no rebuild is
// logged.
TEST(Screens, MovedSideDockOnlyUpdatesTheDockAndRescansWindows) {
    Monitor m = display_at("A", 0);
    m.dock = GRect{0, 200, 60, 500};
    Rig rig({m});
    const Layer* layer = &rig.app->layers()[0];
    rig.run_frames(1);
    const int scans = rig.platform->calls.visible_windows;

    rig.platform->monitors_answer[0].dock = GRect{0, 250, 60, 500};
    // The 3 s jump brings the periodic monitor check due, and that check is where the moved dock
    // is noticed.
    rig.tick_at(rig.now + 3s);
    ASSERT_EQ(&rig.app->layers()[0], layer);  // kept
    EXPECT_EQ(rig.app->layers()[0].monitor.dock, (GRect{0, 250, 60, 500}));
    EXPECT_EQ(rig.platform->calls.visible_windows, scans + 1);
    ASSERT_TRUE(rig.app->layers()[0].scene.dock.has_value());
    EXPECT_EQ(rig.app->layers()[0].scene.dock->y, 250.0f);
    EXPECT_EQ(rig.count_log("os monitores mudaram"), 0);
}

// A bottom dock 70 points tall leaves 900 − 70 = 830 drawable rows and no scene dock. When it
// grows to 100 the height becomes 800, so both layers are rebuilt. That gives 4 make_renderer
// calls: 2 at start and 2 after the rebuild.
TEST(Screens, TallerBottomDockRebuildsEveryLayer) {
    Monitor m = display_at("A", 0);
    m.dock = GRect{0, 830, 1440, 70};
    Rig rig({m, display_at("B", 1440)});
    ASSERT_TRUE(rig.app->layers()[0].bottom_dock);
    EXPECT_EQ(rig.app->layers()[0].drawable_height, 830u);
    EXPECT_FALSE(rig.app->layers()[0].scene.dock.has_value());

    rig.platform->monitors_answer[0].dock = GRect{0, 800, 1440, 100};
    rig.tick_at(rig.now + 3s);
    EXPECT_EQ(rig.count_log("os monitores mudaram; a recriar camadas"), 1);
    ASSERT_EQ(rig.app->layers().size(), 2u);
    EXPECT_EQ(rig.app->layers()[0].drawable_height, 800u);
    EXPECT_EQ(rig.graphics->calls, 4);  // two layers, made twice
}

// A dock counts as a bottom dock when its lower edge is within 1 point of the screen's bottom and
// it is at least 90 % as wide as the screen. Then the height is cut to the dock's top and no scene
// dock is kept. Example: 829 + 70 = 899 is 1 point short and counts, while 898.5 is not. A width
// of 1300/1440 ≈ 90.3 % qualifies, while 1200/1440 ≈ 83 % does not.
TEST(Layers, BottomDockRule) {
    struct Case {
        const char* name;
        GRect dock;
        bool bottom;
        std::uint32_t height;
    };
    const Case cases[] = {
        {"wide bottom dock shortens", {0, 830, 1300, 70}, true, 830},
        {"bottom exactly 1 point above still counts", {0, 829, 1440, 70}, true, 829},
        {"1.5 points above does not", {0, 828.5, 1440, 70}, false, 900},
        {"narrower than 90 %", {0, 830, 1200, 70}, false, 900},
        {"side dock", {0, 100, 60, 700}, false, 900},
    };
    for (const Case& c : cases) {
        Monitor m = display_at("A", 0);
        m.dock = c.dock;
        const LayerGeometry g = layer_geometry(m);
        EXPECT_EQ(g.bottom_dock, c.bottom) << c.name;
        EXPECT_EQ(g.height, c.height) << c.name;
        EXPECT_EQ(g.dock.has_value(), !c.bottom) << c.name;
    }
    // Pixel sizes use the backing scale; the scene scale is at least 0.5.
    Monitor tiny = display_at("A", 0, 1000, 800, 0.25);
    const LayerGeometry g = layer_geometry(tiny);
    EXPECT_EQ(g.width, 250u);
    EXPECT_EQ(make_layer_scene(g, tiny, 10).scale, 0.5f);
}

// An explicit corner_radius number overrides the corners choice, even when it is 0. Auto takes the
// fake platform's radius of 12 points, and Large means 24. On this screen at scale 2 these come
// out as 24, 48 and 0 pixels. The platform's default is asked once in every case.
TEST(Layers, CornerRadiusPreference) {
    struct Case {
        std::optional<double> number;
        CornerSize corners;
        double points;
    };
    const Case cases[] = {{std::nullopt, CornerSize::Auto, 12},
                          {std::nullopt, CornerSize::Large, 24},
                          {0.0, CornerSize::Xlarge, 0}};
    for (const Case& c : cases) {
        Prefs prefs;
        prefs.corner_radius = c.number;
        prefs.corners = c.corners;
        Rig rig({display_at("A", 0, 1440, 900, 2.0)}, prefs);
        EXPECT_EQ(rig.app->layers()[0].scene.corner_radius, static_cast<float>(c.points * 2.0));
        EXPECT_EQ(rig.platform->calls.default_corner_radius, 1);  // asked even when unused
    }
}

// The first make_renderer call fails, so screen A gets no layer and its error is logged once. The
// second call succeeds for B and creates the GPU context.
TEST(Layers, FirstScreenFailingLetsTheSecondMakeTheGpu) {
    Rig rig({display_at("A", 0), display_at("B", 1440)}, {}, {true, false});
    ASSERT_EQ(rig.app->layers().size(), 1u);
    EXPECT_EQ(rig.app->layers()[0].monitor.name, "B");
    EXPECT_TRUE(rig.app->has_gpu());
    EXPECT_EQ(rig.count_log("camada não criada: sem superfície"), 1);
}

TEST(Layers, EachEffectGetsItsOwnSeed) {
    Rig rig({display_at("A", 0), display_at("B", 1440)});
    // The App's generator starts from seed 42. After two layers it has advanced twice, which
    // suggests that each effect took one draw of its own.
    const std::uint64_t s1 = next_app_seed(42);
    EXPECT_EQ(rig.app->rng(), next_app_seed(s1));
    rig.run_frames(30);
    // Same scene, different generators: the pictures differ.
    Frame a = rig.app->layers()[0].frame, b = rig.app->layers()[1].frame;
    // The two pictures count as different if instance counts, grids or any instance position
    // differ after 30 frames.
    bool differ = a.instances.size() != b.instances.size() || a.grid != b.grid;
    for (std::size_t i = 0; !differ && i < a.instances.size(); ++i) {
        differ = a.instances[i].pos != b.instances[i].pos;
    }
    EXPECT_TRUE(differ);
}

// Only the constructor runs here, with no Resumed event. services.platform is left unset, so the
// platform comes from make_platform. The recorded order shows that the season is chosen first,
// then the start line is logged, then the catalogues are loaded, then the platform is made.
TEST(AppNew, SeasonSeedCataloguesThenPlatform) {
    std::vector<std::string> made;
    testing::LogCapture lines;
    Recorder recorder;
    AppServices services;
    services.post = [](UserEvent) { return true; };
    services.graphics = std::make_unique<FakeGraphics>(recorder);
    services.season = [&] {
        made.push_back("season");
        return SeasonChoice{Season::Winter, EffectKind::Frost};
    };
    services.i18n = [&] {
        // The start line, with the season and the seed taken, comes first.
        made.push_back(lines.text().find("estação") != std::string::npos ? "catalogues after the line" : "catalogues");
        return I18n::for_tag("en");
    };
    services.make_platform = [&]() -> std::unique_ptr<Platform> {
        made.push_back("platform");
        return std::make_unique<FakePlatform>();
    };
    App app(std::move(services));

    EXPECT_EQ(made, (std::vector<std::string>{"season", "catalogues after the line", "platform"}));
}

// The power state is read on three ticks 1 s apart, but it changed only once, so one line is
// logged. The battery policy of 15 fps and half intensity applies even while paused and not
// running.
TEST(Policy, PowerChangesLogOnceAndRetuneEffects) {
    Prefs prefs;
    prefs.paused = true;
    Rig rig({display_at("A", 0)}, prefs);
    EXPECT_FALSE(rig.app->policy().running);
    rig.platform->power_answer.on_battery = true;
    for (int i = 1; i <= 3; ++i) rig.tick_at(rig.now + 1s);
    EXPECT_EQ(rig.count_log("energia: "), 1);
    EXPECT_EQ(rig.app->policy(), (Policy{false, 15, 0.5f}));
    EXPECT_EQ(debug_text(rig.app->policy()), "Policy { running: false, fps: 15, intensity_scale: 0.5 }");
}

TEST(Policy, Table) {
    struct Case {
        PowerState power;
        bool paused;
        Policy policy;
    };
    // Battery or low-power mode halves both fps and intensity. A locked session, a sleeping
    // display or the pause all stop running but keep the 30 fps, full-intensity values.
    const Case cases[] = {
        {{}, false, {true, 30, 1.0f}},
        {{.on_battery = true}, false, {true, 15, 0.5f}},
        {{.low_power_mode = true}, false, {true, 15, 0.5f}},
        {{.session_locked = true}, false, {false, 30, 1.0f}},
        {{.display_asleep = true}, false, {false, 30, 1.0f}},
        {{}, true, {false, 30, 1.0f}},
    };
    for (const Case& c : cases) EXPECT_EQ(policy_for(c.power, c.paused), c.policy) << debug_text(c.policy);
}

// The factors of each level, low to high.
TEST(Policy, SettingsFactors) {
    // All four levels are set at once. Icicles and auto-plow are off only at Low, which is why
    // Medium equals the default SnowSettings.
    const auto at = [](Level level) {
        Prefs prefs;
        prefs.frost_band = prefs.snow_amount = prefs.snow_thickness = prefs.snow_speed = level;
        prefs.icicles = prefs.auto_plow = level != Level::Low;
        return snow_settings(prefs);
    };
    EXPECT_EQ(at(Level::Low), (SnowSettings{0.55f, 0.5f, 0.6f, 0.5f, false, false}));
    EXPECT_EQ(at(Level::Medium), SnowSettings{});
    EXPECT_EQ(at(Level::High), (SnowSettings{1.6f, 1.7f, 1.5f, 2.0f, true, true}));
    Prefs mixed;
    mixed.snow_amount = Level::High;
    mixed.snow_speed = Level::Low;
    mixed.auto_plow = false;
    // Fields left at their Medium default keep the factor 1.0. Only amount (High, 1.7) and speed
    // (Low, 0.5) change, and icicles stays at its default of on.
    EXPECT_EQ(snow_settings(mixed), (SnowSettings{1.0f, 1.7f, 1.0f, 0.5f, true, false}));

    // The intensity factor rises from 0.3 to 0.65 to 1.0.
    EXPECT_EQ(intensity_factor(Intensity::Low), 0.3f);
    EXPECT_EQ(intensity_factor(Intensity::Medium), 0.65f);
    EXPECT_EQ(intensity_factor(Intensity::High), 1.0f);
}

TEST(EffectChoice, TheRunningEffectIsNotReplaced) {
    Prefs prefs;
    prefs.effect = "frost";
    Rig rig({display_at("A", 0)}, prefs);
    const Effect* effect = rig.app->layers()[0].effect.get();
    const std::uint64_t rng = rig.app->rng();
    // The Rig's season choice is Winter/Frost, so automatic resolves to the effect already
    // running. The effect object is kept and no seed is drawn.
    rig.menu("effect:auto");  // the automatic effect is Frost too
    EXPECT_EQ(rig.app->layers()[0].effect.get(), effect);
    EXPECT_EQ(rig.app->rng(), rng);

    // Switching to Tide replaces the effect. With one layer, the generator advances exactly once,
    // and one line logs the change.
    rig.menu("effect:tide");
    EXPECT_EQ(rig.app->layers()[0].effect->kind(), EffectKind::Tide);
    EXPECT_EQ(rig.app->rng(), next_app_seed(rng));
    EXPECT_EQ(rig.count_log("efeito Frost → Tide"), 1);
}

TEST(Idle, PausedOverlaysAreDrawnEmptyOnceAndWakeEverySecond) {
    Prefs prefs;
    prefs.paused = true;
    Rig rig({display_at("A", 0)}, prefs);
    // The first tick enters idle and the second tick comes 10 ms later. Between them only one draw
    // is made: it is empty and has no size. The scene is never stepped.
    rig.tick_at(rig.now + 10ms);
    const Instant entered = rig.now;
    rig.tick_at(rig.now + 10ms);
    ASSERT_EQ(rig.recorder.draws.size(), 1u);
    EXPECT_TRUE(rig.recorder.draws[0].empty);
    EXPECT_FALSE(rig.recorder.draws[0].size.has_value());
    // While idle the loop is woken once a second, counted from the moment idle began: first at
    // entered + 1 s, then at entered + 2 s.
    EXPECT_EQ(rig.loop.wake, entered + 1s);
    EXPECT_EQ(rig.steps_of(0), 0u);
    rig.tick_at(entered + 1s);
    EXPECT_EQ(rig.loop.wake, entered + 2s);
}

// Other programs' window activity wakes the loop while idle; those wake-ups
// ask nothing of the platform and keep the one-second deadline.
TEST(Idle, WakeUpsBeforeTheIdleDeadlineDoNothing) {
    Prefs prefs;
    prefs.paused = true;
    Rig rig({display_at("A", 0)}, prefs);
    rig.tick_at(rig.now + 3s);  // idle, and every periodic check due
    const Instant entered = rig.now;
    const FakePlatform::Calls before = rig.platform->calls;
    // Ninety-nine wake-ups 10 ms apart, all before the one-second deadline, make no power, monitor
    // or window calls. They leave the deadline where it was.
    for (int i = 1; i < 100; ++i) rig.tick_at(entered + i * 10ms);
    EXPECT_EQ(rig.platform->calls.power_state, before.power_state);
    EXPECT_EQ(rig.platform->calls.monitors, before.monitors);
    EXPECT_EQ(rig.platform->calls.visible_windows, before.visible_windows);
    EXPECT_EQ(rig.loop.wake, entered + 1s);

    rig.tick_at(entered + 1s);
    // At the deadline the idle tick reads the power state again, once.
    EXPECT_EQ(rig.platform->calls.power_state, before.power_state + 1);

    // Unpaused, every wake-up runs the whole tick again.
    rig.menu("pause");
    rig.tick_at(entered + 2s);
    ASSERT_TRUE(rig.app->policy().running);
    const int scans = rig.platform->calls.visible_windows;
    // Once running, a tick 150 ms later scans the windows again, unlike the idle wake-ups above.
    rig.tick_at(entered + 2s + 150ms);
    EXPECT_GT(rig.platform->calls.visible_windows, scans);
}

// A screen the desktop cannot show an overlay on (no compositing manager)
// is handled as a covered one: drawn empty once, then neither stepped nor
// drawn until it can be shown again.
TEST(FrameDriver, HiddenOverlaysAreNotSteppedOrDrawn) {
    Rig rig({display_at("A", 0)});
    rig.run_frames(3);
    // When the platform reports that overlays cannot be shown, the next tick draws the layer empty
    // once. Thirty more frames then add no draws and no steps.
    rig.platform->overlays_visible_answer = false;
    rig.tick_at(rig.now + 100ms);
    const std::size_t draws = rig.recorder.draws.size();
    const std::size_t steps = rig.steps_of(0);
    EXPECT_TRUE(rig.recorder.draws.back().empty);
    rig.run_frames(30);
    EXPECT_EQ(rig.recorder.draws.size(), draws);
    EXPECT_EQ(rig.steps_of(0), steps);

    // When overlays can be shown again, the 100 ms tick notices it, and the following frames step
    // the scene and draw it with content.
    rig.platform->overlays_visible_answer = true;
    rig.tick_at(rig.now + 100ms);
    rig.run_frames(3);
    EXPECT_GT(rig.steps_of(0), steps);
    EXPECT_FALSE(rig.recorder.draws.back().empty);
}

TEST(Statistics, OneLineEveryTenSecondsWhileRunningNoneWhileIdle) {
    // With stats on, 25 s at 30 fps give two lines, at about 10 s and 20 s. Each line carries the
    // 30 fps limit.
    Rig rig({display_at("A", 0)}, {}, {}, /*stats=*/true);
    rig.run_frames(30 * 25);  // 25 s
    EXPECT_EQ(rig.count_log("stats: "), 2);
    EXPECT_EQ(rig.count_log("(limite 30)"), 2);

    // After pausing, 30 idle seconds add no statistics lines.
    rig.menu("pause");
    rig.tick_at(rig.now + 1s);
    ASSERT_FALSE(rig.app->policy().running);
    for (int i = 0; i < 30; ++i) rig.tick_at(rig.now + 1s);
    EXPECT_EQ(rig.count_log("stats: "), 2);
}

TEST(Events, QuitExitsTheLoopAndResizeRechecksScreens) {
    Rig rig({display_at("A", 0)});
    const int monitors = rig.platform->calls.monitors;
    // Window id 100 is the first id FakeLoop hands out, so this is the layer's own window. A
    // resize makes the next tick check the monitors, even before the usual 3 s interval.
    rig.app->handle_event(WindowEvent{100, WindowEventKind::Resized}, rig.loop);
    rig.tick_at(rig.now);  // less than 3 s since start, but the resize asked for a check
    EXPECT_EQ(rig.platform->calls.monitors, monitors + 1);
    rig.app->handle_event(UserEvent{UserEvent::Menu{"quit"}}, rig.loop);
    EXPECT_TRUE(rig.loop.exited);
}

// The first slow tick comes 30 s after start: nothing starts at 29 s, and one check starts at 30
// s. While that check is in flight, the next slow tick at 60 s starts nothing more.
TEST(UpdateSchedule, FirstSlowTickStartsOneCheckAtATime) {
    int started = 0;
    bool thread_starts = true;
    Rig rig({display_at("A", 0)}, {}, {}, false, [&](const Poster&) {
        ++started;
        return thread_starts;
    });
    rig.tick_at(rig.now + 29s);
    EXPECT_EQ(started, 0);
    rig.tick_at(rig.now + 1s);  // the first slow tick
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(rig.app->update_in_flight());
    rig.tick_at(rig.now + 30s);
    EXPECT_EQ(started, 1) << "one check at a time";
}

// The starter returns false here, meaning its thread did not start. The failure is logged once and
// nothing counts as in flight, so the next slow tick tries again.
TEST(UpdateSchedule, ThreadThatCannotStartDoesNotStopChecking) {
    int started = 0;
    bool thread_starts = false;
    Rig rig({display_at("A", 0)}, {}, {}, false, [&](const Poster&) {
        ++started;
        return thread_starts;
    });
    rig.tick_at(rig.now + 30s);
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(rig.app->update_in_flight());
    EXPECT_EQ(rig.count_log("atualizações: não foi possível iniciar a verificação"), 1);
    thread_starts = true;
    rig.tick_at(rig.now + 30s);  // the next slow tick tries again
    EXPECT_EQ(started, 2);
    EXPECT_TRUE(rig.app->update_in_flight());
}

TEST(UpdateSchedule, NothingStartsWithoutKeyOrAddress) {
    int started = 0;
    Rig rig({display_at("A", 0)}, {}, {}, false, [&](const Poster&) {
        ++started;
        return true;
    });
    // With updates not configured, no check starts on either slow tick.
    rig.updates_configured = false;
    rig.tick_at(rig.now + 30s);
    rig.tick_at(rig.now + 30s);
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(rig.app->update_in_flight());
}

TEST(UpdateSchedule, AVersionStagedBeforeStartIsOffered) {
    // A version already staged when the App is built is offered from the start. Without
    // staged_version, nothing is offered.
    Rig staged({display_at("A", 0)}, {}, {}, false, {}, [](AppServices& services) {
        services.staged_version = [] { return std::optional<std::string>("0.2.0"); };
    });
    EXPECT_EQ(staged.app->available_update(), std::optional<std::string>("0.2.0"));
    Rig none({display_at("A", 0)});
    EXPECT_EQ(none.app->available_update(), std::nullopt);
}

}  // namespace
}  // namespace zuvano
