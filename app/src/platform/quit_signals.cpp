#include "platform/quit_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app"};

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end for the handler; -1 while no QuitSignals lives.
std::atomic<int> g_signal_pipe = -1;
std::array<struct sigaction, kSignals.size()> g_previous{};

extern "C" void on_signal(int number) {
    const int saved = errno;
    const int fd = g_signal_pipe.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);  // a full pipe drops it
    }
    errno = saved;
}

const char* signal_name(int number) {
    switch (number) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "?";
    }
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

// Waits on the descriptors for at most `timeout` (none: without end).
// Returns the index of the first ready one, or -1 when the time ran out.
int wait_for(std::vector<pollfd> fds, std::optional<std::chrono::milliseconds> timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    for (;;) {
        int wait_ms = -1;
        if (timeout) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        const int ready = poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents) return static_cast<int>(i);
        }
    }
}

}  // namespace

Result<std::unique_ptr<QuitSignals>> QuitSignals::install(Quit quit, std::chrono::milliseconds grace) {
    std::unique_ptr<QuitSignals> signals(new QuitSignals());
    Pipe ends = ZUVANO_TRY(open_pipe(O_CLOEXEC | O_NONBLOCK));
    signals->m_read = std::move(ends.read_end);
    signals->m_write = std::move(ends.write_end);
    signals->m_stop = UniqueFd(eventfd(0, EFD_CLOEXEC));
    if (!signals->m_stop) return make_error(std::strerror(errno));
    try {
        signals->m_thread = std::thread(&QuitSignals::wait, signals.get(), std::move(quit), grace);
    } catch (const std::system_error& error) {
        return make_error(error.what());
    }

    g_signal_pipe = signals->m_write.get();
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    return signals;
}

QuitSignals::~QuitSignals() {
    if (m_write && g_signal_pipe == m_write.get()) {
        for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
        g_signal_pipe = -1;
    }
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        if (write(m_stop.get(), &one, sizeof one) == sizeof one) {
            m_thread.join();
        } else {
            m_thread.detach();
        }
    }
}

void QuitSignals::wait(Quit quit, std::chrono::milliseconds grace) {
    if (wait_for({{m_read.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}}, std::nullopt) != 0) return;
    unsigned char number = 0;
    if (read(m_read.get(), &number, 1) != 1) number = 0;
    kLog.info("sinal {}: a terminar", signal_name(number));
    quit();
    if (wait_for({{m_stop.get(), POLLIN, 0}}, grace) == 0) return;
    kLog.warn("o programa não terminou {} ms após o sinal; a terminar já", grace.count());
    end_now();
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
