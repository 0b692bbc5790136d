/*
 * Creates the program's top-level X windows and owns them afterwards. `create_window` picks the
 * default visual, or a 32-bit TrueColor one with its own colormap for transparency, and creates
 * the window under an error trap. It then sets the title, protocol and hint properties and maps
 * the window when asked. The returned `OverlayWindow` holds the connection, the window and the
 * colormap, and its destructor destroys the window before freeing the colormap.
 */
#include "platform/window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/window_create.hpp"
#include "platform/x11_connection.hpp"

namespace zuvano {

OverlayWindow::OverlayWindow(std::shared_ptr<XConnection> connection, unsigned long xid, unsigned long colormap,
                             int width, int height)
    : m_connection(std::move(connection)), m_xid(xid), m_colormap(colormap), m_width(width), m_height(height) {}

OverlayWindow::~OverlayWindow() {
    // A handle without a connection stands for a window no server knows
    // (tests of the core); there is nothing to destroy.
    if (!m_connection) return;
    Display* display = m_connection->display();
    XDestroyWindow(display, m_xid);
    // Freed only now: freeing a window's colormap takes it from the window.
    if (m_colormap) XFreeColormap(display, m_colormap);
    XFlush(display);
}

// Null for a handle made without a connection.
_XDisplay* OverlayWindow::display() const { return m_connection ? m_connection->display() : nullptr; }

namespace {

// Rounds to the nearest pixel and clamps to half the int range, so 3.5 gives 4 and 1e12 gives
// INT_MAX/2. The negated comparisons also catch NaN, which fails both tests and yields INT_MIN/2.
int to_pixels(double points) {
    const double rounded = std::round(points);
    if (!(rounded > INT_MIN / 2)) return INT_MIN / 2;
    if (!(rounded < INT_MAX / 2)) return INT_MAX / 2;
    return static_cast<int>(rounded);
}

// Sizes are kept between 1 and 32767: 0 or a negative width gives 1, and 40000 gives 32767.
unsigned to_size(double points) { return static_cast<unsigned>(std::clamp(to_pixels(points), 1, 32767)); }

// Replaces the property with the listed atoms, in that order, as 32-bit values of type ATOM.
void set_atom_list(XConnection& x, Window window, const char* property, std::initializer_list<const char*> names) {
    std::vector<Atom> atoms;
    for (const char* name : names) atoms.push_back(x.atom(name));
    XChangeProperty(x.display(), window, x.atom(property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

// One 32-bit value, as Xlib takes it: in a long.
void set_cardinal(XConnection& x, Window window, const char* property, long value) {
    XChangeProperty(x.display(), window, x.atom(property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

// Title, process and protocols, for window managers and other clients, and
// the hints that ask them to treat the window as `a` says.
void describe_window(XConnection& x, Window window, const WindowAttributes& a, unsigned width, unsigned height) {
    Display* display = x.display();
    XStoreName(display, window, a.title.c_str());
    // The UTF-8 title is written byte by byte with its byte length, next to the legacy WM_NAME set
    // just above.
    XChangeProperty(display, window, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(a.title.data()), static_cast<int>(a.title.size()));
    set_cardinal(x, window, "_NET_WM_PID", getpid());
    // With WM_DELETE_WINDOW listed, a window manager asks the program to close the window by
    // message instead of disconnecting it.
    Atom delete_window = x.atom("WM_DELETE_WINDOW");
    XSetWMProtocols(display, window, &delete_window, 1);

    XWMHints hints{};
    // An inactive window says it takes no keyboard input.
    hints.flags = InputHint;
    hints.input = a.active ? True : False;
    XSetWMHints(display, window, &hints);
    // A user time of 0 asks not to be focused when mapped.
    if (!a.active) set_cardinal(x, window, "_NET_WM_USER_TIME", 0);
    XSizeHints size{};
    size.flags = PPosition | PSize;
    size.x = to_pixels(a.x);
    size.y = to_pixels(a.y);
    size.width = int(width);
    size.height = int(height);
    // Equal minimum and maximum sizes pin the window at its created size.
    if (!a.resizable) {
        size.flags |= PMinSize | PMaxSize;
        size.min_width = size.max_width = int(width);
        size.min_height = size.max_height = int(height);
    }
    XSetWMNormalHints(display, window, &size);
    if (!a.decorations) {
        // Motif hints: flags = decorations, decorations = none.
        const long motif[5] = {2, 0, 0, 0, 0};
        const Atom property = x.atom("_MOTIF_WM_HINTS");
        XChangeProperty(display, window, property, property, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
    }
    // The state list is replaced with ABOVE alone; without `always_on_top` the property is left
    // unset.
    if (a.always_on_top) set_atom_list(x, window, "_NET_WM_STATE", {"_NET_WM_STATE_ABOVE"});
    // Read by compositors that draw shadows.
    if (!a.shadow) set_cardinal(x, window, "_COMPTON_SHADOW", 0);
}

}  // namespace

Result<std::shared_ptr<OverlayWindow>> create_window(const std::shared_ptr<XConnection>& x,
                                                     const WindowAttributes& a) {
    Display* display = x->display();
    const int screen = x->screen();

    XVisualInfo info{};
    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    Colormap colormap = 0;
    if (a.transparent) {
        // Transparency needs a 32-bit TrueColor visual; without one no window is created.
        if (!XMatchVisualInfo(display, screen, 32, TrueColor, &info)) {
            return make_error("o servidor X não tem um visual de 32 bits para janelas transparentes");
        }
        visual = info.visual;
        depth = info.depth;
    }

    XErrorTrap trap(display);
    XSetWindowAttributes set{};
    // Border and background pixels are set explicitly, since a window whose depth differs from its
    // parent's cannot take them from it.
    unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask | CWOverrideRedirect;
    set.background_pixel = 0;  // transparent black in a 32-bit visual
    set.border_pixel = 0;
    set.event_mask = StructureNotifyMask | ExposureMask;
    set.override_redirect = a.override_redirect ? True : False;
    if (a.transparent) {
        // A window with a visual other than its parent's needs a colormap of that visual, so one
        // is created here and owned by the handle.
        colormap = XCreateColormap(display, x->root(), visual, AllocNone);
        set.colormap = colormap;
        mask |= CWColormap;
    }
    const unsigned width = to_size(a.w);
    const unsigned height = to_size(a.h);
    const Window window = XCreateWindow(display, x->root(), to_pixels(a.x), to_pixels(a.y), width, height, 0, depth,
                                        InputOutput, visual, mask, &set);
    // On failure the colormap made above is freed here, since no handle owns it yet.
    if (const int code = trap.finish(); code != 0 || window == 0) {
        if (colormap) XFreeColormap(display, colormap);
        return make_error(fmt::format("não foi possível criar a janela X (erro {})", code));
    }
    // The handle is made before the properties are set, so the window and colormap already have
    // their owner.
    auto handle = std::make_shared<OverlayWindow>(x, window, colormap, int(width), int(height));

    describe_window(*x, window, a, width, height);
    // XMapRaised maps the window on top of its siblings; an invisible one stays unmapped.
    if (a.visible) XMapRaised(display, window);
    // Flushes the queued requests, so the server gets them without waiting for the next event-loop
    // read.
    XFlush(display);
    return handle;
}

}  // namespace zuvano
