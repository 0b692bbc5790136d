// A helper process for tests (a virtual X server, a local web server, a bus
// daemon, a window manager, ...), which may report one line once it is ready:
// its display number, its port, its address. The
// process runs while the object lives and is stopped (SIGTERM, then waited
// for) when it goes.
//
// Also the test's own forked children (run_in_child), among them the cases
// that must meet permission bits and so run as a user those stop, and the
// tests' second user, to whom files are handed.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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
    // Its process id; -1 once stopped, or when it could not be started.
    pid_t pid() const { return m_pid; }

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

// A user and group, as files and processes carry them.
struct User {
    uid_t uid;
    gid_t gid;
};

// The tests' second user, "nobody": files are handed to it for a case that
// needs someone else's file, and a case that permission bits must stop runs
// as it when the tests run as root, whom no bits stop. Only root may do
// either.
inline constexpr User kNobody{65534, 65534};

// Whether files can be handed to another user (only root may); a case that
// needs a second user skips otherwise, with kNoSecondUser as its reason.
inline bool second_user_available() { return ::geteuid() == 0; }
inline constexpr const char* kNoSecondUser = "only root may hand a file to another user";

// Who a child of run_in_child runs as.
enum class AsUser {
    Same,        // the test's own user
    Restricted,  // one whom permission bits and limits stop: "nobody", with
                 // no supplementary groups, when the tests run as root;
                 // the test's own user otherwise
};

// The user an AsUser::Restricted child runs as.
inline User restricted_user() { return ::geteuid() == 0 ? kNobody : User{::geteuid(), ::getegid()}; }

// Hands `path` to `user` (a link itself, never what it points to) and, when
// it is a folder, all it holds. Empty when done, else the first path that
// could not be handed over with the system's text.
inline std::string give_to(const std::filesystem::path& path, User user) {
    const auto give = [&](const std::filesystem::path& one) -> std::string {
        if (::lchown(one.c_str(), user.uid, user.gid) == 0) return "";
        return one.string() + ": " + std::generic_category().message(errno);
    };
    if (std::string failed = give(path); !failed.empty()) return failed;
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return "";
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (std::string failed = give(it->path()); !failed.empty()) return failed;
    }
    return error ? path.string() + ": " + error.message() : "";
}

// The exit code of a child of run_in_child that could not become its user,
// and of one that did not exit normally (an exception out of the body
// included: the child must never go back into the test run).
inline constexpr int kUserNotChanged = 100;
inline constexpr int kNotExited = 101;

// Runs `body` in a forked child of the test, as `user`, and returns its exit
// code (or one of the two above).
inline int run_in_child(const std::function<int()>& body, AsUser user = AsUser::Same) {
    const User as = restricted_user();
    const bool change = user == AsUser::Restricted && as.uid != ::geteuid();
    const pid_t child = fork();
    if (child < 0) return kNotExited;
    if (child == 0) {
        // The groups first: root's supplementary groups would otherwise go
        // along, and with them what their permission bits allow.
        if (change && (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0)) {
            _exit(kUserNotChanged);
        }
        try {
            _exit(body());
        } catch (...) {
            _exit(kNotExited);
        }
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return kNotExited;
    return WIFEXITED(status) ? WEXITSTATUS(status) : kNotExited;
}

// How a case run as a restricted user (run_restricted) ended.
struct RestrictedRun {
    int code = 0;         // the body's exit code
    std::string skipped;  // why it could not run as such a user; empty when it ran
};

// Runs `body` in a child as a user whom permission bits stop
// (AsUser::Restricted), with `tree` (when given) and all it holds handed to
// that user first. A test skips with `skipped` when it is not empty.
inline RestrictedRun run_restricted(const std::function<int()>& body, const std::filesystem::path& tree = {}) {
    const User as = restricted_user();
    if (!tree.empty() && as.uid != ::geteuid()) {
        if (std::string failed = give_to(tree, as); !failed.empty()) {
            return {kUserNotChanged, "the files could not be handed to uid " + std::to_string(as.uid) + ": " + failed};
        }
    }
    const int code = run_in_child(body, AsUser::Restricted);
    if (code == kUserNotChanged) return {code, "could not run as uid " + std::to_string(as.uid)};
    return {code, ""};
}

// Another user racing a removal in a folder everyone may write: a child, as
// kNobody, that keeps `folder` (made 0777) holding a folder and a link to
// `target` and swaps their names, "real" and "link", as fast as it can,
// making all three again whenever a removal took them away. Started by the
// constructor, which returns once the first swap is due; killed by the
// destructor. Only root may start it (second_user_available).
class NameFlipper {
public:
    NameFlipper(const std::filesystem::path& folder, const std::filesystem::path& target) {
        const std::filesystem::path real = folder / "real";
        const std::filesystem::path link = folder / "link";
        m_child = fork();
        if (m_child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody.gid) != 0 || ::setuid(kNobody.uid) != 0) {
                _exit(kUserNotChanged);
            }
            // Nothing but the removal's own checks stops it in their folders.
            ::umask(0);
            while (true) {
                ::mkdir(folder.c_str(), 0777);
                ::mkdir(real.c_str(), 0777);
                ::symlink(target.c_str(), link.c_str());
                for (int flip = 0; flip < 1000; ++flip) {
                    if (::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) break;
                }
            }
        }
        std::error_code error;
        for (int wait = 0; wait < 1000 && !std::filesystem::exists(std::filesystem::symlink_status(link, error));
             ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~NameFlipper() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    NameFlipper(const NameFlipper&) = delete;
    NameFlipper& operator=(const NameFlipper&) = delete;

private:
    pid_t m_child = -1;
};

}  // namespace zuvano::testing
