#include "platform/overlays.hpp"

// Before the X headers, whose macros (Always, Never, None) clash with names here.
#include "log.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <vector>

#include "platform/window.hpp"

namespace zuvano {
namespace {

constexpr log::Logger kLog{"zuvano_app::platform::linux"};

}  // namespace

Overlays::Overlays(std::shared_ptr<XConnection> connection) : m_x(std::move(connection)) {
    m_compositor = std::make_unique<CompositorWatch>(m_x, [this](bool running) { on_compositor(running); });
}

bool Overlays::visible() const { return m_compositor->running(); }

void Overlays::configure(OverlayWindow& window, const Monitor& monitor, std::optional<GRect> frame) {
    if (!on_main_thread() || window.xid() == 0) {
        kLog.warn("sem NSWindow para a camada {}", monitor.name);
        return;
    }
    Display* display = m_x->display();
    const Window w = window.xid();
    XErrorTrap trap(display);

    XSetWindowAttributes set{};
    set.override_redirect = True;
    XChangeWindowAttributes(display, w, CWOverrideRedirect, &set);
    // An empty input shape: every click goes to the window below.
    XShapeCombineRectangles(display, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // For other clients and compositors: an always-on-top, sticky window
    // outside the taskbar, on every workspace.
    std::vector<Atom> states = {m_x->atom("_NET_WM_STATE_ABOVE"), m_x->atom("_NET_WM_STATE_STICKY"),
                                m_x->atom("_NET_WM_STATE_SKIP_TASKBAR"), m_x->atom("_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(display, w, m_x->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
    const long all_desktops = 0xFFFFFFFF;
    XChangeProperty(display, w, m_x->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all_desktops), 1);
    if (frame) {
        const GRect& f = *frame;
        XMoveResizeWindow(display, w, int(f.x), int(f.y), unsigned(std::max(f.w, 1.0)), unsigned(std::max(f.h, 1.0)));
    }
    XRaiseWindow(display, w);
    if (const int code = trap.finish(); code != 0) {
        kLog.warn("sem NSWindow para a camada {}", monitor.name);
        return;
    }
    m_windows.insert(w);

    if (!m_compositor->running()) {
        XUnmapWindow(display, w);
        XFlush(display);
        if (!m_compositor_warned) {
            m_compositor_warned = true;
            kLog.warn("nenhum gestor de composição no ecrã {}: as camadas ficam escondidas até haver um",
                      m_x->screen());
        }
    }
}

void Overlays::on_compositor(bool running) {
    // One line at each change; after one, the start-up warning is stale.
    m_compositor_warned = true;
    if (running) {
        kLog.info("gestor de composição no ecrã {}: camadas mostradas", m_x->screen());
        for (unsigned long w : m_windows) XMapRaised(m_x->display(), w);
    } else {
        kLog.warn("o gestor de composição do ecrã {} terminou: camadas escondidas", m_x->screen());
        for (unsigned long w : m_windows) XUnmapWindow(m_x->display(), w);
    }
    XFlush(m_x->display());
}

void Overlays::raise() {
    for (unsigned long w : m_windows) XRaiseWindow(m_x->display(), w);
    XFlush(m_x->display());
}

void Overlays::on_event(const XEvent& event) {
    switch (event.type) {
        case DestroyNotify: m_windows.erase(event.xdestroywindow.window); break;
        // A managed window stacked right above an overlay, or newly mapped
        // (on top): raise the overlays again. Moves that keep the stacking
        // (a drag) cost nothing; unmanaged windows (menus, tooltips) may stay
        // on top.
        case ConfigureNotify:
            if (!event.xconfigure.override_redirect && !m_windows.count(event.xconfigure.window) &&
                m_windows.count(event.xconfigure.above)) {
                raise();
            }
            break;
        case MapNotify:
            if (!event.xmap.override_redirect && !m_windows.count(event.xmap.window)) raise();
            break;
        default: break;
    }
}

}  // namespace zuvano
