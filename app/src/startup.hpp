// What `main` does to the process before any thread runs: the standard
// streams, the environment kept for the programs it starts, and what GTK
// must be told before it starts. The environment may be changed only then
// (platform/start_environment.hpp), so everything that needs a change of it
// is done here, once, and everything later reads the values kept here
// instead of the environment.
//
// The launcher's startup notice id (DESKTOP_STARTUP_ID) is taken out of the
// environment before the copy for started programs is kept: GTK would
// remove it itself as it starts, long after threads run, and the browser or
// an updated copy would otherwise be handed a notice that is not theirs.
// GTK gets it through its own call instead (menu/gtk_support.hpp).
//
// GTK's accessibility bridge (what lets a screen reader read the menu)
// would wait for good, while GTK starts, on a session bus that accepts
// connections and then stays silent. Whether the bus answers can only be
// known by asking it (platform/session_bus.hpp), which takes up to two
// seconds there, and the variable that keeps the bridge off
// (NO_AT_BRIDGE=1) can only be set before any thread runs, long before GTK
// starts. So `ask_session_bus` asks at the first moment of `main`, in a
// child process of its own (GLib's bus code starts threads, which this
// process must not have yet), and sets the variable only when the bus stays
// silent: where it answers, the bridge works as the user set it. The
// programs the program starts get the user's own value or its absence
// either way. The answer also serves the panel item, which goes straight to
// the tray on a silent bus (menu/status_item.hpp), and the web page's
// opener, which is started without the bus address there (menu/dialogs.hpp).
//
// Nothing here is for a thread other than the main one, nor for any moment
// after a second thread exists.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace zuvano::startup {

// The first steps of `main`, in this order: each closed standard stream is
// opened on /dev/null (platform/standard_streams.hpp); DESKTOP_STARTUP_ID is
// taken out of the environment and its value kept (`startup_id`); then the
// environment and the ignored signals are kept for the programs started
// later (platform/start_environment.hpp).
void begin();

// Asks the session bus named (if any) whether it answers, in a child
// process, and sets NO_AT_BRIDGE=1 in the process's environment only when it
// does not (see above); otherwise the environment is left as it was. Takes
// a few milliseconds on a working bus, up to a little over two seconds on a
// silent one. Only while no thread other than the main one runs: the child
// is forked from it. A signal of `give_up_on` that comes while the caller
// holds it blocked ends the wait at once (the program is ending; the bus
// then counts as silent) and stays pending for the handler installed next.
void ask_session_bus(std::span<const int> give_up_on = {});

// True when `ask_session_bus` found a session bus named that did not answer;
// false before it ran and when the bus answered or none was named.
bool session_bus_silent();

// The launcher's startup notice id `begin` took out of the environment;
// none when the variable was missing or empty, or before `begin` ran.
const std::optional<std::string>& startup_id();

}  // namespace zuvano::startup
