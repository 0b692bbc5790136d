// The edges of the process: started with its standard streams closed, the
// X server going away under it, and the built program ended by a quit
// signal while it is still starting.
#include <gtest/gtest.h>

// Before the X headers, whose macros (Always, Never, None) clash with names here.
#include "log.hpp"

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files.hpp"

#include "platform/standard_streams.hpp"
#include "platform/x11_connection.hpp"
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

// Starts the program with the display, a home of its own and its output
// thrown away (so its log goes to the file), with `ignored` ignored as
// `nohup` or a shell would leave it (0: none).
pid_t start_program(const std::filesystem::path& program, const std::string& display,
                    const std::filesystem::path& home, int ignored) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        if (!text.starts_with("DISPLAY=") && !text.starts_with("HOME=") && !text.starts_with("XDG_") &&
            !text.starts_with("ZUVANO_")) {
            env.emplace_back(text);
        }
    }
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
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, s == ignored ? SIG_IGN : SIG_DFL);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        execve(path.c_str(), argv, envp.data());
        _exit(127);
    }
    return child;
}

// A quit signal while the program waits for its X display (before it has a
// log, an event loop or anything to tidy) ends it with status 0 once it can
// go on, and says so in its log; a signal ignored at the start (`nohup`,
// `prog &` in a shell without job control) changes nothing: the start goes
// on and fails for want of a display, status 1.
TEST(ProgramSignals, QuitSignalWhileStartingEndsWithStatusZero) {
    const auto program = built_program();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
    struct Case {
        int signal;
        bool ignored_at_start;
        int status;
    };
    const Case cases[] = {
        {SIGTERM, false, 0}, {SIGHUP, false, 0}, {SIGINT, false, 0}, {SIGHUP, true, 1}, {SIGINT, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << strsignal(c.signal) << (c.ignored_at_start ? ", ignored at start" : ""));
        SilentDisplay display;
        ASSERT_TRUE(display.ok()) << "no free port for a display";
        testing::TempDir home;
        const pid_t child = start_program(program, display.name(), home.path(), c.ignored_at_start ? c.signal : 0);
        ASSERT_GT(child, 0);
        {
            const UniqueFd client = display.accept_within(std::chrono::seconds(20));
            ASSERT_TRUE(client) << "the program never asked for its display";
            kill(child, c.signal);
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

}  // namespace
}  // namespace zuvano
