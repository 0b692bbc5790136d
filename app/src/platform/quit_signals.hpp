// SIGTERM, SIGINT and SIGHUP (the terminal that started the program closed)
// end the program with status 0, from the first steps of `main` on,
// whatever the main thread waits on meanwhile (the X server, the session
// bus, an output that takes nothing, a library). A small thread of its own
// waits for them: it asks for the tidy quit (through the event loop, as the
// menu's Quit does). The signal also arms a forced end: when the process has
// not ended a grace time after the signal, a second thread removes the files
// registered below and ends the process at once with status 0. Nothing is
// lost that way: the preferences are saved at every change. The one step
// never cut short is the install of a staged update: while `ForcedEndWaits`
// lives, a forced end that is due waits for it to end (and the install, told
// a quit was asked, starts no new copy).
//
// A signal that comes before there is a loop to ask is kept: `main` looks
// for it where ending is harmless (around the staged-update step), and the
// loop is asked as soon as `on_quit` names it. The grace time counts from
// the signal all the same.
//
// The quit is asked for, and the forced end armed, before anything is
// written about the signal: a write may wait for good (the output on a
// terminal paused with Ctrl+S), and the forced end waits for no write.
//
// A signal that was ignored when the program was started stays ignored: the
// starter meant it so (`nohup` ignores SIGHUP; a shell without job control
// starts `prog &` with SIGINT ignored so that Ctrl+C reaches only the
// command in the foreground). Programs the process starts inherit that
// (platform/start_environment.hpp keeps what was ignored at the start;
// platform/start_process.hpp starts them so), and get the others at their
// defaults. A quit signal blocked when the program was started (a launcher
// may pass them on so) is not left blocked: `HeldQuitSignals` unblocks them.
//
// The signal handler itself only notes the first signal in an atomic and
// writes the number to a pipe (both async-signal-safe); everything else runs
// on the waiting thread. Apart from `HeldQuitSignals` below (the first
// moments of `main`) this module blocks no signal, and the programs the
// process starts get none blocked (platform/start_process.hpp). A signal that
// comes before `main`, while the system's loader is still linking the
// libraries, gets the system's default action: no code of the program runs
// yet.
#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
    // waiting thread and the forced end's. Error: the system's text when the
    // pipe or a thread cannot be made (nothing is handled then).
    static Result<std::unique_ptr<QuitSignals>> install(std::chrono::milliseconds grace = kGrace);

    // The first quit signal that came, if one did: known as soon as its
    // handler has run.
    std::optional<int> received() const;

    // From now on a quit signal calls `quit` on the waiting thread, and one
    // that came earlier does so at once. Meant to be called once.
    void on_quit(Quit quit);

    // The previous dispositions come back and the threads end; a forced end
    // still waiting for its time is called off (the process is ending the
    // tidy way) once the waiting thread has ended: while that thread is held
    // in a write, the forced end still comes.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    explicit QuitSignals(std::chrono::milliseconds grace) : m_grace(grace) {}
    void wait();
    void force_end();

    std::chrono::milliseconds m_grace;
    UniqueFd m_read;   // the signal pipe's reading end
    UniqueFd m_write;  // its writing end, used by the handler
    UniqueFd m_stop;   // eventfd that ends the wait for a signal
    // The dispositions replaced, by the index in kSignals; none where the
    // signal was ignored and so left alone.
    std::array<std::optional<struct sigaction>, kSignals.size()> m_previous{};

    // Guarded by the module's lock, which `ForcedEndWaits` shares.
    Quit m_quit;
    // When the forced end is due: the first signal's time plus the grace.
    std::optional<std::chrono::steady_clock::time_point> m_due;
    bool m_closing = false;  // the waiting thread is to end
    bool m_ending = false;   // the forced end is called off

    // Last: they start once everything above is made.
    std::thread m_waiting;
    std::thread m_forcing;
};

// While one lives (`main` holds one around the install of a staged update),
// a forced end that is due waits for it to go. When the forced end is under
// way already, making one waits for the process to end: the step it guards
// does not begin.
class ForcedEndWaits {
public:
    ForcedEndWaits();
    ~ForcedEndWaits();
    ForcedEndWaits(const ForcedEndWaits&) = delete;
    ForcedEndWaits& operator=(const ForcedEndWaits&) = delete;
};

// Blocks the quit signals on the calling thread while it lives, and then
// puts the thread's signal mask back as it was, except that the quit signals
// are left unblocked whatever it held before: a launcher that passes them on
// blocked would otherwise keep the program from ever getting them (threads
// started later take the mask from the main thread). `main` holds them while it
// works out, single-threaded, what it must before the handling can start
// (startup.hpp; its bus probe gives up when one comes): one that comes
// meanwhile stays pending, and is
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

// A file removed also when the program is ended at once, by the forced end
// above or because the X server went away (platform/x11_connection.hpp),
// neither of which runs destructors: registered while this lives. The file
// is named in a folder open as `folder` (a copy of the descriptor is kept):
// it is removed from that folder even when another has been put in its
// place by name meanwhile. Its owner still removes it the usual way.
//
// Such an end may come while the main thread is still starting (it waits on
// its X server, say, and goes on once the end has begun): a file written or
// registered after the removal would be left behind. So the file is written
// and registered under a `Writing`, and once the removal has begun no file
// is written or registered any more: making a `Writing`, or registering,
// then waits for the process to end, which comes at once.
class RemovedAtForcedEnd {
public:
    // Registers the file. Waits for the process to end when the removal has
    // begun (see above).
    RemovedAtForcedEnd(int folder, std::string name);
    ~RemovedAtForcedEnd();
    RemovedAtForcedEnd(const RemovedAtForcedEnd&) = delete;
    RemovedAtForcedEnd& operator=(const RemovedAtForcedEnd&) = delete;

    // Held around writing a file and registering it: the removal waits for
    // it to go (at most kWriteTime, so a write that never ends, in a folder
    // that does not answer, holds no end), and then removes the file with
    // the others.
    class Writing {
    public:
        Writing();
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
    };
    static constexpr std::chrono::milliseconds kWriteTime{500};

    // Removes every file registered now, once the writes under way are done;
    // from then on no file is written or registered (see above). For the
    // ends that run no destructors, right before the process ends; safe
    // from any thread, but not from a signal handler.
    static void remove_all();

private:
    UniqueFd m_folder;
    std::string m_name;
};

}  // namespace zuvano
