// The session bus asked with a time-out before GTK starts: a working bus
// answers; one that stays silent, answers only the greeting or is not there
// does not. GTK then starts all the same, its accessibility bridge (which
// would wait on such a bus for good) switched off, with a log line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "menu/gtk_support.hpp"
#include "platform/session_bus.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/private_bus.hpp"
#include "testsupport/test_env.hpp"
#include "testsupport/xvfb.hpp"

namespace zuvano {
namespace {

using namespace std::chrono_literals;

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

TEST(SessionBus, AWorkingBusAnswers) {
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon";
    EXPECT_TRUE(bus_answers(bus.address(), kAnswerTime));
}

TEST(SessionBus, ABusThatDoesNotAnswerIsToldApart) {
    testing::TempDir dir;
    const SilentBus silent(dir, "silent");
    const SilentBus greeting(dir, "greeting");
    struct Case {
        const char* what;
        std::string address;
    };
    const Case cases[] = {
        {"accepts and never reads", silent.address()},
        {"answers the greeting, not Hello", greeting.address()},
        {"nothing listens", "unix:path=" + (dir / "none").string()},
        {"not an address", "nonsense"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(bus_answers(c.address, kAnswerTime));
    }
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

// GTK starts (in a child, as it starts once per process) with a session bus
// that never answers, the bridge switched off and a line saying why. The
// child is stopped after 60 s: GTK waiting on the bus would never return.
TEST(SessionBus, GtkStartsWithABusThatNeverAnswers) {
    testing::TempDir dir;
    for (const char* mode : {"silent", "greeting"}) {
        SCOPED_TRACE(mode);
        const SilentBus bus(dir, mode);
        const pid_t child = fork();
        if (child == 0) {
            testing::Xvfb server;
            if (!server.ok()) _exit(3);
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
            unsetenv("NO_AT_BRIDGE");  // `make test-sanitize` sets it for every test
            testing::LogCapture log;
            if (!gtk::start()) _exit(4);
            const char* off = std::getenv("NO_AT_BRIDGE");
            if (!off || std::string(off) != "1") _exit(5);
            if (!log.contains(spdlog::level::warn, "barramento de sessão não responde")) _exit(6);
            _exit(0);
        }
        const std::optional<int> status = testing::wait_for_child(child, 60s);
        ASSERT_TRUE(status) << "GTK did not start within 60 s";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
}

}  // namespace
}  // namespace zuvano
