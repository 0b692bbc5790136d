#include "startup.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "files.hpp"
#include "platform/session_bus.hpp"
#include "platform/standard_streams.hpp"
#include "platform/start_environment.hpp"

namespace zuvano::startup {

namespace {

// A bus on the same machine answers its greeting within milliseconds.
constexpr std::chrono::milliseconds kBusAnswerTime{2000};
// How much longer than the probe's own time-out the child is waited for
// before it is ended: it only has to leave once the probe gave up.
constexpr std::chrono::milliseconds kChildExtra{500};

// What the start found; each written once, before any thread runs.
bool g_bus_silent = false;
std::optional<std::string> g_startup_id;

// `bus_answers` run in a child of its own, which tells the answer by its
// exit status (0: answers). The caller runs no other thread, so the child
// may use GLib freely, and none of GLib's bus code (nor the threads it
// starts) is left behind in this process. The child closes the pipe's
// writing end as it ends, which wakes the wait at once. A child that cannot
// be made, or that has not ended a little past the probe's time-out or when
// a signal of `give_up_on` comes (it is then killed and reaped), counts as a
// silent bus.
bool answers_in_child(const std::string& address, std::span<const int> give_up_on) {
    Result<Pipe> ends = open_pipe(O_CLOEXEC);
    if (!ends) return false;
    // Readable while one of those signals is pending; never read, so the
    // signal stays for its handler.
    sigset_t given_up;
    sigemptyset(&given_up);
    for (const int number : give_up_on) sigaddset(&given_up, number);
    const UniqueFd signal_came(give_up_on.empty() ? -1 : ::signalfd(-1, &given_up, SFD_CLOEXEC));
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(bus_answers(address, kBusAnswerTime) ? 0 : 1);
    ends->write_end.reset();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kBusAnswerTime + kChildExtra;
    std::array<pollfd, 2> waits{pollfd{ends->read_end.get(), POLLIN, 0}, pollfd{signal_came.get(), POLLIN, 0}};
    int ready = 0;
    do {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        ready = ::poll(waits.data(), waits.size(), static_cast<int>(std::max<long long>(left, 0)));
    } while (ready < 0 && errno == EINTR);
    const bool child_ended = ready > 0 && waits[0].revents != 0;
    if (!child_ended) ::kill(child, SIGKILL);
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(child, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    return child_ended && reaped == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void begin() {
    ensure_standard_streams();
    const char* id = std::getenv("DESKTOP_STARTUP_ID");
    g_startup_id = id && *id ? std::optional<std::string>(id) : std::nullopt;
    ::unsetenv("DESKTOP_STARTUP_ID");
    keep_start_environment();
}

void ask_session_bus(std::span<const int> give_up_on) {
    const std::optional<std::string> address = session_bus_address();
    g_bus_silent = address && !answers_in_child(*address, give_up_on);
    if (g_bus_silent) ::setenv("NO_AT_BRIDGE", "1", 1);
}

bool session_bus_silent() { return g_bus_silent; }

const std::optional<std::string>& startup_id() { return g_startup_id; }

}  // namespace zuvano::startup
