// The overlay windows on X11: unmanaged 32-bit windows with an empty input
// shape, kept above the managed windows, and shown only while a compositing
// manager runs (without one they would paint the desktop black). It does
// not create the windows (window.hpp) nor decide where they go (rules.hpp).
#pragma once

#include <memory>
#include <optional>
#include <set>

#include "platform/compositor.hpp"
#include "platform/platform.hpp"
#include "platform/rules.hpp"
#include "platform/x11_connection.hpp"

union _XEvent;

namespace zuvano {

class Overlays {
public:
    explicit Overlays(std::shared_ptr<XConnection> connection);
    Overlays(const Overlays&) = delete;
    Overlays& operator=(const Overlays&) = delete;

    // Makes the window an overlay over `frame` (root coordinates; none:
    // where it is), hidden while no compositing manager runs.
    void configure(OverlayWindow& window, const Monitor& monitor, std::optional<GRect> frame);
    // A compositing manager runs, so the overlays are shown.
    bool visible() const;
    // The configured overlay windows.
    const std::set<unsigned long>& windows() const { return m_windows; }
    // Keeps the list current and the overlays on top.
    void on_event(const _XEvent& event);

private:
    void raise();
    void on_compositor(bool running);

    std::shared_ptr<XConnection> m_x;
    std::set<unsigned long> m_windows;
    std::unique_ptr<CompositorWatch> m_compositor;
    bool m_compositor_warned = false;  // the missing compositor has been logged
};

}  // namespace zuvano
