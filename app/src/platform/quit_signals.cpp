#include "platform/quit_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "log.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app"};

// The pipe's writing end for the handler; -1 while no QuitSignals lives.
std::atomic<int> g_signal_pipe = -1;
// The first quit signal since `install`, 0 before one came. Set by the
// handler itself, so the main thread sees it as soon as the signal has been
// handled, whenever the waiting thread gets to run.
std::atomic<int> g_received = 0;
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free atomic");

extern "C" void on_signal(int number) {
    const int saved = errno;
    int none = 0;
    g_received.compare_exchange_strong(none, number);
    const int fd = g_signal_pipe.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);  // a full pipe drops it
    }
    errno = saved;
}

bool ignored(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

// The module's lock: what QuitSignals' two threads share with it, and the
// count of steps a forced end waits for.
std::mutex g_lock;
std::condition_variable g_changed;
int g_waiting_steps = 0;  // ForcedEndWaits alive
bool g_forcing = false;   // the forced end is under way

// The files to remove at a forced end.
std::mutex g_files_lock;
std::condition_variable g_files_changed;
std::vector<const RemovedAtForcedEnd*> g_files;
int g_writing = 0;             // RemovedAtForcedEnd::Writing alive
bool g_files_removed = false;  // the removal has begun: nothing more is written

// Once the files are removed the process ends at once: the calling thread
// writes and registers nothing more, and waits for that end.
[[noreturn]] void wait_for_the_end(std::unique_lock<std::mutex>& lock) {
    for (;;) g_files_changed.wait(lock);
}

// The forced end's last line, and the flush after it, may wait for good on
// an output that takes nothing (a paused terminal): they get this long on a
// thread of their own, and the end does not wait for them longer.
constexpr std::chrono::milliseconds kLastLineTime{250};

[[noreturn]] void end_now(std::chrono::milliseconds grace) {
    RemovedAtForcedEnd::remove_all();
    try {
        std::thread([grace] {
            kLog.warn("o programa não terminou {} ms após o sinal; a terminar já", grace.count());
            spdlog::default_logger()->flush();
            _exit(0);
        }).detach();
        std::this_thread::sleep_for(kLastLineTime);
    } catch (const std::system_error&) {
        // No thread for the line: the end comes without it.
    }
    _exit(0);
}

// Waits until one of the descriptors can be read. Returns its index, or the
// list's size when the wait itself fails.
std::size_t wait_for(std::vector<pollfd> fds) {
    for (;;) {
        const int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno != EINTR) return fds.size();
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents) return i;
        }
    }
}

}  // namespace

std::string_view quit_signal_name(int number) {
    switch (number) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "?";
    }
}

Result<std::unique_ptr<QuitSignals>> QuitSignals::install(std::chrono::milliseconds grace) {
    std::unique_ptr<QuitSignals> signals(new QuitSignals(grace));
    Pipe ends = ZUVANO_TRY(open_pipe(O_CLOEXEC | O_NONBLOCK));
    signals->m_read = std::move(ends.read_end);
    signals->m_write = std::move(ends.write_end);
    signals->m_stop = UniqueFd(eventfd(0, EFD_CLOEXEC));
    if (!signals->m_stop) return make_error(std::strerror(errno));
    try {
        signals->m_forcing = std::thread(&QuitSignals::force_end, signals.get());
        signals->m_waiting = std::thread(&QuitSignals::wait, signals.get());
    } catch (const std::system_error& error) {
        // The one made ends with the object, which nothing has armed.
        return make_error(error.what());
    }

    g_received = 0;
    g_signal_pipe = signals->m_write.get();
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction previous {};
        if (sigaction(kSignals[i], nullptr, &previous) != 0 || ignored(previous)) continue;
        if (sigaction(kSignals[i], &action, &previous) == 0) signals->m_previous[i] = previous;
    }
    return signals;
}

std::optional<int> QuitSignals::received() const {
    const int number = g_received.load();
    if (number == 0) return std::nullopt;
    return number;
}

void QuitSignals::on_quit(Quit quit) {
    {
        std::lock_guard lock(g_lock);
        m_quit = std::move(quit);
    }
    g_changed.notify_all();
}

QuitSignals::~QuitSignals() {
    if (m_write && g_signal_pipe == m_write.get()) {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            if (m_previous[i]) sigaction(kSignals[i], &*m_previous[i], nullptr);
        }
        g_signal_pipe = -1;
    }
    // The waiting thread first, while a forced end that is due still
    // stands: that thread may be held in a write that never ends, and the
    // forced end is then what ends the process.
    {
        std::lock_guard lock(g_lock);
        m_closing = true;
    }
    g_changed.notify_all();
    if (m_waiting.joinable()) {
        const std::uint64_t one = 1;
        if (write(m_stop.get(), &one, sizeof one) == sizeof one) {
            m_waiting.join();
        } else {
            m_waiting.detach();
        }
    }
    {
        std::lock_guard lock(g_lock);
        m_ending = true;
    }
    g_changed.notify_all();
    if (m_forcing.joinable()) m_forcing.join();
}

void QuitSignals::wait() {
    if (wait_for({{m_read.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}}) != 0) return;

    Quit quit;
    {
        std::unique_lock lock(g_lock);
        // Armed before anything else: nothing after this may hold the end.
        m_due = std::chrono::steady_clock::now() + m_grace;
        g_changed.notify_all();
        g_changed.wait(lock, [this] { return m_quit || m_closing; });
        if (m_closing) return;
        quit = m_quit;
    }
    quit();
    // Only now: this write may wait for good.
    kLog.info("sinal {}: a terminar", quit_signal_name(received().value_or(0)));
}

void QuitSignals::force_end() {
    std::unique_lock lock(g_lock);
    g_changed.wait(lock, [this] { return m_due || m_ending; });
    if (m_ending) return;
    const auto due = *m_due;
    if (g_changed.wait_until(lock, due, [this] { return m_ending; })) return;
    // The install of a staged update runs to its end first.
    g_changed.wait(lock, [this] { return m_ending || g_waiting_steps == 0; });
    if (m_ending) return;
    g_forcing = true;
    lock.unlock();
    end_now(m_grace);
}

ForcedEndWaits::ForcedEndWaits() {
    std::unique_lock lock(g_lock);
    g_changed.wait(lock, [] { return !g_forcing; });
    ++g_waiting_steps;
}

ForcedEndWaits::~ForcedEndWaits() {
    {
        std::lock_guard lock(g_lock);
        --g_waiting_steps;
    }
    g_changed.notify_all();
}

HeldQuitSignals::HeldQuitSignals() {
    sigset_t quit;
    sigemptyset(&quit);
    for (const int number : QuitSignals::kSignals) sigaddset(&quit, number);
    m_held = pthread_sigmask(SIG_BLOCK, &quit, &m_previous) == 0;
}

HeldQuitSignals::~HeldQuitSignals() {
    // As it was, but with the quit signals taken whatever the start left.
    for (const int number : QuitSignals::kSignals) sigdelset(&m_previous, number);
    if (m_held) {
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    } else {
        sigset_t quit;
        sigemptyset(&quit);
        for (const int number : QuitSignals::kSignals) sigaddset(&quit, number);
        pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
    }
}

RemovedAtForcedEnd::RemovedAtForcedEnd(int folder, std::string name)
    : m_folder(fcntl(folder, F_DUPFD_CLOEXEC, 0)), m_name(std::move(name)) {
    std::unique_lock lock(g_files_lock);
    if (g_files_removed) wait_for_the_end(lock);
    g_files.push_back(this);
}

RemovedAtForcedEnd::~RemovedAtForcedEnd() {
    std::lock_guard lock(g_files_lock);
    const auto found = std::find(g_files.begin(), g_files.end(), this);
    if (found != g_files.end()) g_files.erase(found);
}

RemovedAtForcedEnd::Writing::Writing() {
    std::unique_lock lock(g_files_lock);
    if (g_files_removed) wait_for_the_end(lock);
    ++g_writing;
}

RemovedAtForcedEnd::Writing::~Writing() {
    {
        std::lock_guard lock(g_files_lock);
        --g_writing;
    }
    g_files_changed.notify_all();
}

void RemovedAtForcedEnd::remove_all() {
    std::unique_lock lock(g_files_lock);
    g_files_changed.wait_for(lock, kWriteTime, [] { return g_writing == 0; });
    g_files_removed = true;
    for (const RemovedAtForcedEnd* file : g_files) {
        if (file->m_folder) unlinkat(file->m_folder.get(), file->m_name.c_str(), 0);
    }
}

}  // namespace zuvano
