// Whether the user's session bus answers, asked with a time-out. GTK's
// accessibility bridge connects to that bus while GTK starts and waits for
// it with no time-out, so a bus that accepts connections and then stays
// silent would hold start-up for good; the program asks here first, at its
// start (startup.hpp). Nothing here starts a bus.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zuvano {

// Where the session bus is reached, as the bridge looks for it:
// DBUS_SESSION_BUS_ADDRESS when set and not empty, else the user's bus
// socket "$XDG_RUNTIME_DIR/bus" when it exists; none otherwise.
std::optional<std::string> session_bus_address();

// True when a connection to the bus at `address` is made and authenticated
// and the bus answers its greeting (Hello), all within `timeout`; false on
// any failure or when the time runs out, whichever step it runs out in
// (connecting included: a TCP peer that never completes the handshake is
// given up at the time-out, not after the kernel's own retries).
bool bus_answers(const std::string& address, std::chrono::milliseconds timeout);

}  // namespace zuvano
