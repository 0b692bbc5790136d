// A helper process for tests (a virtual X server, a local web server, a bus
// daemon, a window manager, ...), which may report one line once it is ready:
// its display number, its port, its address. The
// process runs while the object lives and is stopped (SIGTERM, then waited
// for) when it goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace zuvano::testing {

// Called in a child right after fork: the child is stopped (SIGTERM) when the
// test process ends, also when the test dies without stopping it (a crash, a
// sanitizer finding), so no helper outlives its test and keeps the test
// runner waiting for its output. `parent` is the test process's id.
inline void end_with_parent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);  // it ended before the line above
}

class ChildProcess {
public:
    // Where the ready line comes from: nowhere (the process is only started),
    // the child's standard output, or a pipe whose descriptor number replaces
    // the argument "{fd}" (the child's standard output and error then go to
    // /dev/null).
    enum class LineFrom { NoLine, Stdout, FdArgument };
    // Whether the child's standard error reaches the test's output.
    enum class Errors { Shown, Discarded };

    // Starts `args` (the program found on PATH) and waits for its first line.
    ChildProcess(std::vector<std::string> args, LineFrom from, Errors errors = Errors::Shown) {
        int fds[2] = {-1, -1};
        if (from != LineFrom::NoLine && pipe(fds) != 0) return;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            end_with_parent(parent);
            if (from != LineFrom::NoLine) close(fds[0]);
            if (from == LineFrom::Stdout) {
                dup2(fds[1], 1);
                close(fds[1]);
            } else if (from == LineFrom::FdArgument) {
                for (auto& arg : args) {
                    if (arg == "{fd}") arg = std::to_string(fds[1]);
                }
                errors = Errors::Discarded;
                quiet(1);
            }
            if (errors == Errors::Discarded) quiet(2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (from == LineFrom::NoLine) return;
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') m_line += c;
        close(fds[0]);
        if (m_line.empty()) stop();
    }
    // Starts `args` without waiting for anything.
    explicit ChildProcess(std::vector<std::string> args) : ChildProcess(std::move(args), LineFrom::NoLine) {}
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The ready line; empty when the process could not start or said nothing.
    const std::string& line() const { return m_line; }

    // Ends it with the signal (SIGKILL: as if it crashed) and waits for it.
    void stop(int signal = SIGTERM) {
        if (m_pid > 0) {
            kill(m_pid, signal);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    // In the child: the descriptor goes to /dev/null.
    static void quiet(int fd) {
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, fd);
    }

private:
    pid_t m_pid = -1;
    std::string m_line;
};

// Waits at most `limit` for the child to end and returns its wait status; a
// child still running then is killed (SIGKILL) and none is returned.
inline std::optional<int> wait_for_child(pid_t child, std::chrono::seconds limit) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// Runs `body` in a forked child of the test (as user "nobody" when asked,
// which needs root) and returns its exit code: 100 when the user could not
// be changed, 101 when the child did not exit normally.
enum class AsUser { Same, Nobody };
inline int run_in_child(const std::function<int()>& body, AsUser user = AsUser::Same) {
    const pid_t child = fork();
    if (child < 0) return 101;
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (user == AsUser::Nobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(100);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 101;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace zuvano::testing
