#include "platform/start_process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "files.hpp"
#include "platform/start_environment.hpp"

namespace zuvano {

namespace fs = std::filesystem;

namespace {

// The pipes between the caller and the program it starts.
struct StartPipes {
    // The new process reports a failed exec through this pipe; a successful
    // exec closes its end (close-on-exec), which the parent reads as success.
    Pipe report;
    // To hold the program back until this process has ended: the new process
    // reads this pipe, whose writing end only this process keeps open (it is
    // closed on exec, so programs this one starts do not hold it), and the
    // system closes that end when this process ends, however it ends. Only
    // with `AfterThisProcess`.
    Pipe ended;
};

// What the new process is started with, all of it made before the fork.
struct StartArguments {
    const char* path;
    char* const* argv;
    char* const* envp;
    // The signals that were ignored when this program was started.
    sigset_t ignored;
};

// In the new process, or the one between: why the program cannot start goes
// to the caller, and the process ends. Silent once the report pipe is
// closed.
[[noreturn]] void fail_start(const StartPipes& pipes, int code) {
    [[maybe_unused]] ssize_t written = ::write(pipes.report.write_end.get(), &code, sizeof code);
    ::_exit(127);
}

// In the process between, while every signal is still blocked: each signal
// gets the disposition this program was started with, ignored or the
// default, so no handler of this program runs in it or in the new process,
// and the new process inherits what the user meant (`nohup`'s ignored SIGHUP
// among them) and nothing a library of this program set.
void set_start_dispositions(const sigset_t& ignored) {
    for (int number = 1; number < NSIG; ++number) {
        if (number == SIGKILL || number == SIGSTOP) {
            continue;
        }
        const bool ignore = ::sigismember(&ignored, number) == 1;
        struct sigaction wanted {};
        wanted.sa_handler = ignore ? SIG_IGN : SIG_DFL;
        ::sigemptyset(&wanted.sa_mask);
        ::sigaction(number, &wanted, nullptr);  // fails for numbers the C library keeps
    }
}

// The new process: standard input from /dev/null, then (with
// `AfterThisProcess`) the wait for this process to end, then the program.
[[noreturn]] void exec_program(const StartArguments& start, StartPipes& pipes) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) {
        fail_start(pipes, errno);
    }
    if (null != STDIN_FILENO) {
        ::close(null);
    }
    if (pipes.ended.read_end) {
        // Tell the caller now whether the program can run at all; a
        // failure of the exec itself can then no longer be reported.
        if (::access(start.path, X_OK) != 0) {
            fail_start(pipes, errno);
        }
        pipes.report.write_end.reset();
        pipes.ended.write_end.reset();
        char byte;
        while (::read(pipes.ended.read_end.get(), &byte, 1) < 0 && errno == EINTR) {}
    }
    ::execve(start.path, start.argv, start.envp);
    fail_start(pipes, errno);
}

// The process between: the signal set-up the program was started with and
// no signal blocked, a session of its own, and a child that is left to init
// when this one ends at once.
[[noreturn]] void detach(const StartArguments& start, StartPipes& pipes) {
    set_start_dispositions(start.ignored);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::setsid() < 0) {
        fail_start(pipes, errno);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        fail_start(pipes, errno);
    }
    if (child > 0) {
        ::_exit(0);  // the new process now belongs to init
    }
    exec_program(start, pipes);
}

// In the caller: the process between is reaped, and the report read; its
// end of file means the program started (or, with `AfterThisProcess`, can).
Result<void> await_start(pid_t intermediate, StartPipes& pipes) {
    pipes.report.write_end.reset();
    pipes.ended.read_end.reset();
    // Kept open on purpose until this process ends.
    [[maybe_unused]] const int kept = pipes.ended.write_end.release();
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {}
    int code = 0;
    ssize_t got;
    while ((got = ::read(pipes.report.read_end.get(), &code, sizeof code)) < 0 && errno == EINTR) {}
    if (got == static_cast<ssize_t>(sizeof code)) {
        return system_error(code);
    }
    return {};
}

// Pointers to each text, ending with a null one, as exec takes them.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Result<void> start_detached(const fs::path& program, const std::vector<std::string>& arguments, StartWhen when) {
    return start_detached(program, arguments, when, start_environment());
}

Result<void> start_detached(const fs::path& program, const std::vector<std::string>& arguments, StartWhen when,
                            std::vector<std::string> environment) {
    // Everything the children use is made before the fork: after it only
    // async-signal-safe calls are allowed, since other threads may hold locks.
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers_to(texts);
    std::vector<char*> envp = pointers_to(environment);
    StartArguments start{texts.front().c_str(), argv.data(), envp.data(), start_ignored_signals()};
    StartPipes pipes;
    pipes.report = ZUVANO_TRY(open_pipe(O_CLOEXEC));
    if (when == StartWhen::AfterThisProcess) {
        pipes.ended = ZUVANO_TRY(open_pipe(O_CLOEXEC));
    }

    // Every signal stays blocked from before the fork until the process
    // between has set its dispositions, so no handler of this program can
    // run there. This thread's own mask comes back right after.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        detach(start, pipes);
    }
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (intermediate < 0) {
        return system_error(fork_error);
    }
    return await_start(intermediate, pipes);
}


}  // namespace zuvano
