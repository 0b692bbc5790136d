// Power and session state on Linux: the battery from the kernel's power
// supply class, the low-power platform profile, and the session's lock state
// from logind. Reading is cheap (a few small files and cached D-Bus
// properties), so it runs every second.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/glib_handles.hpp"

struct _GDBusConnection;
struct _GVariant;

namespace zuvano {

// One entry of /sys/class/power_supply.
struct PowerSupply {
    std::string type;    // "Battery", "Mains", "USB", ...
    std::string scope;   // "Device" for a mouse's or keyboard's own battery
    std::string status;  // batteries: "Discharging", "Charging", "Full", ...
    bool online = false; // external supplies: plugged in and supplying
};

// On battery: a system battery discharges and no external supply is online.
bool on_battery(std::span<const PowerSupply> supplies);

std::vector<PowerSupply> read_power_supplies(const std::filesystem::path& folder = "/sys/class/power_supply");

// The firmware's platform profile says "low-power".
bool low_power_profile(const std::filesystem::path& file = "/sys/firmware/acpi/platform_profile");

// This process's login session as logind reports it. Without a system bus
// or logind, the session counts as unlocked and active. Every call to the bus
// gives up after 500 ms, so a logind that does not answer never holds up
// start-up; changes arrive as logind's property notices, on the main
// context.
class SessionWatch {
public:
    SessionWatch();
    ~SessionWatch();
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

    // The screen is locked, or the session is not the active one on its seat.
    bool locked() const { return m_locked_hint || !m_active; }

private:
    void read_properties();
    void take(const char* name, _GVariant* value);
    static void on_properties_changed(_GDBusConnection*, const char*, const char*, const char*, const char*,
                                      _GVariant* parameters, void* self);

    glib::Object<_GDBusConnection> m_bus;
    unsigned m_subscription = 0;
    std::string m_path;  // the session's object path; empty without one
    bool m_locked_hint = false;
    bool m_active = true;
};

}  // namespace zuvano
