// A helper process for tests (a virtual X server, a local web server, ...)
// that reports one line once it is ready: its display number, its port. The
// process runs while the object lives and is stopped (SIGTERM, then waited
// for) when it goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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
    // Where the ready line comes from: the child's standard output, or a pipe
    // whose descriptor number replaces the argument "{fd}" (the child's
    // standard output and error then go to /dev/null).
    enum class LineFrom { Stdout, FdArgument };

    // Starts `args` (the program found on PATH) and waits for its first line.
    ChildProcess(std::vector<std::string> args, LineFrom from) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            end_with_parent(parent);
            close(fds[0]);
            if (from == LineFrom::Stdout) {
                dup2(fds[1], 1);
                close(fds[1]);
            } else {
                for (auto& arg : args) {
                    if (arg == "{fd}") arg = std::to_string(fds[1]);
                }
                const int devnull = open("/dev/null", O_WRONLY);
                if (devnull >= 0) {
                    dup2(devnull, 1);
                    dup2(devnull, 2);
                }
            }
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') m_line += c;
        close(fds[0]);
        if (m_line.empty()) stop();
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The ready line; empty when the process could not start or said nothing.
    const std::string& line() const { return m_line; }

    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    std::string m_line;
};

}  // namespace zuvano::testing
