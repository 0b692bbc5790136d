// The system-wide hotkey service on X11: keys grabbed on the root window,
// whatever the state of Caps Lock and Num Lock, reported to one process-wide
// callback as pressed or released. Auto-repeat is folded away: holding the
// keys gives one press and one release.
//
// The menu's hotkey is Control+Alt+Super+K, the X11 counterpart of
// Control-Option-Command-K. After a keyboard remapping (another layout, a
// moved modifier) the keys are grabbed again where they now are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/user_event.hpp"
#include "platform/x11_connection.hpp"
#include "result.hpp"

namespace zuvano {

enum class HotkeyState { Pressed, Released };

struct HotkeyEvent {
    std::uint32_t id = 0;
    HotkeyState state = HotkeyState::Pressed;
};

// Modifiers by meaning; the service finds which X modifier bit carries each.
enum HotkeyModifier : unsigned {
    kShift = 1u << 0,
    kControl = 1u << 1,
    kAlt = 1u << 2,
    kSuper = 1u << 3,
};

struct Hotkey {
    unsigned modifiers = 0;     // HotkeyModifier bits
    unsigned long keysym = 0;   // X keysym, e.g. XK_k
    std::uint32_t id() const { return (modifiers << 24) ^ static_cast<std::uint32_t>(keysym); }
    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// Control+Alt+Super+K.
Hotkey menu_hotkey();

// The core's hotkey callback: a press asks for the menu through the proxy; a
// release posts nothing.
void on_hotkey(const Poster& post, const HotkeyEvent& event);

class HotkeyService {
public:
    // Error: the service cannot work on this connection (no root window).
    static Result<std::unique_ptr<HotkeyService>> start(std::shared_ptr<XConnection> connection);
    ~HotkeyService();  // ungrabs every registered key
    HotkeyService(const HotkeyService&) = delete;
    HotkeyService& operator=(const HotkeyService&) = delete;

    // Grabs the key. Error when another program holds it or the key does not
    // exist on the keyboard; nothing stays grabbed then.
    Result<void> register_hotkey(const Hotkey& hotkey);
    void unregister(const Hotkey& hotkey);

    // Called on the main thread, from the event loop.
    void set_callback(std::function<void(const HotkeyEvent&)> callback) { m_callback = std::move(callback); }

private:
    struct Grab {
        Hotkey hotkey;
        int keycode = 0;
        unsigned mask = 0;  // X modifier mask
        bool down = false;
    };

    explicit HotkeyService(std::shared_ptr<XConnection> connection);
    void on_event(const _XEvent& event);
    void read_modifiers();
    unsigned x_mask(unsigned modifiers) const;
    std::vector<unsigned> lock_variants() const;
    void grab(const Grab& grab);
    void ungrab(const Grab& grab);
    void remap();

    std::shared_ptr<XConnection> m_x;
    int m_listener = 0;
    unsigned m_alt_mask = 0;
    unsigned m_super_mask = 0;
    unsigned m_num_lock_mask = 0;
    std::vector<Grab> m_grabs;
    std::function<void(const HotkeyEvent&)> m_callback;
};

}  // namespace zuvano
