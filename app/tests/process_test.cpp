// The edges of the process: started with its standard streams closed, the
// X server going away under it, the built program ended by a quit signal
// while it is still starting, and what the programs it starts get from it.
#include <gtest/gtest.h>

// Before the X headers, whose macros (Always, Never, None) clash with names here.
#include "log.hpp"

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.hpp"

#include "platform/quit_signals.hpp"
#include "platform/standard_streams.hpp"
#include "platform/start_environment.hpp"
#include "startup.hpp"
#include "platform/x11_connection.hpp"
#include "platform/start_process.hpp"
#include "update/bundle_files.hpp"
#include "update/bundle_rules.hpp"
#include "update/ready.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"
#include "testsupport/xvfb.hpp"

namespace zuvano {
namespace {

// In a child started with 0, 1 and 2 closed, each is /dev/null afterwards
// and a file opened next gets a number above them.
TEST(StandardStreams, ClosedOnesBecomeDevNull) {
    struct stat null_device {};
    ASSERT_EQ(stat("/dev/null", &null_device), 0);
    const int failures = testing::run_in_child([&] {
        for (int fd = 0; fd <= 2; ++fd) close(fd);
        ensure_standard_streams();
        int wrong = 0;
        for (int fd = 0; fd <= 2; ++fd) {
            struct stat s {};
            if (fstat(fd, &s) != 0 || s.st_rdev != null_device.st_rdev) ++wrong;
        }
        const int next = open("/dev/null", O_RDONLY);
        if (next <= 2) ++wrong;
        return wrong;
    });
    EXPECT_EQ(failures, 0) << "descriptors not on /dev/null";
}

TEST(StandardStreams, OpenOnesAreLeftAlone) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int code = testing::run_in_child([&] {
        dup2(pipe_ends[1], 1);
        close(0);
        ensure_standard_streams();
        const bool kept = write(1, "x", 1) == 1;
        return kept ? 0 : 1;
    });
    close(pipe_ends[1]);
    char c = 0;
    EXPECT_EQ(read(pipe_ends[0], &c, 1), 1);
    EXPECT_EQ(c, 'x');
    close(pipe_ends[0]);
    EXPECT_EQ(code, 0);
}

// The server ending under an open connection ends the program with status
// 0 and a log line, instead of Xlib's exit(1): noticed by the next Xlib call,
// or, while the main thread is busy elsewhere, by the connection's watch.
enum class After { XlibCall, BusyElsewhere };

void lose_the_server(After after) {
    log::install(nullptr, log::Filter::defaults());
    std::shared_ptr<XConnection> x;
    {
        testing::Xvfb server;
        if (!server.ok()) _exit(3);
        auto opened = XConnection::open();
        if (!opened) _exit(4);
        x = opened.value();
    }
    if (after == After::XlibCall) {
        XSync(x->display(), False);
        _exit(5);  // not reached while the handler works
    }
    for (;;) pause();
}

TEST(XServerLost, EndsTheProgramWithStatusZeroAndALogLine) {
    EXPECT_EXIT(lose_the_server(After::XlibCall), ::testing::ExitedWithCode(0),
                "ligação ao servidor X perdida; a terminar");
    EXPECT_EXIT(lose_the_server(After::BusyElsewhere), ::testing::ExitedWithCode(0),
                "ligação ao servidor X perdida; a terminar");
}

// An X display on a local TCP port that takes connections and never
// answers: a program opening it waits inside the X library until the
// connection is closed, and then finds no display.
class SilentDisplay {
public:
    SilentDisplay() {
        for (int number = 300; number < 700 && m_number < 0; ++number) {
            UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd && bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(fd.get(), 4) == 0) {
                m_listening = std::move(fd);
                m_number = number;
            }
        }
    }
    bool ok() const { return m_number >= 0; }
    std::string name() const { return "127.0.0.1:" + std::to_string(m_number); }
    // The same port named as a session bus.
    std::string bus_address() const { return "tcp:host=127.0.0.1,port=" + std::to_string(6000 + m_number); }
    // The next client's connection, once one comes (at most `limit`).
    UniqueFd accept_within(std::chrono::milliseconds limit) const {
        pollfd ready{m_listening.get(), POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(limit.count())) != 1) return UniqueFd();
        return UniqueFd(accept4(m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    UniqueFd m_listening;
    int m_number = -1;
};

// The program built beside this test.
std::filesystem::path built_program() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zuvano";
}

// How a test starts the program, besides its display and home.
struct Start {
    // A quit signal ignored, as `nohup` or a shell would leave it (0: none).
    int ignored = 0;
    // A quit signal blocked, as a launcher may pass it on (0: none).
    int blocked = 0;
    // The session bus named (none when empty).
    std::string bus;
    // XDG_RUNTIME_DIR (none when empty).
    std::filesystem::path runtime;
    // Its standard error (-1: thrown away, as its other output is).
    int error_output = -1;
};

// Starts the program with the display, a home of its own and its output
// thrown away (so its log goes to the file), as `start` says.
pid_t start_program(const std::filesystem::path& program, const std::string& display,
                    const std::filesystem::path& home, const Start& start = {}) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        if (!text.starts_with("DISPLAY=") && !text.starts_with("HOME=") && !text.starts_with("XDG_") &&
            !text.starts_with("ZUVANO_") && !text.starts_with("DBUS_SESSION_BUS_ADDRESS=")) {
            env.emplace_back(text);
        }
    }
    if (!start.bus.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + start.bus);
    if (!start.runtime.empty()) env.push_back("XDG_RUNTIME_DIR=" + start.runtime.string());
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_STATE_HOME=" + (home / "state").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string path = program.string();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        testing::end_with_parent(parent);
        const int devnull = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) dup2(devnull, fd);
        if (start.error_output >= 0) dup2(start.error_output, 2);
        sigset_t mask;
        sigemptyset(&mask);
        if (start.blocked) sigaddset(&mask, start.blocked);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        for (const int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, s == start.ignored ? SIG_IGN : SIG_DFL);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        execve(path.c_str(), argv, envp.data());
        _exit(127);
    }
    return child;
}

// A quit signal while the program waits for its X display (before it has a
// log, an event loop or anything to tidy), or while it first asks a session
// bus that never answers (before any thread runs; the signal cuts its two
// seconds short), ends it with status 0 once it can go on, and says so in
// its log; a signal
// ignored at the start (`nohup`, `prog &` in a shell without job control)
// changes nothing: the start goes on and fails for want of a display,
// status 1.
TEST(ProgramSignals, QuitSignalWhileStartingEndsWithStatusZero) {
    const auto program = built_program();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
    enum class While { DisplayWait, BusProbe };
    struct Case {
        int signal;
        bool ignored_at_start;
        While sent;
        int status;
    };
    const Case cases[] = {
        {SIGTERM, false, While::DisplayWait, 0}, {SIGHUP, false, While::DisplayWait, 0},
        {SIGINT, false, While::DisplayWait, 0},  {SIGHUP, true, While::DisplayWait, 1},
        {SIGINT, true, While::DisplayWait, 1},   {SIGTERM, false, While::BusProbe, 0},
        {SIGINT, false, While::BusProbe, 0},     {SIGHUP, true, While::BusProbe, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << strsignal(c.signal) << (c.ignored_at_start ? ", ignored at start" : "")
                                          << (c.sent == While::BusProbe ? ", while asking the bus" : ""));
        SilentDisplay display;
        ASSERT_TRUE(display.ok()) << "no free port for a display";
        // The same kind of port, named as the session bus: it takes the
        // connection and never answers.
        SilentDisplay bus;
        ASSERT_TRUE(bus.ok()) << "no free port for a bus";
        testing::TempDir home;
        Start start;
        start.ignored = c.ignored_at_start ? c.signal : 0;
        if (c.sent == While::BusProbe) start.bus = bus.bus_address();
        const pid_t child = start_program(program, display.name(), home.path(), start);
        ASSERT_GT(child, 0);
        UniqueFd asking;
        auto sent_at = std::chrono::steady_clock::now();
        if (c.sent == While::BusProbe) {
            asking = bus.accept_within(std::chrono::seconds(20));
            ASSERT_TRUE(asking) << "the program never asked the bus";
            sent_at = std::chrono::steady_clock::now();
            kill(child, c.signal);
        }
        {
            const UniqueFd client = display.accept_within(std::chrono::seconds(20));
            ASSERT_TRUE(client) << "the program never asked for its display";
            // A quit signal cuts the probe's two seconds short.
            if (c.sent == While::BusProbe && c.status == 0) {
                EXPECT_LT(std::chrono::steady_clock::now() - sent_at, std::chrono::milliseconds(1500))
                    << "the probe was waited out";
            }
            if (c.sent == While::DisplayWait) kill(child, c.signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its handler has run
        }  // the display goes away: the start goes on
        const std::optional<int> waited = testing::wait_for_child(child, std::chrono::seconds(20));
        ASSERT_TRUE(waited) << "still running";
        ASSERT_TRUE(WIFEXITED(*waited)) << "ended by " << strsignal(WTERMSIG(*waited));
        EXPECT_EQ(WEXITSTATUS(*waited), c.status);
        const std::string log = testing::read_text(home / "state" / "Zuvano App" / "zuvano.log");
        const std::string line = std::string("sinal SIG") + sigabbrev_np(c.signal) + ": a terminar";
        EXPECT_EQ(log.find(line) != std::string::npos, c.status == 0) << log;
    }
}

// One "SigXxx:" mask of a /proc/<pid>/status text, a bit for each signal
// (bit 0 for signal 1); all bits set when the field is missing.
std::uint64_t signal_mask(const std::string& status, const std::string& field) {
    const std::size_t at = status.find(field + ":\t");
    if (at == std::string::npos) return ~std::uint64_t{0};
    return std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
}

bool in_mask(std::uint64_t mask, int number) { return (mask >> (number - 1)) & 1; }

// The signals a program may handle: not the two the C library keeps for its
// own threads' use, between the ordinary ones and the first free real-time
// one.
std::uint64_t program_signals() {
    std::uint64_t mask = 0;
    for (int number = 1; number <= 64; ++number) {
        if (number < 32 || number >= SIGRTMIN) mask |= std::uint64_t{1} << (number - 1);
    }
    return mask;
}

// A program that notes its id in "$1/pid" and then runs `sleep` in its place,
// whose masks the test reads and which it ends.
constexpr std::string_view kNotesItsId =
    "#!/bin/sh\n"
    "exec >/dev/null 2>&1\n"
    "echo $$ > \"$1/pid.part\" && mv \"$1/pid.part\" \"$1/pid\"\n"
    "exec sleep 60\n";

// The /proc status text of the program above once it sleeps (it is then
// stopped, with SIGKILL); empty when it never got there.
std::string status_once_asleep(const std::filesystem::path& dir) {
    if (!testing::wait_for_file(dir / "pid", std::chrono::seconds(20))) return "";
    const pid_t pid = std::stoi(testing::read_text(dir / "pid"));
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testing::read_text(proc + "/comm") != "sleep\n" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string status = testing::read_text(proc + "/comm") == "sleep\n" ? testing::read_text(proc + "/status") : "";
    kill(pid, SIGKILL);
    return status;
}

// A started program (an updated copy) has each signal ignored that was
// ignored when this program started (`nohup` ignores SIGHUP; a shell without
// job control ignores SIGINT for `prog &`) and every other at its default,
// although this program handles the quit signals meanwhile and a library
// may ignore one for the whole process later (SIGPIPE, here); and it gets no
// signal blocked, whatever the starting thread blocks.
TEST(StartedPrograms, GetTheSignalDispositionsOfTheStart) {
    struct Case {
        const char* what;
        std::vector<int> ignored_at_start;
        std::vector<int> ignored_later;
    };
    const Case cases[] = {
        {"all at their defaults", {}, {}},
        {"nohup", {SIGHUP}, {}},
        {"prog & without job control", {SIGINT}, {}},
        {"nohup, with SIGPIPE ignored as well", {SIGHUP, SIGPIPE}, {}},
        {"SIGPIPE ignored by a library after the start", {}, {SIGPIPE}},
        {"nohup, SIGHUP then ignored by a library too", {SIGHUP}, {SIGHUP, SIGPIPE}},
    };
    const std::vector<int> looked_at = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        testing::write_script(dir / "program", kNotesItsId);
        const int code = testing::run_in_child([&] {
            for (const int number : looked_at) {
                const bool ignored = std::count(c.ignored_at_start.begin(), c.ignored_at_start.end(), number) > 0;
                signal(number, ignored ? SIG_IGN : SIG_DFL);
            }
            // As main does first.
            keep_start_environment();
            const auto quit_signals = QuitSignals::install();
            if (!quit_signals) return 91;
            for (const int number : c.ignored_later) signal(number, SIG_IGN);
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGTERM);
            sigaddset(&blocked, SIGUSR1);
            pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            return start_detached(dir / "program", {dir.path().string()}) ? 0 : 92;
        });
        ASSERT_EQ(code, 0) << "91: no quit signals, 92: not started";
        const std::string status = status_once_asleep(dir.path());
        ASSERT_FALSE(status.empty()) << "the program did not run";
        const std::uint64_t ignored = signal_mask(status, "SigIgn");
        for (const int number : looked_at) {
            const bool expected =
                std::count(c.ignored_at_start.begin(), c.ignored_at_start.end(), number) > 0;
            EXPECT_EQ(in_mask(ignored, number), expected) << sigabbrev_np(number) << "\n" << status;
        }
        EXPECT_EQ(signal_mask(status, "SigBlk"), 0u) << status;
    }
}

// The signals blocked in a mask, by name.
std::vector<std::string> blocked_in(const sigset_t& mask) {
    std::vector<std::string> names;
    for (int number = 1; number < NSIG; ++number) {
        if (sigismember(&mask, number) == 1) {
            const char* name = sigabbrev_np(number);
            names.push_back(name ? name : std::to_string(number));
        }
    }
    return names;
}

// The starting thread gets its own signal mask back (the start blocks every
// signal around its fork): looked at in this very process, which goes on
// running after the start, with a signal blocked beforehand so that a mask
// put back empty shows too. A mask left behind would hold the program's own
// quit signals for good.
TEST(StartedPrograms, TheCallersSignalMaskIsPutBack) {
    for (const StartWhen when : {StartWhen::Now, StartWhen::AfterThisProcess}) {
        SCOPED_TRACE(when == StartWhen::Now ? "now" : "after this process");
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        sigset_t own;
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &own), 0);
        sigset_t before;
        sigset_t after;
        pthread_sigmask(SIG_SETMASK, nullptr, &before);
        const auto started = start_detached("/bin/true", {}, when);
        pthread_sigmask(SIG_SETMASK, nullptr, &after);
        pthread_sigmask(SIG_SETMASK, &own, nullptr);
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(blocked_in(after), blocked_in(before));
        EXPECT_EQ(sigismember(&before, SIGUSR2), 1);
    }
}

// Continues a traced process, passing on the signals it stops for, until it
// forks; returns the new process's id (traced too, and held), or -1 when it
// ended first.
pid_t run_to_fork(pid_t traced) {
    int pass_on = 0;
    for (;;) {
        int status = 0;
        if (ptrace(PTRACE_CONT, traced, nullptr, pass_on) != 0 || waitpid(traced, &status, __WALL) != traced ||
            !WIFSTOPPED(status)) {
            return -1;
        }
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_FORK << 8))) {
            unsigned long child = 0;
            return ptrace(PTRACE_GETEVENTMSG, traced, nullptr, &child) == 0 ? static_cast<pid_t>(child) : -1;
        }
        pass_on = WSTOPSIG(status);
    }
}

// Lets a traced process run to its end, passing on its signals; its wait
// status.
int run_to_end(pid_t traced) {
    int pass_on = 0;
    for (;;) {
        int status = 0;
        if (ptrace(PTRACE_CONT, traced, nullptr, pass_on) != 0 && errno != ESRCH) return -1;
        if (waitpid(traced, &status, __WALL) != traced) return -1;
        if (!WIFSTOPPED(status)) return status;
        pass_on = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    }
}

// Lets go of a process the tracer holds at its first stop.
void release(pid_t traced) {
    int status = 0;
    waitpid(traced, &status, __WALL);
    ptrace(PTRACE_DETACH, traced, nullptr, nullptr);
}

// No handler of this program runs in the short-lived process between it and
// the started program, whatever signal comes there (one of ours would write
// to this program's signal pipe, as though this program had been told to
// quit): held where it starts the program (its fork), it catches no signal
// and blocks none. The test traces the forks, which some systems forbid.
TEST(StartedPrograms, NoHandlerOfOursInTheProcessBetween) {
    constexpr int kNoTracing = 80;
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        // Held until the tracer is ready, then as `main` runs: the quit
        // signals handled, and a program started.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNoTracing);
        raise(SIGSTOP);
        for (const int number : QuitSignals::kSignals) signal(number, SIG_DFL);
        const auto quit_signals = QuitSignals::install();
        if (!quit_signals) _exit(91);
        _exit(start_detached("/bin/true") ? 0 : 92);
    }
    int status = 0;
    ASSERT_EQ(waitpid(starter, &status, 0), starter);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoTracing) GTEST_SKIP() << "processes cannot be traced here";
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, starter, nullptr, PTRACE_O_TRACEFORK | PTRACE_O_EXITKILL), 0);

    const pid_t between = run_to_fork(starter);
    ASSERT_GT(between, 0) << "the starter did not fork";
    ASSERT_EQ(waitpid(between, &status, __WALL), between);  // held where it begins
    const pid_t program = run_to_fork(between);
    const std::string between_status = testing::read_text("/proc/" + std::to_string(between) + "/status");
    if (program > 0) {
        ptrace(PTRACE_DETACH, between, nullptr, nullptr);
        release(program);
    }
    const int ended = run_to_end(starter);

    ASSERT_GT(program, 0) << "the process between did not fork";
    EXPECT_EQ(signal_mask(between_status, "SigCgt") & program_signals(), 0u) << between_status;
    EXPECT_EQ(signal_mask(between_status, "SigBlk") & program_signals(), 0u) << between_status;
    ASSERT_TRUE(WIFEXITED(ended));
    EXPECT_EQ(WEXITSTATUS(ended), 0) << "91: no quit signals, 92: not started";
}

// A started program (the browser, an updated copy) gets the environment
// this program was started with: NO_AT_BRIDGE, which the program sets for
// GTK's start where the session bus does not answer (here nothing listens
// where it is named), does not reach it; the user's own value, or its
// absence, does.
TEST(StartedPrograms, GetTheEnvironmentOfTheStart) {
    const std::optional<std::string> cases[] = {std::nullopt, "0", "1"};
    for (const std::optional<std::string>& user_value : cases) {
        SCOPED_TRACE("the user's NO_AT_BRIDGE: " + user_value.value_or("none"));
        testing::TempDir dir;
        testing::write_script(dir / "program",
                              "#!/bin/sh\n"
                              "exec >/dev/null 2>&1\n"
                              "env > \"$1/env.part\" && mv \"$1/env.part\" \"$1/env\"\n");
        const int code = testing::run_in_child([&] {
            if (user_value) {
                setenv("NO_AT_BRIDGE", user_value->c_str(), 1);
            } else {
                unsetenv("NO_AT_BRIDGE");
            }
            const std::string bus = "unix:path=" + (dir / "no-bus").string();
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
            // As `main` starts.
            startup::begin();
            startup::ask_session_bus();
            const char* now = std::getenv("NO_AT_BRIDGE");
            if (!now || std::string(now) != "1") return 91;
            return start_detached(dir / "program", {dir.path().string()}) ? 0 : 92;
        });
        ASSERT_EQ(code, 0) << "91: NO_AT_BRIDGE not set for GTK, 92: not started";
        ASSERT_TRUE(testing::wait_for_file(dir / "env", std::chrono::seconds(20))) << "the program did not report";
        std::optional<std::string> seen;
        std::istringstream lines(testing::read_text(dir / "env"));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("NO_AT_BRIDGE=")) seen = line.substr(std::strlen("NO_AT_BRIDGE="));
        }
        EXPECT_EQ(seen, user_value);
    }
}

// How a started program ended, waited for at most `limit`: "status N",
// "signal NAME", or "still running" (it is then killed).
std::string how_it_ended(pid_t child, std::chrono::seconds limit) {
    const std::optional<int> waited = testing::wait_for_child(child, limit);
    if (!waited) return "still running";
    if (WIFEXITED(*waited)) return "status " + std::to_string(WEXITSTATUS(*waited));
    return std::string("signal ") + sigabbrev_np(WTERMSIG(*waited));
}

// Well past the grace time a quit signal leaves the program (a second), for
// a loaded machine.
constexpr std::chrono::seconds kEndsWithin{10};
// A start on a private X server, for a loaded machine.
constexpr std::chrono::seconds kStartsWithin{60};

// The icon file the program writes when no runtime folder is named.
std::filesystem::path icon_in_cache(const std::filesystem::path& home, pid_t pid) {
    return home / ".cache" / "Zuvano App" / "icons" / ("zuvano-app-" + std::to_string(pid) + ".png");
}

// Waits at most `limit` until the process handles the signal.
bool wait_until_handled(pid_t pid, int number, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string proc = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        const std::string status = testing::read_text(proc);
        if (!status.empty() && in_mask(signal_mask(status, "SigCgt"), number)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A stopped process (`kill -STOP`) goes on again when this goes, so that it
// can be ended.
struct GoesOnAtTheEnd {
    pid_t pid;
    ~GoesOnAtTheEnd() { kill(pid, SIGCONT); }
};

// A launcher may pass the quit signals on blocked: the program takes them
// all the same, and each ends it the tidy way, status 0, its icon file
// removed.
TEST(ProgramSignals, BlockedAtStartTheyStillEndIt) {
    const auto program = built_program();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
    testing::Xvfb server;
    if (!server.ok()) GTEST_SKIP() << "no Xvfb";
    for (const int number : QuitSignals::kSignals) {
        SCOPED_TRACE(std::string(sigabbrev_np(number)) + " blocked at the start");
        testing::TempDir home;
        Start start;
        start.blocked = number;
        const pid_t child = start_program(program, server.display(), home.path(), start);
        ASSERT_GT(child, 0);
        const auto icon = icon_in_cache(home.path(), child);
        ASSERT_TRUE(testing::wait_for_file(icon, kStartsWithin)) << "the program did not start";
        kill(child, number);
        EXPECT_EQ(how_it_ended(child, kEndsWithin), "status 0");
        EXPECT_FALSE(std::filesystem::exists(icon));
    }
}

// Its X server stopped (`kill -STOP`, or grabbed by another client), the
// program waits in the X library for its display: a quit signal ends it all
// the same, status 0, the grace time after the signal.
TEST(ProgramSignals, EndItWhileItsXServerDoesNotAnswer) {
    const auto program = built_program();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
    testing::Xvfb server;
    if (!server.ok()) GTEST_SKIP() << "no Xvfb";
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    const GoesOnAtTheEnd resume{server.pid()};
    for (const int number : QuitSignals::kSignals) {
        SCOPED_TRACE(sigabbrev_np(number));
        testing::TempDir home;
        const pid_t child = start_program(program, server.display(), home.path());
        ASSERT_GT(child, 0);
        ASSERT_TRUE(wait_until_handled(child, number, kStartsWithin)) << "the signal was never handled";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // on to its display
        kill(child, number);
        EXPECT_EQ(how_it_ended(child, kEndsWithin), "status 0");
    }
}

// Fills the pipe whose writing end is `fd` to the last byte, through an
// opening of its own that does not wait (the program's own opening, which
// waits, is left as it is). False when it could not.
bool fill_pipe(int fd) {
    const UniqueFd own(open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!own) return false;
    const std::string block(4096, '#');
    while (write(own.get(), block.data(), block.size()) > 0) {
    }
    while (write(own.get(), "#", 1) == 1) {
    }
    return errno == EAGAIN;
}

// Its standard error on a pipe nobody reads, as on a terminal paused with
// Ctrl+S: a write there waits for good. With the log there too (no log
// folder can be made), a quit signal ends the program all the same, status
// 0, whether the output was full before it started (its first log line
// waits) or filled once it ran (the signal's own log line would wait); once
// it ran, its icon file is removed.
TEST(ProgramSignals, EndItWithItsOutputFull) {
    const auto program = built_program();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
    testing::Xvfb server;
    if (!server.ok()) GTEST_SKIP() << "no Xvfb";
    for (const bool full_at_start : {true, false}) {
        SCOPED_TRACE(full_at_start ? "full before the start" : "filled once it ran");
        testing::TempDir home;
        testing::write_text(home / "state", "a file where the log folder would go");
        Pipe output = open_pipe(O_CLOEXEC).value();
        if (full_at_start) {
            ASSERT_TRUE(fill_pipe(output.write_end.get()));
        }
        Start start;
        start.error_output = output.write_end.get();
        const pid_t child = start_program(program, server.display(), home.path(), start);
        ASSERT_GT(child, 0);
        const auto icon = icon_in_cache(home.path(), child);
        if (full_at_start) {
            ASSERT_TRUE(wait_until_handled(child, SIGTERM, kStartsWithin)) << "the signal was never handled";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // on to its first log line
        } else {
            ASSERT_TRUE(testing::wait_for_file(icon, kStartsWithin)) << "the program did not start";
            ASSERT_TRUE(fill_pipe(output.write_end.get()));
        }
        kill(child, SIGTERM);
        EXPECT_EQ(how_it_ended(child, kEndsWithin), "status 0");
        EXPECT_FALSE(std::filesystem::exists(icon));
    }
}

// A quit signal while the start installs a staged update (one large enough
// for its copy to take a while): the install runs to its end and the
// program ends with status 0, without starting the new copy; the install
// path holds the new bundle whole, and the next start runs it from there.
// The program is stopped while it copies, so each signal comes before the
// swap.
TEST(ProgramSignals, AQuitDuringTheStartUpInstallStartsNoNewCopy) {
    namespace fs = std::filesystem;
    // The bundle built beside this test.
    const fs::path built = built_program().parent_path().parent_path() / "Zuvano App.app";
    if (!fs::exists(executable_of(built))) GTEST_SKIP() << built << " is not built";
    testing::Xvfb server;
    if (!server.ok()) GTEST_SKIP() << "no Xvfb";
    for (const int number : QuitSignals::kSignals) {
        SCOPED_TRACE(sigabbrev_np(number));
        testing::TempDir home;
        const fs::path starts = home / "starts";
        const fs::path data = home / "data";
        const testing::ScopedEnv env{{"XDG_DATA_HOME", data.string()}};
        // The installed bundle is the one built; the staged one holds a
        // program that notes its start, and 64 MB to copy.
        const fs::path installed = home / "apps" / "Zuvano App.app";
        fs::create_directories(installed.parent_path());
        fs::copy(built, installed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const Ready ready{"9.0.0", data / "Zuvano App/updates/9.0.0/Zuvano App.app", false};
        fs::create_directories(ready.path / "Contents/MacOS");
        fs::create_directories(ready.path / "Contents/Frameworks");
        testing::write_script(executable_of(ready.path),
                              "#!/bin/sh\necho \"9.0.0 ${1:-started by the program}\" >> '" + starts.string() + "'\n");
        testing::write_text(ready.path / "Contents/Frameworks/libwebgpu_wrapper.so",
                            std::string(std::size_t{64} << 20, 'w'));
        for (const fs::path& folder : {data / "Zuvano App", data / "Zuvano App/updates", ready.path.parent_path()}) {
            fs::permissions(folder, fs::perms(0700));
        }
        auto listing = list_bundle(ready.path);
        ASSERT_TRUE(listing) << listing.error();
        const UniqueFd version(::open(ready.path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(write_listing(version.get(), ready.path.parent_path(), *listing));
        ASSERT_TRUE(write_ready(ready));

        const pid_t child = start_program(executable_of(installed), server.display(), home.path());
        ASSERT_GT(child, 0);
        const fs::path new_copy = installed.parent_path() / kNewCopyName;
        ASSERT_TRUE(testing::wait_for_file(new_copy, kStartsWithin)) << "the install never began";
        ASSERT_EQ(kill(child, SIGSTOP), 0);
        // Still this build's program: the swap is yet to come.
        ASSERT_EQ(testing::read_text(executable_of(installed)).substr(1, 3), "ELF") << "the install was over already";
        kill(child, number);
        kill(child, SIGCONT);
        EXPECT_EQ(how_it_ended(child, kStartsWithin), "status 0");
        EXPECT_EQ(testing::tree_difference(installed, ready.path), "");
        EXPECT_EQ(testing::names_in(installed.parent_path()), std::vector<std::string>{"Zuvano App.app"});

        // The next start runs the installed version, the first to run.
        const std::string next = "'" + executable_of(installed).string() + "' 'started by hand'";
        ASSERT_EQ(std::system(next.c_str()), 0);
        EXPECT_EQ(testing::read_text(starts), "9.0.0 started by hand\n");
    }
}

// The icon folder sits in a runtime folder others may write to; once the
// icon is written, another user puts a link to another folder of the user in
// the icon folder's place, holding a file of the icon's name. However the
// program ends (a quit signal, its X server killed), it removes its icon
// from the folder it wrote it to and leaves the other folder's file alone;
// and killing the X server leaves no icon file either way.
TEST(ProgramIcon, RemovedFromTheFolderItWasWrittenTo) {
    const auto program = built_program();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
    enum class End { QuitSignal, XServerKilled };
    struct Case {
        End end;
        bool swapped;
    };
    const Case cases[] = {{End::QuitSignal, true}, {End::XServerKilled, false}, {End::XServerKilled, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.end == End::QuitSignal ? "SIGTERM" : "X server killed") +
                     (c.swapped ? ", icon folder swapped" : ""));
        testing::Xvfb server;
        if (!server.ok()) GTEST_SKIP() << "no Xvfb";
        testing::TempDir dir;
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0711));
        const auto runtime = dir / "runtime";
        const auto elsewhere = dir / "elsewhere";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms(0777));
        std::filesystem::create_directories(elsewhere);
        std::filesystem::permissions(elsewhere, std::filesystem::perms(0700));

        Start start;
        start.runtime = runtime;
        const pid_t child = start_program(program, server.display(), dir / "home", start);
        ASSERT_GT(child, 0);
        const std::string name = "zuvano-app-" + std::to_string(child) + ".png";
        ASSERT_TRUE(testing::wait_for_file(runtime / "zuvano-app" / name, kStartsWithin)) << "no icon file";
        testing::write_text(elsewhere / name, "the user's own file");
        if (c.swapped) {
            const testing::RestrictedRun swap = testing::run_restricted([&] {
                std::error_code error;
                std::filesystem::rename(runtime / "zuvano-app", runtime / "moved", error);
                if (error) return 1;
                std::filesystem::create_directory_symlink(elsewhere, runtime / "zuvano-app", error);
                return error ? 2 : 0;
            });
            ASSERT_EQ(swap.skipped, "");
            ASSERT_EQ(swap.code, 0) << "1: not moved, 2: no link";
        }
        if (c.end == End::QuitSignal) {
            kill(child, SIGTERM);
        } else {
            kill(server.pid(), SIGKILL);
        }
        EXPECT_EQ(how_it_ended(child, kEndsWithin), "status 0");
        EXPECT_EQ(testing::read_text(elsewhere / name), "the user's own file");
        EXPECT_EQ(testing::names_in(runtime / (c.swapped ? "moved" : "zuvano-app")), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zuvano
