// The program's one connection to the X server, shared by the event loop,
// every window, the platform services and the hotkey. It closes when the last
// holder lets go, so it outlives every window and GPU surface.
//
// X errors never end the program: a process-wide handler records them for
// an active `XErrorTrap` (the call that expects them) and otherwise only logs
// them, since a window may vanish between listing it and asking about it.
// Losing the server ends the program with status 0 and a log line, noticed
// by Xlib or by a small thread that watches the connection's socket; the
// files registered for an end at once (platform/quit_signals.hpp) are
// removed first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "result.hpp"

struct _XDisplay;
union _XEvent;
struct xcb_connection_t;

namespace zuvano {

class XConnection {
public:
    using Listener = std::function<void(const _XEvent&)>;

    // The display named by DISPLAY. Error: "não foi possível abrir o ecrã X {name}",
    // or "não foi possível abrir o ecrã X: DISPLAY não está definido".
    static Result<std::shared_ptr<XConnection>> open();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    _XDisplay* display() const { return m_display; }
    xcb_connection_t* xcb() const { return m_xcb; }
    int screen() const { return m_screen; }
    unsigned long root() const { return m_root; }

    // Interned once, then cached.
    unsigned long atom(const std::string& name);

    // Adds event kinds this client receives on the root window; masks from
    // several users add up.
    void select_root_events(long mask);

    // Every event the loop reads is shown to the listeners in the order they
    // were added. The id removes it again.
    int add_listener(Listener listener);
    void remove_listener(int id);
    void dispatch(const _XEvent& event);

private:
    XConnection(_XDisplay* display);

    _XDisplay* m_display;
    xcb_connection_t* m_xcb;
    int m_screen;
    unsigned long m_root;
    long m_root_mask = 0;
    std::map<std::string, unsigned long> m_atoms;
    std::map<int, Listener> m_listeners;
    int m_next_listener = 1;
    int m_wake = -1;       // stops the server watch
    std::thread m_watch;   // ends the program when the server closes the connection
};

// Collects the X errors of the requests made while it lives (main thread).
// `finish` waits for the server to answer them all and returns the first
// error's code, 0 when there was none.
class XErrorTrap {
public:
    explicit XErrorTrap(_XDisplay* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    int finish();

private:
    _XDisplay* m_display;
    XErrorTrap* m_outer;
    void (*m_handler)() = nullptr;  // the error handler to restore, as a generic function pointer
    bool m_finished = false;
};

// True on the process's initial thread, which runs the event loop.
bool on_main_thread();

// Puts the program's X error and lost-server handlers back in place after a
// toolkit opened a display of its own and installed its own handlers (GTK's
// would end the program with status 1 when the server goes).
void reclaim_x_handlers();

}  // namespace zuvano
