// Power state on Linux: the battery rule, reading the power supply folder and
// the platform profile, and the effects' scale from the X resources.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/power.hpp"
#include "platform/rules.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;

// Expects true when a battery with an empty second field reports Discharging and no supply is
// online. A second field of "Device", a charging battery alone, or any online Mains or USB supply
// each give false.
TEST(OnBattery, DischargingSystemBatteryWithoutExternalPower) {
    const PowerSupply battery_out{"Battery", "", "Discharging", false};
    const PowerSupply battery_charging{"Battery", "", "Charging", false};
    const PowerSupply mouse_out{"Battery", "Device", "Discharging", false};
    const PowerSupply mains_on{"Mains", "", "", true};
    const PowerSupply mains_off{"Mains", "", "", false};
    const PowerSupply usb_c_on{"USB", "", "", true};
    struct Case {
        const char* what;
        std::vector<PowerSupply> supplies;
        bool expected;
    };
    const Case cases[] = {
        {"desktop without supplies", {}, false},
        {"laptop unplugged", {battery_out, mains_off}, true},
        {"laptop plugged in", {battery_charging, mains_on}, false},
        {"discharging while plugged in (too weak a charger)", {battery_out, mains_on}, false},
        {"powered over USB-C", {battery_out, usb_c_on}, false},
        {"only a wireless mouse discharges", {mouse_out, mains_off}, false},
        {"two batteries, one discharging", {battery_charging, battery_out}, true},
    };
    // Each failure is labelled with its case description.
    for (const auto& c : cases) EXPECT_EQ(on_battery(c.supplies), c.expected) << c.what;
}

class PowerFiles : public ::testing::Test {
protected:
    void write(const fs::path& file, const std::string& text) {
        // Creates the supply's subfolder first, so a test can write BAT0/type without making the
        // folder itself.
        fs::create_directories(file.parent_path());
        testing::write_text(file, text);
    }

    testing::TempDir m_dir;
};

TEST_F(PowerFiles, ReadsTheKernelsPowerSupplies) {
    write(m_dir / "BAT0" / "type", "Battery\n");
    write(m_dir / "BAT0" / "status", "Discharging\n");
    write(m_dir / "AC" / "type", "Mains\n");
    write(m_dir / "AC" / "online", "0\n");
    // Each subfolder of m_dir gives one supply, built from files such as type, status and online.
    const auto supplies = read_power_supplies(m_dir.path());
    ASSERT_EQ(supplies.size(), 2u);
    EXPECT_TRUE(on_battery(supplies));
    // Setting online to 1 flips the answer on the next read, so each call reads the files afresh.
    write(m_dir / "AC" / "online", "1\n");
    EXPECT_FALSE(on_battery(read_power_supplies(m_dir.path())));
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(read_power_supplies(m_dir / "missing").empty());
}

TEST_F(PowerFiles, LowPowerProfile) {
    // The trailing newline, as in the kernel's file, still counts as "low-power".
    write(m_dir / "platform_profile", "low-power\n");
    EXPECT_TRUE(low_power_profile(m_dir / "platform_profile"));
    write(m_dir / "platform_profile", "balanced\n");
    EXPECT_FALSE(low_power_profile(m_dir / "platform_profile"));
    // A missing profile file counts as not low power.
    EXPECT_FALSE(low_power_profile(m_dir / "missing"));
}

TEST(XftDpiScale, FromTheResources) {
    struct Case {
        const char* resources;
        double expected;
    };
    // The scale is Xft.dpi divided by 96, so 192 gives 2.0 and 120 gives 1.25. A value that is
    // zero, negative or not a plain number, or any key other than exactly Xft.dpi, gives 1.0.
    const Case cases[] = {
        {"", 1.0},
        {"Xft.antialias:\t1\nXft.dpi:\t96\n", 1.0},
        {"Xft.dpi:\t192", 2.0},
        {"Xft.dpi: 120 \n", 1.25},
        {"Xft.dpi:\t0\n", 1.0},
        {"Xft.dpi:\t-96\n", 1.0},
        {"Xft.dpi:\tlarge\n", 1.0},
        {"Xft.dpi:\t96px\n", 1.0},
        {"*.dpi:\t192\nXft.dpix:\t192\n", 1.0},
    };
    // Exact double comparison holds here because 1.25 and 2.0 are exactly representable.
    for (const auto& c : cases) EXPECT_EQ(xft_dpi_scale(c.resources), c.expected) << c.resources;
}

}  // namespace
}  // namespace zuvano
