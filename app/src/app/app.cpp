/*
 * Runs the overlay program on the event loop's main thread: the constructor takes its clock,
 * season, seed, platform and updater from the injected services, and `handle_event` turns loop
 * events into work. The first `Resumed` calls `start`, which grabs the hotkey, sets the power
 * policy, builds one layer per screen and the tray. Each later `AboutToWait` calls `tick`, which
 * runs the screen, power, season and update checks when their periods have passed and then either
 * draws a frame or idles. The checks share the `m_last_*` timestamps, and frames share
 * `m_next_frame`, `m_last_frame` and `m_idle_cleared`, so whatever sets one of these changes when
 * the next check or frame happens. Every new effect takes its seed from `m_rng`, which moves one
 * step each time.
 */
#include "app/app.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/update_thread.hpp"
#include "app/webgpu_graphics.hpp"
#include "effect_table.hpp"
#include "log.hpp"
#include "menu/dialogs.hpp"
#include "menu/gtk_menu.hpp"
#include "menu/tray.hpp"
#include "platform/linux_platform.hpp"
#include "update/addresses.hpp"
#include "update/install.hpp"
#include "update/ready.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::app"};

// How often the frame driver looks at things that change outside the
// program: the visible windows (sooner while a scene moves), the screens and
// their Docks, the power and lock state, and on the slow tick the season and
// the updates. A resize or a new scale asks for the screen check at once.
constexpr auto kWindowScanPeriod = std::chrono::milliseconds(100);
// These three are compared through `whole_seconds_since`, so a check runs once the whole seconds
// elapsed reach the count. The window scan period is compared as a plain duration in `draw_frame`.
constexpr std::chrono::seconds kScreenCheckPeriod{3};
constexpr std::chrono::seconds kPowerCheckPeriod{1};
constexpr std::chrono::seconds kSlowTickPeriod{30};
// At most one update check per day of waking time.
constexpr std::chrono::seconds kUpdateCheckInterval = std::chrono::hours(24);
// While idle, or with nothing to draw on, the loop still wakes this often.
constexpr auto kIdleWake = std::chrono::seconds(1);
// The statistics line sums up this long a stretch of frames.
constexpr std::chrono::seconds kStatsWindow{10};

// Position and size may differ by up to half a unit and still match, so small rounding differences
// between readings do not rebuild the layers. For example, x 0 and 0.4 match, but 0 and 0.6 do
// not. The name and effect scale must be equal. The Dock is not compared here; `tick` handles it
// on its own.
bool monitor_matches(const Monitor& a, const Monitor& b) {
    auto near = [](double p, double q) { return std::fabs(p - q) <= 0.5; };
    return a.name == b.name && near(a.x, b.x) && near(a.y, b.y) && near(a.w, b.w) && near(a.h, b.h) &&
           a.effect_scale == b.effect_scale;
}

}  // namespace

// The arithmetic is unsigned 64-bit, so the multiply and add wrap modulo 2^64 and overflow is
// defined. For example, a state of 0 yields the added constant.
std::uint64_t next_app_seed(std::uint64_t state) {
    return state * 6364136223846793005ull + 1442695040888963407ull;
}

// Splits the time into whole seconds and the nanoseconds left over, then joins them again. For
// example, 2 s and 5 ns give 2000000005. The multiply wraps for large second counts.
std::uint64_t clock_seed() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 1;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    return static_cast<std::uint64_t>(seconds.count()) * 1'000'000'000ull + static_cast<std::uint64_t>(nanos.count());
}

// The members are initialised in their order of declaration in the class. When no URL opener,
// message box or service address is given, the library's free functions are used instead.
App::App(AppServices services)
    : m_graphics(std::move(services.graphics)),
      m_prefs(std::move(services.prefs)),
      m_prefs_store(std::move(services.prefs_store)),
      m_post(std::move(services.post)),
      m_now(std::move(services.now)),
      m_season_now(std::move(services.season)),
      m_start_update_check(std::move(services.start_update_check)),
      m_updates_configured(std::move(services.updates_configured)),
      m_menu_view(std::move(services.menu_view)),
      m_open_url(services.open_url ? std::move(services.open_url) : open_url),
      m_show_message(services.show_message ? std::move(services.show_message) : show_message),
      m_can_write_install_location(std::move(services.can_write_install_location)),
      m_service_base_url(services.service_base_url ? std::move(services.service_base_url) : service_base_url),
      m_install_staged_update(std::move(services.install_staged_update)) {
    // One whose new copy started never comes: the process ended at once.
    if (services.installed_at_start && services.installed_at_start->new_copy == NewCopy::NotStarted) {
        m_installed_at_start = std::move(services.installed_at_start);
    }
    // The season is read once here. After that, only the slow tick reads it again.
    const SeasonChoice season = m_season_now();
    m_season = season.season;
    m_auto_effect = season.auto_effect;
    m_current_effect = resolve_effect(m_prefs, m_auto_effect);
    const Instant now = m_now();
    // The seed is taken after the season and before the catalogues and the platform, in the order
    // the services describe.
    m_rng = services.seed ? *services.seed : clock_seed();
    kLog.info("estação {}, efeito automático {}, ativo {}", season_display(m_season),
              effect_debug_text(m_auto_effect), effect_debug_text(m_current_effect));
    m_i18n = services.i18n();
    // `make_platform` runs only when no ready platform was passed. This lets `from_system` defer
    // building the Linux platform until the catalogues exist.
    m_platform = services.platform ? std::move(services.platform) : services.make_platform();
    m_stats.enabled = services.stats;
    m_staged_version = std::move(services.staged_version);
    // A version already staged at start is offered as installable, without waiting for a check.
    if (m_staged_version) m_available_update = m_staged_version();
    m_update_staged = m_available_update.has_value();
    // This is a provisional policy built from the pause setting alone. `start` replaces it with
    // one that also accounts for the power state.
    m_policy = Policy{.running = !m_prefs.paused, .fps = 30, .intensity_scale = 1.0f};
    m_last_frame = now;
    m_next_frame = now;
    m_last_power_check = now;
    m_last_monitor_check = now;
    m_last_slow_tick = now;
    // Backdated by a full period so that the first frame scans the windows at once.
    m_last_window_scan = now - kWindowScanPeriod;
}

// Each lambda captures `program` by value, so all three answers use the path given here. The
// install returns none when nothing is staged, which `install_from_menu` reports as an error.
void use_system_updater(AppServices& services, const std::optional<std::filesystem::path>& program,
                        QuitAsked quit_asked) {
    services.can_write_install_location = [program] { return zuvano::can_write_install_location(program); };
    services.staged_version = []() -> std::optional<std::string> {
        if (auto ready = read_ready()) return ready->version;
        return std::nullopt;
    };
    services.install_staged_update = [program,
                                      quit_asked = std::move(quit_asked)]() -> std::optional<Result<Installed>> {
        auto ready = read_ready();
        if (!ready) return std::nullopt;
        return install_update(*ready, program, {}, quit_asked);
    };
}

// The preferences are loaded from the store's usual location. The Linux platform is only described
// here and is built later inside the constructor.
std::unique_ptr<App> App::from_system(Poster post, std::shared_ptr<XConnection> connection,
                                      std::optional<std::filesystem::path> program,
                                      std::optional<Installed> installed_at_start, QuitAsked quit_asked) {
    AppServices services;
    services.post = std::move(post);
    services.prefs = services.prefs_store.load();
    services.i18n = [] { return I18n::from_system(); };
    services.make_platform = [connection = std::move(connection), program]() -> std::unique_ptr<Platform> {
        return std::make_unique<LinuxPlatform>(connection, program);
    };
    // Statistics are on whenever the variable exists, whatever its value.
    services.stats = std::getenv("ZUVANO_STATS") != nullptr;
    services.graphics = std::make_unique<WebGpuGraphics>();
    services.menu_view = make_gtk_menu_view;
    services.start_update_check = start_update_check_thread;
    services.updates_configured = update_checks_configured;
    use_system_updater(services, program, std::move(quit_asked));
    services.installed_at_start = std::move(installed_at_start);
    return std::make_unique<App>(std::move(services));
}

App::~App() = default;

// Events of any other kind fall through and are ignored.
void App::handle_event(LoopEvent&& event, ActiveLoop& loop) {
    if (auto* window = std::get_if<WindowEvent>(&event)) {
        switch (window->kind) {
            case WindowEventKind::Resized:
            case WindowEventKind::ScaleFactorChanged:
                // Moves the last screen check a full period into the past, so the next tick checks
                // the screens.
                m_last_monitor_check = m_now() - kScreenCheckPeriod;
                break;
            case WindowEventKind::CloseRequested:
                kLog.debug("pedido de fecho ignorado para {}", window->window);
                break;
        }
    } else if (auto* user = std::get_if<UserEvent>(&event)) {
        handle_user_event(std::move(*user), loop);
    } else if (std::holds_alternative<Resumed>(event)) {
        // Only the first `Resumed` starts the program; later ones change nothing.
        if (!m_started) start(loop);
    } else if (std::holds_alternative<AboutToWait>(event)) {
        if (m_started) tick(loop);
    }
}

void App::start(ActiveLoop& loop) {
    m_started = true;
    // The hotkey first, before anything of the program shows (the overlays,
    // their first frame, the panel item): whoever sees the program started
    // may press it at once. A press that comes while the rest is built is
    // read by the loop only once this returns, when the menu exists.
    start_hotkey(loop);

    // The power state is read before the layers are built, so the first frame already follows the
    // right policy.
    m_power = m_platform->power_state();
    m_policy = policy_for(m_power, m_prefs.paused);

    rebuild_layers(loop);

    build_tray();

    // The callback holds its own copy of the poster and reaches the App only through a posted
    // `ShowMenu`.
    m_platform->on_app_activated([post = m_post] { post(UserEvent{UserEvent::ShowMenu{}}); });
    if (m_installed_at_start) {
        // The start-up step installed a version but could not start it: told
        // now that the menu is up, which never offers that version.
        installed_not_started(*std::exchange(m_installed_at_start, std::nullopt));
    } else {
        // On the other path, `installed_not_started` brings the tray in line itself.
        sync_tray();
    }
}

void App::start_hotkey(ActiveLoop& loop) {
    auto service = HotkeyService::start(loop.connection());
    if (!service) {
        kLog.warn("sem atalhos globais: {}", service.error());
        return;
    }
    // If registering fails, the service is still kept and given the callback; only this shortcut
    // is missing.
    if (auto registered = service.value()->register_hotkey(menu_hotkey()); !registered) {
        kLog.warn("atalho ⌃⌥⌘K indisponível: {}", registered.error());
    }
    service.value()->set_callback([post = m_post](const HotkeyEvent& e) { on_hotkey(post, e); });
    m_hotkeys = std::move(service.value());
}

void App::tick(ActiveLoop& loop) {
    const Instant now = m_now();
    // While idle the loop still wakes for other programs' window activity;
    // such a wake-up before the idle deadline has nothing to do (the
    // deadline set then still stands).
    if (!m_policy.running && m_idle_cleared && now < m_idle_until) return;

    // When the screens are unchanged the counts are equal, so `monitors[i]` pairs with
    // `m_layers[i]`. A change in the Dock alone updates the stored record and forces a window
    // scan, but does not rebuild the layers.
    if (whole_seconds_since(m_last_monitor_check, now) >= kScreenCheckPeriod.count()) {
        m_last_monitor_check = now;
        const std::vector<Monitor> monitors = m_platform->monitors();
        if (!screens_unchanged(monitors)) {
            kLog.info("os monitores mudaram; a recriar camadas");
            rebuild_layers(loop);
        } else {
            for (std::size_t i = 0; i < m_layers.size(); ++i) {
                if (m_layers[i].monitor.dock != monitors[i].dock) {
                    m_layers[i].monitor.dock = monitors[i].dock;
                    m_last_window_scan = now - kWindowScanPeriod;
                }
            }
        }
    }

    if (whole_seconds_since(m_last_power_check, now) >= kPowerCheckPeriod.count()) {
        m_last_power_check = now;
        m_power = m_platform->power_state();
        apply_power_policy();
    }

    // The first slow tick comes 30 s after construction. A new season or automatic effect replaces
    // the effects only if the resolved kind changes.
    if (whole_seconds_since(m_last_slow_tick, now) >= kSlowTickPeriod.count()) {
        m_last_slow_tick = now;
        schedule_update_check(now);
        const SeasonChoice season = m_season_now();
        if (season.season != m_season || season.auto_effect != m_auto_effect) {
            m_season = season.season;
            m_auto_effect = season.auto_effect;
            apply_effect_choice();
            sync_tray();  // the Automatic entry's label
        }
    }

    if (m_policy.running) {
        draw_frame(loop, now);
    } else {
        idle(loop, now);
    }
}

// At most one check at a time, the first at the first slow tick and then at
// most once per day of waking time.
void App::schedule_update_check(Instant now) {
    // Returns early while a check is running, when no starter was given, or when updates are not
    // configured. With no earlier check, one starts at once.
    if (m_update_in_flight || !m_start_update_check || !m_updates_configured()) return;
    if (m_last_update_check && whole_seconds_since(*m_last_update_check, now) < kUpdateCheckInterval.count()) return;
    const std::optional<Instant> previous = std::exchange(m_last_update_check, now);
    m_update_in_flight = true;
    if (!m_start_update_check(m_post)) {
        // Without a thread no UpdateChecked will come to clear the flag: clear
        // it here and try again at the next slow tick.
        kLog.warn("atualizações: não foi possível iniciar a verificação");
        m_update_in_flight = false;
        m_last_update_check = previous;
    }
}

// Screens are matched by index, so the same screens in a different order count as a change. The
// drawable height is compared only for a bottom Dock, because only then does the scene end above
// the screen's bottom edge.
bool App::screens_unchanged(const std::vector<Monitor>& monitors) const {
    if (monitors.size() != m_layers.size()) return false;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Layer& layer = m_layers[i];
        if (!monitor_matches(monitors[i], layer.monitor)) return false;
        const LayerGeometry g = layer_geometry(monitors[i]);
        if (g.bottom_dock != layer.bottom_dock) return false;
        if (g.bottom_dock && g.height != layer.drawable_height) return false;
    }
    return true;
}

// The layers are drawn empty once per idle stretch; `draw_frame` clears the flag again. Without a
// GPU nothing is drawn, but the flag is still set. The loop wakes every second, and `tick` drops
// any wake-up before `m_idle_until`.
void App::idle(ActiveLoop& loop, Instant now) {
    if (!m_idle_cleared) {
        if (has_gpu()) {
            for (Layer& layer : m_layers) {
                draw_empty(layer);
                layer.cleared = true;
            }
        }
        m_idle_cleared = true;
    }
    m_last_frame = now;
    m_idle_until = now + kIdleWake;
    loop.wake_at(m_idle_until);
}

// Shared by all layers. It is reset each time, drawn with no size, a scale of 1, time 0 and square
// corners.
void App::draw_empty(Layer& layer) {
    if (!layer.renderer) return;
    m_empty_frame.reset();
    m_empty_frame.corner_radius = 0.0f;
    layer.renderer->render(m_empty_frame, std::nullopt, 1.0f, 0.0f);
}

// A layer counts as covered when the platform says the overlays are hidden on its monitor, or when
// one of the visible windows covers that monitor.
void App::scan_windows(Instant now) {
    m_last_window_scan = now;
    const std::vector<WindowInfo> windows = m_platform->visible_windows();
    for (Layer& layer : m_layers) {
        layer.covered =
            !m_platform->overlays_visible(layer.monitor) || m_platform->covers_monitor(layer.monitor, windows);
        layer.scene.set_windows(windows_on(layer.monitor, windows), dock_pixels(layer.monitor));
    }
}

// An early wake-up only re-arms the deadline. The next deadline is computed from the previous
// deadline rather than from `now`, and the frame period follows the policy's fps, so a change from
// 30 to 15 takes effect here.
void App::draw_frame(ActiveLoop& loop, Instant now) {
    m_idle_cleared = false;
    if (now < m_next_frame) {
        loop.wake_at(m_next_frame);
        return;
    }
    m_next_frame = next_deadline(m_next_frame, now, frame_period(m_policy.fps));
    const float dt = frame_dt(m_last_frame, now);
    m_last_frame = now;

    const bool moving =
        std::any_of(m_layers.begin(), m_layers.end(), [](const Layer& l) { return l.scene.motion > 0.0f; });
    // While any scene is moving, windows are scanned on every frame; otherwise at most every 100
    // ms.
    if (moving || now - m_last_window_scan >= kWindowScanPeriod) scan_windows(now);
    const std::optional<CursorPoint> cursor = m_platform->cursor_position();

    // Windows and the cursor are still read without a GPU, but no effect is stepped.
    if (!has_gpu()) {
        // Nothing to draw on: look again in a second (screens may come back).
        loop.wake_at(now + kIdleWake);
        return;
    }

    std::size_t sprites = 0;
    for (Layer& layer : m_layers) {
        // A covered layer is drawn empty once and is not stepped, so its scene's time stands still
        // until it is uncovered.
        if (layer.covered) {
            if (!layer.cleared) {
                draw_empty(layer);
                layer.cleared = true;
            }
            continue;
        }
        layer.cleared = false;
        layer.scene.move_cursor(cursor_on(layer.monitor, cursor), dt);
        // The accumulator turns real time into whole steps of `kStepSeconds`, and the remainder
        // carries over. A long `dt` therefore runs several steps in one frame.
        const std::uint32_t steps = take_steps(layer.accumulator, dt);
        for (std::uint32_t i = 0; i < steps; ++i) {
            layer.effect->step(layer.scene, kStepSeconds);
            layer.scene.finish_step();
        }
        layer.frame.reset();
        layer.effect->render(layer.scene, layer.frame);
        layer.frame.set_occluders(layer.scene);
        sprites += layer.frame.instances.size();
        // The frame is still built when a layer has no renderer; it is just not drawn.
        if (layer.renderer) {
            const PixelSize size{round_u32(layer.scene.width), round_u32(layer.scene.height)};
            layer.renderer->render(layer.frame, size, layer.scene.scale, static_cast<float>(layer.scene.time));
        }
    }

    if (m_stats.enabled) record_stats(now, sprites);
    loop.wake_at(m_next_frame);
}

// Busy time runs from the frame's start to the moment the frame is done. Once 10 whole seconds
// have passed, a line is logged and the totals restart. For example, 300 frames with 1.5 s busy
// over 10 s log 30 frames/s, 5 ms per frame and 15%. The sprite count is the last frame's only.
void App::record_stats(Instant now, std::size_t sprites) {
    const Instant done = m_now();
    if (!m_stats.window_start) m_stats.window_start = done;
    m_stats.frames += 1;
    m_stats.busy += done - now;
    if (whole_seconds_since(*m_stats.window_start, done) >= kStatsWindow.count()) {
        const double window = std::chrono::duration<double>(done - *m_stats.window_start).count();
        const double busy = std::chrono::duration<double>(m_stats.busy).count();
        kLog.info("stats: {:.1f} quadros/s (limite {}), {:.2f} ms de CPU por quadro, {:.2f}% de um núcleo no ciclo, {} "
                  "partículas",
                  m_stats.frames / window, m_policy.fps, 1000.0 * busy / std::max(m_stats.frames, 1u),
                  busy / window * 100.0, sprites);
        m_stats.busy = {};
        m_stats.window_start.reset();
        m_stats.frames = 0;
    }
}

// The user's intensity level scaled by the power policy.
float App::effect_intensity() const { return intensity_factor(m_prefs.intensity) * m_policy.intensity_scale; }

// The generator advances once for each effect made, so each layer and each rebuild gets a
// different seed. Intensity and snow are set before `reset`, so the reset scene already uses them.
std::unique_ptr<Effect> App::make_effect(const Scene& scene) {
    m_rng = next_app_seed(m_rng);
    std::unique_ptr<Effect> effect = effect_row(m_current_effect).make(m_rng);
    effect->set_intensity(effect_intensity());
    effect->set_snow(snow_settings(m_prefs));
    effect->reset(scene);
    return effect;
}

// A fixed radius in the preferences overrides the platform's radius. The log reads the monitor
// before it is moved into the layer.
Layer App::make_layer(Monitor monitor, std::shared_ptr<OverlayWindow> window, std::unique_ptr<LayerRenderer> renderer) {
    const LayerGeometry geometry = layer_geometry(monitor);
    const double platform_radius = m_platform->default_corner_radius();
    Layer layer;
    layer.scene = make_layer_scene(geometry, monitor, fixed_corner_radius(m_prefs).value_or(platform_radius));
    layer.effect = make_effect(layer.scene);
    kLog.info("camada {} {}×{} px, escala {}", monitor.name, geometry.width, geometry.height, monitor.scale);
    layer.monitor = std::move(monitor);
    layer.renderer = std::move(renderer);
    layer.window = std::move(window);
    layer.bottom_dock = geometry.bottom_dock;
    layer.drawable_height = geometry.height;
    return layer;
}

// The old layers are released before the new windows are created. A screen whose window or
// renderer fails is skipped, which leaves fewer layers than monitors; the next screen check then
// sees a change and rebuilds again.
void App::rebuild_layers(ActiveLoop& loop) {
    m_layers.clear();
    std::vector<Monitor> monitors = m_platform->monitors();
    kLog.info("{} monitor(es)", monitors.size());
    for (Monitor& monitor : monitors) {
        auto window = loop.create_window(m_platform->layer_window_attributes(monitor));
        if (!window) {
            kLog.error("camada não criada: {}", window.error());
            continue;
        }
        std::shared_ptr<OverlayWindow> handle = std::move(window.value());
        m_platform->configure_layer_window(*handle, monitor);
        auto renderer = m_graphics->make_renderer(handle, surface_size(monitor));
        if (!renderer) {
            kLog.error("camada não criada: {}", renderer.error());
            continue;
        }
        m_layers.push_back(make_layer(std::move(monitor), std::move(handle), std::move(renderer.value())));
    }
    // New layers have no windows yet, so a scan is forced on the next frame.
    m_last_window_scan = m_now() - kWindowScanPeriod;
}

// Only a change in the intensity scale touches the effects. A change in fps takes effect at the
// next frame deadline, and the running flag is read by `tick`.
void App::apply_power_policy() {
    const Policy next = policy_for(m_power, m_prefs.paused);
    if (next == m_policy) return;
    kLog.info("energia: {} → {}", debug_text(m_power), debug_text(next));
    const bool retune = next.intensity_scale != m_policy.intensity_scale;
    m_policy = next;
    if (retune) {
        for (Layer& layer : m_layers) layer.effect->set_intensity(effect_intensity());
    }
}

// Replacing the effect discards its state; each layer starts the new kind from a fresh seed, reset
// on its current scene.
void App::apply_effect_choice() {
    const EffectKind kind = resolve_effect(m_prefs, m_auto_effect);
    if (kind == m_current_effect) return;
    kLog.info("efeito {} → {}", effect_debug_text(m_current_effect), effect_debug_text(kind));
    m_current_effect = kind;
    for (Layer& layer : m_layers) layer.effect = make_effect(layer.scene);
}

}  // namespace zuvano
