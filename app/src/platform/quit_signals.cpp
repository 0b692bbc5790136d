#include "platform/quit_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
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

// The files to remove at a forced end.
std::mutex g_files_mutex;
std::vector<std::filesystem::path> g_files;

[[noreturn]] void end_now() {
    {
        std::lock_guard lock(g_files_mutex);
        for (const auto& file : g_files) unlink(file.c_str());
    }
    spdlog::default_logger()->flush();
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
        signals->m_thread = std::thread(&QuitSignals::wait, signals.get());
    } catch (const std::system_error& error) {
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
        std::lock_guard lock(m_mutex);
        m_quit = std::move(quit);
    }
    m_changed.notify_all();
}

QuitSignals::~QuitSignals() {
    if (m_write && g_signal_pipe == m_write.get()) {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            if (m_previous[i]) sigaction(kSignals[i], &*m_previous[i], nullptr);
        }
        g_signal_pipe = -1;
    }
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        if (write(m_stop.get(), &one, sizeof one) == sizeof one) {
            m_thread.join();
        } else {
            m_thread.detach();
        }
    }
}

void QuitSignals::wait() {
    if (wait_for({{m_read.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}}) != 0) return;

    Quit quit;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_quit || m_ending; });
        if (m_ending) return;
        quit = m_quit;
    }
    kLog.info("sinal {}: a terminar", quit_signal_name(received().value_or(0)));
    quit();
    {
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, m_grace, [this] { return m_ending; })) return;
    }
    kLog.warn("o programa não terminou {} ms após o sinal; a terminar já", m_grace.count());
    end_now();
}

HeldQuitSignals::HeldQuitSignals() {
    sigset_t quit;
    sigemptyset(&quit);
    for (const int number : QuitSignals::kSignals) sigaddset(&quit, number);
    m_held = pthread_sigmask(SIG_BLOCK, &quit, &m_previous) == 0;
}

HeldQuitSignals::~HeldQuitSignals() {
    if (m_held) pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

RemovedAtForcedEnd::RemovedAtForcedEnd(std::filesystem::path file) : m_file(std::move(file)) {
    std::lock_guard lock(g_files_mutex);
    g_files.push_back(m_file);
}

RemovedAtForcedEnd::~RemovedAtForcedEnd() {
    std::lock_guard lock(g_files_mutex);
    const auto found = std::find(g_files.begin(), g_files.end(), m_file);
    if (found != g_files.end()) g_files.erase(found);
}

}  // namespace zuvano
