/*
 * Grabs global key combinations on the X root window and turns matching key events into press and
 * release reports. The constructor reads which Mod bits carry Alt, Super and Num Lock, turns on
 * detectable auto-repeat and routes connection events to on_event. register_hotkey maps a keysym
 * and meaning-based modifiers to a key code and X mask, then grabs it once per lock combination.
 * m_grabs is shared by registration, the event handler and remap, which rebuilds every grab after
 * a MappingNotify; the destructor ungrabs them all.
 */
#include "platform/hotkey.hpp"

// Before the X headers, whose macros (Always, Never, None) clash with names here.
#include "log.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>

#include "platform/x11_handles.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::platform::linux"};

// The X modifier bit (Mod1..Mod5) that carries any of the keysyms, 0 if none.
unsigned modifier_bit(Display* display, std::initializer_list<KeySym> keysyms) {
    // Each of the rows Mod1MapIndex to Mod5MapIndex holds max_keypermod key codes, and only group
    // 0 level 0 of each code is compared. The first matching row wins: Alt on Mod1 gives 1 << 3,
    // which is Mod1Mask.
    const x11::ModifierMap map(XGetModifierMapping(display));
    if (!map) return 0;
    unsigned found = 0;
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex && !found; ++modifier) {
        for (int k = 0; k < map->max_keypermod && !found; ++k) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
            if (code == 0) continue;
            const KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
            if (std::find(keysyms.begin(), keysyms.end(), sym) != keysyms.end()) found = 1u << modifier;
        }
    }
    return found;
}

}  // namespace

void on_hotkey(const Poster& post, const HotkeyEvent& event) {
    if (event.state == HotkeyState::Pressed) post(UserEvent{UserEvent::ShowMenu{}});
}

Hotkey menu_hotkey() { return {kControl | kAlt | kSuper, XK_k}; }

Result<std::unique_ptr<HotkeyService>> HotkeyService::start(std::shared_ptr<XConnection> connection) {
    // Refuses a null connection, or one with no display, before anything is constructed.
    if (!connection || !connection->display()) return make_error("sem ligação ao servidor X");
    return std::unique_ptr<HotkeyService>(new HotkeyService(std::move(connection)));
}

HotkeyService::HotkeyService(std::shared_ptr<XConnection> connection) : m_x(std::move(connection)) {
    Display* display = m_x->display();
    read_modifiers();
    // Without this, holding a key repeats release-press pairs.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    m_listener = m_x->add_listener([this](const XEvent& event) { on_event(event); });
}

HotkeyService::~HotkeyService() {
    for (const Grab& grab : m_grabs) ungrab(grab);
    XFlush(m_x->display());
    m_x->remove_listener(m_listener);
}

void HotkeyService::read_modifiers() {
    Display* display = m_x->display();
    m_alt_mask = modifier_bit(display, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});
    m_super_mask = modifier_bit(display, {XK_Super_L, XK_Super_R, XK_Hyper_L, XK_Hyper_R});
    m_num_lock_mask = modifier_bit(display, {XK_Num_Lock});
}

unsigned HotkeyService::x_mask(unsigned modifiers) const {
    unsigned mask = 0;
    if (modifiers & kShift) mask |= ShiftMask;
    if (modifiers & kControl) mask |= ControlMask;
    // When no Mod bit carries Alt or Super, Mod1 and Mod4 are used so the key can still be
    // grabbed.
    if (modifiers & kAlt) mask |= m_alt_mask ? m_alt_mask : Mod1Mask;
    if (modifiers & kSuper) mask |= m_super_mask ? m_super_mask : Mod4Mask;
    return mask;
}

// The grab must match with Caps Lock and Num Lock on or off.
std::vector<unsigned> HotkeyService::lock_variants() const {
    // For a mask M this gives M and M|Lock, plus M|NumLock and M|NumLock|Lock when a Num Lock bit
    // exists.
    std::vector<unsigned> variants = {0, LockMask};
    if (m_num_lock_mask) {
        variants.push_back(m_num_lock_mask);
        variants.push_back(m_num_lock_mask | LockMask);
    }
    return variants;
}

void HotkeyService::grab(const Grab& grab) {
    for (unsigned lock : lock_variants()) {
        XGrabKey(m_x->display(), grab.keycode, grab.mask | lock, m_x->root(), False, GrabModeAsync, GrabModeAsync);
    }
}

void HotkeyService::ungrab(const Grab& grab) {
    // A key code of 0 marks a grab lost during a remap, with nothing held.
    if (grab.keycode == 0) return;
    for (unsigned lock : lock_variants()) {
        XUngrabKey(m_x->display(), grab.keycode, grab.mask | lock, m_x->root());
    }
}

// The keyboard was remapped: a key may now sit on another key code and a
// modifier on another bit, so the old grabs are released and made again.
void HotkeyService::remap() {
    Display* display = m_x->display();
    {
        // Released before read_modifiers, because the old grabs' masks were built from the old
        // modifier bits.
        XErrorTrap trap(display);
        for (const Grab& g : m_grabs) ungrab(g);
    }
    read_modifiers();
    for (Grab& g : m_grabs) {
        g.keycode = XKeysymToKeycode(display, g.hotkey.keysym);
        g.mask = x_mask(g.hotkey.modifiers);
        g.down = false;
        if (g.keycode == 0) {
            kLog.warn("atalho perdido após mudança do teclado: a tecla já não existe");
            continue;
        }
        XErrorTrap trap(display);
        grab(g);
        // A nonzero result means some lock variant failed, as when another client holds it. All
        // variants are then released, and the entry stays in m_grabs with key code 0.
        if (trap.finish() != 0) {
            XErrorTrap cleanup(display);
            ungrab(g);
            g.keycode = 0;
            kLog.warn("atalho perdido após mudança do teclado: reservado por outro programa");
        }
    }
    XFlush(display);
}

Result<void> HotkeyService::register_hotkey(const Hotkey& hotkey) {
    const bool known = std::any_of(m_grabs.begin(), m_grabs.end(),
                                   [&](const Grab& g) { return g.hotkey == hotkey; });
    // Registering the same hotkey again succeeds without grabbing twice.
    if (known) return {};
    Display* display = m_x->display();
    const KeyCode keycode = XKeysymToKeycode(display, hotkey.keysym);
    if (keycode == 0) return make_error("a tecla do atalho não existe neste teclado");
    const Grab added{hotkey, keycode, x_mask(hotkey.modifiers), false};
    XErrorTrap trap(display);
    grab(added);
    if (trap.finish() != 0) {
        // Release whichever variants did succeed.
        XErrorTrap cleanup(display);
        ungrab(added);
        return make_error("o atalho já está reservado por outro programa");
    }
    m_grabs.push_back(added);
    return {};
}

void HotkeyService::unregister(const Hotkey& hotkey) {
    const auto same = [&](const Grab& g) { return g.hotkey == hotkey; };
    for (const Grab& grab : m_grabs) {
        if (same(grab)) ungrab(grab);
    }
    std::erase_if(m_grabs, same);
    XFlush(m_x->display());
}

void HotkeyService::on_event(const XEvent& event) {
    if (event.type == MappingNotify) {
        XMappingEvent mapping = event.xmapping;
        // Xlib's cached keymap is refreshed from a copy, since the call takes a non-const event,
        // before remap reads key codes.
        XRefreshKeyboardMapping(&mapping);
        if (mapping.request == MappingKeyboard || mapping.request == MappingModifier) remap();
        return;
    }
    if (event.type != KeyPress && event.type != KeyRelease) return;
    const XKeyEvent& key = event.xkey;
    if (key.window != m_x->root()) return;
    // Only Shift, Control and the found Alt and Super bits are compared. A press of
    // Control+Alt+Super+K with Caps Lock on has state Control|Mod1|Mod4|Lock, which masks to
    // Control|Mod1|Mod4 and equals the grab's mask.
    const unsigned relevant = x_mask(kShift | kControl | kAlt | kSuper);
    for (Grab& grab : m_grabs) {
        if (int(key.keycode) != grab.keycode) continue;
        if (event.type == KeyPress) {
            // A press counts only with exactly the grabbed modifiers; a
            // repeated press while held is not a new press.
            if ((key.state & relevant) != grab.mask || grab.down) continue;
            grab.down = true;
            if (m_callback) m_callback({grab.hotkey.id(), HotkeyState::Pressed});
        } else if (grab.down) {
            grab.down = false;
            if (m_callback) m_callback({grab.hotkey.id(), HotkeyState::Released});
        }
    }
}

}  // namespace zuvano
