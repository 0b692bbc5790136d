// SIGTERM, SIGINT and SIGHUP (the terminal that started the program closed)
// end the program with status 0, even while the main thread is stuck inside
// a library. A small thread of its own waits for them: it first asks for
// the tidy quit (through the event loop, as the menu's Quit does), and when
// the process has not ended a grace time later it removes the files
// registered below and ends the process at once, status 0. Nothing is lost
// that way: the preferences are saved at every change.
//
// The signal handler itself only writes the signal's number to a pipe
// (async-signal-safe); everything else runs on the waiting thread. This
// module does not block signals, so the programs the process starts get the
// usual ones.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "files.hpp"
#include "result.hpp"

namespace zuvano {

class QuitSignals {
public:
    using Quit = std::function<void()>;
    static constexpr std::chrono::milliseconds kGrace{1000};

    // Installs the handlers and starts the waiting thread. `quit` is called
    // on that thread. Error: the system's text when the pipe or the thread
    // cannot be made.
    static Result<std::unique_ptr<QuitSignals>> install(Quit quit, std::chrono::milliseconds grace = kGrace);
    // The previous dispositions come back and the thread ends; a forced end
    // still waiting for its grace time is called off (the process is ending
    // the tidy way).
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    QuitSignals() = default;
    void wait(Quit quit, std::chrono::milliseconds grace);

    UniqueFd m_read;   // the signal pipe's reading end
    UniqueFd m_write;  // its writing end, used by the handler
    UniqueFd m_stop;   // eventfd that ends the thread
    std::thread m_thread;
};

// A file removed also when the program is ended at once by the forced end
// above, which runs no destructors: registered while this lives. Its owner
// still removes it the usual way.
class RemovedAtForcedEnd {
public:
    explicit RemovedAtForcedEnd(std::filesystem::path file);
    ~RemovedAtForcedEnd();
    RemovedAtForcedEnd(const RemovedAtForcedEnd&) = delete;
    RemovedAtForcedEnd& operator=(const RemovedAtForcedEnd&) = delete;

private:
    std::filesystem::path m_file;
};

}  // namespace zuvano
