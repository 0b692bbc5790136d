// Ending on SIGTERM, SIGINT and SIGHUP: the tidy quit is asked for first;
// a main thread that does not answer (stuck inside a library, or in a write
// to an output that takes nothing, or with no quit to call yet) still ends
// with status 0 after the grace time, its registered files removed, unless a
// step that must not be cut short runs; one that answers ends its own way,
// with no forced end after it. A signal that comes before there is a quit to
// call is kept for it, a signal ignored at the start stays ignored, one
// blocked at the start is unblocked, and the dispositions found come back
// when the handling ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "files.hpp"
#include "log.hpp"
#include "platform/quit_signals.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

using namespace std::chrono_literals;

constexpr auto kGrace = 200ms;
constexpr log::Logger kLog{"zuvano_app"};

struct Ended {
    bool exited = false;  // false: ended by a signal, or still running after the limit (then killed)
    int status = -1;
    int signal = 0;       // the signal that ended it
    bool quit_asked = false;
    std::string reports;  // what the child reported, in order ('q' for the quit)
};

// Runs `body` in a child, which reports the tidy quit request (and anything
// else) by writing to the pipe it is given, and waits for it to end (at most
// 20 s). The child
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
    while (read(ends[0], &c, 1) == 1) ended.reports += c;
    ended.quit_asked = ended.reports.find('q') != std::string::npos;
    close(ends[0]);
    ended.exited = WIFEXITED(status);
    ended.status = ended.exited ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    return ended;
}

void report(int fd, char what = 'q') {
    [[maybe_unused]] const ssize_t written = write(fd, &what, 1);
}

// The file `name` in `folder` registered for a forced end, as the panel
// icon is; the folder is open while it lives.
struct Registered {
    Registered(const std::filesystem::path& folder, const std::string& name)
        : fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), file(fd.get(), name) {}
    UniqueFd fd;
    RemovedAtForcedEnd file;
};

// The main thread never answers: the process ends all the same, status 0,
// and the file registered for a forced end is gone; also when there is no
// quit to call yet (the event loop does not exist: the start waits on its
// X server, say), the grace time counting from the signal.
TEST(QuitSignals, StuckMainThreadEndsWithStatusZeroAndTidiesFiles) {
    for (const bool quit_named : {true, false}) {
        for (const int signal : QuitSignals::kSignals) {
            SCOPED_TRACE(::testing::Message() << strsignal(signal) << (quit_named ? "" : ", no quit named"));
            testing::TempDir dir;
            const auto icon = dir / "icon.png";
            std::ofstream(icon) << "png";
            const Ended ended = run_child([&](int fd) {
                auto signals = QuitSignals::install(kGrace);
                if (!signals) _exit(91);
                if (quit_named) signals.value()->on_quit([fd] { report(fd); });
                const Registered tidy(dir.path(), "icon.png");
                kill(getpid(), signal);
                for (;;) pause();  // stuck: nothing here ever answers
            });
            ASSERT_TRUE(ended.exited) << "still running long after the signal";
            EXPECT_EQ(ended.status, 0);
            EXPECT_EQ(ended.quit_asked, quit_named);
            EXPECT_FALSE(std::filesystem::exists(icon));
        }
    }
}

// A log output that takes nothing (a terminal paused with Ctrl+S): a write
// there never returns. The quit is asked for all the same, and the process
// ends with status 0 the grace time after the signal, its file removed,
// though the waiting thread's line about the signal, the main thread's own
// line about it and the forced end's last line all wait for good.
TEST(QuitSignals, AnOutputThatTakesNothingHoldsNoEnd) {
    testing::TempDir dir;
    const auto icon = dir / "icon.png";
    std::ofstream(icon) << "png";
    const Ended ended = run_child([&](int fd) {
        log::install(std::make_shared<testing::StuckLogSink>(), log::Filter::defaults());
        auto signals = QuitSignals::install(kGrace);
        if (!signals) _exit(91);
        signals.value()->on_quit([fd] { report(fd); });
        const Registered tidy(dir.path(), "icon.png");
        kill(getpid(), SIGTERM);
        while (!signals.value()->received()) std::this_thread::sleep_for(1ms);
        kLog.info("sinal {}: a terminar", quit_signal_name(SIGTERM));
        _exit(92);  // not reached: the line waits for good
    });
    ASSERT_TRUE(ended.exited) << "still running long after the signal";
    EXPECT_EQ(ended.status, 0);
    EXPECT_TRUE(ended.quit_asked);
    EXPECT_FALSE(std::filesystem::exists(icon));
}

// A forced end may begin while the main thread writes a file for it to
// remove, or before the main thread comes to that write (a start that
// waited on its X server and then goes on): no file is left either way. A
// write under way is waited for and its file removed with the others; once
// the removal has begun, no file is written or registered any more: the
// writer waits for the end, which comes kLastLineTime after the removal
// (its last line waits for good here, on an output that takes nothing).
TEST(QuitSignals, AForcedEndLeavesNoFileWrittenDuringOrAfterIt) {
    enum class Write { UnderWay, AfterTheRemoval };
    for (const Write when : {Write::UnderWay, Write::AfterTheRemoval}) {
        SCOPED_TRACE(when == Write::UnderWay ? "written while the end is due" : "written after the removal");
        testing::TempDir dir;
        const auto first = dir / "first.png";
        std::ofstream(first) << "png";
        const auto written = dir / "written.png";
        const Ended ended = run_child([&](int fd) {
            log::install(std::make_shared<testing::StuckLogSink>(), log::Filter::defaults());
            auto signals = QuitSignals::install(kGrace);
            if (!signals) _exit(91);
            const Registered registered(dir.path(), "first.png");
            std::optional<Registered> later;
            const auto write = [&] {
                std::ofstream(written) << "png";
                later.emplace(dir.path(), "written.png");
                report(fd, 'w');
            };
            kill(getpid(), SIGTERM);
            if (when == Write::UnderWay) {
                const RemovedAtForcedEnd::Writing writing;
                std::this_thread::sleep_for(kGrace * 2);  // the end is due meanwhile
                write();
            } else {
                // The removal has begun once the first file is gone.
                while (std::filesystem::exists(first)) std::this_thread::sleep_for(1ms);
                const RemovedAtForcedEnd::Writing writing;
                write();
            }
            for (;;) pause();  // the end comes
        });
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal;
        EXPECT_EQ(ended.status, 0);
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_FALSE(std::filesystem::exists(written));
        EXPECT_EQ(ended.reports, when == Write::UnderWay ? "w" : "") << "w: written and registered";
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
        const Registered tidy(dir.path(), "icon.png");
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
// yet) is kept, and the quit is called as soon as it is named. A step that
// must not be cut short (the install of a staged update) runs to its end
// however long past the grace time; the forced end comes right after it.
TEST(QuitSignals, EarlySignalIsKeptAndAStepRunsToItsEnd) {
    const Ended ended = run_child([](int fd) {
        auto signals = QuitSignals::install(kGrace);
        if (!signals) _exit(91);
        if (signals.value()->received()) _exit(92);
        {
            const ForcedEndWaits step;
            kill(getpid(), SIGHUP);
            std::this_thread::sleep_for(kGrace * 3);  // a start-up step that takes its time
            if (signals.value()->received() != SIGHUP) _exit(93);
            signals.value()->on_quit([fd] { report(fd); });
            std::this_thread::sleep_for(kGrace);
            report(fd, 's');  // the step's end
        }
        for (;;) pause();  // stuck: the forced end must come now
    });
    ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal;
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.reports, "qs") << "q: the quit asked for, s: the step's end";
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
// installed meanwhile as soon as the mask is back, also when the program
// was started with it blocked (a launcher may pass them on so). One ignored
// at start is still found ignored, and stays so.
TEST(QuitSignals, HeldSignalReachesTheHandlerInstalledMeanwhile) {
    struct Case {
        int signal;
        bool ignored_at_start;
        bool blocked_at_start = false;
    };
    const Case cases[] = {
        {SIGTERM, false},       {SIGINT, false},        {SIGHUP, false},
        {SIGHUP, true},         {SIGTERM, true},        {SIGTERM, false, true},
        {SIGINT, false, true},  {SIGHUP, false, true},  {SIGHUP, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << strsignal(c.signal) << (c.ignored_at_start ? ", ignored at start" : "")
                                          << (c.blocked_at_start ? ", blocked at start" : ""));
        const Ended ended = run_child([&c](int) {
            if (c.ignored_at_start) signal(c.signal, SIG_IGN);
            if (c.blocked_at_start) {
                sigset_t blocked;
                sigemptyset(&blocked);
                sigaddset(&blocked, c.signal);
                pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            }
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
