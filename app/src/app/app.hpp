// The single application state and its event handler: one overlay layer per
// screen with its scene, effect and renderer; the frame driver that steps the
// effects in fixed 1/30 s steps at 30 or 15 frames per second; the periodic
// checks of screens, power, season and updates (the check itself runs on a
// thread of its own); the power policy and effect choice.
//
// Everything here runs on the main thread. Other threads and callbacks reach
// the App only by posting `UserEvent` values through the event loop.
//
// The panel item and its menu are built at start (menu/tray.hpp); their
// commands come back as `UserEvent`s to the dispatcher (dispatch.cpp). The
// update check runs on a thread of its own (update_thread.hpp); installing
// runs here, from the menu (update/install.hpp), and a version the start-up
// step installed but could not start is told here once the menu is up.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_rules.hpp"
#include "app/graphics.hpp"
#include "app/layer_rules.hpp"
#include "app/policy.hpp"
#include "effect.hpp"
#include "frame.hpp"
#include "i18n.hpp"
#include "menu/menu_view.hpp"
#include "platform/event_loop.hpp"
#include "platform/hotkey.hpp"
#include "platform/platform.hpp"
#include "prefs.hpp"
#include "season.hpp"
#include "update/install.hpp"

namespace zuvano {

// One overlay per screen. Members are declared in reverse release order: the
// monitor record goes first, then the renderer, the window handle, the
// scene, the effect and the frame.
struct Layer {
    Frame frame;
    std::unique_ptr<Effect> effect;
    Scene scene;
    // The window is held here and by the renderer, whose surface draws into
    // it; the X window goes when both have let go.
    std::shared_ptr<OverlayWindow> window;
    std::unique_ptr<LayerRenderer> renderer;
    Monitor monitor;

    bool bottom_dock = false;          // the scene ends at a bottom Dock's top
    std::uint32_t drawable_height = 0;  // scene height, px
    float accumulator = 0.0f;          // real time not yet simulated, s
    bool covered = false;              // a full-screen window hides the screen
    bool cleared = false;              // drawn empty since covered or idle
};

struct FrameStats {
    Clock::duration busy{};
    std::optional<Instant> window_start;
    std::uint32_t frames = 0;
    bool enabled = false;  // ZUVANO_STATS was present at start
};

// What the App is built from. `from_system` gathers the real ones; tests pass
// fakes and a hand-turned clock. What is made while the App is built (the
// season, the seed, the catalogues, the platform) is made in that order.
struct AppServices {
    Poster post;
    // A ready platform, or none: `make_platform` makes it after the catalogues.
    std::unique_ptr<Platform> platform;
    std::function<std::unique_ptr<Platform>()> make_platform;
    std::unique_ptr<Graphics> graphics;
    std::function<Instant()> now = [] { return Clock::now(); };
    std::function<SeasonChoice()> season = [] { return season_now(); };
    Prefs prefs;
    // Where the preferences are saved; `from_system` loads `prefs` from it.
    PrefsStore prefs_store = PrefsStore::usual();
    // The catalogues, loaded after the season line as the start-up log reads.
    std::function<I18n()> i18n = [] { return I18n::for_tag("en"); };
    // None: `clock_seed` right after the season is known.
    std::optional<std::uint64_t> seed;
    bool stats = false;
    // Starts one update check on a thread of its own (false when the thread
    // cannot start). None: no checks, as in tests.
    std::function<bool(Poster)> start_update_check;
    std::function<bool()> updates_configured = [] { return false; };

    // The menu toolkit and panel item the tray is built on. The default has
    // none, so the App runs without a menu.
    std::function<Result<std::unique_ptr<MenuView>>()> menu_view = [] {
        return Result<std::unique_ptr<MenuView>>(make_error("sem kit de menus"));
    };
    // Dialogs: the browser and a modal one-button alert (title, text, button).
    std::function<void(const std::string&)> open_url;
    std::function<void(const std::string&, const std::string&, const std::string&)> show_message;
    // The updater's answers (`from_system` gives the real ones; the defaults
    // suit tests): whether the install location is writable (no); the
    // service's website (default: the real address); the version of a
    // staged update found at start (none); the install of a staged update
    // (none when nothing is staged, else the install's result: the version,
    // its program and whether that started, or an error text when the
    // install failed).
    std::function<bool()> can_write_install_location = [] { return false; };
    std::function<std::string()> service_base_url;
    std::function<std::optional<std::string>()> staged_version;
    std::function<std::optional<Result<Installed>>()> install_staged_update = [] {
        return std::optional<Result<Installed>>();
    };
    // The install the start-up step made (update/install.hpp), when its new
    // copy did not start: once the menu is up the user is told, and the
    // version is offered no more, as after the menu's install.
    std::optional<Installed> installed_at_start;
};

// Fills in the updater's answers of `services` for the program at
// `program`, the path read at start (see update/install.hpp): the staged
// version, whether its folder is writable and its install all go by that
// path, never by what the system names as the running executable later.
// The install starts no new copy when `quit_asked` says a quit came while
// it ran.
void use_system_updater(AppServices& services, const std::optional<std::filesystem::path>& program,
                        QuitAsked quit_asked = {});

class Tray;

class App {
public:
    explicit App(AppServices services);
    // Preferences from their file, the season, a seed from the wall clock,
    // the Linux platform on the loop's X connection and the WebGPU graphics.
    // `program` is the program's own path as read at start (see
    // update/install.hpp): the install and Open at Login use it.
    // `installed_at_start`: what the start-up step installed, if anything.
    // `quit_asked`: whether a quit signal came, which the menu's install
    // looks at before it starts the new copy.
    static std::unique_ptr<App> from_system(Poster post, std::shared_ptr<XConnection> connection,
                                            std::optional<std::filesystem::path> program,
                                            std::optional<Installed> installed_at_start, QuitAsked quit_asked);
    ~App();

    // The frame driver's one entry; everything else it does is private.
    void handle_event(LoopEvent&& event, ActiveLoop& loop);

    // Views of the state, which the tests look at.
    const std::vector<Layer>& layers() const { return m_layers; }
    const Policy& policy() const { return m_policy; }
    const Prefs& prefs() const { return m_prefs; }
    std::uint64_t rng() const { return m_rng; }
    bool has_gpu() const { return m_graphics && m_graphics->has_gpu(); }
    Instant next_frame() const { return m_next_frame; }
    Tray* tray() { return m_tray.get(); }
    const std::optional<std::string>& available_update() const { return m_available_update; }
    bool update_in_flight() const { return m_update_in_flight; }

private:
    // The parts of the handler.
    void handle_user_event(UserEvent&& event, ActiveLoop& loop);
    void start(ActiveLoop& loop);
    // Grabs the menu's hotkey; a failure is logged and the program goes on.
    void start_hotkey(ActiveLoop& loop);
    void tick(ActiveLoop& loop);
    void rebuild_layers(ActiveLoop& loop);
    void apply_power_policy();
    void apply_effect_choice();
    // Pushes the corner radius and the snow settings to every layer.
    void apply_settings();
    std::unique_ptr<Effect> make_effect(const Scene& scene);

    Layer make_layer(Monitor monitor, std::shared_ptr<OverlayWindow> window, std::unique_ptr<LayerRenderer> renderer);
    bool screens_unchanged(const std::vector<Monitor>& monitors) const;
    void draw_frame(ActiveLoop& loop, Instant now);
    void idle(ActiveLoop& loop, Instant now);
    void scan_windows(Instant now);
    void draw_empty(Layer& layer);
    void record_stats(Instant now, std::size_t sprites);
    float effect_intensity() const;
    // The menu side: dispatch.cpp.
    void build_tray();
    // Brings the tray, if there is one, in line with the App's state.
    void sync_tray();
    // The platform's open-at-login state; none when it has none.
    std::optional<bool> autostart_state();
    void handle_menu(const std::string& id, ActiveLoop& loop);
    bool install_from_menu(ActiveLoop& loop);
    // A version installed whose new copy did not start, from the menu or at
    // start: offered no more, and the user told which program to start.
    void installed_not_started(const Installed& done);
    void finish_command();
    void schedule_update_check(Instant now);

    // Released in this order at exit (members go in reverse declaration order).
    std::unique_ptr<HotkeyService> m_hotkeys;
    std::unique_ptr<Tray> m_tray;
    std::vector<Layer> m_layers;
    std::unique_ptr<Graphics> m_graphics;
    std::unique_ptr<Platform> m_platform;
    I18n m_i18n;  // the menu's texts
    Prefs m_prefs;
    PrefsStore m_prefs_store;
    Poster m_post;

    std::function<Instant()> m_now;
    std::function<SeasonChoice()> m_season_now;
    std::uint64_t m_rng;
    PowerState m_power;
    Policy m_policy;
    Season m_season;
    EffectKind m_auto_effect;
    EffectKind m_current_effect;
    bool m_started = false;
    bool m_idle_cleared = false;
    Instant m_last_frame;
    Instant m_next_frame;
    Instant m_last_window_scan;
    Instant m_last_power_check;
    Instant m_last_monitor_check;
    Instant m_last_slow_tick;
    Instant m_idle_until{};  // the idle path's next wake-up
    FrameStats m_stats;
    Frame m_empty_frame;
    std::function<bool(Poster)> m_start_update_check;
    std::function<bool()> m_updates_configured;
    bool m_update_in_flight = false;  // cleared when UpdateChecked arrives
    std::optional<Instant> m_last_update_check;

    std::optional<std::string> m_available_update;
    // Whether the available version is staged, so that the menu may offer to
    // install it: true when a check or the start found it staged, and read
    // again from the updater after an install from the menu fails (a refused
    // version is discarded, and the menu then offers its download).
    bool m_update_staged = false;
    std::function<std::optional<std::string>()> m_staged_version;
    // A version installed (from the menu or at start) whose new copy did
    // not start: this copy goes on, and neither that version nor an older
    // one is offered.
    std::optional<std::string> m_installed_update;
    // The start-up step's install whose new copy did not start, until the
    // menu is up to tell it.
    std::optional<Installed> m_installed_at_start;
    std::function<Result<std::unique_ptr<MenuView>>()> m_menu_view;
    std::function<void(const std::string&)> m_open_url;
    std::function<void(const std::string&, const std::string&, const std::string&)> m_show_message;
    std::function<bool()> m_can_write_install_location;
    std::function<std::string()> m_service_base_url;
    std::function<std::optional<Result<Installed>>()> m_install_staged_update;
};

// The wall clock's nanoseconds since the Unix epoch, wrapped to 64 bits; 1
// before the epoch.
std::uint64_t clock_seed();

// One step of the application generator (64-bit linear congruential).
std::uint64_t next_app_seed(std::uint64_t state);

}  // namespace zuvano
