// What the start does to the process before any thread runs, and what
// that leaves for later: the launcher's startup notice id leaves the
// environment at once and reaches GTK through its own call, which completes
// the launcher's notice; no started program gets it; and GTK's start changes
// nothing in the environment. Also the rule that takes one variable out of
// an environment list.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fresh_run.hpp"
#include "menu/gtk_support.hpp"
#include "platform/start_environment.hpp"
#include "platform/start_process.hpp"
#include "startup.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"
#include "testsupport/xvfb.hpp"

// Last: its macros (None, Always) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zuvano {
namespace {

using namespace std::chrono_literals;

TEST(StartEnvironment, WithoutAVariable) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"taken out, the rest in order", {"A=1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/x", "B=2"}, {"A=1", "B=2"}},
        {"every entry of it", {"DBUS_SESSION_BUS_ADDRESS=a", "C=3", "DBUS_SESSION_BUS_ADDRESS=b"}, {"C=3"}},
        {"an empty value too", {"DBUS_SESSION_BUS_ADDRESS=", "C=3"}, {"C=3"}},
        {"a longer name that begins the same stays",
         {"DBUS_SESSION_BUS_ADDRESS_OLD=a", "XDBUS_SESSION_BUS_ADDRESS=b"},
         {"DBUS_SESSION_BUS_ADDRESS_OLD=a", "XDBUS_SESSION_BUS_ADDRESS=b"}},
        {"a value that names it stays", {"A=DBUS_SESSION_BUS_ADDRESS=x"}, {"A=DBUS_SESSION_BUS_ADDRESS=x"}},
        {"an entry without '=' is no variable of that name",
         {"DBUS_SESSION_BUS_ADDRESS", "C=3"},
         {"DBUS_SESSION_BUS_ADDRESS", "C=3"}},
        {"nothing to take out", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(without_variable(c.environment, "DBUS_SESSION_BUS_ADDRESS"), c.left);
    }
}

// The startup notices the X server's root window receives, as their texts
// without quotes, once every request sent so far has been handled. They come as client
// messages of 20 bytes, the first of each marked as such, the last ending
// in a NUL byte.
class NoticeWatcher {
public:
    NoticeWatcher() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        m_begin = XInternAtom(m_display, "_NET_STARTUP_INFO_BEGIN", False);
        m_more = XInternAtom(m_display, "_NET_STARTUP_INFO", False);
        XSelectInput(m_display, DefaultRootWindow(m_display), PropertyChangeMask);
        XSync(m_display, False);
    }
    ~NoticeWatcher() {
        if (m_display) XCloseDisplay(m_display);
    }
    NoticeWatcher(const NoticeWatcher&) = delete;
    NoticeWatcher& operator=(const NoticeWatcher&) = delete;

    bool ok() const { return m_display != nullptr; }

    std::vector<std::string> notices() {
        std::vector<std::string> texts;
        std::string part;
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != ClientMessage || event.xclient.format != 8) continue;
            if (event.xclient.message_type == m_begin) {
                part.clear();
            } else if (event.xclient.message_type != m_more) {
                continue;
            }
            const char* bytes = event.xclient.data.b;
            const std::size_t length = strnlen(bytes, 20);
            part.append(bytes, length);
            if (length < 20) {
                // A value may come quoted or not: the quotes are left out.
                std::erase(part, '"');
                texts.push_back(std::exchange(part, std::string()));
            }
        }
        return texts;
    }

private:
    Display* m_display;
    Atom m_begin = 0;
    Atom m_more = 0;
};

// What the child below says with its exit status.
const char* notice_failure(int code) {
    switch (code) {
        case 1: return "ended by a fault: was a variable changed?";
        case 3: return "no X server";
        case 4: return "DESKTOP_STARTUP_ID still in the environment after the start";
        case 5: return "DESKTOP_STARTUP_ID kept for the programs started later";
        case 6: return "GTK did not start";
        case 7: return "GTK's start changed the environment";
        case 8: return "the launcher was not told as it should be";
        case 9: return "a started program did not report";
        case 10: return "a started program got DESKTOP_STARTUP_ID";
        default: return "";
    }
}

// Started by a launcher with a startup notice id (or without one), the
// program takes it out of the environment before any thread runs, and GTK,
// started much later on a read-only environment, changes nothing there,
// tells the launcher the start is complete (the "remove" notice; none
// without an id), and a program started afterwards gets no id. Each case in
// a child of a process where GTK never started, as GTK starts once per
// process.
TEST(Startup, TheLaunchersNoticeGoesToGtkAndNoStartedProgram) {
    if (testing::ran_fresh(gdk_display_get_default() != nullptr || testing::other_threads())) return;
    struct Case {
        const char* what;
        std::optional<std::string> id;  // DESKTOP_STARTUP_ID
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"an id", "launcher-7_TIME1234", {"remove: ID=launcher-7_TIME1234"}},
        {"none", std::nullopt, {}},
        {"an empty one", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        testing::write_script(dir / "program", "#!/bin/sh\n"
                                               "exec >/dev/null 2>&1\n"
                                               "env > \"$1/env.part\" && mv \"$1/env.part\" \"$1/env\"\n");
        const pid_t child = fork();
        if (child == 0) {
            testing::Xvfb server;
            if (!server.ok()) _exit(3);
            if (c.id) {
                setenv("DESKTOP_STARTUP_ID", c.id->c_str(), 1);
            } else {
                unsetenv("DESKTOP_STARTUP_ID");
            }
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);  // no bus to ask
            startup::begin();
            if (std::getenv("DESKTOP_STARTUP_ID")) _exit(4);
            for (const std::string& variable : start_environment()) {
                if (variable.starts_with("DESKTOP_STARTUP_ID=")) _exit(5);
            }
            startup::ask_session_bus();
            NoticeWatcher watcher;
            if (!watcher.ok()) _exit(3);
            const testing::FrozenEnvironment frozen;
            if (!gtk::start()) _exit(6);
            if (frozen.moved()) _exit(7);
            gdk_display_sync(gdk_display_get_default());
            if (watcher.notices() != c.notices) _exit(8);
            if (!start_detached(dir / "program", {dir.path().string()}) ||
                !testing::wait_for_file(dir / "env", 20s)) {
                _exit(9);
            }
            std::istringstream lines(testing::read_text(dir / "env"));
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with("DESKTOP_STARTUP_ID=")) _exit(10);
            }
            _exit(0);
        }
        const std::optional<int> status = testing::wait_for_child(child, 60s);
        ASSERT_TRUE(status) << "not done within 60 s";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by " << strsignal(WTERMSIG(*status))
                                        << " (a segmentation fault: was a variable changed?)";
        const int code = WEXITSTATUS(*status);
        EXPECT_EQ(code, 0) << notice_failure(code);
    }
}

}  // namespace
}  // namespace zuvano
