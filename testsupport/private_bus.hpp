// A private message bus daemon for tests, stopped with the object; its
// address is empty when it could not start.
#pragma once

#include <string>

#include "testsupport/child_process.hpp"

namespace zuvano::testing {

class PrivateBus {
public:
    const std::string& address() const { return m_daemon.line(); }

private:
    ChildProcess m_daemon{{"dbus-daemon", "--session", "--nofork", "--print-address"},
                          ChildProcess::LineFrom::Stdout,
                          ChildProcess::Errors::Discarded};
};

}  // namespace zuvano::testing
