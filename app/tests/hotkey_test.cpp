// The system-wide hotkey on X11: the grab, a grab another program already
// holds, press and release reaching the menu request once, a keyboard
// remapping, and the grab made at start before anything of the program shows.
#include <gtest/gtest.h>

// Before the X headers, whose macros clash with names in the core's headers.
#include "app_rig.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/event_loop.hpp"
#include "platform/hotkey.hpp"
#include "testsupport/xvfb.hpp"
#include "x_test_support.hpp"

namespace zuvano {
namespace {

using testing::OtherClient;

class HotkeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_xvfb.ok());
        auto x = XConnection::open();
        ASSERT_TRUE(x) << x.error();
        m_x = x.value();
        m_other = std::make_unique<OtherClient>();
        auto service = HotkeyService::start(m_x);
        ASSERT_TRUE(service) << service.error();
        m_service = std::move(service).value();
        m_service->set_callback([this](const HotkeyEvent& e) { m_events.push_back(e.state); });
    }

    // Types the keys through XTest (as another program) and reads what the
    // service reported.
    void press(std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) m_other->key(k, true);
    }
    void release(std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) m_other->key(k, false);
    }
    void pump() { testing::pump(*m_x); }

    zuvano::testing::Xvfb m_xvfb;
    std::shared_ptr<XConnection> m_x;
    std::unique_ptr<OtherClient> m_other;
    std::unique_ptr<HotkeyService> m_service;
    std::vector<HotkeyState> m_events;
};

TEST_F(HotkeyTest, PressAndReleaseReportedOnceEach) {
    ASSERT_TRUE(m_service->register_hotkey(menu_hotkey()).ok());
    press({XK_Control_L, XK_Alt_L, XK_Super_L, XK_k});
    press({XK_k});  // held down: a repeated press
    release({XK_k});
    pump();
    EXPECT_EQ(m_events, (std::vector<HotkeyState>{HotkeyState::Pressed, HotkeyState::Released}));

    // With Caps Lock and Num Lock on it still works.
    m_events.clear();
    press({XK_Caps_Lock});
    release({XK_Caps_Lock});
    press({XK_Num_Lock});
    release({XK_Num_Lock});
    press({XK_k});
    release({XK_k, XK_Super_L, XK_Alt_L, XK_Control_L});
    pump();
    EXPECT_EQ(m_events, (std::vector<HotkeyState>{HotkeyState::Pressed, HotkeyState::Released}));
}

// After a keyboard remapping the hotkey works where the keys now are: K on
// another key code, then Super on another modifier bit.
TEST_F(HotkeyTest, KeyboardRemappingGrabsTheKeysAgain) {
    ASSERT_TRUE(m_service->register_hotkey(menu_hotkey()).ok());
    Display* d = m_other->display();
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(d, &min_code, &max_code);
    KeyCode free_code = 0;
    for (int code = max_code; code >= min_code && !free_code; --code) {
        int per_code = 0;
        KeySym* syms = XGetKeyboardMapping(d, KeyCode(code), 1, &per_code);
        bool empty = true;
        for (int i = 0; i < per_code; ++i) empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (empty) free_code = KeyCode(code);
    }
    ASSERT_NE(free_code, 0);
    const KeyCode old_code = XKeysymToKeycode(d, XK_k);
    KeySym k = XK_k, nothing = NoSymbol;
    XChangeKeyboardMapping(d, free_code, 1, &k, 1);
    XChangeKeyboardMapping(d, old_code, 1, &nothing, 1);
    XSync(d, False);
    pump();

    const auto code_of = [&](KeySym sym) { return sym == XK_k ? free_code : XKeysymToKeycode(d, sym); };
    const auto chord = [&] {
        const KeySym pressed[] = {XK_Control_L, XK_Alt_L, XK_Super_L, XK_k};
        const KeySym released[] = {XK_k, XK_Super_L, XK_Alt_L, XK_Control_L};
        for (KeySym sym : pressed) XTestFakeKeyEvent(d, code_of(sym), True, 0);
        for (KeySym sym : released) XTestFakeKeyEvent(d, code_of(sym), False, 0);
        XSync(d, False);
        pump();
    };
    chord();
    EXPECT_EQ(m_events, (std::vector<HotkeyState>{HotkeyState::Pressed, HotkeyState::Released})) << "K moved";

    // Super from Mod4 to Mod3.
    XModifierKeymap* map = XGetModifierMapping(d);
    const KeyCode super = XKeysymToKeycode(d, XK_Super_L);
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        if (map->modifiermap[i] == super) map->modifiermap[i] = 0;
    }
    map = XInsertModifiermapEntry(map, super, Mod3MapIndex);
    ASSERT_EQ(XSetModifierMapping(d, map), MappingSuccess);
    XFreeModifiermap(map);
    XSync(d, False);
    pump();
    m_events.clear();
    chord();
    EXPECT_EQ(m_events, (std::vector<HotkeyState>{HotkeyState::Pressed, HotkeyState::Released})) << "Super moved";
}

TEST_F(HotkeyTest, OtherModifiersOrNoneDoNotTrigger) {
    ASSERT_TRUE(m_service->register_hotkey(menu_hotkey()).ok());
    press({XK_Control_L, XK_Alt_L, XK_k});
    release({XK_k, XK_Alt_L, XK_Control_L});
    press({XK_k});
    release({XK_k});
    pump();
    EXPECT_TRUE(m_events.empty());
}

TEST_F(HotkeyTest, AGrabHeldByAnotherProgramIsAnErrorText) {
    Display* d = m_other->display();
    const KeyCode k = XKeysymToKeycode(d, XK_k);
    XGrabKey(d, k, ControlMask | Mod1Mask | Mod4Mask, m_other->root(), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);

    const Result<void> result = m_service->register_hotkey(menu_hotkey());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "o atalho já está reservado por outro programa");

    // Nothing of ours stays grabbed: once the other program lets go, it works.
    XUngrabKey(d, k, ControlMask | Mod1Mask | Mod4Mask, m_other->root());
    XSync(d, False);
    EXPECT_TRUE(m_service->register_hotkey(menu_hotkey()).ok());
}

TEST_F(HotkeyTest, ReleasedWhenTheServiceGoes) {
    ASSERT_TRUE(m_service->register_hotkey(menu_hotkey()).ok());
    m_service.reset();
    XSync(m_x->display(), False);
    Display* d = m_other->display();
    testing::XErrorCount errors(d);
    XGrabKey(d, XKeysymToKeycode(d, XK_k), ControlMask | Mod1Mask | Mod4Mask, m_other->root(), False,
             GrabModeAsync, GrabModeAsync);
    EXPECT_EQ(errors.finish(), 0) << "another program can take the key";
}

TEST_F(HotkeyTest, PressPostsOneMenuRequestThroughTheLoop) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    auto service = HotkeyService::start(loop.value().connection());
    ASSERT_TRUE(service);
    ASSERT_TRUE(service.value()->register_hotkey(menu_hotkey()).ok());
    const EventLoopProxy proxy = loop.value().proxy();
    const Poster post = [proxy](UserEvent event) { return proxy.post(std::move(event)); };
    service.value()->set_callback([post](const HotkeyEvent& e) { on_hotkey(post, e); });

    int menus = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    loop.value().run([&](LoopEvent&& event, ActiveLoop& active) {
        if (std::holds_alternative<Resumed>(event)) {
            press({XK_Control_L, XK_Alt_L, XK_Super_L, XK_k});
            release({XK_k, XK_Super_L, XK_Alt_L, XK_Control_L});
            active.wake_at(end);
        } else if (auto* user = std::get_if<UserEvent>(&event)) {
            EXPECT_TRUE(std::holds_alternative<UserEvent::ShowMenu>(user->value));
            ++menus;
        } else if (std::holds_alternative<AboutToWait>(event) && std::chrono::steady_clock::now() >= end) {
            active.exit();
        }
    });
    EXPECT_EQ(menus, 1);
}

}  // namespace
}  // namespace zuvano

namespace zuvano {
namespace {

// A toolkit that installs its own error handler after ours (and ignores
// errors of displays it did not open) must not hide a refused grab.
int g_toolkit_errors = 0;
int toolkit_handler(Display*, XErrorEvent*) {
    ++g_toolkit_errors;
    return 0;
}

TEST_F(HotkeyTest, RefusedGrabSeenAfterAToolkitTookTheErrorHandler) {
    Display* d = m_other->display();
    XGrabKey(d, XKeysymToKeycode(d, XK_k), ControlMask | Mod1Mask | Mod4Mask, m_other->root(), False,
             GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    const XErrorHandler ours = XSetErrorHandler(toolkit_handler);
    const Result<void> result = m_service->register_hotkey(menu_hotkey());
    EXPECT_EQ(XSetErrorHandler(ours), toolkit_handler) << "the toolkit's handler is back in place";
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(g_toolkit_errors, 0);
}

}  // namespace
}  // namespace zuvano

namespace zuvano {
namespace {

// True when the menu's hotkey is grabbed already: another client's grab of
// the same keys is refused (and undone when it was not).
bool hotkey_taken(testing::OtherClient& other) {
    Display* d = other.display();
    const KeyCode k = XKeysymToKeycode(d, XK_k);
    testing::XErrorCount errors(d);
    XGrabKey(d, k, ControlMask | Mod1Mask | Mod4Mask, other.root(), False, GrabModeAsync, GrabModeAsync);
    if (errors.finish() != 0) return true;
    XUngrabKey(d, k, ControlMask | Mod1Mask | Mod4Mask, other.root());
    XSync(d, False);
    return false;
}

// Whoever sees the program started may press the hotkey at once: the keys
// are grabbed before the overlays are made (their first frame follows) and
// before the menu and its panel item.
TEST_F(HotkeyTest, GrabbedAtStartBeforeTheOverlaysAndTheMenu) {
    m_service.reset();  // the fixture's own grab is not the App's
    std::vector<std::pair<std::string, bool>> seen;
    testing::Rig rig(
        {testing::display_at("A", 0), testing::display_at("B", 1440)}, Prefs{}, {}, false, nullptr,
        [&](AppServices& s) {
            s.menu_view = [&]() -> Result<std::unique_ptr<MenuView>> {
                seen.emplace_back("menu", hotkey_taken(*m_other));
                return make_error("sem menu neste teste");
            };
        },
        [&](testing::FakeLoop& loop) {
            loop.x = m_x;
            loop.on_create_window = [&] { seen.emplace_back("overlay", hotkey_taken(*m_other)); };
        });
    const std::vector<std::pair<std::string, bool>> expected = {{"overlay", true}, {"overlay", true}, {"menu", true}};
    EXPECT_EQ(seen, expected) << rig.log.text();
    EXPECT_TRUE(hotkey_taken(*m_other)) << "kept after the start";
}

}  // namespace
}  // namespace zuvano
