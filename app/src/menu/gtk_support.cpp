#include "menu/gtk_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "files.hpp"
#include "log.hpp"
#include "platform/session_bus.hpp"
#include "platform/x11_connection.hpp"

namespace zuvano::gtk {

namespace {

constexpr log::Logger kLog{"zuvano_app::tray"};

// A bus on the same machine answers its greeting within milliseconds.
constexpr std::chrono::milliseconds kBusAnswerTime{2000};
// How much longer than the probe's own time-out the child is waited for
// before it is ended: it only has to leave once the probe gave up.
constexpr std::chrono::milliseconds kChildExtra{500};

// What `prepare_environment` found; written once, before any thread runs.
bool g_bus_silent = false;

// `bus_answers` run in a child of its own, which tells the answer by its
// exit status (0: answers). The caller runs no other thread, so the child
// may use GLib freely, and none of GLib's bus code (nor the threads it
// starts) is left behind in this process. The child closes the pipe's
// writing end as it ends, which wakes the wait at once. A child that cannot
// be made, or that has not ended a little past the probe's time-out (it is
// then killed and reaped), counts as a silent bus.
bool answers_in_child(const std::string& address) {
    Result<Pipe> ends = open_pipe(O_CLOEXEC);
    if (!ends) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(bus_answers(address, kBusAnswerTime) ? 0 : 1);
    ends->write_end.reset();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kBusAnswerTime + kChildExtra;
    pollfd ended{ends->read_end.get(), POLLIN, 0};
    int ready = 0;
    do {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left, 0)));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) ::kill(child, SIGKILL);
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(child, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    return ready > 0 && reaped == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// GTK starts the way `prepare_environment` set it up; a silent bus gets one
// line saying so, now that the log is there.
bool start_gtk() {
    if (g_bus_silent) {
        kLog.warn("o barramento de sessão não responde; o GTK arranca sem a ponte de acessibilidade");
    }
    return gtk_init_check(nullptr, nullptr);
}

}  // namespace

void prepare_environment() {
    const std::optional<std::string> address = session_bus_address();
    g_bus_silent = address && !answers_in_child(*address);
    if (g_bus_silent) ::setenv("NO_AT_BRIDGE", "1", 1);
}

Result<void> start() {
    static const bool started = [] {
        // GTK would switch the process to the user's locale, changing how the
        // C library reads and writes numbers (the preferences file among them).
        gtk_disable_setlocale();
        const bool opened = start_gtk();
        // GTK's display came with GTK's own X handlers: a lost server must
        // still end the program with status 0 and its log line.
        if (opened) reclaim_x_handlers();
        return opened;
    }();
    if (!started) return make_error("o GTK não conseguiu abrir o ecrã");
    return {};
}

bool session_bus_silent() { return g_bus_silent; }

}  // namespace zuvano::gtk
