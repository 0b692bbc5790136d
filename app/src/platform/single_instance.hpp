// One running copy of the program per user and display. The first start
// owns an X selection named after the user ("_ZUVANO_APP_U<uid>") on its
// display while it runs; the server gives the selection up when that
// program ends, however it ends, so nothing is left behind to go stale or to
// be planted in a shared folder. A later start finds the owner, sends its
// window a client message and ends; the running copy takes that message as
// its activation notice (`is_activation_notice`).
//
// Not here: telling copies apart that run as different users on one display
// (any client of a display can act on any window of it, so the display's
// access control is the boundary).
#pragma once

#include <memory>

#include "platform/x11_connection.hpp"

namespace zuvano {

class InstanceLock {
public:
    // The lock when this is the first copy on the display. None when another
    // copy runs: it has then been sent the activation notice.
    static std::unique_ptr<InstanceLock> claim(std::shared_ptr<XConnection> connection);
    ~InstanceLock();  // gives the selection up
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    InstanceLock(std::shared_ptr<XConnection> connection, unsigned long window)
        : m_x(std::move(connection)), m_window(window) {}

    std::shared_ptr<XConnection> m_x;
    unsigned long m_window;  // the selection's owner
};

// The event is another start's request to the running copy.
bool is_activation_notice(XConnection& connection, const _XEvent& event);

}  // namespace zuvano
