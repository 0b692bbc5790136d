// The Linux platform against a private X server: screens from RandR, panels
// as the Dock, the window list with and without a window manager (and after
// one was killed), the overlay window set-up under a compositing manager that
// comes and goes, the corner radius by window manager, and a second start of
// the program.
#include <gtest/gtest.h>

#include <thread>

#include "platform/autostart.hpp"
#include "platform/linux_platform.hpp"
#include "platform/single_instance.hpp"
#include "platform/window_manager.hpp"
#include "platform/window_create.hpp"
#include "platform_test_util.hpp"
#include "testsupport/test_env.hpp"
#include "testsupport/xvfb.hpp"
#include "x_test_support.hpp"

namespace zuvano {
namespace {

using testing::MonitorSetup;
using testing::OtherClient;
using testing::wait_until;

class LinuxPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_xvfb.ok());
        m_other = std::make_unique<OtherClient>();
        ASSERT_TRUE(m_other->display());
        auto x = XConnection::open();
        ASSERT_TRUE(x) << x.error();
        m_x = x.value();
        m_platform = std::make_unique<LinuxPlatform>(m_x, m_program);
    }

    // Starts openbox and waits until it manages the screen.
    void start_window_manager() {
        m_wm = std::make_unique<testing::Child>(std::vector<std::string>{"openbox", "--sm-disable"});
        ASSERT_TRUE(wait_until([&] { return root_has("_NET_SUPPORTING_WM_CHECK"); }, std::chrono::seconds(10)));
        // A window mapped while it starts up can be missed; once it manages a
        // probe window it manages every later one.
        const Window probe = m_other->open_window(0, 0, 100, 100);
        bool managed = false;
        for (int attempt = 0; attempt < 20 && !managed; ++attempt) {
            managed = wait_until([&] { return !m_platform->visible_windows().empty(); },
                                 std::chrono::milliseconds(500));
            if (!managed) {
                XUnmapWindow(m_other->display(), probe);
                XMapWindow(m_other->display(), probe);
                XSync(m_other->display(), False);
            }
        }
        ASSERT_TRUE(managed);
        XDestroyWindow(m_other->display(), probe);
        XSync(m_other->display(), False);
        ASSERT_TRUE(wait_until([&] { return m_platform->visible_windows().empty(); }));
    }

    // Starts xcompmgr, waits until it owns the compositing selection and
    // lets the platform read the notice.
    void start_compositor() {
        m_compositor = std::make_unique<testing::Child>(std::vector<std::string>{"xcompmgr"});
        ASSERT_TRUE(wait_until([&] { return compositor_owned(); }, std::chrono::seconds(10)));
        ASSERT_TRUE(wait_until([&] {
            testing::pump(*m_x);
            return m_platform->overlays_visible({});
        }));
    }

    bool compositor_owned() {
        return XGetSelectionOwner(m_other->display(), m_other->atom("_NET_WM_CM_S0")) != 0;
    }

    int map_state(Window w) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_other->display(), w, &attributes);
        return attributes.map_state;
    }

    bool has_property(Window window, const char* property) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_other->display(), window, m_other->atom(property), 0, 1, False, AnyPropertyType, &type,
                           &format, &items, &after, &data);
        if (data) XFree(data);
        return type != 0;
    }
    bool root_has(const char* property) { return has_property(m_other->root(), property); }

    std::vector<std::int64_t> numbers() {
        std::vector<std::int64_t> list;
        for (const WindowInfo& w : m_platform->visible_windows()) list.push_back(w.number);
        return list;
    }

    Monitor only_monitor() {
        auto list = m_platform->monitors();
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? Monitor{} : list.front();
    }

    zuvano::testing::Xvfb m_xvfb{"2560x1024x24"};
    std::unique_ptr<OtherClient> m_other;
    std::shared_ptr<XConnection> m_x;
    // The program's path as main keeps it: the install path, which need not
    // be where this test program runs from.
    const std::filesystem::path m_program = "/opt/Zuvano App's/Zuvano App.app/Contents/MacOS/zuvano-app";
    std::unique_ptr<LinuxPlatform> m_platform;
    std::unique_ptr<testing::Child> m_wm;
    std::unique_ptr<testing::Child> m_compositor;
};

TEST_F(LinuxPlatformTest, TwoMonitorsSideBySideInOrder) {
    testing::set_monitors(m_other->display(), {{"L", 0, 0, 1280, 1024, true}, {"R", 1280, 0, 1280, 1024, false}});
    // The primary (carrying the output) comes first; the other has no output
    // and so is named by its frame.
    EXPECT_EQ(m_platform->monitors(), (std::vector<Monitor>{screen("screen", 0, 0, 1280, 1024),
                                                            screen("1280x1024@1280,0", 1280, 0, 1280, 1024)}));
}

TEST_F(LinuxPlatformTest, PrimaryOnTheRightPutsTheOtherAtNegativeX) {
    testing::set_monitors(m_other->display(), {{"R", 1280, 0, 1280, 1024, true}, {"L", 0, 0, 1280, 1024, false}});
    const auto list = m_platform->monitors();
    EXPECT_EQ(list, (std::vector<Monitor>{screen("screen", 0, 0, 1280, 1024),
                                          screen("1280x1024@0,0", -1280, 0, 1280, 1024)}));

    // A window spanning both is listed once, in the same global space.
    const Window spanning = m_other->open_window(1000, 100, 600, 400);
    const auto windows = m_platform->visible_windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], (WindowInfo{-280, 100, 600, 400, std::int64_t(spanning)}));
    EXPECT_TRUE(covers_monitor(list[1], {}) == false);
}

TEST_F(LinuxPlatformTest, MonitorsOffTheMainThreadIsEmpty) {
    std::vector<Monitor> list = {Monitor{}};
    std::thread([&] { list = m_platform->monitors(); }).join();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(m_platform->monitors().size(), 1u);
}

TEST_F(LinuxPlatformTest, EffectScaleFollowsXftDpi) {
    const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t144\n";
    XChangeProperty(m_other->display(), m_other->root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(m_other->display(), False);
    const Monitor m = only_monitor();
    EXPECT_EQ(m.scale, 1.0);
    EXPECT_EQ(m.effect_scale, 1.5);
}

TEST_F(LinuxPlatformTest, PanelWithStrutIsTheDockThenNarrowsToItsWindow) {
    testing::set_monitors(m_other->display(), {{"L", 0, 0, 1280, 1024, true}, {"R", 1280, 0, 1280, 1024, false}});
    // A 600-wide, 40-high panel centred at the bottom of the right screen.
    const Window panel = m_other->open_window(1620, 984, 600, 40, "_NET_WM_WINDOW_TYPE_DOCK");
    m_other->set_cardinals(panel, "_NET_WM_STRUT_PARTIAL", {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 1620, 2219});

    std::optional<testing::LogCapture> log(std::in_place);
    auto list = m_platform->monitors();
    ASSERT_EQ(list.size(), 2u);
    const auto lines = log->lines();
    log.reset();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "monitor screen: Dock None");
    EXPECT_EQ(lines[1].message, "monitor 1280x1024@1280,0: Dock Some(GRect { x: 1280.0, y: 984.0, w: 1280.0, h: 40.0 })");
    EXPECT_EQ(lines[1].target, "zuvano_app::platform::linux");
    EXPECT_EQ(list[0].dock, std::nullopt);
    EXPECT_EQ(list[1].dock, (GRect{1280, 984, 1280, 40})) << "before any window scan: the whole side";

    EXPECT_TRUE(m_platform->visible_windows().empty()) << "a panel is no application window";
    list = m_platform->monitors();
    EXPECT_EQ(list[1].dock, (GRect{1620, 984, 600, 40}));
}

// The window list is the same with a window manager (frames, stacking list)
// and without one (the root's children).
class WindowListTest : public LinuxPlatformTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowListTest, FrontToBackWithStableNumbers) {
    if (GetParam()) {
        ASSERT_NO_FATAL_FAILURE(start_window_manager());
    }
    const Window a = m_other->open_window(100, 100, 400, 300);
    const Window b = m_other->open_window(200, 150, 400, 300);
    const Window c = m_other->open_window(300, 200, 400, 300);
    const Window tiny = m_other->open_window(900, 100, 30, 300);  // under 40 even with a border
    const Window unmapped = m_other->open_window(900, 500, 300, 300, nullptr, false);
    const Window faded = m_other->open_window(1200, 100, 300, 300);
    m_other->set_cardinals(faded, "_NET_WM_WINDOW_OPACITY", {0x01000000});  // under 1 %
    const Window toolbar = m_other->open_window(1200, 500, 300, 300, "_NET_WM_WINDOW_TYPE_TOOLBAR");
    (void)tiny;
    (void)unmapped;
    (void)toolbar;

    const std::vector<std::int64_t> expected = {std::int64_t(c), std::int64_t(b), std::int64_t(a)};
    ASSERT_TRUE(wait_until([&] { return numbers() == expected; })) << ::testing::PrintToString(numbers());

    XRaiseWindow(m_other->display(), a);
    XSync(m_other->display(), False);
    const std::vector<std::int64_t> raised = {std::int64_t(a), std::int64_t(c), std::int64_t(b)};
    EXPECT_TRUE(wait_until([&] { return numbers() == raised; })) << ::testing::PrintToString(numbers());

    // Frames include the decorations the window manager adds around a.
    const auto windows = m_platform->visible_windows();
    ASSERT_FALSE(windows.empty());
    if (GetParam()) {
        EXPECT_GT(windows[0].w, 400.0);
        EXPECT_GT(windows[0].h, 300.0);
    } else {
        EXPECT_EQ(windows[0], (WindowInfo{100, 100, 400, 300, std::int64_t(a)}));
    }
}

TEST_P(WindowListTest, OwnOverlayNeverListedAndStaysOnTop) {
    if (GetParam()) {
        ASSERT_NO_FATAL_FAILURE(start_window_manager());
    }
    const Monitor m = only_monitor();
    auto overlay = create_window(m_x, m_platform->layer_window_attributes(m));
    ASSERT_TRUE(overlay) << overlay.error();
    m_platform->configure_layer_window(*overlay.value(), m);
    const Window other = m_other->open_window(100, 100, 400, 300);
    ASSERT_TRUE(wait_until([&] { return numbers() == std::vector<std::int64_t>{std::int64_t(other)}; }));

    // The other window was mapped after the overlay; the overlay is raised back above it.
    testing::pump(*m_x);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(m_other->display(), m_other->root(), &root, &parent, &children, &count);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(children[count - 1], overlay.value()->xid()) << "the overlay is the topmost window";
    XFree(children);

    // Raising the other window puts the overlay back on top of it.
    XRaiseWindow(m_other->display(), other);
    XSync(m_other->display(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    testing::pump(*m_x);
    XQueryTree(m_other->display(), m_other->root(), &root, &parent, &children, &count);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(children[count - 1], overlay.value()->xid()) << "the overlay is the topmost window again";
    XFree(children);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WindowListTest, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "openbox" : "bare"; });

TEST_F(LinuxPlatformTest, OverlayIs32BitCoversItsMonitorAndLetsClicksThrough) {
    ASSERT_NO_FATAL_FAILURE(start_compositor());
    testing::set_monitors(m_other->display(), {{"L", 0, 0, 1280, 1024, true}, {"R", 1280, 0, 1280, 1024, false}});
    const Monitor right = m_platform->monitors().at(1);
    const Window below = m_other->open_window(1280 + 540, 412, 200, 200);
    auto overlay = create_window(m_x, m_platform->layer_window_attributes(right));
    ASSERT_TRUE(overlay) << overlay.error();
    const Window w = overlay.value()->xid();
    XSync(m_x->display(), False);

    // Before the set-up the overlay catches the click itself.
    m_other->click_at(1920, 512);
    EXPECT_FALSE(m_other->got_button_press(below));

    m_platform->configure_layer_window(*overlay.value(), right);
    XSync(m_x->display(), False);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(m_other->display(), w, &attributes));
    EXPECT_EQ(attributes.depth, 32);
    EXPECT_NE(attributes.colormap, 0ul) << "a 32-bit window keeps its colormap";
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ((GRect{double(attributes.x), double(attributes.y), double(attributes.width),
                     double(attributes.height)}),
              (GRect{1280, 0, 1280, 1024}));

    m_other->click_at(1920, 512);
    EXPECT_TRUE(m_other->got_button_press(below)) << "the click at the overlay's centre reaches the window below";
}

std::size_t compositor_warnings(const testing::LogCapture& log) {
    std::size_t count = 0;
    for (const auto& line : log.lines()) {
        if (line.message.find("gestor de composição") != std::string::npos) ++count;
    }
    return count;
}

TEST_F(LinuxPlatformTest, WarnsOnceWhenNoCompositorRuns) {
    testing::LogCapture log;
    const Monitor m = only_monitor();
    for (int i = 0; i < 2; ++i) {
        auto overlay = create_window(m_x, m_platform->layer_window_attributes(m));
        ASSERT_TRUE(overlay);
        m_platform->configure_layer_window(*overlay.value(), m);
    }
    EXPECT_EQ(compositor_warnings(log), 1u);
}

TEST_F(LinuxPlatformTest, NoCompositorWarningUnderACompositor) {
    ASSERT_NO_FATAL_FAILURE(start_compositor());
    testing::LogCapture log;
    const Monitor m = only_monitor();
    auto overlay = create_window(m_x, m_platform->layer_window_attributes(m));
    ASSERT_TRUE(overlay);
    m_platform->configure_layer_window(*overlay.value(), m);
    EXPECT_EQ(compositor_warnings(log), 0u);
}

// Without a compositing manager an overlay would paint the screen black: it
// stays unmapped, and is mapped and unmapped as one comes and goes, with one
// log line at each change.
TEST_F(LinuxPlatformTest, OverlaysShownOnlyWhileACompositorRuns) {
    testing::LogCapture log;
    const Monitor m = only_monitor();
    const WindowAttributes attributes = m_platform->layer_window_attributes(m);
    EXPECT_FALSE(attributes.visible) << "not even mapped for a moment";
    auto overlay = create_window(m_x, attributes);
    ASSERT_TRUE(overlay);
    const Window w = overlay.value()->xid();
    m_platform->configure_layer_window(*overlay.value(), m);
    EXPECT_EQ(map_state(w), IsUnmapped);
    EXPECT_FALSE(m_platform->overlays_visible(m));
    EXPECT_EQ(compositor_warnings(log), 1u);

    ASSERT_NO_FATAL_FAILURE(start_compositor());
    EXPECT_EQ(map_state(w), IsViewable);
    EXPECT_TRUE(m_platform->overlays_visible(m));
    EXPECT_EQ(compositor_warnings(log), 2u);

    m_compositor->stop(SIGKILL);
    ASSERT_TRUE(wait_until([&] {
        testing::pump(*m_x);
        return !m_platform->overlays_visible(m);
    }));
    EXPECT_EQ(map_state(w), IsUnmapped);
    EXPECT_EQ(compositor_warnings(log), 3u);

    ASSERT_NO_FATAL_FAILURE(start_compositor());
    EXPECT_EQ(map_state(w), IsViewable);
    EXPECT_EQ(compositor_warnings(log), 4u);
}

// A window manager killed outright leaves its lists on the root; from then on
// the window tree is the truth, so a window opened afterwards is seen.
TEST_F(LinuxPlatformTest, ListsOfAKilledWindowManagerAreIgnored) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    EXPECT_EQ(window_manager_name(*m_x), "Openbox");
    m_wm->stop(SIGKILL);
    ASSERT_TRUE(root_has("_NET_CLIENT_LIST_STACKING")) << "the stale list this test is about";
    EXPECT_EQ(window_manager_name(*m_x), "");

    const Window later = m_other->open_window(200, 200, 300, 200);
    EXPECT_TRUE(wait_until([&] { return numbers() == std::vector<std::int64_t>{std::int64_t(later)}; }));
}

// It also leaves its frame extents on the windows it managed, which the X
// server hands back to the root undecorated: a window's frame is then its
// own rectangle, not one grown by a title bar that is no longer there.
TEST_F(LinuxPlatformTest, FrameExtentsOfAKilledWindowManagerAreIgnored) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    const Window w = m_other->open_window(200, 200, 300, 200);
    ASSERT_TRUE(wait_until([&] { return numbers() == std::vector<std::int64_t>{std::int64_t(w)}; }));
    ASSERT_GT(m_platform->visible_windows().at(0).h, 200.0) << "decorated while openbox runs";

    m_wm->stop(SIGKILL);
    ASSERT_TRUE(wait_until([&] { return window_manager_name(*m_x).empty(); }));
    ASSERT_TRUE(has_property(w, "_NET_FRAME_EXTENTS")) << "the stale extents this test is about";

    auto bare = [&] {
        Window child = 0;
        int x = 0, y = 0;
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_other->display(), w, &attributes);
        XTranslateCoordinates(m_other->display(), w, m_other->root(), 0, 0, &x, &y, &child);
        return WindowInfo{double(x), double(y), double(attributes.width), double(attributes.height),
                          std::int64_t(w)};
    };
    EXPECT_TRUE(wait_until([&] { return m_platform->visible_windows() == std::vector<WindowInfo>{bare()}; }))
        << ::testing::PrintToString(m_platform->visible_windows()) << " vs " << ::testing::PrintToString(bare());
}

// The corner radius answers by the running window manager's name, and only
// while its check window is alive.
TEST_F(LinuxPlatformTest, CornerRadiusFollowsTheRunningWindowManager) {
    EXPECT_EQ(m_platform->default_corner_radius(), 0.0) << "no window manager";

    Display* d = m_other->display();
    const Window check = m_other->open_window(0, 0, 1, 1, nullptr, /*map=*/false);
    const long id = long(check);
    for (Window on : {m_other->root(), check}) {
        XChangeProperty(d, on, m_other->atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
    }
    const std::string name = "GNOME Shell";
    XChangeProperty(d, check, m_other->atom("_NET_WM_NAME"), m_other->atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
    XSync(d, False);
    EXPECT_EQ(m_platform->default_corner_radius(), 12.0);

    XDestroyWindow(d, check);
    XSync(d, False);
    EXPECT_EQ(m_platform->default_corner_radius(), 0.0) << "the check window is gone";

    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    EXPECT_EQ(m_platform->default_corner_radius(), 0.0) << "openbox draws square corners";
}

// A second start on the display finds the first and asks it for the menu,
// through the activation callback; once the first is gone the next start
// runs.
TEST_F(LinuxPlatformTest, SecondStartReachesTheFirstAsActivation) {
    int activations = 0;
    m_platform->on_app_activated([&] { ++activations; });
    auto first = InstanceLock::claim(m_x);
    ASSERT_TRUE(first);

    auto second_x = XConnection::open();
    ASSERT_TRUE(second_x);
    EXPECT_FALSE(InstanceLock::claim(second_x.value())) << "the second start stands down";
    EXPECT_TRUE(wait_until([&] {
        testing::pump(*m_x);
        return activations == 1;
    }));

    first.reset();
    XSync(m_x->display(), False);
    EXPECT_TRUE(InstanceLock::claim(second_x.value())) << "the first one is gone";
    testing::pump(*m_x);
    EXPECT_EQ(activations, 1);
}

TEST_F(LinuxPlatformTest, CursorInGlobalPoints) {
    testing::set_monitors(m_other->display(), {{"R", 1280, 0, 1280, 1024, true}, {"L", 0, 0, 1280, 1024, false}});
    m_platform->monitors();
    XTestFakeMotionEvent(m_other->display(), -1, 100, 50, CurrentTime);
    XSync(m_other->display(), False);
    EXPECT_EQ(m_platform->cursor_position(), (CursorPoint{-1180, 50}));
}

TEST_F(LinuxPlatformTest, SmallAnswers) {
    EXPECT_TRUE(m_platform->autostart_supported());
    const PowerState power = m_platform->power_state();
    EXPECT_FALSE(power.display_asleep);
}

}  // namespace
}  // namespace zuvano

namespace zuvano {
namespace {

// The entry names the program's path kept from the start, never where the
// system says this process runs from now (after an install moved this
// copy's bundle away, a removed folder).
TEST_F(LinuxPlatformTest, OpenAtLoginWritesAndRemovesTheEntry) {
    testing::TempDir dir;
    testing::ScopedEnv env{{"XDG_CONFIG_HOME", dir.path().string()}};
    const auto entry = dir / "autostart" / "app.zuvano.ZuvanoApp.desktop";

    EXPECT_FALSE(m_platform->autostart_enabled());
    ASSERT_TRUE(m_platform->set_autostart(true).ok());
    EXPECT_TRUE(m_platform->autostart_enabled());
    const std::string text = testing::read_text(entry);
    EXPECT_NE(text.find("Exec=" + desktop_exec_argument(m_program.string()) + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(current_executable().value()), std::string::npos) << text;

    ASSERT_TRUE(m_platform->set_autostart(false).ok());
    EXPECT_FALSE(m_platform->autostart_enabled());
    EXPECT_TRUE(m_platform->set_autostart(false).ok());

    // Without a path kept, the entry is refused, and nothing is written.
    LinuxPlatform unknown(m_x, std::nullopt);
    const Result<void> refused = unknown.set_autostart(true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "o caminho do programa é desconhecido");
    EXPECT_FALSE(unknown.autostart_enabled());
}

}  // namespace
}  // namespace zuvano

namespace zuvano {
namespace {

// Every second start shows the menu, also one that comes right after a
// pop-up: the pop-up sends no such notice, so each one is the user's own.
TEST_F(LinuxPlatformTest, SecondStartRightAfterAPopUpShowsTheMenu) {
    struct Menu : NativeMenu {
        int shown = 0;
        void popup_at_pointer() override { ++shown; }
    } menu;
    int activations = 0;
    m_platform->on_app_activated([&] { ++activations; });
    auto first = InstanceLock::claim(m_x);
    ASSERT_TRUE(first);

    std::thread([&] { m_platform->popup_menu_at_cursor(&menu); }).join();
    EXPECT_EQ(menu.shown, 0) << "off the main thread nothing pops up";

    for (int round = 1; round <= 5; ++round) {
        m_platform->popup_menu_at_cursor(&menu);
        ASSERT_EQ(menu.shown, round);
        auto second_x = XConnection::open();
        ASSERT_TRUE(second_x);
        EXPECT_FALSE(InstanceLock::claim(second_x.value()));
        EXPECT_TRUE(wait_until([&] {
            testing::pump(*m_x);
            return activations == round;
        })) << "round " << round << ": the second start did not reach the callback";
    }
}

}  // namespace
}  // namespace zuvano
