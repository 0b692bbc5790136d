// The small dialogs: a web page opened in the user's browser, and a modal
// one-button alert. GTK dialogs carry their own copy and paste, so no Edit
// menu is set up for them; the alert's text is selectable instead.
#pragma once

#include <string>

namespace zuvano {

// Opens the URL with the desktop's default handler through GIO: no shell, no
// child left to reap. A failure is logged ("não foi possível abrir {}: {}").
void open_url(const std::string& url);

// Shows a modal alert titled `title` with the message and one button, and
// returns when the user closes it. Main thread only: elsewhere, and when GTK
// cannot open the display, it does nothing.
void show_message(const std::string& title, const std::string& message, const std::string& button);

}  // namespace zuvano
