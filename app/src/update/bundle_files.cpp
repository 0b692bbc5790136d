#include "update/bundle_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "files.hpp"
#include "paths.hpp"
#include "platform/start_environment.hpp"

namespace zuvano {

namespace fs = std::filesystem;

namespace {

// A failure on one path: the path, then the system's text.
Error failure_at(const fs::path& path, int code) { return make_error(path.string() + ": " + system_error(code).message); }
Error failure_at(const fs::path& path, const std::error_code& error) {
    return make_error(path.string() + ": " + system_error(error).message);
}

// The permission bits a copy keeps: read, write and execute for each class.
// Set-user-ID, set-group-ID and sticky bits stay behind, so a copy never
// carries them into the install path.
fs::perms kept_permissions(fs::perms perms) { return perms & fs::perms::all; }

// Copies the regular file's bytes with its permission bits as they are (no
// creation mask). `to` must not exist; a link in its place is not followed.
// The bytes reach the disk with the whole copy's (copy_tree).
Result<void> copy_file(const fs::path& from, const fs::path& to, fs::perms perms) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in) {
        return failure_at(from, errno);
    }
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!out) {
        return failure_at(to, errno);
    }
    // The kernel copies without the bytes passing through here; where it
    // cannot between these two files, a plain read and write does.
    bool kernel_copy = true;
    std::vector<char> buffer;
    while (true) {
        ssize_t moved = -1;
        // A failed kernel copy is taken as the copy's: most often the disk
        // it writes to is full.
        const fs::path* failed_on = &to;
        if (kernel_copy) {
            moved = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t{1} << 30, 0);
            if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernel_copy = false;
                continue;
            }
        } else {
            buffer.resize(std::size_t{1} << 20);
            moved = ::read(in.get(), buffer.data(), buffer.size());
            failed_on = &from;
            if (moved > 0) {
                if (auto written = write_bytes(out.get(), {buffer.data(), static_cast<std::size_t>(moved)}); !written) {
                    return make_error(to.string() + ": " + written.error());
                }
            }
        }
        if (moved == 0) {
            break;
        }
        if (moved < 0 && errno != EINTR) {
            return failure_at(*failed_on, errno);
        }
    }
    if (::fchmod(out.get(), static_cast<mode_t>(kept_permissions(perms))) != 0 || ::close(out.release()) != 0) {
        return failure_at(to, errno);
    }
    return {};
}

Result<void> copy_entry(const fs::path& from, const fs::path& to, fs::file_status status);

Result<void> copy_link(const fs::path& from, const fs::path& to) {
    std::error_code error;
    const fs::path target = fs::read_symlink(from, error);
    if (error) {
        return failure_at(from, error);
    }
    fs::create_symlink(target, to, error);
    if (error) {
        return failure_at(to, error);
    }
    return {};
}

Result<void> copy_folder(const fs::path& from, const fs::path& to, fs::perms perms) {
    std::error_code error;
    if (!fs::create_directory(to, error) && !error) {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error) {
        return failure_at(to, error);
    }
    fs::directory_iterator entries(from, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::file_status entry_status = entries->symlink_status(error);
        if (error) {
            return failure_at(entries->path(), error);
        }
        ZUVANO_TRY(copy_entry(entries->path(), to / entries->path().filename(), entry_status));
    }
    if (error) {
        return failure_at(from, error);
    }
    // The folder's own permission bits last, so a read-only folder is
    // filled before it becomes read-only.
    fs::permissions(to, kept_permissions(perms), fs::perm_options::replace, error);
    if (error) {
        return failure_at(to, error);
    }
    return {};
}

Result<void> copy_entry(const fs::path& from, const fs::path& to, fs::file_status status) {
    switch (status.type()) {
    case fs::file_type::symlink:
        return copy_link(from, to);
    case fs::file_type::regular:
        return copy_file(from, to, status.permissions());
    case fs::file_type::directory:
        return copy_folder(from, to, status.permissions());
    default:
        return make_error("não é ficheiro, pasta nem ligação: " + from.string());
    }
}

// What the regular file at `path` holds (file_content in bundle_rules.hpp).
// A file this user may not read is judged by its size alone.
FileContent content_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return FileContent::Usable;
    }
    std::string head;
    if (UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)); file) {
        head.resize(kFileHeadSize);
        const ssize_t got = ::pread(file.get(), head.data(), head.size(), 0);
        head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    return file_content(static_cast<std::uint64_t>(info.st_size), head);
}

}  // namespace

Result<void> check_bundle(const fs::path& bundle) {
    std::error_code error;
    const fs::path root = fs::canonical(bundle, error);
    for (const BundleNeed& need : kBundleNeeds) {
        const fs::path entry = error ? fs::path() : fs::canonical(bundle / need.path, error);
        // The program must be there for this user to run, as the start asks.
        if (error || !is_below(entry, root) || !fs::is_regular_file(entry, error) ||
            (need.executable && ::access(entry.c_str(), X_OK) != 0)) {
            return make_error(std::string("falta ") + need.path);
        }
        switch (content_of(entry)) {
        case FileContent::Empty:
            return make_error(std::string("vazio: ") + need.path);
        case FileContent::CutShort:
            return make_error(std::string("cortado: ") + need.path);
        case FileContent::Usable:
            break;
        }
    }
    return {};
}

BundleState bundle_state(const fs::path& bundle) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(bundle, error))) {
        return BundleState::Missing;
    }
    return check_bundle(bundle) ? BundleState::Complete : BundleState::Incomplete;
}

Result<void> sync_file_system(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::syncfs(fd.get()) != 0) {
        return system_error(errno);
    }
    return {};
}

Result<void> copy_tree(const fs::path& from, const fs::path& to) {
    std::error_code error;
    const fs::file_status status = fs::status(from, error);
    if (error) {
        return failure_at(from, error);
    }
    if (status.type() != fs::file_type::directory) {
        return failure_at(from, ENOTDIR);
    }
    ZUVANO_TRY(copy_entry(from, to, status));
    // Everything the copy wrote, to the disk at once: one sync of the file
    // system rather than one per file and folder, which for a bundle of many
    // small files took minutes.
    if (auto synced = sync_file_system(to); !synced) {
        return make_error(to.string() + ": " + synced.error());
    }
    return {};
}

void remove_tree(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) {
        return;
    }
    if (fs::is_directory(status)) {
        // A folder its owner may not write (a copy keeps a 0555 folder as it
        // is) cannot be emptied until it may.
        constexpr fs::perms kOwnerAll = fs::perms::owner_all;
        if ((status.permissions() & kOwnerAll) != kOwnerAll) {
            fs::permissions(path, kOwnerAll, fs::perm_options::add | fs::perm_options::nofollow, error);
            error.clear();
        }
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            entries.push_back(it->path());
        }
        for (const fs::path& entry : entries) {
            remove_tree(entry);
        }
    }
    fs::remove(path, error);
}

Result<InstallLock> lock_install_folder(const fs::path& folder) {
    struct stat seen {};
    if (::stat(folder.c_str(), &seen) != 0) {
        return make_error("não foi possível ler a pasta " + failure_at(folder, errno).message);
    }
    const auto place = paths::install_lock_path(seen.st_dev, seen.st_ino);
    if (!place) {
        return InstallLock{};
    }
    const auto without_lock = [](const std::string& why) {
        return InstallLock{UniqueFd(), why + "; segue sem bloqueio"};
    };
    // The data folder is made private, as the updater's other folders.
    if (const auto base = paths::data_home()) {
        if (auto made = open_own_folder_under(*base, paths::kAppFolder, MissingFolder::Made); !made) {
            return without_lock(made.error());
        }
    }
    UniqueFd fd(::open(place->c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd) {
        return without_lock("não foi possível abrir o ficheiro de bloqueio " + failure_at(*place, errno).message);
    }
    struct stat lock_file {};
    if (::fstat(fd.get(), &lock_file) != 0) {
        return without_lock("não foi possível ler o ficheiro de bloqueio " + failure_at(*place, errno).message);
    }
    if (!S_ISREG(lock_file.st_mode) || lock_file.st_uid != ::geteuid()) {
        return without_lock("o ficheiro de bloqueio " + place->string() + " não é um ficheiro deste utilizador");
    }
    // Made 0600, but narrowed again should its bits have been widened since:
    // a user who may open it may hold it.
    if ((lock_file.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
        return without_lock("não foi possível restringir o ficheiro de bloqueio " +
                            failure_at(*place, errno).message);
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return make_error("outra instalação está a decorrer em " + folder.string());
        }
        if (errno != EINTR) {
            // A file system without locks (some network ones): the install
            // goes on as it would have without them.
            return InstallLock{};
        }
    }
    return InstallLock{std::move(fd), {}};
}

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
    // Everything the children use is made before the fork: after it only
    // async-signal-safe calls are allowed, since other threads may hold locks.
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers_to(texts);
    std::vector<std::string> environment = start_environment();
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
