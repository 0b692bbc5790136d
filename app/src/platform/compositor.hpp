// Whether a compositing manager runs on the connection's screen: the
// _NET_WM_CM_S<screen> selection has an owner. Without one, a 32-bit overlay
// is not blended over the desktop but shows opaque black over all of it, so
// the platform hides the overlays while none runs. XFixes announces every
// change of the selection's owner (taken, owner window destroyed, owner
// client gone); without XFixes the answer found at start stays.
#pragma once

#include <functional>
#include <memory>

#include "platform/x11_connection.hpp"

namespace zuvano {

class CompositorWatch {
public:
    // `on_change` runs (main thread, from the event loop) with the new answer
    // each time it changes.
    CompositorWatch(std::shared_ptr<XConnection> connection, std::function<void(bool running)> on_change);
    ~CompositorWatch();
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;

    bool running() const { return m_running; }

private:
    bool owner_present() const;
    void on_event(const _XEvent& event);

    std::shared_ptr<XConnection> m_x;
    std::function<void(bool)> m_on_change;
    unsigned long m_selection = 0;
    int m_listener = 0;
    int m_notify_type = -1;  // XFixes' selection notice; -1 without XFixes
    bool m_running = false;
};

}  // namespace zuvano
