#include "platform/session_bus.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/glib_handles.hpp"

namespace zuvano {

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
    // Each step is bounded: the socket's own time-out covers connecting and
    // the greeting, the call's time-out the answer to Hello. (GDBus's own
    // bus connection would wait on Hello for its default 25 s, cancellable
    // or not.)
    GError* raw = nullptr;
    const glib::Object<GIOStream> stream(g_dbus_address_get_stream_sync(address.c_str(), nullptr, nullptr, &raw));
    glib::ErrorPtr error(std::exchange(raw, nullptr));
    if (!stream) return false;
    if (!G_IS_SOCKET_CONNECTION(stream.get())) return true;  // no socket to bound: not asked
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(timeout).count();
    g_socket_set_timeout(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream.get())),
                         static_cast<guint>(std::max<long long>(seconds, 1)));
    const glib::Object<GDBusConnection> bus(g_dbus_connection_new_sync(
        stream.get(), nullptr, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, &raw));
    error.reset(std::exchange(raw, nullptr));
    if (!bus) return false;
    const glib::Variant hello(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()), nullptr, &raw));
    error.reset(std::exchange(raw, nullptr));
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return hello != nullptr;
}

}  // namespace zuvano
