// The dispatcher of menu commands and user events, and the tray kept in step
// with the App: over the fake platform, a recording menu view and fake
// dialogs, with the preferences file in a temporary folder.
#include <gtest/gtest.h>

#include "app_rig.hpp"
#include "effects/frost.hpp"
#include "menu/tray.hpp"
#include "recording_menu_view.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

using namespace std::chrono_literals;
using testing::checked_ids;
using testing::display_at;
using testing::outline;

// Holds the title, message and button text of one show_message call. The defaulted == lets whole
// lists of alerts be compared.
struct Alert {
    std::string title;
    std::string message;
    std::string button;
    friend bool operator==(const Alert&, const Alert&) = default;
};

// An App with a tray over a recording view, its dialogs, its updater answers
// and its posted events recorded.
struct MenuRig {
    // Shared with each RecordingMenuView the factory makes, so the shown tree and its counters
    // stay readable here for the whole test.
    std::shared_ptr<testing::ShownMenu> shown = std::make_shared<testing::ShownMenu>();
    std::vector<std::string> opened;
    std::vector<Alert> alerts;
    std::vector<MenuTree> menu_at_alerts;  // the menu shown when each alert came
    std::vector<UserEvent> posted;
    bool writable = false;
    std::optional<Result<Installed>> staged;  // what installing the staged update gives
    int installs = 0;
    SeasonChoice season{Season::Winter, EffectKind::Frost};
    std::unique_ptr<testing::Rig> rig;

    // `more` fills in further services before the App is made.
    explicit MenuRig(Prefs prefs = {}, std::vector<Monitor> monitors = {display_at("A", 0), display_at("B", 1440)},
                     const std::function<void(FakePlatform&)>& before_start = {},
                     const std::function<void(AppServices&)>& more = {}) {
        // The lambda runs inside Rig's constructor before the App is made, so capturing by
        // reference is sound. No update starter is given, so no update check starts. i18n is set
        // after before_start to keep the texts English, and more runs last so it can override any
        // service.
        rig = std::make_unique<testing::Rig>(
            std::move(monitors), std::move(prefs), std::vector<bool>{}, false, nullptr, [&](AppServices& s) {
                s.post = [this](UserEvent e) {
                    posted.push_back(std::move(e));
                    return true;
                };
                s.menu_view = [this] {
                    return Result<std::unique_ptr<MenuView>>(std::make_unique<testing::RecordingMenuView>(shown));
                };
                s.open_url = [this](const std::string& url) { opened.push_back(url); };
                s.show_message = [this](const std::string& t, const std::string& m, const std::string& b) {
                    alerts.push_back({t, m, b});
                    // A copy of the tree shown at each alert's moment lets a test check that the
                    // menu was already up to date when the alert appeared.
                    menu_at_alerts.push_back(shown->tree);
                };
                // The install location is reported as not writable by default. That is why checks
                // offer a download rather than an install unless a test sets writable.
                s.can_write_install_location = [this] { return writable; };
                s.service_base_url = [] { return std::string("https://service.example"); };
                s.install_staged_update = [this] {
                    ++installs;
                    return staged;
                };
                s.season = [this] { return season; };
                // The cast holds because Rig filled s.platform with a FakePlatform. before_start
                // can therefore set answers before the App starts.
                if (before_start) before_start(static_cast<FakePlatform&>(*s.platform));
                s.i18n = [] { return I18n::for_tag("en"); };
                if (more) more(s);
            });
    }

    App& app() { return *rig->app; }
    void menu(const std::string& id) { rig->menu(id); }
    void send(UserEvent event) { rig->user_event(std::move(event)); }
    std::filesystem::path prefs_file() const { return rig->prefs_file(); }
    bool saved() const { return std::filesystem::exists(prefs_file()); }
    Prefs file_prefs() const { return Prefs::load_from(prefs_file()); }
    const MenuTree& menu_shown() const { return shown->tree; }
    // at() throws for a missing layer, and the dynamic_cast throws std::bad_cast if the layer's
    // effect is not Frost.
    FrostEffect& frost(std::size_t layer) { return dynamic_cast<FrostEffect&>(*app().layers().at(layer).effect); }
};

Prefs frost_prefs() {
    Prefs prefs;
    prefs.effect = "frost";
    return prefs;
}

TEST(Dispatch, IgnoredIdsChangeAndWriteNothing) {
    // These ids differ from handled ones by case, an empty or unknown suffix, or a missing ":"
    // part. Each one must leave prefs, file, menu, schedule, loop and URLs untouched.
    const char* ids[] = {"effect:Frost", "effect:", "effect:snow", "intensity:max", "intensity:", "hint",
                         "Quit",         "",        "Pause",       "update",        "settings"};
    for (const char* id : ids) {
        MenuRig m(frost_prefs());
        const Prefs before = m.app().prefs();
        const int mirrors = m.shown->mirrors;
        const Instant next = m.app().next_frame();
        m.menu(id);
        EXPECT_FALSE(m.saved()) << id;
        EXPECT_EQ(m.app().prefs(), before) << id;
        EXPECT_EQ(m.shown->mirrors, mirrors) << id;
        EXPECT_EQ(m.app().next_frame(), next) << id;
        EXPECT_FALSE(m.rig->loop.exited) << id;
        EXPECT_TRUE(m.opened.empty()) << id;
    }
}

TEST(Dispatch, HandledCommandsSaveRefreshAndDrawAtOnce) {
    MenuRig m(frost_prefs());
    // Ticking and then moving the clock 5 ms makes the scheduled deadline differ from now. That
    // way, "draw at once" (next_frame == now) can be observed.
    m.rig->tick_at(m.rig->now + 10ms);
    m.rig->now += 5ms;
    ASSERT_NE(m.app().next_frame(), m.rig->now);
    const int mirrors = m.shown->mirrors;
    m.menu("pause");
    EXPECT_TRUE(m.saved());
    EXPECT_TRUE(m.file_prefs().paused);
    EXPECT_EQ(m.shown->mirrors, mirrors + 1);
    EXPECT_EQ(m.app().next_frame(), m.rig->now);
    EXPECT_FALSE(m.app().policy().running);
    EXPECT_EQ(checked_ids(m.menu_shown()).back(), "pause");

    // A second pause toggles back: the file says not paused and the policy runs again.
    m.menu("pause");
    EXPECT_FALSE(m.file_prefs().paused);
    EXPECT_TRUE(m.app().policy().running);
}

TEST(Dispatch, EffectChoice) {
    // Automatic while the automatic effect already runs: saved, no new effects.
    MenuRig m(frost_prefs());
    const Effect* first = m.app().layers()[0].effect.get();
    // Choosing automatic while Frost, the automatic effect, already runs saves "auto" but keeps
    // the same effect object.
    m.menu("effect:auto");
    EXPECT_EQ(m.file_prefs().effect, "auto");
    EXPECT_EQ(m.app().layers()[0].effect.get(), first);
    EXPECT_EQ(checked_ids(m.menu_shown()).front(), "effect:auto");

    // Mist replaces the effect on every layer, and the special entry is relabelled for Mist.
    m.menu("effect:mist");
    EXPECT_EQ(m.file_prefs().effect, "mist");
    for (const Layer& layer : m.app().layers()) EXPECT_EQ(layer.effect->kind(), EffectKind::Mist);
    EXPECT_EQ(checked_ids(m.menu_shown()).front(), "effect:mist");
    EXPECT_EQ(find_entry(m.menu_shown(), "special")->text, "Call the Hedgehog");
}

TEST(Dispatch, IntensityOnBatteryIsHalved) {
    MenuRig m(frost_prefs());
    m.rig->platform->power_answer.on_battery = true;
    m.rig->tick_at(m.rig->now + 1s);
    ASSERT_EQ(m.app().policy().intensity_scale, 0.5f);
    // High intensity has the factor 1.0, which the battery policy halves to 0.5 on both layers.
    m.menu("intensity:high");
    EXPECT_EQ(m.file_prefs().intensity, Intensity::High);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(m.frost(i).intensity, 0.5f) << i;
    EXPECT_EQ(checked_ids(m.menu_shown())[1], "intensity:high");
}

TEST(Dispatch, SettingsReachEveryLayer) {
    Prefs prefs = frost_prefs();
    prefs.corner_radius = 12.0;
    prefs.corners = CornerSize::Small;
    MenuRig m(prefs, {display_at("A", 0, 1440, 900, 2.0), display_at("B", 1440)});
    // Choosing Large clears the saved explicit radius. 24 points comes out as 48 pixels on A at
    // scale 2 and 24 pixels on B at scale 1.
    m.menu("set:corners:large");
    const Prefs saved = m.file_prefs();
    EXPECT_EQ(saved.corners, CornerSize::Large);
    EXPECT_FALSE(saved.corner_radius);
    EXPECT_EQ(m.app().layers()[0].scene.corner_radius, 48.0f);
    EXPECT_EQ(m.app().layers()[1].scene.corner_radius, 24.0f);
    EXPECT_TRUE(find_entry(m.menu_shown(), "set:corners:large")->checked);
    EXPECT_FALSE(find_entry(m.menu_shown(), "set:corners:small")->checked);

    // Automatic asks the platform again.
    m.rig->platform->corner_radius_answer = 9.0;
    // Auto reads the platform's radius again: 9 points × 2 = 18 pixels on A. The scene is marked
    // dirty so it gets redrawn.
    m.menu("set:corners:auto");
    EXPECT_EQ(m.app().layers()[0].scene.corner_radius, 18.0f);
    EXPECT_TRUE(m.app().layers()[0].scene.dirty);

    // set:icicles toggles the default of on to off. Both the Frost layers and the checked mark
    // follow the change.
    m.menu("set:snow_amount:high");
    m.menu("set:icicles");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(m.frost(i).snow.amount, 1.7f) << i;
        EXPECT_FALSE(m.frost(i).snow.icicles) << i;
    }
    EXPECT_FALSE(find_entry(m.menu_shown(), "set:icicles")->checked);
}

TEST(Dispatch, UnknownSettingIsStillSavedAndRefreshed) {
    MenuRig m(frost_prefs());
    const int mirrors = m.shown->mirrors;
    // Malformed set ids change no preference, but each one still saves the file and mirrors the
    // menu once.
    m.menu("set:icicles:on");
    m.menu("set:snow_amount:medium:x");
    EXPECT_TRUE(m.saved());
    EXPECT_EQ(m.file_prefs(), frost_prefs());
    EXPECT_EQ(m.shown->mirrors, mirrors + 2);
}

TEST(Dispatch, ResetKeepsEffectIntensityAndPause) {
    Prefs prefs;
    prefs.effect = "tide";
    prefs.intensity = Intensity::Low;
    prefs.paused = true;
    prefs.corner_radius = 5.0;
    prefs.snow_speed = Level::High;
    prefs.icicles = false;
    MenuRig m(prefs);
    // Reset keeps the effect, intensity and pause and returns every other setting to its default.
    // The corner radius falls back to the platform's 12 points.
    m.menu("set:reset");
    Prefs expected;
    expected.effect = "tide";
    expected.intensity = Intensity::Low;
    expected.paused = true;
    EXPECT_EQ(m.file_prefs(), expected);
    EXPECT_EQ(m.app().layers()[0].scene.corner_radius, 12.0f);  // the platform's radius
}

TEST(Dispatch, QuitLeavesTheFileAlone) {
    MenuRig m(frost_prefs());
    const int mirrors = m.shown->mirrors;
    // Quit exits the loop without saving or refreshing the menu.
    m.menu("quit");
    EXPECT_TRUE(m.rig->loop.exited);
    EXPECT_FALSE(m.saved());
    EXPECT_EQ(m.shown->mirrors, mirrors);
}

TEST(Dispatch, SpecialCallsEveryLayersGuest) {
    MenuRig m(frost_prefs());
    // The special command sets the plow request on every layer's Frost effect, and the file is
    // saved.
    m.menu("special");
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(m.frost(i).plow_requested) << i;
    EXPECT_TRUE(m.saved());
}

TEST(Dispatch, OpenAtLogin) {
    MenuRig m(frost_prefs());
    // The toggle asks the platform to enable autostart, and the checked mark follows.
    m.menu("autostart");
    EXPECT_EQ(m.rig->platform->set_autostart_calls, std::vector<bool>{true});
    EXPECT_TRUE(find_entry(m.menu_shown(), "autostart")->checked);

    // A failure is logged; the menu shows the system's state; still saved.
    m.rig->platform->autostart_error = "sem pasta pessoal";
    // The file is deleted first, so the save check below refers to this failing toggle. The menu
    // shows the state the platform reports (still enabled), not the one asked for.
    std::filesystem::remove(m.prefs_file());
    m.menu("autostart");
    EXPECT_EQ(m.rig->platform->set_autostart_calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(m.rig->count_log("iniciar com o sistema: sem pasta pessoal"), 1);
    EXPECT_TRUE(find_entry(m.menu_shown(), "autostart")->checked);
    EXPECT_TRUE(m.saved());
}

TEST(Dispatch, UpdateIdsOpenTheServiceWebsite) {
    MenuRig m(frost_prefs());
    // Every update id other than update:install, including an empty or wrongly cased suffix, opens
    // the service base URL with "/" appended. None of them installs, and each one saves.
    m.menu("update:download");
    m.menu("update:");
    m.menu("update:Install");
    EXPECT_EQ(m.opened, std::vector<std::string>(3, "https://service.example/"));
    EXPECT_EQ(m.installs, 0);
    EXPECT_TRUE(m.saved());
}

// The program path placed in the Installed records, and echoed by the NotStarted alert.
constexpr const char* kProgram = "/home/ana/Applications/Zuvano App.app/Contents/MacOS/zuvano-app";

TEST(Dispatch, InstallFromTheMenu) {
    {
        // No staged update (gone since the menu was shown): said, as a
        // failed install is, then finish.
        MenuRig m(frost_prefs());
        // With staged left empty, the installer returns nothing. This is reported through the same
        // "Something went wrong" alert as a failure, and the program keeps running.
        m.menu("update:install");
        EXPECT_EQ(m.installs, 1);
        EXPECT_TRUE(m.saved());
        EXPECT_FALSE(m.rig->loop.exited);
        EXPECT_EQ(m.alerts, (std::vector<Alert>{{"Zuvano App",
                                                 "Something went wrong (nenhuma versão está pronta para instalar). "
                                                 "Please try again later.",
                                                 "OK"}}));
    }
    for (const NewCopy new_copy : {NewCopy::Started, NewCopy::QuitAsked}) {
        // Installed: the new copy runs, or none does since a quit signal
        // came meanwhile; the program ends either way, without saving.
        SCOPED_TRACE(new_copy == NewCopy::Started ? "started" : "quit asked");
        MenuRig m(frost_prefs());
        // A successful install ends the program, whether the new copy was started or a quit came
        // first. Nothing is saved and no alert is shown.
        m.staged = Installed{"1.2.0", kProgram, new_copy};
        m.menu("update:install");
        EXPECT_TRUE(m.rig->loop.exited);
        EXPECT_FALSE(m.saved());
        EXPECT_TRUE(m.alerts.empty());
    }
    {
        // Failed: logged, one alert with the updater's text, then finish.
        MenuRig m(frost_prefs());
        // The updater's error text is logged with the update prefix and wrapped in the English
        // alert. The program keeps running.
        m.staged = Result<Installed>(make_error("pacote inválido"));
        m.menu("update:install");
        EXPECT_EQ(m.rig->count_log("atualizações: pacote inválido"), 1);
        EXPECT_EQ(m.alerts, (std::vector<Alert>{
                                {"Zuvano App", "Something went wrong (pacote inválido). Please try again later.", "OK"}}));
        EXPECT_TRUE(m.saved());
        EXPECT_FALSE(m.rig->loop.exited);
    }
}

// An install refused from the menu discards the version (the updater no
// longer names it staged): the menu is in line before the alert shows, and
// from then on offers the version's download, which opens the website, in
// the install entry's place; it never offers the install again.
TEST(Dispatch, ARefusedInstallIsNeverOfferedAgain) {
    MenuRig m(frost_prefs(), {display_at("A", 0)});
    // Writable makes the check offer an install entry. The index of the first insert records where
    // that entry sits.
    m.writable = true;
    m.send(UserEvent{UserEvent::UpdateChecked{"1.2.0"}});
    ASSERT_NE(find_entry(m.menu_shown(), "update:install"), nullptr);
    const std::size_t index = m.shown->inserts.at(0).second;

    m.staged = Result<Installed>(make_error("a versão nova está incompleta: falta Contents/MacOS/zuvano-app"));
    m.menu("update:install");
    ASSERT_EQ(m.alerts.size(), 1u);
    ASSERT_EQ(m.menu_at_alerts.size(), 1u);
    // The snapshot taken at the alert already lacks the install entry, so the menu was updated
    // before the alert showed.
    EXPECT_EQ(find_entry(m.menu_at_alerts[0], "update:install"), nullptr);
    EXPECT_EQ(find_entry(m.menu_shown(), "update:install"), nullptr);
    EXPECT_EQ(m.menu_shown().at(index).id, "update:download");
    EXPECT_EQ(m.menu_shown().at(index).text, "Download version 1.2.0…");
    m.menu("update:download");
    EXPECT_EQ(m.opened, std::vector<std::string>{"https://service.example/"});

    // Still a download after later commands; a check that stages it again
    // offers the install again.
    m.menu("pause");
    EXPECT_EQ(find_entry(m.menu_shown(), "update:install"), nullptr);
    // A new check naming the same version stages it again, and the install entry comes back in the
    // same place without a second install.
    m.send(UserEvent{UserEvent::UpdateChecked{"1.2.0"}});
    EXPECT_EQ(m.menu_shown().at(index).id, "update:install");
    EXPECT_EQ(m.installs, 1);
}

// Installed, but the new copy did not start: this copy goes on from a bundle
// that is gone, so the version is offered no more, and the alert says where
// the installed program is.
TEST(Dispatch, AnInstalledVersionThatDidNotStartIsOfferedNoMore) {
    MenuRig m(frost_prefs(), {display_at("A", 0)});
    m.writable = true;
    m.send(UserEvent{UserEvent::UpdateChecked{"1.2.0"}});
    ASSERT_NE(find_entry(m.menu_shown(), "update:install"), nullptr);
    const std::size_t index = m.shown->inserts.at(0).second;

    // NotStarted means the version was installed but the new copy did not run. The alert names the
    // program, and the update is no longer offered.
    m.staged = Installed{"1.2.0", kProgram, NewCopy::NotStarted};
    m.menu("update:install");
    EXPECT_EQ(m.alerts, (std::vector<Alert>{{"Zuvano App",
                                             std::string("Version 1.2.0 is installed, but it could not be started. "
                                                         "You can start it yourself: ") +
                                                 kProgram,
                                             "OK"}}));
    EXPECT_EQ(m.rig->count_log("atualizações"), 0) << "the install logged it already";
    EXPECT_FALSE(m.rig->loop.exited);
    EXPECT_TRUE(m.saved());
    EXPECT_EQ(m.app().available_update(), std::nullopt);
    // The install entry is removed from its recorded index, which leaves quit as the last entry.
    EXPECT_EQ(m.shown->removals, std::vector<std::size_t>{index});
    EXPECT_EQ(find_entry(m.menu_shown(), "update:install"), nullptr);
    EXPECT_EQ(outline(m.menu_shown()).back(), "quit");

    // Later checks naming that version, or an older one, bring no entry back.
    for (const char* version : {"1.2.0", "v1.2", "1.1.9"}) {
        m.send(UserEvent{UserEvent::UpdateChecked{version}});
        EXPECT_EQ(m.app().available_update(), std::nullopt) << version;
        EXPECT_EQ(m.shown->inserts.size(), 1u) << version;
        EXPECT_EQ(find_entry(m.menu_shown(), "update:install"), nullptr) << version;
    }
    EXPECT_EQ(m.installs, 1);

    // A newer one is offered again, in the same place.
    m.send(UserEvent{UserEvent::UpdateChecked{"1.3.0"}});
    ASSERT_EQ(m.shown->inserts.size(), 2u);
    EXPECT_EQ(m.shown->inserts[1], (std::pair<std::string, std::size_t>{"update:install", index}));
    EXPECT_EQ(find_entry(m.menu_shown(), "update:install")->text, "Restart to update (version 1.3.0)");
}

// The start-up step installed a version but could not start it: this copy
// goes on, and once its menu is up it shows the menu install's alert. The
// version, still staged (its record marked attempted), is never offered,
// nor is it or an older one brought back by a later check.
TEST(Dispatch, AVersionInstalledAtStartThatDidNotStartIsToldOnceTheMenuIsUp) {
    // installed_at_start makes the App raise the NotStarted alert during start, once the tray
    // exists. The staged 1.2.0 is not offered.
    MenuRig m(frost_prefs(), {display_at("A", 0)}, {}, [](AppServices& s) {
        s.staged_version = [] { return std::optional<std::string>("1.2.0"); };
        s.installed_at_start = Installed{"1.2.0", kProgram, NewCopy::NotStarted};
    });
    EXPECT_EQ(m.alerts, (std::vector<Alert>{{"Zuvano App",
                                             std::string("Version 1.2.0 is installed, but it could not be started. "
                                                         "You can start it yourself: ") +
                                                 kProgram,
                                             "OK"}}));
    ASSERT_EQ(m.menu_at_alerts.size(), 1u);
    // The menu snapshot taken at the alert matches the current menu, so the menu was built and up
    // to date before the alert.
    EXPECT_EQ(outline(m.menu_at_alerts[0]), outline(m.menu_shown())) << "the menu was not up, or not in line";
    EXPECT_TRUE(m.shown->inserts.empty()) << "the installed version was offered";
    EXPECT_EQ(m.app().available_update(), std::nullopt);
    EXPECT_FALSE(m.rig->loop.exited);
    EXPECT_EQ(m.installs, 0);

    // Told once: nothing more at the next frames or commands.
    m.rig->run_frames(3);
    m.menu("pause");
    EXPECT_EQ(m.alerts.size(), 1u);

    for (const char* version : {"1.2.0", "v1.2", "1.1.9"}) {
        m.send(UserEvent{UserEvent::UpdateChecked{version}});
        EXPECT_EQ(m.app().available_update(), std::nullopt) << version;
        EXPECT_TRUE(m.shown->inserts.empty()) << version;
    }
    // 1.3.0 is newer, so it is offered. It appears as a download because writable stays false by
    // default.
    m.send(UserEvent{UserEvent::UpdateChecked{"1.3.0"}});
    EXPECT_EQ(m.app().available_update(), std::optional<std::string>("1.3.0"));
    ASSERT_EQ(m.shown->inserts.size(), 1u);
    EXPECT_EQ(m.shown->inserts[0].first, "update:download");
}

TEST(Dispatch, UpdateCheckedKeepsTheLastVersion) {
    MenuRig m(frost_prefs());
    const int mirrors = m.shown->mirrors;
    m.send(UserEvent{UserEvent::UpdateChecked{"1.2.0"}});
    // An empty version keeps 1.2.0 on offer. Each answer clears the in-flight flag and mirrors the
    // menu, but nothing is saved.
    m.send(UserEvent{UserEvent::UpdateChecked{""}});
    EXPECT_EQ(m.app().available_update(), std::optional<std::string>("1.2.0"));
    EXPECT_FALSE(m.app().update_in_flight());
    EXPECT_EQ(m.shown->mirrors, mirrors + 2);
    EXPECT_FALSE(m.saved());
}

TEST(TraySync, UpdateEntryGoesJustAboveQuitOnce) {
    struct Case {
        bool autostart_supported;
        std::size_t index;
    };
    // The update entry lands just above quit. That is index 9 when the autostart entry exists and
    // 8 without it, so the menu has index + 2 entries.
    for (const Case c : {Case{true, 9}, Case{false, 8}}) {
        MenuRig m(frost_prefs(), {display_at("A", 0)},
                  [&](FakePlatform& p) { p.autostart_supported_answer = c.autostart_supported; });
        m.writable = true;
        // Two pauses mirror the menu twice without a version, checking that refreshes alone insert
        // nothing.
        m.menu("pause");
        m.menu("pause");
        EXPECT_TRUE(m.shown->inserts.empty()) << "no version, no entry";

        m.send(UserEvent{UserEvent::UpdateChecked{"1.2.0"}});
        ASSERT_EQ(m.shown->inserts.size(), 1u);
        EXPECT_EQ(m.shown->inserts[0], (std::pair<std::string, std::size_t>{"update:install", c.index}));
        const MenuTree& shown = m.menu_shown();
        ASSERT_EQ(shown.size(), c.index + 2);
        EXPECT_EQ(shown[c.index].text, "Restart to update (version 1.2.0)");
        EXPECT_EQ(shown[c.index + 1].id, "quit");

        // A later version relabels the entry and inserts nothing.
        m.send(UserEvent{UserEvent::UpdateChecked{"1.3.0"}});
        EXPECT_EQ(m.shown->inserts.size(), 1u);
        EXPECT_EQ(m.menu_shown()[c.index].text, "Restart to update (version 1.3.0)");

        // Writability lost after insertion: the download takes the install
        // entry's place.
        m.writable = false;
        m.menu("pause");
        EXPECT_EQ(m.menu_shown()[c.index].id, "update:download");
        EXPECT_EQ(m.menu_shown()[c.index].text, "Download version 1.3.0…");
        EXPECT_EQ(m.menu_shown()[c.index + 1].id, "quit");
    }
}

TEST(TraySync, FailedInsertionIsWarnedAndNotRetried) {
    MenuRig m(frost_prefs());
    // The failed insertion is logged once and not tried again, even on later checks, so quit stays
    // last.
    m.shown->fail_insert = "sem espaço";
    m.send(UserEvent{UserEvent::UpdateChecked{"1.2.0"}});
    EXPECT_EQ(m.rig->count_log("menu da atualização: sem espaço"), 1);
    m.shown->fail_insert.reset();
    m.send(UserEvent{UserEvent::UpdateChecked{"1.3.0"}});
    EXPECT_TRUE(m.shown->inserts.empty());
    EXPECT_EQ(outline(m.menu_shown()).back(), "quit");
}

TEST(TraySync, StartLabelsTheSpecialEntryAndChosenEntriesArePosted) {
    MenuRig m(frost_prefs());
    EXPECT_EQ(find_entry(m.menu_shown(), "special")->text, "Call the Snowplow");
    EXPECT_TRUE(find_entry(m.menu_shown(), "special")->enabled);
    EXPECT_EQ(find_entry(m.menu_shown(), "effect:auto")->text, "Automatic — Winter (Frost)");
    ASSERT_TRUE(m.shown->chosen);
    // Choosing an entry in the view is not handled directly. It goes out as a Menu event through
    // services.post.
    m.shown->chosen("set:icicles");
    EXPECT_EQ(m.posted, std::vector<UserEvent>{UserEvent{UserEvent::Menu{"set:icicles"}}});
}

TEST(TraySync, NewSeasonRelabelsTheAutomaticEntry) {
    MenuRig m;
    // The new season is picked up at the 30 s tick. It relabels the automatic and special entries
    // without saving.
    m.season = {Season::Spring, EffectKind::Dandelions};
    m.rig->tick_at(m.rig->now + 30s);
    EXPECT_EQ(find_entry(m.menu_shown(), "effect:auto")->text, "Automatic — Spring (Dandelions)");
    EXPECT_EQ(find_entry(m.menu_shown(), "special")->text, "Call a Butterfly");
    EXPECT_FALSE(m.saved());
}

TEST(ShowMenu, PopsTheTraysMenuUp) {
    MenuRig m(frost_prefs());
    // ShowMenu pops up the tray's native menu through the platform, and the view records one
    // popup. Nothing is saved.
    m.send(UserEvent{UserEvent::ShowMenu{}});
    ASSERT_EQ(m.rig->platform->popups.size(), 1u);
    EXPECT_EQ(m.rig->platform->popups[0], m.app().tray()->native_menu());
    EXPECT_EQ(m.shown->popups, 1);
    EXPECT_FALSE(m.saved());
}

TEST(ShowMenu, WithoutATrayDoesNothing) {
    // The default services have no menu toolkit: the tray is not built.
    testing::Rig rig({display_at("A", 0)});
    // Without a tray, the failure is logged once and ShowMenu pops up nothing.
    EXPECT_EQ(rig.count_log("não foi possível criar o ícone da barra: sem kit de menus"), 1);
    EXPECT_EQ(rig.app->tray(), nullptr);
    rig.user_event(UserEvent{UserEvent::ShowMenu{}});
    EXPECT_TRUE(rig.platform->popups.empty());
}

}  // namespace
}  // namespace zuvano
