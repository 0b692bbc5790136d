// The small dialogs: a web page opened in the user's browser, and a modal
// one-button alert. GTK dialogs carry their own copy and paste, so no Edit
// menu is set up for them; the alert's text is selectable instead.
#pragma once

#include <filesystem>
#include <string>

namespace zuvano {

// The desktop's opener, which hands a URL to the user's browser.
inline constexpr const char* kUrlOpener = "/usr/bin/xdg-open";

// Opens the URL in the user's browser: starts the desktop's opener as a
// process of its own (platform/start_process.hpp) with the URL as its only
// argument, no shell between. Returns at once: the opener is never waited
// for and its outcome never asked, so neither the browser nor a session bus
// that does not answer can hold up the caller. The opener gets the
// environment the program was started with, except that where the start
// found the session bus silent (startup.hpp) it gets no
// DBUS_SESSION_BUS_ADDRESS: it would wait on that bus for good before it
// starts the browser. (A silent bus that no address names, the user's bus
// socket in XDG_RUNTIME_DIR, is found by the opener all the same.) An
// opener that cannot be started is logged ("não foi possível abrir {}:
// {}", the URL and the system's text).
void open_url(const std::string& url);

// The same with another opener (for tests).
void open_url_with(const std::filesystem::path& opener, const std::string& url);

// Shows a modal alert titled `title` with the message and one button, and
// returns when the user closes it. Main thread only: elsewhere, and when GTK
// cannot open the display, it does nothing.
void show_message(const std::string& title, const std::string& message, const std::string& button);

}  // namespace zuvano
