// The menu as GTK shows it, on a private virtual X server: built from the
// tray's data, kept in step by a sync that never reports a choice, and one
// activated entry reporting exactly one command. The panel item falling back
// to a tray icon. Also the dialogs: the alert, and the web page handed to the
// desktop's opener.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "app_rig.hpp"
#include "menu/dialogs.hpp"
#include "menu/gtk_menu.hpp"
#include "menu/gtk_support.hpp"
#include "menu/status_item.hpp"
#include "menu/tray.hpp"
#include "platform/quit_signals.hpp"
#include "testsupport/test_env.hpp"
#include "testsupport/xvfb.hpp"
#include "x_test_support.hpp"

namespace zuvano {
namespace {

using testing::display_at;

// GTK opens its display once per process and keeps it, so one server serves
// every test here and lives until the process ends.
const testing::Xvfb& server() {
    static const testing::Xvfb xvfb;
    return xvfb;
}

// The entries of a GTK menu level.
std::vector<GtkWidget*> entries(GtkWidget* menu) {
    std::vector<GtkWidget*> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c; c = c->next) out.push_back(GTK_WIDGET(c->data));
    g_list_free(children);
    return out;
}

std::string label_of(GtkWidget* item) {
    const char* label = GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    return label ? label : "";
}

// The entry with this label, searched depth first through the submenus.
GtkWidget* find_item(GtkWidget* menu, std::string_view label) {
    for (GtkWidget* item : entries(menu)) {
        if (label_of(item) == label) return item;
        if (GTK_IS_MENU_ITEM(item)) {
            if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
                if (GtkWidget* found = find_item(sub, label)) return found;
            }
        }
    }
    return nullptr;
}

bool is_checked(GtkWidget* menu, std::string_view label) {
    GtkWidget* item = find_item(menu, label);
    return item && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
}

struct GtkRig {
    std::vector<UserEvent> posted;
    std::unique_ptr<testing::Rig> rig;
    GtkWidget* menu = nullptr;

    GtkRig() {
        Prefs prefs;
        prefs.effect = "frost";
        rig = std::make_unique<testing::Rig>(std::vector<Monitor>{display_at("A", 0)}, prefs, std::vector<bool>{}, false, nullptr,
                                             [this](AppServices& s) {
                                                 s.post = [this](UserEvent e) {
                                                     posted.push_back(std::move(e));
                                                     return true;
                                                 };
                                                 s.menu_view = make_gtk_menu_only;
                                             });
        if (Tray* tray = rig->app->tray()) menu = GTK_WIDGET(gtk_menu_of(tray->native_menu()));
    }
};

TEST(GtkMenu, BuiltFromTheTraysData) {
    ASSERT_TRUE(server().ok());
    GtkRig g;
    ASSERT_NE(g.menu, nullptr) << g.rig->log.text();
    std::vector<std::string> labels;
    for (GtkWidget* item : entries(g.menu)) labels.push_back(label_of(item));
    EXPECT_EQ(labels, (std::vector<std::string>{"Effect", "Intensity", "Settings", "Call the Snowplow", "-", "Pause",
                                                "Open at Login", "-", "Open this menu: ⌃⌥⌘K", "Quit Zuvano App"}));
    EXPECT_TRUE(is_checked(g.menu, "Frost"));
    EXPECT_FALSE(is_checked(g.menu, "Automatic — Winter (Frost)"));
    EXPECT_TRUE(is_checked(g.menu, "Icicles"));
    EXPECT_TRUE(gtk_widget_get_sensitive(find_item(g.menu, "Call the Snowplow")));
    EXPECT_FALSE(gtk_widget_get_sensitive(find_item(g.menu, "Open this menu: ⌃⌥⌘K")));
    EXPECT_TRUE(g.posted.empty());
}

TEST(GtkMenu, SyncSetsMarksWithoutReportingChoices) {
    ASSERT_TRUE(server().ok());
    GtkRig g;
    ASSERT_NE(g.menu, nullptr);
    MenuState state{.autostart = true, .auto_text = "Automatic — Winter (Frost)", .current_effect = EffectKind::Mist};
    state.prefs.effect = "mist";
    state.prefs.intensity = Intensity::High;
    state.prefs.paused = true;
    state.prefs.icicles = false;
    state.prefs.corners = CornerSize::Large;
    g.rig->app->tray()->sync(I18n::for_tag("en"), state);
    EXPECT_TRUE(is_checked(g.menu, "Mist"));
    EXPECT_FALSE(is_checked(g.menu, "Frost"));
    EXPECT_TRUE(is_checked(g.menu, "High"));
    EXPECT_TRUE(is_checked(g.menu, "Pause"));
    EXPECT_FALSE(is_checked(g.menu, "Icicles"));
    EXPECT_TRUE(is_checked(g.menu, "Large"));
    EXPECT_TRUE(g.posted.empty());

    // The update entry goes in just above Quit.
    g.rig->user_event(UserEvent{UserEvent::UpdateChecked{"1.2.0"}});
    const auto items = entries(g.menu);
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(label_of(items[9]), "Download version 1.2.0…");
    EXPECT_EQ(label_of(items[10]), "Quit Zuvano App");
    EXPECT_TRUE(g.posted.empty());
}

// A sync that offers no version takes the update entry out; a later offer
// puts a new one in, which reports its own command once.
TEST(GtkMenu, TheUpdateEntryGoesAndComesBack) {
    ASSERT_TRUE(server().ok());
    GtkRig g;
    ASSERT_NE(g.menu, nullptr);
    const I18n english = I18n::for_tag("en");
    MenuState state{.autostart = false, .auto_text = "Automatic — Winter (Frost)"};
    state.prefs.effect = "frost";
    state.update = UpdateOffer{"1.2.0", false};
    g.rig->app->tray()->sync(english, state);
    ASSERT_EQ(entries(g.menu).size(), 11u);

    state.update.reset();
    g.rig->app->tray()->sync(english, state);
    auto items = entries(g.menu);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(find_item(g.menu, "Download version 1.2.0…"), nullptr);
    EXPECT_EQ(label_of(items[9]), "Quit Zuvano App");

    state.update = UpdateOffer{"1.3.0", false};
    g.rig->app->tray()->sync(english, state);
    items = entries(g.menu);
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(label_of(items[9]), "Download version 1.3.0…");
    gtk_menu_item_activate(GTK_MENU_ITEM(items[9]));
    EXPECT_EQ(g.posted, std::vector<UserEvent>{UserEvent{UserEvent::Menu{"update:download"}}});
}

TEST(GtkMenu, ActivatedEntryReportsOneCommand) {
    ASSERT_TRUE(server().ok());
    GtkRig g;
    ASSERT_NE(g.menu, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(g.menu, "Pause")));
    EXPECT_EQ(g.posted, std::vector<UserEvent>{UserEvent{UserEvent::Menu{"pause"}}});
    g.posted.clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(g.menu, "Restore Defaults")));
    EXPECT_EQ(g.posted, std::vector<UserEvent>{UserEvent{UserEvent::Menu{"set:reset"}}});
}


// Where a menu's window lies on the screen.
GdkRectangle menu_frame(GtkWidget* menu) {
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
    GdkRectangle frame{0, 0, 0, 0};
    if (!window) return frame;
    gdk_window_get_origin(window, &frame.x, &frame.y);
    frame.width = gdk_window_get_width(window);
    frame.height = gdk_window_get_height(window);
    return frame;
}

// Runs GTK until the menu is shown (or hidden) or `limit` has passed.
bool wait_shown(GtkWidget* menu, bool shown, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (gtk_widget_get_visible(menu) != shown && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return gtk_widget_get_visible(menu) == shown;
}

// The tray library's click: GTK's older pop-up call with a function that
// puts the menu under the panel item.
void place_under_item(GtkMenu*, gint* x, gint* y, gboolean* push_in, gpointer data) {
    const auto* at = static_cast<const GdkPoint*>(data);
    *x = at->x;
    *y = at->y;
    *push_in = TRUE;
}

void popup_as_the_tray_does(GtkWidget* menu, const GdkPoint& at) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, place_under_item, const_cast<GdkPoint*>(&at), 1,
                   GDK_CURRENT_TIME);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// The hotkey's pop-up and the tray item's click share one menu; each opens it
// where it belongs whatever the other did before (the pointer's pop-up once
// left an anchor that every later click on the item reused).
TEST(GtkMenu, HotkeyAndTrayClickEachOpenTheMenuInTheirPlace) {
    ASSERT_TRUE(server().ok());
    GtkRig g;
    ASSERT_NE(g.menu, nullptr);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    const GdkPoint item{20, 31};
    struct Step {
        const char* what;
        std::optional<GdkPoint> pointer;  // the hotkey with the pointer here; none: a click on the item
    };
    const Step steps[] = {
        {"first click on the item", std::nullopt},
        {"hotkey near the bottom (the menu opens upwards)", GdkPoint{300, 700}},
        {"click on the item after the hotkey", std::nullopt},
        {"hotkey near the top", GdkPoint{900, 200}},
        {"click on the item again", std::nullopt},
        {"hotkey after the click", GdkPoint{300, 700}},
    };
    for (const Step& step : steps) {
        if (step.pointer) {
            gdk_device_warp(pointer, gdk_screen_get_default(), step.pointer->x, step.pointer->y);
            gdk_display_sync(gdk_display_get_default());
            // A hotkey press whose grab GTK does not get is lost, and the
            // user presses again a moment later.
            for (int press = 0; press < 10 && !gtk_widget_get_visible(g.menu); ++press) {
                if (press > 0) wait_shown(g.menu, true, std::chrono::milliseconds(200));
                g.rig->app->tray()->native_menu()->popup_at_pointer();
                wait_shown(g.menu, true);
            }
        } else {
            // A click whose grab GTK does not get is lost, and the user
            // clicks again a moment later.
            for (int click = 0; click < 10 && !gtk_widget_get_visible(g.menu); ++click) {
                if (click > 0) wait_shown(g.menu, true, std::chrono::milliseconds(200));
                popup_as_the_tray_does(g.menu, item);
                wait_shown(g.menu, true);
            }
        }
        ASSERT_TRUE(gtk_widget_get_visible(g.menu)) << step.what;
        const GdkRectangle frame = menu_frame(g.menu);
        if (step.pointer) {
            const GdkPoint& p = *step.pointer;
            // GTK leaves a few pixels between the pointer and the menu.
            EXPECT_LE(std::abs(frame.x - p.x), 6) << step.what;
            EXPECT_TRUE(std::abs(frame.y - p.y) <= 6 || std::abs(frame.y + frame.height - p.y) <= 6)
                << step.what << ": menu at y " << frame.y << ", height " << frame.height;
        } else {
            EXPECT_EQ(frame.x, item.x) << step.what;
            EXPECT_EQ(frame.y, item.y) << step.what;
        }
        gtk_menu_popdown(GTK_MENU(g.menu));
        ASSERT_TRUE(wait_shown(g.menu, false)) << step.what;
    }
    EXPECT_TRUE(g.posted.empty());
}


// The hotkey's pop-up while another client holds the keyboard or the pointer
// (the hotkey's own key grab lasts until the key is let go, which on a loaded
// machine can be seconds after the press was read): the menu does not open
// meanwhile, and opens once the grab is let go.
TEST(GtkMenu, PopupWaitsForAGrabHeldElsewhere) {
    ASSERT_TRUE(server().ok());
    GtkRig g;
    ASSERT_NE(g.menu, nullptr);
    testing::OtherClient other;
    Display* d = other.display();
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* what;
        std::function<int()> grab;
        std::function<void()> ungrab;
    };
    const Case cases[] = {
        {"keyboard", [&] { return XGrabKeyboard(d, other.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime); },
         [&] { XUngrabKeyboard(d, CurrentTime); }},
        {"pointer",
         [&] {
             return XGrabPointer(d, other.root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                 CurrentTime);
         },
         [&] { XUngrabPointer(d, CurrentTime); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.grab(), GrabSuccess);
        XSync(d, False);
        g.rig->app->tray()->native_menu()->popup_at_pointer();
        // Longer than a press is normally held.
        EXPECT_FALSE(wait_shown(g.menu, true, std::chrono::seconds(4))) << "shown while grabbed elsewhere";
        c.ungrab();
        XSync(d, False);
        EXPECT_TRUE(wait_shown(g.menu, true, std::chrono::seconds(20))) << "not shown once the grab was let go";
        gtk_menu_popdown(GTK_MENU(g.menu));
        ASSERT_TRUE(wait_shown(g.menu, false));
        gdk_display_sync(gdk_display_get_default());  // GTK's grabs let go at the server
    }
}

// GTK installs its own X handlers as it opens its display; the program's are
// put back, so that a lost server ends it with status 0 (GTK's would give 1).
TEST(GtkMenu, TheProgramsXHandlersOutliveGtksStart) {
    ASSERT_TRUE(server().ok());
    auto x = XConnection::open();
    ASSERT_TRUE(x) << x.error();
    const XIOErrorHandler ours = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(ours);
    ASSERT_TRUE(gtk::start());
    const XIOErrorHandler now = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(now);
    EXPECT_EQ(now, ours);
}


// A pop-up still waiting for a grab when the menu is opened another way (a
// click on the panel item) leaves that menu where it is.
TEST(GtkMenu, AWaitingPopupLeavesTheMenuTheItemOpened) {
    ASSERT_TRUE(server().ok());
    GtkRig g;
    ASSERT_NE(g.menu, nullptr);
    testing::OtherClient other;
    Display* d = other.display();
    ASSERT_NE(d, nullptr);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gdk_device_warp(pointer, gdk_screen_get_default(), 900, 600);
    gdk_display_sync(gdk_display_get_default());
    ASSERT_EQ(XGrabKeyboard(d, other.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(d, False);
    g.rig->app->tray()->native_menu()->popup_at_pointer();
    EXPECT_FALSE(wait_shown(g.menu, true, std::chrono::milliseconds(300)));
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    // The click, before the waiting pop-up's next try.
    const GdkPoint item{20, 31};
    popup_as_the_tray_does(g.menu, item);
    ASSERT_TRUE(wait_shown(g.menu, true));
    wait_shown(g.menu, false, std::chrono::milliseconds(500));  // time for the waiting pop-up's tries
    ASSERT_TRUE(gtk_widget_get_visible(g.menu));
    const GdkRectangle frame = menu_frame(g.menu);
    EXPECT_EQ(frame.x, item.x);
    EXPECT_EQ(frame.y, item.y);
    gtk_menu_popdown(GTK_MENU(g.menu));
    ASSERT_TRUE(wait_shown(g.menu, false));
}


// The icon theme's search path, in order.
std::vector<std::string> icon_search_path() {
    gchar** raw = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &raw, &count);
    const glib::Strv paths(raw);
    return {paths.get(), paths.get() + count};
}

std::size_t toplevel_count() {
    GList* toplevels = gtk_window_list_toplevels();
    const std::size_t count = g_list_length(toplevels);
    g_list_free(toplevels);
    return count;
}

// Runs GTK until a new toplevel window (the tray icon's) appears, for at
// most ten seconds.
bool wait_for_tray_icon(std::size_t toplevels_before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (toplevel_count() == toplevels_before && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return toplevel_count() > toplevels_before;
}

// With no session bus the item becomes a tray icon, which finds its icon by
// name on the icon theme's search path. The item puts its folder there once,
// and the tray icon leaves the path as it was.
TEST(StatusItem, TrayIconFallbackFindsTheIconFolderOnThePath) {
    ASSERT_TRUE(server().ok());
    testing::TempDir runtime;
    testing::ScopedEnv env{{"XDG_RUNTIME_DIR", runtime.path().string()},
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus").string()}};
    ASSERT_TRUE(gtk::start());
    gtk::Widget menu(gtk::sink(gtk_menu_new()));
    const std::size_t toplevels_before = toplevel_count();

    auto item = StatusItem::create(GTK_MENU(menu.get()), icon_mask(), "Zuvano App");
    ASSERT_TRUE(item) << item.error();
    const std::vector<std::string> path = icon_search_path();
    EXPECT_EQ(std::count(path.begin(), path.end(), (runtime / "zuvano-app").string()), 1);

    // The tray icon's own window shows the fallback has run.
    ASSERT_TRUE(wait_for_tray_icon(toplevels_before)) << "no tray icon";
    EXPECT_EQ(icon_search_path(), path);
}


// GLib's messages while it lives, by log domain.
class GlibMessages {
public:
    struct Message {
        std::string domain;
        std::string text;
    };
    GlibMessages() { m_previous = g_log_set_default_handler(on_message, this); }
    ~GlibMessages() { g_log_set_default_handler(m_previous, nullptr); }
    GlibMessages(const GlibMessages&) = delete;
    GlibMessages& operator=(const GlibMessages&) = delete;

    std::vector<Message> messages;

private:
    static void on_message(const gchar* domain, GLogLevelFlags, const gchar* text, gpointer data) {
        static_cast<GlibMessages*>(data)->messages.push_back({domain ? domain : "", text ? text : ""});
    }
    GLogFunc m_previous = nullptr;
};

// A process id that no process has: a child's, once it has ended.
pid_t ended_process() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Without a session bus the item becomes a tray icon, announced by one line
// of the program's own; the tray library's warnings that it could not start
// a bus are not written at every start.
TEST(StatusItem, WithoutASessionBusOneLineAndNoLibraryWarnings) {
    ASSERT_TRUE(server().ok());
    testing::TempDir runtime;
    testing::ScopedEnv env{{"XDG_RUNTIME_DIR", runtime.path().string()},
                           {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    ASSERT_TRUE(gtk::start());
    gtk::Widget menu(gtk::sink(gtk_menu_new()));
    const std::size_t toplevels_before = toplevel_count();
    testing::LogCapture log;
    GlibMessages glib;

    auto item = StatusItem::create(GTK_MENU(menu.get()), icon_mask(), "Zuvano App");
    ASSERT_TRUE(item) << item.error();
    ASSERT_TRUE(wait_for_tray_icon(toplevels_before)) << "no tray icon";
    // Long enough for the library's bus look-up to have failed, had it run.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settle) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string seen;
    for (const auto& m : glib.messages) seen += m.domain + ": " + m.text + "\n";
    EXPECT_TRUE(glib.messages.empty()) << seen;
    EXPECT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.contains(spdlog::level::info, "sem barramento de sessão")) << log.text();
}

// The icon file goes to the runtime folder when it can hold it, else to the
// program's own folder in the user's cache.
TEST(StatusItem, IconFileFallsBackToTheCacheFolder) {
    ASSERT_TRUE(server().ok());
    testing::TempDir dir;
    std::ofstream(dir / "not-a-folder") << "x";
    struct Case {
        const char* what;
        std::filesystem::path runtime;
        std::filesystem::path icon_folder;
    };
    const Case cases[] = {
        {"runtime folder usable", dir / "runtime", dir / "runtime" / "zuvano-app"},
        {"runtime folder is a file", dir / "not-a-folder", dir / "cache" / "Zuvano App" / "icons"},
        {"runtime folder's place is a file", dir / "not-a-folder" / "below", dir / "cache" / "Zuvano App" / "icons"},
    };
    ASSERT_TRUE(gtk::start());
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir / "cache");
        // A bus that is named but absent: the tray library makes the item.
        testing::ScopedEnv env{{"XDG_RUNTIME_DIR", c.runtime.string()},
                               {"XDG_CACHE_HOME", (dir / "cache").string()},
                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}};
        gtk::Widget menu(gtk::sink(gtk_menu_new()));
        auto item = StatusItem::create(GTK_MENU(menu.get()), icon_mask(), "Zuvano App");
        ASSERT_TRUE(item) << c.what << ": " << item.error();
        const auto file = c.icon_folder / ("zuvano-app-" + std::to_string(getpid()) + ".png");
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << c.what;
        item.value().reset();
        EXPECT_FALSE(std::filesystem::exists(file)) << c.what << ": removed with the item";
    }
}

// Icon files of earlier copies that were killed are removed at start; the
// file of a copy that still runs and files that are no icons of ours stay.
TEST(StatusItem, TidiesIconFilesOfCopiesThatAreGone) {
    ASSERT_TRUE(server().ok());
    testing::TempDir runtime;
    testing::ScopedEnv env{{"XDG_RUNTIME_DIR", runtime.path().string()},
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus").string()}};
    const auto folder = runtime / "zuvano-app";
    std::filesystem::create_directories(folder);
    const std::string gone = "zuvano-app-" + std::to_string(ended_process()) + ".png";
    const std::string running = "zuvano-app-" + std::to_string(getppid()) + ".png";
    const std::vector<std::string> others = {running, "notes.txt", "zuvano-app-x.png", gone + ".part"};
    for (const std::string& name : others) std::ofstream(folder / name) << "x";
    std::ofstream(folder / gone) << "x";
    ASSERT_TRUE(gtk::start());
    gtk::Widget menu(gtk::sink(gtk_menu_new()));

    auto item = StatusItem::create(GTK_MENU(menu.get()), icon_mask(), "Zuvano App");
    ASSERT_TRUE(item) << item.error();
    EXPECT_FALSE(std::filesystem::exists(folder / gone));
    for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
}

// As a start that waited on its X server past a quit signal's grace goes
// on: the forced end has removed the files registered so far, and its last
// line waits for good (an output that takes nothing), so the process ends
// only kLastLineTime later; the panel item is made meanwhile. Ends the
// process.
[[noreturn]] void make_the_item_once_a_forced_end_began(const std::filesystem::path& runtime) {
    testing::ScopedEnv env{{"XDG_RUNTIME_DIR", runtime.string()},
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus").string()}};
    if (!gtk::start()) _exit(91);
    gtk::Widget menu(gtk::sink(gtk_menu_new()));
    log::install(std::make_shared<testing::StuckLogSink>(), log::Filter::defaults());
    constexpr std::chrono::milliseconds grace{200};
    auto signals = QuitSignals::install(grace);
    if (!signals) _exit(92);
    kill(getpid(), SIGTERM);
    std::this_thread::sleep_for(grace + std::chrono::milliseconds(100));
    auto item = StatusItem::create(GTK_MENU(menu.get()), icon_mask(), "Zuvano App");
    _exit(item ? 93 : 94);  // the forced end comes first
}

// A forced end that began while the start still waited (on its X server,
// say) leaves no icon file: the panel item made after it writes none.
TEST(StatusItem, NoIconFileOnceAForcedEndBegan) {
    // In a process of its own, which starts GTK for itself (this one's GTK
    // display may not be shared with a child): the test binary runs this
    // test again up to the statement, and the folder made here reaches it
    // through the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kFolderForTheChild = "ZUVANO_TEST_RUNTIME_FOR_THE_CHILD";
    ASSERT_TRUE(server().ok());
    std::optional<testing::TempDir> made;
    std::filesystem::path runtime;
    if (const char* given = std::getenv(kFolderForTheChild)) {
        runtime = given;
    } else {
        runtime = made.emplace().path();
        std::filesystem::create_directory(runtime / "zuvano-app");
        std::filesystem::permissions(runtime / "zuvano-app", std::filesystem::perms(0700));
    }
    const testing::ScopedEnv passed{{kFolderForTheChild, runtime.string()}};
    EXPECT_EXIT(make_the_item_once_a_forced_end_began(runtime), ::testing::ExitedWithCode(0), "")
        << "91: no GTK, 92: no quit signals, 93, 94: made or failed before the end";
    EXPECT_EQ(testing::names_in(runtime / "zuvano-app"), std::vector<std::string>{});
}

// When no panel item can be made (no folder takes the icon), the menu is
// still there for the hotkey and for a second start.
TEST(GtkMenu, KeptForTheHotkeyWhenThePanelItemFails) {
    ASSERT_TRUE(server().ok());
    testing::TempDir dir;
    std::ofstream(dir / "file") << "x";
    testing::ScopedEnv env{{"XDG_RUNTIME_DIR", (dir / "file").string()},
                           {"XDG_CACHE_HOME", (dir / "file").string()},
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}};
    std::unique_ptr<testing::Rig> rig = std::make_unique<testing::Rig>(
        std::vector<Monitor>{display_at("A", 0)}, Prefs{}, std::vector<bool>{}, false, nullptr,
        [](AppServices& s) { s.menu_view = make_gtk_menu_view; });
    ASSERT_NE(rig->app->tray(), nullptr) << rig->log.text();
    EXPECT_EQ(rig->count_log("não foi possível criar o ícone da barra: ícone: "), 1) << rig->log.text();
    rig->user_event(UserEvent{UserEvent::ShowMenu{}});
    ASSERT_EQ(rig->platform->popups.size(), 1u);
    EXPECT_NE(gtk_menu_of(rig->platform->popups[0]), nullptr);
}

// Runs what the main loop has pending for a while, as the program's loop does
// once a loaded start settles and idle work gets its turn.
void run_pending_work(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The menu stays open, whichever way it was opened right after the panel
// item was made, through all the work the loop had pending (the tray
// library queues some on the menu as it is handed over, which a loaded start
// runs seconds later); it keeps the keyboard and closes when the user closes
// it. (That queued work hid and showed the open menu: its grab broke and GTK
// closed it with no input.)
TEST(GtkMenu, StaysOpenUntilTheUserClosesIt) {
    ASSERT_TRUE(server().ok());
    testing::TempDir runtime;
    // A bus that is named but absent: the tray library makes the item.
    testing::ScopedEnv env{{"XDG_RUNTIME_DIR", runtime.path().string()},
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "no-bus").string()}};
    testing::OtherClient other;
    ASSERT_NE(other.display(), nullptr);
    const GdkPoint item{20, 31};
    struct Case {
        const char* what;
        bool hotkey;     // else a click on the panel item
        bool escape;     // else a click outside the menu
    };
    const Case cases[] = {
        {"hotkey, closed with Escape", true, true},
        {"hotkey, closed by a click outside", true, false},
        {"click on the item, closed with Escape", false, true},
        {"click on the item, closed by a click outside", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::Rig rig(std::vector<Monitor>{display_at("A", 0)}, Prefs{}, std::vector<bool>{}, false, nullptr,
                         [](AppServices& s) { s.menu_view = make_gtk_menu_view; });
        ASSERT_NE(rig.app->tray(), nullptr) << rig.log.text();
        ASSERT_EQ(rig.count_log("não foi possível criar o ícone da barra"), 0) << rig.log.text();
        GtkWidget* menu = GTK_WIDGET(gtk_menu_of(rig.app->tray()->native_menu()));
        ASSERT_NE(menu, nullptr);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        gdk_device_warp(pointer, gdk_screen_get_default(), 300, 300);
        gdk_display_sync(gdk_display_get_default());

        // Opened at once, before the loop runs anything of what is pending.
        if (c.hotkey) {
            rig.app->tray()->native_menu()->popup_at_pointer();
        } else {
            popup_as_the_tray_does(menu, item);
        }
        ASSERT_TRUE(gtk_widget_get_visible(menu)) << "the menu did not open";

        run_pending_work(std::chrono::seconds(1));
        EXPECT_TRUE(gtk_widget_get_visible(menu)) << "closed with no input";
        // Still GTK's: no other program gets the keyboard meanwhile.
        const int grab = XGrabKeyboard(other.display(), other.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (grab == GrabSuccess) XUngrabKeyboard(other.display(), CurrentTime);
        XSync(other.display(), False);
        EXPECT_EQ(grab, AlreadyGrabbed) << "the menu lost its grab";

        if (c.escape) {
            other.key(XK_Escape, true);
            other.key(XK_Escape, false);
        } else {
            other.click_at(1200, 850);
        }
        EXPECT_TRUE(wait_shown(menu, false)) << "the user's close did not close the menu";
        gtk_menu_popdown(GTK_MENU(menu));
        ASSERT_TRUE(wait_shown(menu, false));
        gdk_display_sync(gdk_display_get_default());  // GTK's grabs let go at the server
    }
}

}  // namespace
}  // namespace zuvano

namespace zuvano {
namespace {

// What the alert showed, read from inside its modal loop.
struct SeenAlert {
    std::string window_title;
    std::vector<std::string> labels;  // the message area's texts, top down
    std::vector<bool> selectable;
    std::vector<std::string> buttons;
};

void collect_buttons(GtkWidget* widget, std::vector<std::string>& out) {
    if (GTK_IS_BUTTON(widget)) {
        if (const char* label = gtk_button_get_label(GTK_BUTTON(widget))) out.emplace_back(label);
        return;
    }
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) collect_buttons(GTK_WIDGET(c->data), out);
    g_list_free(children);
}

// Runs once the alert's modal loop runs: reads it, then presses its button.
gboolean read_and_close_alert(gpointer data) {
    auto* seen = static_cast<SeenAlert*>(data);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
        if (!GTK_IS_MESSAGE_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
        GtkDialog* dialog = GTK_DIALOG(t->data);
        seen->window_title = gtk_window_get_title(GTK_WINDOW(dialog));
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        GList* children = gtk_container_get_children(GTK_CONTAINER(area));
        for (GList* c = children; c; c = c->next) {
            if (!GTK_IS_LABEL(c->data) || !gtk_widget_get_visible(GTK_WIDGET(c->data))) continue;
            seen->labels.emplace_back(gtk_label_get_text(GTK_LABEL(c->data)));
            seen->selectable.push_back(gtk_label_get_selectable(GTK_LABEL(c->data)));
        }
        g_list_free(children);
        collect_buttons(GTK_WIDGET(dialog), seen->buttons);
        gtk_dialog_response(dialog, 0);
    }
    g_list_free(toplevels);
    return G_SOURCE_REMOVE;
}

TEST(Alert, ModalWithSelectableTextAndOneButton) {
    ASSERT_TRUE(server().ok());
    SeenAlert seen;
    g_idle_add(read_and_close_alert, &seen);
    show_message("Zuvano App", "Algo correu mal (pacote inválido).", "OK");
    EXPECT_EQ(seen.window_title, "Zuvano App");
    EXPECT_EQ(seen.labels, (std::vector<std::string>{"Zuvano App", "Algo correu mal (pacote inválido)."}));
    EXPECT_EQ(seen.selectable, (std::vector<bool>{true, true}));
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
}

TEST(Alert, NothingOffTheMainThread) {
    ASSERT_TRUE(server().ok());
    std::thread([] { show_message("Zuvano App", "x", "OK"); }).join();
    GList* toplevels = gtk_window_list_toplevels();
    int dialogs = 0;
    for (GList* t = toplevels; t; t = t->next) dialogs += GTK_IS_MESSAGE_DIALOG(t->data) ? 1 : 0;
    g_list_free(toplevels);
    EXPECT_EQ(dialogs, 0);
}

// The opener gets the address as its one argument, exactly as given (no
// shell reads it), and nothing is logged; the call does not wait for it.
TEST(OpenUrl, TheOpenerGetsTheAddressAsItsOnlyArgument) {
    testing::TempDir dir;
    const std::string noted = (dir / "arguments").string();
    testing::write_script(dir / "opener", "#!/bin/sh\n"
                                          "exec >/dev/null 2>&1\n"
                                          "printf '%s\\n' \"$#\" \"$@\" > '" + noted + ".part' && mv '" + noted +
                                              ".part' '" + noted + "'\n");
    const std::string url = "https://zuvano.example/a b?x=1&y=$(touch " + (dir / "shell").string() + ");'\"";
    testing::LogCapture capture;
    open_url_with(dir / "opener", url);
    ASSERT_TRUE(testing::wait_for_file(noted, std::chrono::seconds(20))) << "the opener did not run";
    EXPECT_EQ(testing::read_text(noted), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "shell")) << "a shell read the address";
    EXPECT_TRUE(capture.lines().empty()) << capture.text();
}

// An opener that cannot be started: one error line with the address and the
// system's text.
TEST(OpenUrl, AnOpenerThatCannotStartIsLogged) {
    testing::TempDir dir;
    testing::write_text(dir / "not-executable", "#!/bin/sh\n");
    struct Case {
        std::filesystem::path opener;
        const char* reason;
    };
    const Case cases[] = {
        {dir / "missing", "No such file or directory"},
        {dir / "not-executable", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener.string());
        testing::LogCapture capture;
        open_url_with(c.opener, "https://zuvano.example/");
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << capture.text();
        EXPECT_EQ(lines[0].target, "zuvano_app::dialog");
        EXPECT_EQ(lines[0].level, spdlog::level::err);
        EXPECT_EQ(lines[0].message, std::string("não foi possível abrir https://zuvano.example/: ") + c.reason);
    }
}

}  // namespace
}  // namespace zuvano
