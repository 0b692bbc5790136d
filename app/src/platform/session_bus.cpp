#include "platform/session_bus.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/glib_handles.hpp"

namespace zuvano {

namespace {

using Clock = std::chrono::steady_clock;

// Cancels a GCancellable once the deadline has passed, from a thread of its
// own, unless it is dropped first (the thread then ends at once). GDBus looks
// at the cancellable in every wait of connecting, authenticating and calling,
// so one of these bounds the three together.
class CancelAt {
public:
    CancelAt(GCancellable* cancellable, Clock::time_point deadline)
        : m_thread([this, cancellable, deadline](std::stop_token stop) {
              std::unique_lock lock(m_mutex);
              m_wake.wait_until(lock, stop, deadline, [&stop] { return stop.stop_requested(); });
              if (!stop.stop_requested()) g_cancellable_cancel(cancellable);
          }) {}
    CancelAt(const CancelAt&) = delete;
    CancelAt& operator=(const CancelAt&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread;  // last: stopped and joined before the two above go
};

}  // namespace

std::optional<std::string> session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return std::string(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code ignored;
    if (!std::filesystem::exists(socket, ignored)) return std::nullopt;
    return "unix:path=" + socket.string();
}

bool bus_answers(const std::string& address, std::chrono::milliseconds timeout) {
    // One deadline for the whole exchange. Connecting has no time-out of its
    // own (a TCP connect to a peer that drops the handshake waits for the
    // kernel's retries, over two minutes), nor has the authentication, and
    // GDBus's own bus connection would wait on Hello for its default 25 s;
    // the cancellable ends whichever step is waiting when the time is up.
    const Clock::time_point deadline = Clock::now() + timeout;
    const glib::Object<GCancellable> cancellable(g_cancellable_new());
    // Without the thread that ends the wait nothing here is bounded, so a
    // probe that cannot have one takes the bus for silent.
    std::optional<CancelAt> cancel;
    try {
        cancel.emplace(cancellable.get(), deadline);
    } catch (const std::system_error&) {
        return false;
    }
    GError* raw = nullptr;
    const glib::Object<GIOStream> stream(
        g_dbus_address_get_stream_sync(address.c_str(), nullptr, cancellable.get(), &raw));
    glib::ErrorPtr error(std::exchange(raw, nullptr));
    if (!stream) return false;
    const glib::Object<GDBusConnection> bus(g_dbus_connection_new_sync(
        stream.get(), nullptr, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, cancellable.get(), &raw));
    error.reset(std::exchange(raw, nullptr));
    if (!bus) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const glib::Variant hello(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(std::max<long long>(left, 1)),
        cancellable.get(), &raw));
    error.reset(std::exchange(raw, nullptr));
    // No close that waits: GDBus closes on its own worker thread, which on a
    // bus that does not answer (or in a forked child, where that thread is
    // gone) may never get to it, and nothing after the deadline may hold the
    // caller. Dropping the last reference (`bus`, here) stops the worker and
    // has the socket closed there, without waiting.
    return hello != nullptr;
}

}  // namespace zuvano
