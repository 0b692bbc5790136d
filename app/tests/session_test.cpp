// The session lock read from logind, against a stand-in logind on a private
// message bus: the session found by process id, its LockedHint and Active
// properties, and their changes arriving while the program runs.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/power.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/private_bus.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";

constexpr const char* kInterfaces = R"(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID">
      <arg type="u" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
    <property name="Active" type="b" access="read"/>
  </interface>
</node>)";

using testing::PrivateBus;

// logind as far as the session watch asks it, served from its own thread.
class FakeLogind {
public:
    // `hung`: the session's properties are never answered, as when logind
    // hangs (the fake's thread waits until the fake goes).
    explicit FakeLogind(const std::string& address, bool hung = false) : m_hung(hung) {
        m_thread = std::thread([this, address] { serve(address); });
        while (!m_ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FakeLogind() {
        m_release = true;
        g_main_loop_quit(m_loop);
        m_thread.join();
    }

    // Changes a property and announces it, as logind does.
    void set(const char* name, bool value) {
        struct Change {
            FakeLogind* self;
            const char* name;
            bool value;
        };
        auto* change = new Change{this, name, value};
        g_main_context_invoke(
            m_context,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Change*>(data);
                (std::string_view(c->name) == "Active" ? c->self->m_active : c->self->m_locked) = c->value;
                GVariantBuilder changed;
                g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
                g_variant_builder_add(&changed, "{sv}", c->name, g_variant_new_boolean(c->value));
                g_dbus_connection_emit_signal(c->self->m_bus, nullptr, kSessionPath, "org.freedesktop.DBus.Properties",
                                              "PropertiesChanged",
                                              g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed,
                                                            nullptr),
                                              nullptr);
                delete c;
                return G_SOURCE_REMOVE;
            },
            change);
    }

private:
    void serve(const std::string& address) {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        m_loop = g_main_loop_new(m_context, FALSE);
        m_bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
        static const GDBusInterfaceVTable manager = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation,
               gpointer) { g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath)); },
            nullptr, nullptr, {}};
        static const GDBusInterfaceVTable session = {
            nullptr,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
               gpointer data) -> GVariant* {
                auto* self = static_cast<FakeLogind*>(data);
                while (self->m_hung && !self->m_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return g_variant_new_boolean(std::string_view(name) == "Active" ? self->m_active : self->m_locked);
            },
            nullptr, {}};
        g_dbus_connection_register_object(m_bus, "/org/freedesktop/login1", node->interfaces[0], &manager, this,
                                          nullptr, nullptr);
        g_dbus_connection_register_object(m_bus, kSessionPath, node->interfaces[1], &session, this, nullptr,
                                          nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
        m_ready = true;
        g_main_loop_run(m_loop);
        g_dbus_node_info_unref(node);
        g_object_unref(m_bus);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    std::thread m_thread;
    std::atomic<bool> m_ready = false;
    const bool m_hung;
    std::atomic<bool> m_release = false;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    bool m_locked = false;  // touched only on the serving thread
    bool m_active = true;
};

// Runs the main context (where the watch's property updates arrive) until
// the condition holds or two seconds pass.
bool settles(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(SessionWatch, WithoutLogindTheSessionIsUnlocked) {
    // The test machine may have no system bus; then nothing is locked.
    testing::ScopedEnv env{{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zuvano-bus"}};
    SessionWatch watch;
    EXPECT_FALSE(watch.locked());
}

TEST(SessionWatch, FollowsLogindsLockAndActiveState) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    testing::ScopedEnv env{{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}};
    FakeLogind logind(bus.address());

    SessionWatch watch;
    EXPECT_FALSE(watch.locked());
    logind.set("LockedHint", true);
    EXPECT_TRUE(settles([&] { return watch.locked(); })) << "the screen was locked";
    logind.set("LockedHint", false);
    EXPECT_TRUE(settles([&] { return !watch.locked(); })) << "and unlocked";
    logind.set("Active", false);
    EXPECT_TRUE(settles([&] { return watch.locked(); })) << "another session took the seat";
}

TEST(SessionWatch, AHungLogindDoesNotHoldUpStartUp) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    testing::ScopedEnv env{{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}};
    FakeLogind logind(bus.address(), /*hung=*/true);

    // The bus's default time-out is about 25 s; each call here gives up
    // after half a second. The bound is loose so that a loaded machine
    // cannot fail it.
    const auto start = std::chrono::steady_clock::now();
    SessionWatch watch;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(watch.locked());
}

}  // namespace
}  // namespace zuvano
