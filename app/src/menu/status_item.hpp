// The panel item: a StatusNotifierItem through libayatana-appindicator, which
// falls back to an XEmbed tray icon (menu/indicator.hpp) where the panel has
// no StatusNotifier host or there is no session bus. It shows the icon and
// the tooltip and opens the root menu when clicked. Where the session bus
// does not answer (startup.hpp asks as the program starts), the tray icon
// is made at once, without the StatusNotifier attempt that would wait on it.
//
// The icon is handed over as a PNG file in the first icon folder that takes
// it (the runtime folder, else the cache folder; icon_files.hpp), removed
// again with the item through the folder it was written to, also when a
// signal ends the program at once (platform/quit_signals.hpp) and when the
// X server goes away; once such an end has begun, none is written. Making
// the item tidies away the icon files of copies that were killed.
//
// A session without a bus is an ordinary case: it gets one log line of the
// program's own, and the two warnings the library and its menu library give
// about it at every start are dropped (only those two texts, only in their
// two log domains).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "menu/icon_files.hpp"
#include "menu/menu_model.hpp"
#include "platform/quit_signals.hpp"
#include "result.hpp"

namespace zuvano {

class StatusItem {
public:
    // Error: "ícone: …" when no icon folder takes the icon file, or the
    // service's text when the item cannot be made.
    static Result<std::unique_ptr<StatusItem>> create(GtkMenu* menu, const IconImage& mask, const std::string& tooltip);
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

private:
    StatusItem() = default;
    struct Indicator;
    std::unique_ptr<Indicator> m_indicator;
    std::optional<IconFile> m_icon;
    std::unique_ptr<RemovedAtForcedEnd> m_icon_at_forced_end;
};

}  // namespace zuvano
