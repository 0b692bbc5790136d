// Windows of the windowing layer: the attributes a window is created with
// and the handle that owns it. The X display connection is shared by every
// window (and through them by every GPU surface), so it always outlives them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct _XDisplay;

namespace zuvano {

class XConnection;

// The X window id; stable for the window's life.
using WindowId = std::uint64_t;

struct WindowAttributes {
    std::string title;
    bool decorations = true;
    bool transparent = false;  // a 32-bit visual with alpha, cleared to transparent
    bool resizable = true;
    bool visible = true;        // mapped when created
    bool active = true;         // takes the keyboard focus when shown
    bool always_on_top = false;
    bool shadow = true;         // X11 draws no shadows of its own; kept for completeness
    bool override_redirect = false;  // X11: never managed (nor moved, framed or focused) by a window manager
    double x = 0.0;             // top-left corner and inner size in points
    double y = 0.0;
    double w = 800.0;
    double h = 600.0;
};

// Owns one X window; destroying the handle destroys the window. Shared
// between the layer that shows it and the GPU surface drawing into it.
class OverlayWindow {
public:
    // Takes the window and its colormap (0 for none); both are freed with it.
    OverlayWindow(std::shared_ptr<XConnection> connection, unsigned long xid, unsigned long colormap, int width,
                  int height);
    OverlayWindow(std::shared_ptr<XConnection> connection, unsigned long xid, int width, int height)
        : OverlayWindow(std::move(connection), xid, 0, width, height) {}
    ~OverlayWindow();
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;

    WindowId id() const { return m_xid; }
    unsigned long xid() const { return m_xid; }
    // What a GPU surface for this window needs: the display and the window id.
    _XDisplay* display() const;
    const std::shared_ptr<XConnection>& connection() const { return m_connection; }

    // The inner size in pixels, as last known from the server.
    int width() const { return m_width; }
    int height() const { return m_height; }
    void set_size(int width, int height) {
        m_width = width;
        m_height = height;
    }

private:
    std::shared_ptr<XConnection> m_connection;
    unsigned long m_xid;
    unsigned long m_colormap;
    int m_width;
    int m_height;
};

}  // namespace zuvano
