// Ending on SIGTERM, SIGINT and SIGHUP: the tidy quit is asked for first;
// a main thread that does not answer (stuck inside a library) still ends
// with status 0 after the grace time, its registered files removed; one
// that answers ends its own way, with no forced end after it.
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
    bool exited = false;  // false: still running after the limit (then killed)
    int status = -1;
    bool quit_asked = false;
};

// Runs `body` in a child, which reports the tidy quit request by writing to
// the pipe it is given, and waits for it to end (at most 20 s).
Ended run_child(const std::function<void(int report)>& body) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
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
    return ended;
}

void report(int fd) {
    const char q = 'q';
    [[maybe_unused]] const ssize_t written = write(fd, &q, 1);
}

// The main thread never answers: the process ends all the same, status 0,
// and the file registered for a forced end is gone.
TEST(QuitSignals, StuckMainThreadEndsWithStatusZeroAndTidiesFiles) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        testing::TempDir dir;
        const auto icon = dir / "icon.png";
        std::ofstream(icon) << "png";
        const Ended ended = run_child([&](int fd) {
            auto signals = QuitSignals::install([fd] { report(fd); }, kGrace);
            if (!signals) _exit(91);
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
        auto signals = QuitSignals::install(
            [&asked, fd] {
                report(fd);
                asked = true;
            },
            kGrace);
        if (!signals) _exit(91);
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

}  // namespace
}  // namespace zuvano
