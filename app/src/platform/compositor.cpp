/*
 * Tracks whether the compositing-manager selection for the connection's screen has an owner. The
 * constructor resolves the selection atom and, when XFixes is present, subscribes the root window
 * to owner notices and registers a listener; then it reads the current owner. Each matching notice
 * re-asks the server and calls the callback only when the answer flips.
 */
#include "platform/compositor.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <string>

namespace zuvano {

CompositorWatch::CompositorWatch(std::shared_ptr<XConnection> connection, std::function<void(bool)> on_change)
    : m_x(std::move(connection)), m_on_change(std::move(on_change)) {
    Display* display = m_x->display();
    // For screen 0 this is the atom _NET_WM_CM_S0.
    m_selection = m_x->atom("_NET_WM_CM_S" + std::to_string(m_x->screen()));
    int event_base = 0, error_base = 0;
    if (XFixesQueryExtension(display, &event_base, &error_base)) {
        m_notify_type = event_base + XFixesSelectionNotify;
        XFixesSelectSelectionInput(display, m_x->root(), m_selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        m_listener = m_x->add_listener([this](const XEvent& event) { on_event(event); });
    }
    // Asked after subscribing, so a change in between is not missed.
    m_running = owner_present();
}

CompositorWatch::~CompositorWatch() {
    // Without XFixes no listener was added and m_listener stays 0, so there is nothing to undo.
    if (m_listener) {
        m_x->remove_listener(m_listener);
        XFixesSelectSelectionInput(m_x->display(), m_x->root(), m_selection, 0);
    }
}

bool CompositorWatch::owner_present() const { return XGetSelectionOwner(m_x->display(), m_selection) != 0; }

void CompositorWatch::on_event(const XEvent& event) {
    if (event.type != m_notify_type) return;
    const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notice.selection != m_selection) return;
    // The notice may be stale by now; the server's current answer decides.
    const bool running = owner_present();
    // An owner replaced by another leaves the answer true, so the callback is not called.
    if (running == m_running) return;
    m_running = running;
    if (m_on_change) m_on_change(running);
}

}  // namespace zuvano
