// The platform layer's pure rules: Dock areas, screen names, work areas,
// the window filter and window frames, full-screen windows and the debug
// texts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/rules.hpp"
#include "platform_test_util.hpp"

namespace zuvano {
namespace {

// Every dock case measures its gaps against this 1920 × 1080 frame; each visible rectangle below
// is what is left of it after a top strip and any Dock gap.
const GRect kFrame{0, 0, 1920, 1080};

// One dock_rect row: a label printed on failure, the visible area, the Dock-typed windows seen on
// the screen, and the Dock rectangle expected, or nullopt for none.
struct DockCase {
    const char* what;
    GRect visible;
    std::vector<GRect> dock_windows;
    std::optional<GRect> expected;
};

TEST(DockRule, GapsAndNarrowing) {
    const DockCase cases[] = {
        // Bottom Dock from a 70-point gap, whole width without Dock windows.
        {"bottom gap 70", {0, 25, 1920, 985}, {}, GRect{0, 1010, 1920, 70}},
        {"600-point Dock window narrows it", {0, 25, 1920, 985}, {{660, 1010, 600, 70}}, GRect{660, 1010, 600, 70}},
        {"a full-width Dock window does not", {0, 25, 1920, 985}, {{0, 1010, 1920, 70}}, GRect{0, 1010, 1920, 70}},
        {"just under 0.98 of the width narrows", {0, 25, 1920, 985}, {{0, 1010, 1881, 70}}, GRect{0, 1010, 1881, 70}},
        {"the shorter of two Dock windows wins", {0, 25, 1920, 985},
         {{710, 1010, 500, 70}, {810, 1010, 300, 70}}, GRect{810, 1010, 300, 70}},
        {"equal lengths: the earlier wins", {0, 25, 1920, 985},
         {{100, 1010, 300, 70}, {900, 1010, 300, 70}}, GRect{100, 1010, 300, 70}},
        {"40 points or less is no Dock window", {0, 25, 1920, 985}, {{900, 1010, 40, 70}}, GRect{0, 1010, 1920, 70}},
        {"a window off the Dock does not count", {0, 25, 1920, 985}, {{660, 500, 600, 70}}, GRect{0, 1010, 1920, 70}},
        {"a window only touching the Dock does not count", {0, 25, 1920, 985}, {{660, 940, 600, 70}},
         GRect{0, 1010, 1920, 70}},
        {"a window sticking out is cut to the Dock", {0, 25, 1920, 985}, {{1600, 1010, 600, 70}},
         GRect{1600, 1010, 320, 70}},
        // The gap must exceed 8.0 points; then left and right are tried.
        {"bottom gap exactly 8.0", {0, 25, 1920, 1047}, {}, std::nullopt},
        {"bottom gap 8.0, left gap 60", {60, 25, 1860, 1047}, {}, GRect{0, 25, 60, 1047}},
        {"left Dock narrowed along its height", {60, 25, 1860, 1055}, {{0, 300, 60, 500}}, GRect{0, 300, 60, 500}},
        // 1040 is under 0.98 of the frame's height but not of the visible height.
        {"side Dock window compared with the visible height", {60, 25, 1860, 1055}, {{0, 25, 60, 1040}},
         GRect{0, 25, 60, 1055}},
        {"right Dock", {0, 25, 1850, 1055}, {}, GRect{1850, 25, 70, 1055}},
        {"bottom wins over left", {60, 25, 1860, 985}, {}, GRect{0, 1010, 1920, 70}},
        {"the top gap never counts", {0, 200, 1920, 880}, {}, std::nullopt},
        {"no gaps", kFrame, {}, std::nullopt},
    };
    // Streaming c.what names the failing row in the message, since all rows share one test.
    for (const auto& c : cases) {
        EXPECT_EQ(dock_rect(kFrame, c.visible, c.dock_windows), c.expected) << c.what;
    }
}

// The rule works in global coordinates, so a screen at x = −1920 keeps that origin: the visible
// bottom at 0 + 1040 leaves a 40-point gap, giving {−1920, 1040, 1920, 40}.
TEST(DockRule, SecondScreenLeftOfTheFirst) {
    const GRect frame{-1920, 0, 1920, 1080};
    const GRect visible{-1920, 0, 1920, 1040};
    EXPECT_EQ(dock_rect(frame, visible, {}), (GRect{-1920, 1040, 1920, 40}));
}

// The name reads width x height @ x,y, with each number in its shortest form: whole values drop
// the .0, halves keep .5, and negatives keep their sign.
TEST(ScreenName, FallbackShowsShortestNumbers) {
    EXPECT_EQ(screen_name_fallback({-1920, 0, 1920, 1080}), "1920x1080@-1920,0");
    EXPECT_EQ(screen_name_fallback({0, -300.5, 1366.5, 768}), "1366.5x768@0,-300.5");
}

// One visible_area row: the screen's frame, all panels' struts, and the work area expected once
// the struts that reach that screen are taken off.
struct StrutCase {
    const char* what;
    GRect frame;
    std::vector<Strut> struts;
    GRect expected;
};

// Worked rows: left and top together leave 1920 − 64 = 1856 wide and 1200 − 30 = 1170 high from
// {64, 30}. The 50-point right panel pulls the right screen's edge from 3840 to 3790, so its width
// is 1870. The top bar leaves 1080 − 30 = 1050 on the right screen.
TEST(WorkArea, StrutsReserveOnlyTheScreensTheyTouch) {
    // Two screens side by side in a 3840 × 1200 root: 1920 × 1200 at the left,
    // 1920 × 1080 at the right.
    const GRect left{0, 0, 1920, 1200};
    const GRect right{1920, 0, 1920, 1080};
    // Start and end give the span along the edge that the panel occupies. Ending at 1919 keeps it
    // on the left screen, so the right screen, which starts at 1920, is untouched.
    Strut bottom_left;  // a 40-point panel along the left screen's bottom
    bottom_left.bottom = 40;
    bottom_left.bottom_start_x = 0;
    bottom_left.bottom_end_x = 1919;
    Strut top_all;  // a 30-point bar across both tops
    top_all.top = 30;
    top_all.top_start_x = 0;
    top_all.top_end_x = 3839;
    Strut left_edge;  // a 64-point panel down the left edge
    left_edge.left = 64;
    left_edge.left_start_y = 0;
    left_edge.left_end_y = 1199;
    Strut right_edge;  // a 50-point panel down the right edge, top half only
    right_edge.right = 50;
    right_edge.right_start_y = 0;
    // Rows 0 to 599 lie within the right screen's 1080 rows, so this panel reaches that screen
    // even though it runs only along the upper part.
    right_edge.right_end_y = 599;
    // A 40-point panel along the right screen's bottom (a strut of 160 from
    // the root's bottom, that screen being 120 shorter), starting exactly at
    // the edge the two screens share.
    Strut bottom_right;
    bottom_right.bottom = 160;
    // Starting at 1920, this panel only meets the left screen's right edge, and the row expects
    // the left screen to keep its whole frame.
    bottom_right.bottom_start_x = 1920;
    bottom_right.bottom_end_x = 3839;
    // 5000 exceeds the 1200-point root. The last row expects the work area's height to stop at 0
    // rather than go negative: {0, 0, 1920, 0}.
    Strut huge;  // reserves more than the whole screen
    huge.bottom = 5000;
    huge.bottom_start_x = 0;
    huge.bottom_end_x = 3839;

    const StrutCase cases[] = {
        {"no struts", left, {}, left},
        {"bottom panel on its screen", left, {bottom_left}, {0, 0, 1920, 1160}},
        {"bottom panel of another screen", right, {bottom_left}, right},
        {"bottom panel starting at the shared edge", left, {bottom_right}, left},
        {"top bar on both", right, {top_all}, {1920, 30, 1920, 1050}},
        {"left and top together", left, {left_edge, top_all}, {64, 30, 1856, 1170}},
        {"left panel does not reach the right screen", right, {left_edge}, right},
        {"right panel", right, {right_edge}, {1920, 0, 1870, 1080}},
        {"oversized strut leaves an empty area", left, {huge}, {0, 0, 1920, 0}},
    };
    // The root size 3840 × 1200 is passed because strut distances count from the root's edges, not
    // from the screen's.
    for (const auto& c : cases) {
        EXPECT_EQ(visible_area(c.frame, 3840, 1200, c.struts), c.expected) << c.what;
    }
}

// The rows pass WindowFacts fields in the order type, mapped, minimised, ours, alpha and frame, as
// their labels show. Listed needs a Normal or Dialog window that is mapped, not minimised and not
// ours. Exactly 40 passes on each side while 39.9 fails, and alpha 0.01 passes while 0.005 fails.
// A Dock-typed window yields Dock whatever its size, but only while mapped.
TEST(WindowFilter, OnlyOrdinaryWindowsOfOthers) {
    struct Case {
        const char* what;
        WindowFacts facts;
        WindowVerdict expected;
    };
    // At 500 × 400 and alpha 1.0 this frame clears the size and opacity limits, so in rows using
    // it only the field their label names decides the verdict.
    const GRect big{100, 100, 500, 400};
    const Case cases[] = {
        {"normal window", {WindowType::Normal, true, false, false, 1.0, big}, WindowVerdict::Listed},
        {"dialog", {WindowType::Dialog, true, false, false, 1.0, big}, WindowVerdict::Listed},
        {"exactly 40 × 40", {WindowType::Normal, true, false, false, 1.0, {0, 0, 40, 40}}, WindowVerdict::Listed},
        {"39.9 wide", {WindowType::Normal, true, false, false, 1.0, {0, 0, 39.9, 500}}, WindowVerdict::Skipped},
        {"39.9 high", {WindowType::Normal, true, false, false, 1.0, {0, 0, 500, 39.9}}, WindowVerdict::Skipped},
        {"alpha 0.005", {WindowType::Normal, true, false, false, 0.005, big}, WindowVerdict::Skipped},
        {"alpha 0.01", {WindowType::Normal, true, false, false, 0.01, big}, WindowVerdict::Listed},
        {"our own window", {WindowType::Normal, true, false, true, 1.0, big}, WindowVerdict::Skipped},
        {"toolbar, menu, desktop...", {WindowType::Other, true, false, false, 1.0, big}, WindowVerdict::Skipped},
        {"unmapped", {WindowType::Normal, false, false, false, 1.0, big}, WindowVerdict::Skipped},
        {"minimised", {WindowType::Normal, true, true, false, 1.0, big}, WindowVerdict::Skipped},
        {"panel", {WindowType::Dock, true, false, false, 1.0, big}, WindowVerdict::Dock},
        {"small panel still narrows", {WindowType::Dock, true, false, false, 1.0, {0, 0, 30, 30}},
         WindowVerdict::Dock},
        {"hidden panel", {WindowType::Dock, false, false, false, 1.0, big}, WindowVerdict::Skipped},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_window(c.facts), c.expected) << c.what;
}

TEST(WindowFrame, DecorationsOnlyWhileAWindowManagerRuns) {
    struct Case {
        const char* what;
        std::optional<FrameExtents> extents;
        bool window_manager;
        GRect expected;
    };
    const GRect client{200, 220, 400, 300};
    // The expected frame reads these as left 1, right 2, top 20, bottom 3: the client {200, 220,
    // 400, 300} grows to x 199, y 200, width 400 + 1 + 2 = 403 and height 300 + 20 + 3 = 323.
    const FrameExtents title_bar{1, 2, 20, 3};
    const Case cases[] = {
        {"title bar and borders", title_bar, true, {199, 200, 403, 323}},
        {"no extents", std::nullopt, true, client},
        {"zero extents", FrameExtents{}, true, client},
        // Killed, the window manager leaves its extents behind; the window
        // stands bare where its client is.
        {"stale extents of a killed window manager", title_bar, false, client},
        {"no window manager, no extents", std::nullopt, false, client},
    };
    // Extents are applied only when the flag says a window manager runs, and zero or absent
    // extents leave the client rectangle unchanged.
    for (const auto& c : cases) EXPECT_EQ(decorated_frame(client, c.extents, c.window_manager), c.expected) << c.what;
}

// A window covers the monitor when its x, y, w and h each lie within 2.0 points of the monitor's.
// Being 2.0 off on all four passes, while 2.01 off on any one fails, and any window in the list
// may match, not only the first.
TEST(CoversMonitor, WithinTwoPointsOnAllFourValues) {
    const Monitor m = screen("", -1920, 0, 1920, 1080);
    struct Case {
        const char* what;
        std::vector<WindowInfo> windows;
        bool expected;
    };
    // Every comparison with NaN is false, so the row expects a frame holding one to cover nothing.
    const double nan = std::nan("");
    const Case cases[] = {
        {"empty list", {}, false},
        {"exact frame", {{-1920, 0, 1920, 1080, 7}}, true},
        {"2.0 off on every value", {{-1918, 2, 1918, 1078, 7}}, true},
        {"2.01 off in x", {{-1917.99, 0, 1920, 1080, 7}}, false},
        {"2.01 off in y", {{-1920, -2.01, 1920, 1080, 7}}, false},
        {"2.01 off in w", {{-1920, 0, 1922.01, 1080, 7}}, false},
        {"2.01 off in h", {{-1920, 0, 1920, 1077.99, 7}}, false},
        {"NaN", {{nan, 0, 1920, 1080, 7}}, false},
        {"a later window covers", {{0, 0, 500, 500, 1}, {-1920, 0, 1920, 1080, 2}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(covers_monitor(m, c.windows), c.expected) << c.what;
}

// Each field is named, whole doubles get a trailing .0, optionals print as None or Some(...), and
// strings are quoted. Very large doubles switch to exponent form such as 1e21, and NaN prints as
// NaN.
TEST(DebugText, RecordsNameEveryField) {
    EXPECT_EQ(debug_text(GRect{0, 1010, 1920, 70}), "GRect { x: 0.0, y: 1010.0, w: 1920.0, h: 70.0 }");
    EXPECT_EQ(debug_text(std::optional<GRect>{}), "None");
    EXPECT_EQ(debug_text(std::optional<GRect>{GRect{-1.5, 0.25, 3, 4}}),
              "Some(GRect { x: -1.5, y: 0.25, w: 3.0, h: 4.0 })");
    // The PowerState fields run in the order on_battery, low_power_mode, session_locked,
    // display_asleep, as the expected text confirms.
    EXPECT_EQ(debug_text(PowerState{false, true, false, false}),
              "PowerState { on_battery: false, low_power_mode: true, session_locked: false, display_asleep: false }");
    // screen() sets only the name and frame, so the other fields show their defaults: dock None,
    // scale and effect_scale 1.0.
    EXPECT_EQ(debug_text(screen("HDMI-1", 0, 0, 1920, 1080)),
              "Monitor { dock: None, name: \"HDMI-1\", x: 0.0, y: 0.0, w: 1920.0, h: 1080.0, scale: 1.0, "
              "effect_scale: 1.0 }");
    EXPECT_EQ(debug_text(WindowInfo{1, 2, 3, 4, 42}), "WindowInfo { x: 1.0, y: 2.0, w: 3.0, h: 4.0, number: 42 }");
    EXPECT_EQ(debug_text(1e21), "1e21");
    EXPECT_EQ(debug_text(std::nan("")), "NaN");
}

// The overlay takes its monitor's frame unchanged, negative x included. It is borderless,
// transparent, unfocused, fixed in size and kept above other windows without a shadow.
TEST(OverlayAttributes, BorderlessUnfocusedOnTopOverTheMonitor) {
    const WindowAttributes a = overlay_attributes(screen("", -1280, 10, 1280, 1024));
    EXPECT_EQ(a.title, "Zuvano App");
    EXPECT_FALSE(a.decorations);
    EXPECT_TRUE(a.transparent);
    EXPECT_FALSE(a.resizable);
    EXPECT_TRUE(a.visible);
    EXPECT_FALSE(a.active);
    EXPECT_TRUE(a.always_on_top);
    EXPECT_FALSE(a.shadow);
    EXPECT_EQ((GRect{a.x, a.y, a.w, a.h}), (GRect{-1280, 10, 1280, 1024}));
}

// The radius of the top corners each window manager draws, by the name it
// gives itself.
TEST(CornerRadius, ByWindowManagerName) {
    struct Case {
        const char* name;
        double radius;
    };
    // Names are matched after trimming surrounding whitespace and ignoring case, as "  gnome
    // shell\n" shows, but otherwise whole: "GNOME Shell 2" and "Mutter (Muffin)" get 0. Empty and
    // unknown names also get square corners.
    const Case cases[] = {
        // Rounded: GNOME's mutter, under either name.
        {"GNOME Shell", 12.0},
        {"Mutter", 12.0},
        {"  gnome shell\n", 12.0},
        // Small: KDE's KWin.
        {"KWin", 3.0},
        {"kwin_x11", 3.0},
        // Square: the rest, none and unknown ones.
        {"Openbox", 0.0},
        {"Xfwm4", 0.0},
        {"i3", 0.0},
        {"", 0.0},
        {"Mutter (Muffin)", 0.0},
        {"GNOME Shell 2", 0.0},
    };
    // Streaming c.name labels the failing window manager name, since every row shares this one
    // test.
    for (const Case& c : cases) EXPECT_EQ(corner_radius_for_window_manager(c.name), c.radius) << c.name;
}

}  // namespace
}  // namespace zuvano
