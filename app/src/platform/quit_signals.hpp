// SIGTERM, SIGINT and SIGHUP (the terminal that started the program closed)
// end the program with status 0, from the first moment of `main` on, even
// while the main thread is stuck inside a library. A small thread of its own
// waits for them: it asks for the tidy quit (through the event loop, as the
// menu's Quit does), and when the process has not ended a grace time later
// it removes the files registered below and ends the process at once with
// status 0. Nothing is lost that way: the preferences are saved at every
// change.
//
// A signal that comes before there is a loop to ask is kept: `main` looks
// for it where ending is harmless (around the staged-update step, which is
// never cut short), and the loop is asked as soon as `on_quit` names it.
// Until then no forced end runs either.
//
// A signal that was ignored when the program was started stays ignored: the
// starter meant it so (`nohup` ignores SIGHUP; a shell without job control
// starts `prog &` with SIGINT ignored so that Ctrl+C reaches only the
// command in the foreground). Programs the process starts inherit that
// (platform/start_environment.hpp keeps what was ignored at the start;
// update/bundle_files.hpp starts them so), and get the others at their
// defaults.
//
// The signal handler itself only notes the first signal in an atomic and
// writes the number to a pipe (both async-signal-safe); everything else runs
// on the waiting thread. Apart from `HeldQuitSignals` below (the first
// moments of `main`) this module blocks no signal, and the programs the
// process starts get none blocked (update/bundle_files.hpp). A signal that
// comes before `main`, while the system's loader is still linking the
// libraries, gets the system's default action: no code of the program runs
// yet.
#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "files.hpp"
#include "result.hpp"

namespace zuvano {

// "SIGTERM", "SIGINT", "SIGHUP"; "?" for any other number.
std::string_view quit_signal_name(int number);

class QuitSignals {
public:
    using Quit = std::function<void()>;
    static constexpr std::chrono::milliseconds kGrace{1000};
    static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

    // Handles the quit signals that are not ignored now, and starts the
    // waiting thread. Error: the system's text when the pipe or the thread
    // cannot be made (nothing is handled then).
    static Result<std::unique_ptr<QuitSignals>> install(std::chrono::milliseconds grace = kGrace);

    // The first quit signal that came, if one did: known as soon as its
    // handler has run.
    std::optional<int> received() const;

    // From now on a quit signal calls `quit` on the waiting thread, and one
    // that came earlier does so at once; the forced end follows the grace
    // time after that call. Meant to be called once.
    void on_quit(Quit quit);

    // The previous dispositions come back and the thread ends; a forced end
    // still waiting for its grace time is called off (the process is ending
    // the tidy way).
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    explicit QuitSignals(std::chrono::milliseconds grace) : m_grace(grace) {}
    void wait();

    std::chrono::milliseconds m_grace;
    UniqueFd m_read;   // the signal pipe's reading end
    UniqueFd m_write;  // its writing end, used by the handler
    UniqueFd m_stop;   // eventfd that ends the wait for a signal
    // The dispositions replaced, by the index in kSignals; none where the
    // signal was ignored and so left alone.
    std::array<std::optional<struct sigaction>, kSignals.size()> m_previous{};

    std::mutex m_mutex;  // guards the two below
    std::condition_variable m_changed;
    Quit m_quit;
    bool m_ending = false;

    std::thread m_thread;  // last: it starts once everything above is made
};

// Blocks the quit signals on the calling thread while it lives, and then
// puts the thread's signal mask back as it was. `main` holds them while it
// works out, single-threaded, what it must before the handling can start
// (menu/gtk_support.hpp): one that comes meanwhile stays pending, and is
// delivered once the mask is back, to the handler when `install` ran in
// between. Blocking changes no disposition, so one ignored at start is
// still found ignored and stays so. A thread started meanwhile keeps them
// blocked: the waiting thread above does, and the signals then go to the
// main thread (or another that takes them), which the handler does not mind.
class HeldQuitSignals {
public:
    HeldQuitSignals();
    ~HeldQuitSignals();
    HeldQuitSignals(const HeldQuitSignals&) = delete;
    HeldQuitSignals& operator=(const HeldQuitSignals&) = delete;

private:
    sigset_t m_previous{};
    bool m_held = false;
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
