// A `Platform` for tests of the core: every answer is a field the test sets,
// and every call the core makes is counted or recorded. No display needed.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/rules.hpp"

namespace zuvano {

class FakePlatform : public Platform {
public:
    // Answers.
    std::vector<Monitor> monitors_answer;
    std::vector<WindowInfo> windows_answer;
    std::optional<CursorPoint> cursor_answer;
    PowerState power_answer;
    bool autostart_on = false;               // changed by a successful set_autostart
    bool autostart_supported_answer = true;
    std::optional<std::string> autostart_error;  // set_autostart fails with this text
    double corner_radius_answer = 12.0;
    bool overlays_visible_answer = true;
    bool on_main_thread = true;             // false: monitors and the pop-up do nothing

    // What the core did.
    struct Calls {
        int monitors = 0;
        int layer_window_attributes = 0;
        int visible_windows = 0;
        int cursor_position = 0;
        int power_state = 0;
        int autostart_enabled = 0;
        int autostart_supported = 0;
        int default_corner_radius = 0;
        int covers_monitor = 0;
    };
    mutable Calls calls;
    std::vector<std::pair<WindowId, std::string>> configured;  // window, monitor name
    std::vector<bool> set_autostart_calls;
    std::vector<NativeMenu*> popups;
    std::function<void()> activation_callback;

    // The application became active: runs the callback. True when there was
    // one.
    bool activate();

    std::vector<Monitor> monitors() override;
    WindowAttributes layer_window_attributes(const Monitor& monitor) const override;
    void configure_layer_window(OverlayWindow& window, const Monitor& monitor) override;
    std::vector<WindowInfo> visible_windows() override;
    std::optional<CursorPoint> cursor_position() override;
    PowerState power_state() override;
    bool autostart_enabled() override;
    Result<void> set_autostart(bool enable) override;
    bool autostart_supported() override;
    void popup_menu_at_cursor(NativeMenu* menu) override;
    void on_app_activated(std::function<void()> callback) override;
    double default_corner_radius() const override;
    bool covers_monitor(const Monitor& monitor, std::span<const WindowInfo> windows) const override;
    bool overlays_visible(const Monitor&) const override { return overlays_visible_answer; }
};

}  // namespace zuvano
