// The update-check thread: one detached thread per check, started by the
// App's slow tick. Its only output is one `UserEvent::UpdateChecked` posted
// to the main thread, carrying the staged version or the empty text (nothing
// newer, or the check failed; a failure is logged here).
#pragma once

#include "platform/user_event.hpp"

namespace zuvano {

// The body of the thread: runs the check and posts its outcome.
void update_check_thread(Poster post);

// Starts `update_check_thread` on a detached thread; false when no thread
// could be started.
bool start_update_check_thread(Poster post);

// Whether checks may be scheduled at all: a usable built-in key and an
// update server address.
bool update_checks_configured();

}  // namespace zuvano
