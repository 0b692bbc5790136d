// For tests of what the program does before and while GTK starts: a test
// run again in a fresh run of the test program (where GTK has not started
// and no thread runs), and an environment that cannot be changed unnoticed.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/child_process.hpp"

namespace zuvano::testing {

// The environment moved to memory that cannot be written, as the program
// must not change it once threads run (GTK's start comes long after): from
// then on a change of a variable that is there ends the process (SIGSEGV),
// and a new one moves the environment elsewhere, which `moved` tells.
class FrozenEnvironment {
public:
    FrozenEnvironment() {
        std::size_t count = 0;
        std::size_t bytes = 0;
        for (char** entry = environ; *entry; ++entry, ++count) bytes += std::strlen(*entry) + 1;
        const std::size_t size = (count + 1) * sizeof(char*) + bytes;
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return;
        auto** table = static_cast<char**>(block);
        char* text = reinterpret_cast<char*>(table + count + 1);
        for (std::size_t i = 0; i < count; ++i) {
            table[i] = text;
            text = stpcpy(text, environ[i]) + 1;
        }
        table[count] = nullptr;
        mprotect(block, size, PROT_READ);
        environ = m_table = table;
    }
    // Left in place: the child that made it ends with _exit.
    FrozenEnvironment(const FrozenEnvironment&) = delete;
    FrozenEnvironment& operator=(const FrozenEnvironment&) = delete;

    bool moved() const { return environ != m_table; }

private:
    char** m_table = nullptr;
};

// Whether this process runs any thread but the calling one.
inline bool other_threads() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator()) > 1;
}

// Marks the fresh run below, which never starts another.
constexpr std::string_view kFreshRun = "ZUVANO_TEST_FRESH_RUN=1";

// Runs the current test again in a fresh run of this test program, of this
// test alone, when `needed`, and says whether it did (its result is then
// this test's). For a test whose children must come from a process where
// GTK has not started, or where no thread (GDBus's worker from an earlier
// test, say) runs. The fresh run itself goes on with the test as it is.
inline bool ran_fresh(bool needed) {
    const char* fresh_run = std::getenv("ZUVANO_TEST_FRESH_RUN");
    if (!needed || (fresh_run && *fresh_run)) return false;
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
    std::vector<std::string> env{std::string(kFreshRun)};
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t fresh = fork();
    if (fresh == 0) {
        execle("/proc/self/exe", "app_tests", filter.c_str(), static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    const std::optional<int> status = wait_for_child(fresh, std::chrono::seconds(240));
    EXPECT_TRUE(status) << "the fresh run did not end within 240 s";
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the fresh run failed (see its output above)";
    return true;
}

}  // namespace zuvano::testing
