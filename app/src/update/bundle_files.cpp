#include "update/bundle_files.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "files.hpp"

namespace zuvano {

namespace fs = std::filesystem;

namespace {

Error system_error(const std::error_code& error) { return make_error(error.message()); }
Error system_error(int code) { return make_error(std::generic_category().message(code)); }

Result<void> copy_entry(const fs::path& from, const fs::path& to, fs::file_status status) {
    std::error_code error;
    switch (status.type()) {
    case fs::file_type::symlink:
        fs::copy_symlink(from, to, error);
        break;
    case fs::file_type::regular:
        // The library gives the copy the source's permission bits as they are.
        fs::copy_file(from, to, fs::copy_options::none, error);
        break;
    case fs::file_type::directory: {
        if (!fs::create_directory(to, error) && !error) {
            error = std::make_error_code(std::errc::file_exists);
        }
        if (error) {
            break;
        }
        fs::directory_iterator entries(from, error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const fs::file_status entry_status = entries->symlink_status(error);
            if (error) {
                break;
            }
            if (auto copied = copy_entry(entries->path(), to / entries->path().filename(), entry_status); !copied) {
                return copied;
            }
        }
        // The folder's own permission bits last, so a read-only folder is
        // filled before it becomes read-only.
        if (!error) {
            fs::permissions(to, status.permissions(), fs::perm_options::replace, error);
        }
        break;
    }
    default:
        return make_error("não é ficheiro, pasta nem ligação: " + from.string());
    }
    if (error) {
        return system_error(error);
    }
    return {};
}

}  // namespace

Result<void> copy_tree(const fs::path& from, const fs::path& to) {
    std::error_code error;
    const fs::file_status status = fs::status(from, error);
    if (error) {
        return system_error(error);
    }
    if (status.type() != fs::file_type::directory) {
        return system_error(std::make_error_code(std::errc::not_a_directory));
    }
    return copy_entry(from, to, status);
}

Result<void> start_detached(const fs::path& program, const std::vector<std::string>& arguments, StartWhen when) {
    // Everything the children use is made before the fork: after it only
    // async-signal-safe calls are allowed, since other threads may hold locks.
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const char* path = texts.front().c_str();

    // The new process reports a failed exec through this pipe; a successful
    // exec closes its end (close-on-exec), which the parent reads as success.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return system_error(errno);
    }
    UniqueFd report_in(ends[0]);
    UniqueFd report_out(ends[1]);
    // To hold the program back until this process has ended: the new process
    // reads this pipe, whose writing end only this process keeps open (it is
    // closed on exec, so programs this one starts do not hold it), and the
    // system closes that end when this process ends, however it ends.
    UniqueFd ended_in;
    UniqueFd ended_out;
    if (when == StartWhen::AfterThisProcess) {
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return system_error(errno);
        }
        ended_in.reset(ends[0]);
        ended_out.reset(ends[1]);
    }

    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        return system_error(errno);
    }
    if (intermediate == 0) {
        auto fail = [&](int code) {
            [[maybe_unused]] ssize_t written = ::write(report_out.get(), &code, sizeof code);
            ::_exit(127);
        };
        if (::setsid() < 0) {
            fail(errno);
        }
        const pid_t child = ::fork();
        if (child < 0) {
            fail(errno);
        }
        if (child > 0) {
            ::_exit(0);  // the new process now belongs to init
        }
        // Nothing of this process's signal set-up carries over.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
            ::signal(signal, SIG_DFL);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) {
            fail(errno);
        }
        if (null != STDIN_FILENO) {
            ::close(null);
        }
        if (ended_in) {
            // Tell the caller now whether the program can run at all; a
            // failure of the exec itself can then no longer be reported.
            if (::access(path, X_OK) != 0) {
                fail(errno);
            }
            report_out.reset();
            ended_out.reset();
            char byte;
            while (::read(ended_in.get(), &byte, 1) < 0 && errno == EINTR) {
            }
        }
        ::execv(path, argv.data());
        fail(errno);
    }

    report_out.reset();
    ended_in.reset();
    // Kept open on purpose until this process ends.
    [[maybe_unused]] const int kept = ended_out.release();
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    int code = 0;
    ssize_t got;
    while ((got = ::read(report_in.get(), &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof code)) {
        return system_error(code);
    }
    return {};
}

}  // namespace zuvano
