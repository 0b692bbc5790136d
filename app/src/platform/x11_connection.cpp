#include "platform/x11_connection.hpp"

// Before the X headers, whose macros (Always, Never, None) clash with names here.
#include "log.hpp"
#include "platform/quit_signals.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/types.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <set>


namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::platform::linux"};

// The displays this program opened, the innermost active trap, the first
// error code it saw, and the handler that was installed before ours (a
// toolkit's, for its own displays).
std::set<Display*> g_displays;
XErrorTrap* g_trap = nullptr;
Display* g_trap_display = nullptr;
int g_trap_code = 0;
XErrorHandler g_previous = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    if (!g_displays.count(display)) return g_previous ? g_previous(display, event) : 0;
    if (g_trap && display == g_trap_display) {
        if (g_trap_code == 0) g_trap_code = event->error_code;
        return 0;
    }
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    kLog.debug("erro X ignorado: {} (pedido {}.{}, recurso 0x{:x})", text, int(event->request_code),
               int(event->minor_code), event->resourceid);
    return 0;
}

// The connection to the server broke (the server ended or the socket
// failed). Xlib's own handler calls exit(1) on whichever thread noticed,
// running static destructors while the bus and rasteriser threads still
// work. Nothing can be drawn any more and nothing needs saving (preferences
// are saved after every change), so the program ends at once with status 0,
// once the files registered for such an end (the panel icon's) are removed.
// Every display gets this: a toolkit's display on the same server is just as
// gone.
[[noreturn]] void end_for_lost_server() {
    // The first thread to notice writes the line; any other waits for the end.
    static std::atomic<bool> ending = false;
    if (ending.exchange(true)) {
        for (;;) pause();
    }
    RemovedAtForcedEnd::remove_all();
    kLog.warn("ligação ao servidor X perdida; a terminar");
    spdlog::default_logger()->flush();
    _exit(0);
}

int on_io_error(Display*) { end_for_lost_server(); }

// The main thread may be busy outside Xlib when the server goes (the GPU
// layer's software presenter spins on a dead connection instead of
// failing), so a small thread also watches the socket: the server closing it
// ends the program the same way. `wake` stops the watch before the program
// closes the connection itself.
void watch_server(int socket, int wake) {
    pollfd fds[2] = {{socket, POLLRDHUP, 0}, {wake, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) end_for_lost_server();
    }
}

// Installs the handlers unless they are already the current ones (a toolkit
// opening its own display installs its own).
XErrorHandler install_handler() {
    XSetIOErrorHandler(on_io_error);
    XErrorHandler before = XSetErrorHandler(on_x_error);
    if (before != on_x_error && !g_previous) g_previous = before;
    return before;
}

}  // namespace

bool on_main_thread() { return gettid() == getpid(); }

void reclaim_x_handlers() { install_handler(); }

Result<std::shared_ptr<XConnection>> XConnection::open() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) return make_error("não foi possível abrir o ecrã X: DISPLAY não está definido");
        return make_error(fmt::format("não foi possível abrir o ecrã X {}", name));
    }
    g_displays.insert(display);
    install_handler();
    return std::shared_ptr<XConnection>(new XConnection(display));
}

XConnection::XConnection(Display* display)
    : m_display(display),
      m_xcb(XGetXCBConnection(display)),
      m_screen(DefaultScreen(display)),
      m_root(RootWindow(display, DefaultScreen(display))),
      m_wake(eventfd(0, EFD_CLOEXEC)) {
    if (m_wake >= 0) m_watch = std::thread(watch_server, ConnectionNumber(display), m_wake);
}

XConnection::~XConnection() {
    if (m_watch.joinable()) {
        const std::uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) == sizeof one) m_watch.join();
        else m_watch.detach();
    }
    if (m_wake >= 0) close(m_wake);
    XCloseDisplay(m_display);
    g_displays.erase(m_display);
}

unsigned long XConnection::atom(const std::string& name) {
    if (auto it = m_atoms.find(name); it != m_atoms.end()) return it->second;
    const Atom value = XInternAtom(m_display, name.c_str(), False);
    m_atoms.emplace(name, value);
    return value;
}

void XConnection::select_root_events(long mask) {
    if ((m_root_mask | mask) == m_root_mask) return;
    m_root_mask |= mask;
    XSelectInput(m_display, m_root, m_root_mask);
}

int XConnection::add_listener(Listener listener) {
    const int id = m_next_listener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void XConnection::remove_listener(int id) { m_listeners.erase(id); }

void XConnection::dispatch(const XEvent& event) {
    // A listener may add or remove listeners; walk by id so that stays safe.
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        const int id = it->first;
        Listener listener = it->second;
        listener(event);
        it = m_listeners.upper_bound(id);
    }
}

XErrorTrap::XErrorTrap(Display* display) : m_display(display), m_outer(g_trap) {
    XSync(display, False);  // earlier requests' errors are not ours
    // Another library may have replaced the handler since the connection opened.
    m_handler = reinterpret_cast<void (*)()>(install_handler());
    if (!m_outer) g_trap_code = 0;
    g_trap = this;
    g_trap_display = display;
}

int XErrorTrap::finish() {
    if (!m_finished) {
        XSync(m_display, False);
        m_finished = true;
    }
    return g_trap_code;
}

XErrorTrap::~XErrorTrap() {
    finish();
    g_trap = m_outer;
    g_trap_display = m_outer ? m_outer->m_display : nullptr;
    const auto handler = reinterpret_cast<XErrorHandler>(m_handler);
    if (handler && handler != on_x_error) XSetErrorHandler(handler);
}

}  // namespace zuvano
