// Ending on SIGTERM, SIGINT and SIGHUP: the tidy quit is asked for first;
// a main thread that does not answer (stuck inside a library) still ends
// with status 0 after the grace time, its registered files removed; one
// that answers ends its own way, with no forced end after it. A signal that
// comes before there is a quit to call is kept for it, a signal ignored at
// the start stays ignored, and the dispositions found come back when the
// handling ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/quit_signals.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

using namespace std::chrono_literals;

constexpr auto kGrace = 200ms;

struct Ended {
    bool exited = false;  // false: ended by a signal, or still running after the limit (then killed)
    int status = -1;
    int signal = 0;       // the signal that ended it
    bool quit_asked = false;
};

// Runs `body` in a child, which reports the tidy quit request by writing to
// the pipe it is given, and waits for it to end (at most 20 s). The child
// starts with the quit signals at their defaults, whatever the test runner
// was started with (`nohup make test` ignores SIGHUP).
Ended run_child(const std::function<void(int report)>& body) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        for (const int number : QuitSignals::kSignals) signal(number, SIG_DFL);
        body(ends[1]);
        _exit(90);
    }
    close(ends[1]);
    Ended ended;
    const std::optional<int> waited = testing::wait_for_child(child, 20s);
    if (!waited) {
        close(ends[0]);
        return ended;
    }
    const int status = *waited;
    char c = 0;
    ended.quit_asked = read(ends[0], &c, 1) == 1;
    close(ends[0]);
    ended.exited = WIFEXITED(status);
    ended.status = ended.exited ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    return ended;
}

void report(int fd) {
    const char q = 'q';
    [[maybe_unused]] const ssize_t written = write(fd, &q, 1);
}

// The main thread never answers: the process ends all the same, status 0,
// and the file registered for a forced end is gone.
TEST(QuitSignals, StuckMainThreadEndsWithStatusZeroAndTidiesFiles) {
    for (const int signal : QuitSignals::kSignals) {
        SCOPED_TRACE(strsignal(signal));
        testing::TempDir dir;
        const auto icon = dir / "icon.png";
        std::ofstream(icon) << "png";
        const Ended ended = run_child([&](int fd) {
            auto signals = QuitSignals::install(kGrace);
            if (!signals) _exit(91);
            signals.value()->on_quit([fd] { report(fd); });
            const RemovedAtForcedEnd tidy(icon);
            kill(getpid(), signal);
            for (;;) pause();  // stuck: nothing here ever answers
        });
        ASSERT_TRUE(ended.exited) << "still running long after the signal";
        EXPECT_EQ(ended.status, 0);
        EXPECT_TRUE(ended.quit_asked);
        EXPECT_FALSE(std::filesystem::exists(icon));
    }
}

// The main thread answers the quit and ends its own way: its exit status
// stands and nothing is removed behind its back, also after the grace time.
TEST(QuitSignals, AnsweredQuitEndsTheUsualWay) {
    testing::TempDir dir;
    const auto icon = dir / "icon.png";
    std::ofstream(icon) << "png";
    const Ended ended = run_child([&](int fd) {
        std::atomic<bool> asked = false;
        auto signals = QuitSignals::install(kGrace);
        if (!signals) _exit(91);
        signals.value()->on_quit([&asked, fd] {
            report(fd);
            asked = true;
        });
        const RemovedAtForcedEnd tidy(icon);
        kill(getpid(), SIGTERM);
        while (!asked) std::this_thread::sleep_for(1ms);
        signals.value().reset();
        std::this_thread::sleep_for(kGrace * 3);
        _exit(7);
    });
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 7);
    EXPECT_TRUE(ended.quit_asked);
    EXPECT_TRUE(std::filesystem::exists(icon));
}

// A signal before there is a quit to call (the event loop does not exist
// yet) neither ends the process nor starts the forced end: it is kept, and
// the quit is called as soon as it is named, the grace time counting from
// there.
TEST(QuitSignals, EarlySignalIsKeptForTheQuit) {
    const Ended ended = run_child([](int fd) {
        auto signals = QuitSignals::install(kGrace);
        if (!signals) _exit(91);
        if (signals.value()->received()) _exit(92);
        kill(getpid(), SIGHUP);
        std::this_thread::sleep_for(kGrace * 3);  // a start-up step that takes its time
        if (signals.value()->received() != SIGHUP) _exit(93);
        signals.value()->on_quit([fd] { report(fd); });
        for (;;) pause();  // stuck: the forced end must come now
    });
    ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal;
    EXPECT_EQ(ended.status, 0);
    EXPECT_TRUE(ended.quit_asked);
}

// Started with a quit signal ignored (`nohup` for SIGHUP, a shell without
// job control for SIGINT of `prog &`): the signal stays ignored, also for
// the programs started later, and asks for nothing; the other two are still
// handled.
TEST(QuitSignals, SignalIgnoredAtStartStaysIgnored) {
    for (const int ignored : QuitSignals::kSignals) {
        SCOPED_TRACE(strsignal(ignored));
        const Ended ended = run_child([ignored](int fd) {
            signal(ignored, SIG_IGN);
            auto signals = QuitSignals::install(kGrace);
            if (!signals) _exit(91);
            signals.value()->on_quit([fd] { report(fd); });
            kill(getpid(), ignored);
            std::this_thread::sleep_for(kGrace * 3);
            struct sigaction now {};
            sigaction(ignored, nullptr, &now);
            if (now.sa_handler != SIG_IGN) _exit(92);
            for (const int other : QuitSignals::kSignals) {
                sigaction(other, nullptr, &now);
                if (other != ignored && now.sa_handler == SIG_DFL) _exit(93);
            }
            _exit(7);
        });
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal;
        EXPECT_EQ(ended.status, 7) << "92: no longer ignored, 93: another one not handled";
        EXPECT_FALSE(ended.quit_asked);
    }
}

// Held while start-up works out what it must before the handling can start
// (as `main` does while it asks the session bus): a quit signal that comes
// meanwhile neither ends the process nor is lost; it reaches the handler
// installed meanwhile as soon as the mask is back. One ignored at start is
// still found ignored, and stays so.
TEST(QuitSignals, HeldSignalReachesTheHandlerInstalledMeanwhile) {
    struct Case {
        int signal;
        bool ignored_at_start;
    };
    const Case cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGHUP, true}, {SIGTERM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << strsignal(c.signal) << (c.ignored_at_start ? ", ignored at start" : ""));
        const Ended ended = run_child([&c](int) {
            if (c.ignored_at_start) signal(c.signal, SIG_IGN);
            std::unique_ptr<QuitSignals> signals;
            {
                const HeldQuitSignals held;
                kill(getpid(), c.signal);
                sigset_t pending;
                if (sigpending(&pending) != 0 || !sigismember(&pending, c.signal)) _exit(92);
                auto installed = QuitSignals::install(kGrace);
                if (!installed) _exit(91);
                signals = std::move(installed).value();
                if (signals->received()) _exit(93);
                struct sigaction now {};
                if (sigaction(c.signal, nullptr, &now) != 0 || (now.sa_handler == SIG_IGN) != c.ignored_at_start) {
                    _exit(94);
                }
            }
            sigset_t blocked;
            if (pthread_sigmask(SIG_SETMASK, nullptr, &blocked) != 0 || sigismember(&blocked, c.signal)) _exit(95);
            const std::optional<int> received = signals->received();
            if (received.has_value() == c.ignored_at_start || received.value_or(c.signal) != c.signal) _exit(96);
            _exit(7);
        });
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal;
        EXPECT_EQ(ended.status, 7) << "92: not pending while held, 93: handled while held, "
                                      "94: ignored at start told wrong, 95: still blocked, 96: not handled once back";
    }
}

// Once the handling ends, each signal does what it did before: the default
// ends the process by the signal, a handler of the program's own runs, an
// ignored one stays ignored. None of them is swallowed.
TEST(QuitSignals, DestroyingRestoresWhatWasThere) {
    enum class Before { Default, OwnHandler, Ignored };
    static std::atomic<int> handled = 0;
    for (const Before before : {Before::Default, Before::OwnHandler, Before::Ignored}) {
        for (const int number : QuitSignals::kSignals) {
            SCOPED_TRACE(::testing::Message() << strsignal(number) << ", before: " << int(before));
            const Ended ended = run_child([before, number](int fd) {
                if (before == Before::OwnHandler) signal(number, [](int n) { handled = n; });
                if (before == Before::Ignored) signal(number, SIG_IGN);
                auto signals = QuitSignals::install(kGrace);
                if (!signals) _exit(91);
                signals.value()->on_quit([fd] { report(fd); });
                signals.value().reset();
                kill(getpid(), number);
                std::this_thread::sleep_for(kGrace * 2);
                _exit(before == Before::OwnHandler && handled != number ? 92 : 7);
            });
            if (before == Before::Default) {
                EXPECT_EQ(ended.signal, number) << "exit status " << ended.status;
            } else {
                EXPECT_TRUE(ended.exited) << "ended by signal " << ended.signal;
                EXPECT_EQ(ended.status, 7) << "92: its own handler did not run";
            }
            EXPECT_FALSE(ended.quit_asked);
        }
    }
}

}  // namespace
}  // namespace zuvano
