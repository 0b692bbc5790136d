#include "platform/single_instance.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <string>

namespace zuvano {

namespace {

constexpr const char* kNotice = "_ZUVANO_APP_ACTIVATE";

std::string selection_name() { return "_ZUVANO_APP_U" + std::to_string(getuid()); }

// Sends the notice to the owner's window. False when that window is gone
// (its program was ending).
bool notify(XConnection& x, Window owner) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = owner;
    event.xclient.message_type = x.atom(kNotice);
    event.xclient.format = 32;
    XErrorTrap trap(x.display());
    // An empty event mask sends the event to the client that made the window.
    XSendEvent(x.display(), owner, False, NoEventMask, &event);
    return trap.finish() == 0;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::claim(std::shared_ptr<XConnection> connection) {
    XConnection& x = *connection;
    Display* display = x.display();
    const Atom selection = x.atom(selection_name());
    XSetWindowAttributes none{};
    const Window window =
        XCreateWindow(display, x.root(), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &none);
    // Two attempts: an owner that was ending when asked leaves the selection
    // free for the second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Asking and taking under a server grab, so two starts at the same
        // moment cannot both find the selection free.
        XGrabServer(display);
        const Window owner = XGetSelectionOwner(display, selection);
        if (owner == 0) XSetSelectionOwner(display, selection, window, CurrentTime);
        XUngrabServer(display);
        XSync(display, False);
        if (owner == 0) {
            if (XGetSelectionOwner(display, selection) == window) {
                return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(connection), window));
            }
            continue;
        }
        if (notify(x, owner)) break;
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    return nullptr;
}

InstanceLock::~InstanceLock() {
    XDestroyWindow(m_x->display(), m_window);
    XFlush(m_x->display());
}

bool is_activation_notice(XConnection& x, const XEvent& event) {
    return event.type == ClientMessage && event.xclient.message_type == x.atom(kNotice);
}

}  // namespace zuvano
