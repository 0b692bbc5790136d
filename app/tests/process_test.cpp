// The edges of the process: started with its standard streams closed, and
// the X server going away under it.
#include <gtest/gtest.h>

// Before the X headers, whose macros (Always, Never, None) clash with names here.
#include "log.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/standard_streams.hpp"
#include "platform/x11_connection.hpp"
#include "testsupport/child_process.hpp"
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

}  // namespace
}  // namespace zuvano
