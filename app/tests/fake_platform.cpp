/*
 * Implements the fake platform: each query bumps its counter in `calls` and returns the answer
 * field the test set, while calls that change things append to a record (`configured`,
 * `set_autostart_calls`, `popups`). Attribute and coverage questions go to the real rules, so the
 * core sees the same shapes and geometry that a real platform would produce.
 */
#include "fake_platform.hpp"

namespace zuvano {

bool FakePlatform::activate() {
    // With no callback registered through on_app_activated, nothing runs, and the false return
    // lets a test tell that case apart.
    if (!activation_callback) return false;
    activation_callback();
    return true;
}

std::vector<Monitor> FakePlatform::monitors() {
    ++calls.monitors;
    // When `on_main_thread` is false this is an empty list, so a test can model a query made from
    // the wrong thread.
    return on_main_thread ? monitors_answer : std::vector<Monitor>{};
}

WindowAttributes FakePlatform::layer_window_attributes(const Monitor& monitor) const {
    ++calls.layer_window_attributes;
    // Uses the real overlay attributes rather than a canned answer.
    return overlay_attributes(monitor);
}

void FakePlatform::configure_layer_window(OverlayWindow& window, const Monitor& monitor) {
    // Records the pair without counting it, so tests check which window went to which monitor.
    configured.emplace_back(window.id(), monitor.name);
}

std::vector<WindowInfo> FakePlatform::visible_windows() {
    ++calls.visible_windows;
    return windows_answer;
}

std::optional<CursorPoint> FakePlatform::cursor_position() {
    ++calls.cursor_position;
    return cursor_answer;
}

PowerState FakePlatform::power_state() {
    ++calls.power_state;
    return power_answer;
}

bool FakePlatform::autostart_enabled() {
    ++calls.autostart_enabled;
    return autostart_on;
}

Result<void> FakePlatform::set_autostart(bool enable) {
    set_autostart_calls.push_back(enable);
    // The call is recorded even when it fails, and on failure `autostart_on` keeps its old value.
    if (autostart_error) return make_error(*autostart_error);
    autostart_on = enable;
    return {};
}

bool FakePlatform::autostart_supported() {
    ++calls.autostart_supported;
    return autostart_supported_answer;
}

void FakePlatform::popup_menu_at_cursor(NativeMenu* menu) {
    // A null menu or a call off the main thread is neither recorded nor shown.
    if (!menu || !on_main_thread) return;
    popups.push_back(menu);
    menu->popup_at_pointer();
}

void FakePlatform::on_app_activated(std::function<void()> callback) { activation_callback = std::move(callback); }

double FakePlatform::default_corner_radius() const {
    ++calls.default_corner_radius;
    return corner_radius_answer;
}

bool FakePlatform::covers_monitor(const Monitor& monitor, std::span<const WindowInfo> windows) const {
    ++calls.covers_monitor;
    // Delegates to the real coverage rule while still counting the call.
    return zuvano::covers_monitor(monitor, windows);
}

}  // namespace zuvano
