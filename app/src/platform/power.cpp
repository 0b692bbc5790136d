/*
 * Reads the power and session state: supply status from the sysfs power-supply folders, the power
 * profile from a file, and the session lock from logind over the system D-Bus. SessionWatch
 * connects once, finds the session's object path, subscribes to its PropertiesChanged signal and
 * then reads every property. After that, signals keep LockedHint and Active current. Every bus
 * call is synchronous with a 500 ms timeout and never starts a service. A failed call yields an
 * empty reply and leaves the watch's state as it was.
 */
#include "platform/power.hpp"

// Before the X headers, whose macros (Always, Never, None) clash with names here.
#include "log.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <system_error>


namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::platform::linux"};
// Caps each synchronous logind call, so a stalled bus blocks the main thread for at most this
// long.
constexpr int kBusTimeoutMs = 500;

// The first line of a small sysfs file, empty when it cannot be read.
std::string read_line(const std::filesystem::path& file) {
    // A missing or unreadable file leaves the stream failed, so getline yields an empty string.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Mains and any type starting with USB count as external power.
bool external_type(const std::string& type) { return type == "Mains" || type.starts_with("USB"); }

}  // namespace

bool on_battery(std::span<const PowerSupply> supplies) {
    const bool discharging = std::any_of(supplies.begin(), supplies.end(), [](const PowerSupply& s) {
        // A battery whose scope is Device (a peripheral's own battery) never counts; the others
        // count only while they are discharging.
        return s.type == "Battery" && s.scope != "Device" && s.status == "Discharging";
    });
    const bool plugged = std::any_of(supplies.begin(), supplies.end(),
                                     [](const PowerSupply& s) { return external_type(s.type) && s.online; });
    // On battery only when something is discharging and no external supply is online. Example: a
    // discharging laptop battery with Mains online gives false. An empty list gives false.
    return discharging && !plugged;
}

std::vector<PowerSupply> read_power_supplies(const std::filesystem::path& folder) {
    std::vector<PowerSupply> supplies;
    // The error-code forms throughout: an entry vanishing or a read error
    // while listing (a device unplugged) ends the list instead of throwing.
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& dir = it->path();
        // Each directory entry is one supply. Any of its files that is missing reads as empty.
        PowerSupply s;
        s.type = read_line(dir / "type");
        s.scope = read_line(dir / "scope");
        s.status = read_line(dir / "status");
        // Online only when the file's first line is exactly 1.
        s.online = read_line(dir / "online") == "1";
        supplies.push_back(std::move(s));
    }
    return supplies;
}

// True only when the first line is exactly low-power; an unreadable file gives false.
bool low_power_profile(const std::filesystem::path& file) { return read_line(file) == "low-power"; }

namespace {

glib::Variant call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                   GVariant* args, const GVariantType* reply_type) {
    GError* error = nullptr;
    // Without auto-start, logind is never launched on demand. The floating args variant is
    // consumed by the call.
    glib::Variant reply(g_dbus_connection_call_sync(bus, "org.freedesktop.login1", path, interface, method, args,
                                                    reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs,
                                                    nullptr, &error));
    // The error goes to a wrapper and is never reported; callers see only an empty reply.
    glib::ErrorPtr dropped(error);
    return reply;
}

std::string object_path(const glib::Variant& reply) {
    if (!reply) return {};
    const gchar* object = nullptr;
    // The &o format borrows the string from the reply, so it is copied into the returned string
    // while the reply still lives.
    g_variant_get(reply.get(), "(&o)", &object);
    return object;
}

// The object path of this process's session, or empty. A program started
// by the user's service manager (as session autostart often is) belongs to
// no session itself; it then follows the user's graphical session.
std::string session_path(GDBusConnection* bus) {
    constexpr const char* kManager = "org.freedesktop.login1.Manager";
    const char* root = "/org/freedesktop/login1";
    // First tries the session that holds this process's PID.
    std::string path = object_path(call(bus, root, kManager, "GetSessionByPID",
                                        g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)")));
    if (!path.empty()) return path;
    // Otherwise looks up the user's object by user id and reads its Display property, which names
    // the user's graphical session.
    const std::string user = object_path(
        call(bus, root, kManager, "GetUser", g_variant_new("(u)", static_cast<guint32>(getuid())),
             G_VARIANT_TYPE("(o)")));
    if (user.empty()) return {};
    const glib::Variant reply = call(bus, user.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", "org.freedesktop.login1.User", "Display"),
                                     G_VARIANT_TYPE("(v)"));
    if (!reply) return {};
    GVariant* display_raw = nullptr;
    g_variant_get(reply.get(), "(v)", &display_raw);
    const glib::Variant display(display_raw);
    // Display is a (session id, object path) pair. A path of / means no graphical session and
    // leaves the result empty.
    if (display && g_variant_is_of_type(display.get(), G_VARIANT_TYPE("(so)"))) {
        const gchar* object = nullptr;
        g_variant_get(display.get(), "(&s&o)", nullptr, &object);
        if (object && std::string_view(object) != "/") path = object;
    }
    return path;
}

constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

}  // namespace

SessionWatch::SessionWatch() {
    GError* error = nullptr;
    // Without a system bus the watch keeps no path and no subscription.
    m_bus.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
    if (!m_bus) {
        kLog.debug("sem barramento do sistema: {}", error->message);
        g_error_free(error);
        return;
    }
    m_path = session_path(m_bus.get());
    if (m_path.empty()) {
        kLog.debug("sem sessão do logind");
        return;
    }
    // Listen first, then read, so no change falls between the two.
    m_subscription = g_dbus_connection_signal_subscribe(
        m_bus.get(), "org.freedesktop.login1", "org.freedesktop.DBus.Properties", "PropertiesChanged", m_path.c_str(),
        kSessionInterface, G_DBUS_SIGNAL_FLAGS_NONE,
        &SessionWatch::on_properties_changed, this, nullptr);
    // Reads the initial values of LockedHint and Active.
    read_properties();
}

SessionWatch::~SessionWatch() {
    // Unsubscribes only when the constructor got as far as subscribing.
    if (m_subscription) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
}

void SessionWatch::read_properties() {
    // GetAll on the session interface brings both booleans in one pass.
    const glib::Variant reply = call(m_bus.get(), m_path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                                     g_variant_new("(s)", kSessionInterface), G_VARIANT_TYPE("(a{sv})"));
    if (!reply) {
        kLog.debug("sessão do logind inacessível");
        return;
    }
    GVariantIter* properties_raw = nullptr;
    g_variant_get(reply.get(), "(a{sv})", &properties_raw);
    // g_variant_iter_loop frees the previous name and value on each round, so the loop releases
    // nothing itself.
    const glib::VariantIter properties(properties_raw);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(properties.get(), "{&sv}", &name, &value)) take(name, value);
}

void SessionWatch::take(const char* name, GVariant* value) {
    // Values that are not booleans are ignored, and so are properties with other names.
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return;
    const std::string_view property = name;
    // A field stays as it was when a message leaves its property out.
    if (property == "LockedHint") m_locked_hint = g_variant_get_boolean(value);
    if (property == "Active") m_active = g_variant_get_boolean(value);
}

void SessionWatch::on_properties_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                         GVariant* parameters, void* data) {
    // data is the watch given at subscription. The destructor's unsubscribe keeps the signal from
    // reaching a destroyed watch.
    auto* self = static_cast<SessionWatch*>(data);
    // A signal body of any other shape is dropped.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariantIter* changed_raw = nullptr;
    GVariantIter* invalidated_raw = nullptr;
    // The interface name is skipped, because the subscription already limits it to the session
    // interface.
    g_variant_get(parameters, "(&sa{sv}as)", nullptr, &changed_raw, &invalidated_raw);
    const glib::VariantIter changed(changed_raw), invalidated(invalidated_raw);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(changed.get(), "{&sv}", &name, &value)) self->take(name, value);
    // A property announced without its value is read again.
    if (g_variant_iter_n_children(invalidated.get()) > 0) self->read_properties();
}

}  // namespace zuvano
