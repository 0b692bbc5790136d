// The session bus asked with a time-out before GTK starts: a working bus
// answers; one that stays silent, answers only the greeting, is not there or
// never completes the connection does not, and each is told apart within the
// time-out. Asked before any thread runs, the answer decides GTK's
// accessibility bridge: left as the user set it where the bus answers, and
// switched off where it does not (it would wait on such a bus for good);
// GTK then starts all the same, with a log line, and the panel item goes
// straight to the tray.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_rig.hpp"
#include "fresh_run.hpp"
#include "files.hpp"
#include "menu/dialogs.hpp"
#include "menu/gtk_menu.hpp"
#include "menu/gtk_support.hpp"
#include "menu/menu_model.hpp"
#include "menu/status_item.hpp"
#include "menu/tray.hpp"
#include "platform/session_bus.hpp"
#include "platform/start_environment.hpp"
#include "startup.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/private_bus.hpp"
#include "testsupport/test_env.hpp"
#include "testsupport/xvfb.hpp"

namespace zuvano {
namespace {

using namespace std::chrono_literals;
using testing::FrozenEnvironment;
using testing::other_threads;
using testing::ran_fresh;

constexpr auto kAnswerTime = 1000ms;

// A bus at a socket in `dir` that never answers (testsupport/silent_bus.py):
// "silent" reads nothing, "greeting" answers the authentication only.
class SilentBus {
public:
    SilentBus(const testing::TempDir& dir, const std::string& mode) : m_socket(dir / ("bus-" + mode)) {
        m_process = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
            "python3", std::string(ZUVANO_TESTSUPPORT_DIR) + "/silent_bus.py", m_socket.string(), mode});
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(m_socket) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(10ms);
        }
    }
    std::string address() const { return "unix:path=" + m_socket.string(); }

private:
    std::filesystem::path m_socket;
    std::unique_ptr<testing::ChildProcess> m_process;
};

// A TCP port on the loopback whose listener never accepts, its backlog full:
// the kernel drops every further handshake, so a connect to it waits for the
// kernel's retries, over two minutes.
class UnansweredPort {
public:
    UnansweredPort() : m_listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        auto* address = reinterpret_cast<sockaddr*>(&at);
        if (bind(m_listener.get(), address, size) != 0 || listen(m_listener.get(), 0) != 0 ||
            getsockname(m_listener.get(), address, &size) != 0) {
            return;
        }
        m_port = ntohs(at.sin_port);
        // Connections until one is left waiting: the backlog is then full.
        for (int i = 0; i < 16 && !m_full; ++i) {
            UniqueFd client(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            connect(client.get(), address, size);
            pollfd done{client.get(), POLLOUT, 0};
            m_full = poll(&done, 1, 300) == 0;
            m_clients.push_back(std::move(client));
        }
    }
    bool full() const { return m_full; }
    std::string address() const { return "tcp:host=127.0.0.1,port=" + std::to_string(m_port); }

private:
    UniqueFd m_listener;
    std::vector<UniqueFd> m_clients;
    int m_port = 0;
    bool m_full = false;
};

// `bus_answers` on a thread of its own, waited for at most `limit`: none when
// it has not returned by then (the thread is left to end by itself).
std::optional<bool> answers_within(const std::string& address, std::chrono::seconds limit) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> result = answer->get_future();
    std::thread([address, answer] { answer->set_value(bus_answers(address, kAnswerTime)); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return result.get();
}

TEST(SessionBus, AWorkingBusAnswers) {
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon";
    EXPECT_TRUE(bus_answers(bus.address(), kAnswerTime));
}

// Every step is bounded by the one time-out, connecting included. The wait
// for an answer here is bounded by the test itself, as a connect that is not
// would take over two minutes.
TEST(SessionBus, ABusThatDoesNotAnswerIsToldApartInTime) {
    testing::TempDir dir;
    const SilentBus silent(dir, "silent");
    const SilentBus greeting(dir, "greeting");
    const UnansweredPort unanswered;
    ASSERT_TRUE(unanswered.full()) << "the listener's backlog did not fill";
    struct Case {
        const char* what;
        std::string address;
    };
    const Case cases[] = {
        {"accepts and never reads", silent.address()},
        {"answers the greeting, not Hello", greeting.address()},
        {"TCP connect never completes", unanswered.address()},
        {"nothing listens", "unix:path=" + (dir / "none").string()},
        {"not an address", "nonsense"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const std::optional<bool> answered = answers_within(c.address, 10s);
        ASSERT_TRUE(answered) << "no answer within 10 s";
        EXPECT_FALSE(*answered);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerTime + 1s);
    }
}

// Whether every thread of this process but the calling one sleeps, as
// /proc says. A thread that sleeps holds none of the locks the others may
// want: GLib lets go of them before it waits.
bool other_threads_asleep() {
    const std::string self = std::to_string(gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The state follows the parenthesised name, which may hold spaces.
        const std::size_t name_end = line.rfind(')');
        if (name_end == std::string::npos || line.size() < name_end + 3 || line[name_end + 2] != 'S') return false;
    }
    return true;
}

// Nothing after the deadline waits on the bus, closing the connection
// included. In a child forked once GDBus's worker thread runs, that thread
// is gone, so nothing the connection sends or closes is ever done: the
// probe returns all the same, at its time-out. The fork waits until the
// worker has finished with the first probe's connection and sleeps, so the
// child never inherits a lock that it held.
TEST(SessionBus, NothingWaitsOnTheConnectionPastTheTimeOut) {
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon";
    ASSERT_TRUE(bus_answers(bus.address(), kAnswerTime));  // GDBus's worker thread runs from here on
    int asleep = 0;
    for (int i = 0; i < 500 && asleep < 5; ++i) {
        std::this_thread::sleep_for(10ms);
        asleep = other_threads_asleep() ? asleep + 1 : 0;
    }
    ASSERT_EQ(asleep, 5) << "the other threads never slept for 50 ms";
    const pid_t child = fork();
    if (child == 0) {
        bus_answers(bus.address(), kAnswerTime);
        _exit(0);
    }
    const std::optional<int> status = testing::wait_for_child(child, 10s);
    ASSERT_TRUE(status) << "the probe did not return within 10 s";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// A probe that cannot have the thread that bounds it (no process or thread
// may be made) takes the bus for silent, instead of ending the program. As a
// user the limit holds for: root may make threads beyond it.
TEST(SessionBus, AProbeWithoutItsThreadTakesTheBusForSilent) {
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon";
    const testing::RestrictedRun run = testing::run_restricted([&] {
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 1;
        return bus_answers(bus.address(), kAnswerTime) ? 2 : 0;
    });
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.code, 0) << "1: no limit set; 2: said to answer; " << testing::kNotExited << ": ended";
}

TEST(SessionBus, AddressFromTheEnvironmentOrTheUserSocket) {
    testing::TempDir runtime;
    {
        testing::ScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/somewhere"},
                               {"XDG_RUNTIME_DIR", runtime.path().string()}};
        EXPECT_EQ(session_bus_address(), "unix:path=/somewhere");
    }
    {
        testing::ScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", runtime.path().string()}};
        EXPECT_EQ(session_bus_address(), std::nullopt);
        std::ofstream(runtime / "bus") << "";
        EXPECT_EQ(session_bus_address(), "unix:path=" + (runtime / "bus").string());
    }
    {
        testing::ScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
        EXPECT_EQ(session_bus_address(), std::nullopt);
    }
}

std::size_t toplevel_count() {
    GList* toplevels = gtk_window_list_toplevels();
    const std::size_t count = g_list_length(toplevels);
    g_list_free(toplevels);
    return count;
}

// Runs GTK until a new toplevel window (a tray icon's) appears, for at most
// `limit`.
bool new_toplevel_within(std::size_t before, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (toplevel_count() == before && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(5ms);
    }
    return toplevel_count() > before;
}

// The bus asked before any thread runs, as `main` does: NO_AT_BRIDGE=1 only
// where the bus named does not answer, the user's own value (or its
// absence) otherwise, and the answer kept for the start. Each case in a
// child of a process where GLib's bus code never ran, as at the start of
// the program (so a working bus is not mistaken for a silent one).
TEST(SessionBus, TheBridgeIsOffOnlyWhereTheBusIsSilent) {
    if (ran_fresh(other_threads())) return;
    testing::TempDir dir;
    const testing::PrivateBus working;
    ASSERT_FALSE(working.address().empty()) << "no dbus-daemon";
    const SilentBus silent(dir, "silent");
    const SilentBus greeting(dir, "greeting");
    struct Case {
        const char* what;
        std::optional<std::string> bus;          // DBUS_SESSION_BUS_ADDRESS; none: no bus named
        std::optional<std::string> user_bridge;  // the user's NO_AT_BRIDGE
        std::optional<std::string> bridge;       // NO_AT_BRIDGE afterwards
        bool silent;                             // as `session_bus_silent` then says
    };
    const Case cases[] = {
        {"answers", working.address(), std::nullopt, std::nullopt, false},
        {"answers", working.address(), "0", "0", false},
        {"answers", working.address(), "1", "1", false},
        {"accepts and never reads", silent.address(), std::nullopt, "1", true},
        {"answers the greeting, not Hello", greeting.address(), "0", "1", true},
        {"nothing listens", "unix:path=" + (dir / "none").string(), std::nullopt, "1", true},
        {"none named", std::nullopt, std::nullopt, std::nullopt, false},
        {"none named", std::nullopt, "0", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", NO_AT_BRIDGE " + c.user_bridge.value_or("unset"));
        const pid_t child = fork();
        if (child == 0) {
            if (c.bus) {
                setenv("DBUS_SESSION_BUS_ADDRESS", c.bus->c_str(), 1);
            } else {
                unsetenv("DBUS_SESSION_BUS_ADDRESS");
            }
            setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);  // no "bus" socket in it
            if (c.user_bridge) {
                setenv("NO_AT_BRIDGE", c.user_bridge->c_str(), 1);
            } else {
                unsetenv("NO_AT_BRIDGE");
            }
            if (other_threads()) _exit(3);
            startup::ask_session_bus();
            const char* bridge = std::getenv("NO_AT_BRIDGE");
            if ((bridge ? std::optional<std::string>(bridge) : std::nullopt) != c.bridge) _exit(4);
            if (startup::session_bus_silent() != c.silent) _exit(5);
            if (other_threads()) _exit(6);
            _exit(0);
        }
        const std::optional<int> status = testing::wait_for_child(child, 20s);
        ASSERT_TRUE(status) << "no answer within 20 s";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by " << strsignal(WTERMSIG(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0) << "3: threads before, 4: NO_AT_BRIDGE not as expected, "
                                              "5: the bus's answer not kept, 6: a thread left behind";
    }
}

// What the child below says with its exit status.
const char* child_failure(int code) {
    switch (code) {
        case 1: return "ended by a fault: was a variable changed?";
        case 3: return "no X server";
        case 4: return "GTK did not start";
        case 5: return "NO_AT_BRIDGE not as the user had it for the programs started later";
        case 6: return "no line about the bus";
        case 7: return "no panel item";
        case 8: return "no tray icon within 5 s";
        case 9: return "the start added a variable to the environment";
        default: return "";
    }
}

// GTK starts (in a child, as it starts once per process) with a session bus
// that never answers, once the environment is set up as `main` does it: the
// bridge is off, the environment kept for the programs started later holds
// the user's own NO_AT_BRIDGE (or none), a line says why, and the panel item
// is a tray icon at once, with no wait on the bus. The child is stopped
// after 60 s: GTK waiting on the bus would never return.
TEST(SessionBus, GtkStartsWithABusThatNeverAnswers) {
    // A child of a process where an earlier test has started GTK would find
    // it started: the cases then run in a fresh run of this test program,
    // of this test alone.
    if (ran_fresh(gdk_display_get_default() != nullptr || other_threads())) return;
    struct Case {
        const char* mode;
        std::optional<std::string> user_bridge;  // the user's NO_AT_BRIDGE
    };
    const Case cases[] = {{"silent", std::nullopt}, {"greeting", "0"}, {"silent", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ", NO_AT_BRIDGE " + c.user_bridge.value_or("unset"));
        testing::TempDir dir;
        const SilentBus bus(dir, c.mode);
        const pid_t child = fork();
        if (child == 0) {
            testing::Xvfb server;
            if (!server.ok()) _exit(3);
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
            setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
            if (c.user_bridge) {
                setenv("NO_AT_BRIDGE", c.user_bridge->c_str(), 1);
            } else {
                unsetenv("NO_AT_BRIDGE");  // `make test-sanitize` sets it for every test
            }
            startup::begin();
            startup::ask_session_bus();
            testing::LogCapture log;
            const FrozenEnvironment frozen;
            if (!gtk::start()) _exit(4);
            if (frozen.moved()) _exit(9);
            std::optional<std::string> kept_bridge;
            for (const std::string& variable : start_environment()) {
                if (variable.starts_with("NO_AT_BRIDGE=")) kept_bridge = variable.substr(std::strlen("NO_AT_BRIDGE="));
            }
            if (kept_bridge != c.user_bridge) _exit(5);
            if (!log.contains(spdlog::level::warn, "barramento de sessão não responde")) _exit(6);
            gtk::Widget menu(gtk::sink(gtk_menu_new()));
            const std::size_t before = toplevel_count();
            auto item = StatusItem::create(GTK_MENU(menu.get()), icon_mask(), "Zuvano App");
            if (!item) _exit(7);
            if (!new_toplevel_within(before, 5s)) _exit(8);
            _exit(0);
        }
        const std::optional<int> status = testing::wait_for_child(child, 60s);
        ASSERT_TRUE(status) << "GTK did not start within 60 s";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by " << strsignal(WTERMSIG(*status))
                                        << " (a segmentation fault: was a variable changed?)";
        const int code = WEXITSTATUS(*status);
        EXPECT_EQ(code, 0) << child_failure(code);
    }
}

// The top-level entry of a GTK menu with this label.
GtkWidget* entry_labelled(GtkWidget* menu, const std::string& label) {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c; c = c->next) {
        const char* text = GTK_IS_MENU_ITEM(c->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(c->data)) : nullptr;
        if (text && text == label) found = GTK_WIDGET(c->data);
    }
    g_list_free(children);
    return found;
}

// Runs GTK until the menu shows, for at most `limit`.
bool shown_within(GtkWidget* menu, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!gtk_widget_get_visible(menu) && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(2ms);
    }
    return gtk_widget_get_visible(menu);
}

// What the child below says with its exit status.
const char* web_page_failure(int code) {
    switch (code) {
        case 1: return "ended by a fault: was a variable changed?";
        case 3: return "no X server";
        case 4: return "no menu";
        case 5: return "no \"Download version 1.2.0…\" entry";
        case 6: return "the entry did not report one choice";
        case 7: return "the choice did not return within 2 s";
        case 8: return "the browser did not start within 10 s";
        case 9: return "the browser was given something else";
        case 10: return "the hotkey's menu did not open within 3 s";
        case 11: return "no frames drawn after the choice";
        case 12: return "the environment was changed after the start";
        case 13: return "the browser's environment is not the start's without the bus address";
        default: return "";
    }
}

// One "NAME=value" line of an `env` listing, by name; none when missing.
std::optional<std::string> variable_in(const std::string& listing, const std::string& name) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
    }
    return std::nullopt;
}

// "Download version X…" chosen while the session bus never answers: the
// choice returns at once, the browser starts with the service's page (a
// stand-in, the handler of web addresses, reached through the system's own
// opener), the hotkey opens the menu again within 3 s and frames go on. The
// opener gets the environment of the start without the bus address (nor the
// launcher's startup notice id): with no desktop named, it would otherwise
// ask that bus for one and wait for good. From the start on, nothing
// changes the environment: the menu, GTK and the web page included. In a
// child stopped after 60 s: a wait on the bus would never end.
TEST(SessionBus, TheWebPageOpensWithABusThatNeverAnswers) {
    if (!std::filesystem::exists(kUrlOpener)) GTEST_SKIP() << kUrlOpener << " is missing (scripts/setup installs it)";
    struct Case {
        const char* what;
        bool desktop_named;  // XDG_CURRENT_DESKTOP and BROWSER set; otherwise both unset
    };
    const Case cases[] = {
        {"a plain desktop named, BROWSER set", true},
        {"no desktop named, the browser found through the user's mimeapps.list", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        const SilentBus bus(dir, "silent");
        const std::string opened = (dir / "opened").string();
        testing::write_script(dir / "browser", "#!/bin/sh\n"
                                               "exec >/dev/null 2>&1\n"
                                               "env > '" + opened + ".env'\n"
                                               "printf '%s\\n' \"$@\" > '" + opened + ".part' && mv '" + opened +
                                                   ".part' '" + opened + "'\n");
        std::filesystem::create_directories(dir / "data" / "applications");
        std::filesystem::create_directories(dir / "config");
        testing::write_text(dir / "data" / "applications" / "stand-in-browser.desktop",
                            "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + (dir / "browser").string() +
                                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        testing::write_text(dir / "config" / "mimeapps.list",
                            "[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\n"
                            "x-scheme-handler/https=stand-in-browser.desktop\n");
        const pid_t child = fork();
        if (child == 0) {
            testing::Xvfb server;
            if (!server.ok()) _exit(3);
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
            setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);  // no "bus" socket in it
            // Only the stand-in handles web addresses.
            for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) setenv(name, (dir / "data").c_str(), 1);
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) setenv(name, (dir / "config").c_str(), 1);
            for (const char* name : {"KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                     "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP", "BROWSER"}) {
                unsetenv(name);
            }
            if (c.desktop_named) {
                setenv("XDG_CURRENT_DESKTOP", "X-Generic", 1);
                setenv("BROWSER", (dir / "browser").c_str(), 1);
            }
            setenv("DESKTOP_STARTUP_ID", "launcher-1_TIME42", 1);
            setenv("ZUVANO_TEST_KEPT", "as at the start", 1);
            unsetenv("NO_AT_BRIDGE");
            startup::begin();
            startup::ask_session_bus();
            std::optional<FrozenEnvironment> frozen;

            std::vector<UserEvent> posted;
            Prefs prefs;
            prefs.effect = "frost";
            testing::Rig rig({testing::display_at("A", 0)}, prefs, {}, false, nullptr, [&](AppServices& s) {
                s.post = [&posted](UserEvent e) {
                    posted.push_back(std::move(e));
                    return true;
                };
                s.menu_view = make_gtk_menu_only;
                s.service_base_url = [] { return std::string("https://zuvano.example"); };
                // Once the rig has pointed the preferences at its folder,
                // before the App (and GTK) starts.
                frozen.emplace();
            });
            Tray* tray = rig.app->tray();
            if (!tray) _exit(4);
            GtkWidget* menu = GTK_WIDGET(gtk_menu_of(tray->native_menu()));
            rig.user_event(UserEvent{UserEvent::UpdateChecked{"1.2.0"}});
            GtkWidget* entry = entry_labelled(menu, "Download version 1.2.0…");
            if (!entry) _exit(5);
            gtk_menu_item_activate(GTK_MENU_ITEM(entry));
            if (posted.size() != 1) _exit(6);

            // The loop hands the choice to the App.
            const auto chosen = std::chrono::steady_clock::now();
            rig.user_event(posted[0]);
            if (std::chrono::steady_clock::now() - chosen > 2s) _exit(7);
            if (!testing::wait_for_file(opened, 10s)) _exit(8);
            if (testing::read_text(opened) != "https://zuvano.example/\n") _exit(9);
            // A hotkey press whose grab GTK does not get is lost, and the user
            // presses again a moment later.
            const auto pressed = std::chrono::steady_clock::now();
            while (!gtk_widget_get_visible(menu) && std::chrono::steady_clock::now() - pressed < 3s) {
                tray->native_menu()->popup_at_pointer();
                shown_within(menu, 300ms);
            }
            if (!gtk_widget_get_visible(menu)) _exit(10);
            const std::size_t drawn = rig.recorder.draws.size();
            rig.run_frames(3);
            if (rig.recorder.draws.size() <= drawn) _exit(11);
            if (!frozen || frozen->moved()) _exit(12);
            const std::string seen = testing::read_text(opened + ".env");
            if (variable_in(seen, "DBUS_SESSION_BUS_ADDRESS") || variable_in(seen, "DESKTOP_STARTUP_ID") ||
                variable_in(seen, "ZUVANO_TEST_KEPT") != "as at the start") {
                _exit(13);
            }
            _exit(0);
        }
        const std::optional<int> status = testing::wait_for_child(child, 60s);
        ASSERT_TRUE(status) << "still waiting after 60 s";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by " << strsignal(WTERMSIG(*status))
                                        << " (a segmentation fault: was a variable changed?)";
        const int code = WEXITSTATUS(*status);
        EXPECT_EQ(code, 0) << web_page_failure(code);
    }
}

}  // namespace
}  // namespace zuvano
