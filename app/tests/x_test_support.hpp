// Helpers for tests against a private X server: a second client standing in
// for other programs, a window manager and a compositor when a test needs
// them, RandR monitors, and waiting for the server's answers.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11_connection.hpp"
#include "testsupport/child_process.hpp"

namespace zuvano::testing {

// Polls until the condition holds or two seconds pass.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Reads every event the connection has and shows it to its listeners.
inline void pump(XConnection& x) {
    XSync(x.display(), False);
    while (XPending(x.display()) > 0) {
        XEvent event;
        XNextEvent(x.display(), &event);
        x.dispatch(event);
    }
    XSync(x.display(), False);  // what the listeners asked for reaches the server
}

// A child process (window manager, compositor) on the test's display.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            end_with_parent(parent);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }

    // Ends it with the signal (SIGKILL: as if it crashed) and waits for it.
    void stop(int signal = SIGTERM) {
        if (m_pid > 0) {
            kill(m_pid, signal);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t m_pid = -1;
};

// Another program's connection, with a few plain actions.
class OtherClient {
public:
    OtherClient() : m_display(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (m_display) XCloseDisplay(m_display);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    // A plain window selecting button presses, mapped unless asked not to.
    Window open_window(int x, int y, unsigned w, unsigned h, const char* type = nullptr, bool map = true) {
        XSetWindowAttributes set{};
        set.event_mask = ButtonPressMask | StructureNotifyMask;
        set.background_pixel = 0xffffff;
        const Window window = XCreateWindow(m_display, root(), x, y, w, h, 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWEventMask | CWBackPixel, &set);
        if (type) {
            const Atom value = atom(type);
            XChangeProperty(m_display, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        }
        // Ask the window manager to keep the requested position.
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = int(w);
        hints.height = int(h);
        XSetWMNormalHints(m_display, window, &hints);
        if (map) XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }

    void set_cardinals(Window window, const char* property, const std::vector<long>& values) {
        XChangeProperty(m_display, window, atom(property), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
        XSync(m_display, False);
    }

    // Whether a button press reached the window since the last call.
    bool got_button_press(Window window) {
        XSync(m_display, False);
        XEvent event;
        bool got = false;
        while (XCheckTypedWindowEvent(m_display, window, ButtonPress, &event)) got = true;
        return got;
    }

    void click_at(int x, int y) {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }

    void key(KeySym sym, bool press) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), press ? True : False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// Counts the X errors of one connection while it lives (Xlib's handler is
// process-wide; this one only counts).
class XErrorCount {
public:
    explicit XErrorCount(Display* display) : m_display(display) {
        XSync(display, False);
        s_count = 0;
        m_previous = XSetErrorHandler([](Display*, XErrorEvent*) {
            ++s_count;
            return 0;
        });
    }
    ~XErrorCount() { XSetErrorHandler(m_previous); }
    int finish() {
        XSync(m_display, False);
        return s_count;
    }

private:
    static inline int s_count = 0;
    Display* m_display;
    XErrorHandler m_previous;
};

struct MonitorSetup {
    const char* name;
    int x, y, w, h;
    bool with_output;  // carries the server's only output (and so its name)
};

// Replaces the server's screens with the given RandR monitors. The output
// (the primary one) goes to the monitor that asks for it, which hides the
// automatic monitor of that output.
inline void set_monitors(Display* display, const std::vector<MonitorSetup>& setups) {
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    RROutput output = resources && resources->noutput > 0 ? resources->outputs[0] : 0;
    for (const MonitorSetup& setup : setups) {
        XRRMonitorInfo* m = XRRAllocateMonitor(display, setup.with_output ? 1 : 0);
        m->name = XInternAtom(display, setup.name, False);
        m->x = setup.x;
        m->y = setup.y;
        m->width = setup.w;
        m->height = setup.h;
        m->mwidth = setup.w / 4;
        m->mheight = setup.h / 4;
        if (setup.with_output) m->outputs[0] = output;
        XRRSetMonitor(display, root, m);
        XRRFreeMonitors(m);
    }
    if (output) XRRSetOutputPrimary(display, root, output);
    if (resources) XRRFreeScreenResources(resources);
    XSync(display, False);
}

}  // namespace zuvano::testing
