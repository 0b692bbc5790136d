#include "menu/status_item.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <string_view>

#include <fmt/format.h>

#include "log.hpp"
#include "menu/gtk_support.hpp"
#include "menu/icon_files.hpp"
#include "menu/indicator.hpp"
#include "paths.hpp"
#include "platform/session_bus.hpp"
#include "startup.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::tray"};
constexpr const char* kItemId = "zuvano-app";

// The icon as a pixbuf over its pixels, which must outlive it.
gtk::Object<GdkPixbuf> make_pixbuf(const IconImage& icon) {
    return gtk::Object<GdkPixbuf>(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
        static_cast<int>(icon.width * 4), nullptr, nullptr));
}

// The coloured icon as PNG bytes. Error: the image library's text.
Result<std::string> encode_png(GdkPixbuf* pixbuf) {
    gchar* raw_bytes = nullptr;
    gsize size = 0;
    GError* raw = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &raw_bytes, &size, "png", &raw, nullptr)) {
        gtk::ErrorPtr error(raw);
        return make_error(fmt::format("ícone: {}", error ? error->message : "falha ao codificar"));
    }
    const Owned<gchar, g_free> bytes(raw_bytes);
    return std::string(bytes.get(), size);
}

// Puts the icon folder on the default icon theme's search path unless it is
// there already. Without a StatusNotifier host the item is a tray icon
// (menu/indicator.hpp), which finds its icon by name on that path. (The
// indicator library's own fallback, not used, scanned the list past its end
// when the folder was missing.)
void put_on_icon_search_path(const std::filesystem::path& folder) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (!theme) return;
    gchar** raw = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &raw, &count);
    const glib::Strv paths(raw);
    for (gint i = 0; i < count; ++i) {
        if (folder.native() == paths.get()[i]) return;
    }
    gtk_icon_theme_append_search_path(theme, folder.c_str());
}

// Without a session bus the indicator library and its menu library each warn
// at every start that they could not start one. Those two messages (and only
// they) are dropped; one line of the program's own says it instead.
constexpr const char* kQuietDomains[] = {"libayatana-appindicator", "LIBDBUSMENU-GLIB"};
constexpr const char* kNoBusMessages[] = {"Unable to get the session bus", "Unable to get session bus"};

void drop_no_bus_warning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    const std::string_view text = message ? message : "";
    for (const char* known : kNoBusMessages) {
        if (text.starts_with(known)) return;
    }
    g_log_default_handler(domain, level, message, nullptr);
}

void quiet_no_bus_warnings() {
    static const bool installed = [] {
        for (const char* domain : kQuietDomains) g_log_set_handler(domain, G_LOG_LEVEL_WARNING, drop_no_bus_warning, nullptr);
        return true;
    }();
    (void)installed;
}

}  // namespace

// One of the two: the indicator (a StatusNotifierItem, or its own tray icon
// where the panel has none), or a tray icon alone.
struct StatusItem::Indicator {
    gtk::Object<AppIndicator> item;
    std::unique_ptr<TrayIcon> tray_icon;
};

Result<std::unique_ptr<StatusItem>> StatusItem::create(GtkMenu* menu, const IconImage& mask,
                                                       const std::string& tooltip) {
    const std::vector<std::filesystem::path> folders = paths::icon_dirs();
    tidy_icon_files(folders);
    const IconImage icon = panel_icon(mask);
    const gtk::Object<GdkPixbuf> pixbuf = make_pixbuf(icon);
    if (!pixbuf) return make_error("ícone: imagem inválida");
    std::unique_ptr<StatusItem> status(new StatusItem());
    // Without a bus address or the user's bus socket the session has no bus,
    // and GLib's attempt to start one through dbus-launch is what the
    // libraries warn about.
    if (!session_bus_address()) {
        kLog.info("sem barramento de sessão: o ícone vai para a bandeja do sistema");
        quiet_no_bus_warnings();
    }

    // One file per process, so two running copies never share one.
    const std::string name = icon_name(getpid());
    const std::string png = ZUVANO_TRY(encode_png(pixbuf.get()));
    {
        // An end at once that begins meanwhile removes the file once it is
        // registered; one that has begun already lets none be written.
        const RemovedAtForcedEnd::Writing writing;
        status->m_icon = ZUVANO_TRY(write_icon_file(folders, name, png));
        status->m_icon_at_forced_end =
            std::make_unique<RemovedAtForcedEnd>(status->m_icon->folder.fd.get(), status->m_icon->name);
    }
    const std::filesystem::path folder = status->m_icon->folder.path;
    if (!folders.empty() && folder != folders.front()) kLog.info("ícone da barra em {}", folder.string());

    put_on_icon_search_path(folder);
    // A bus that did not answer when GTK started would hold the indicator
    // before its fallback (menu/indicator.hpp): the tray icon comes at once.
    if (startup::session_bus_silent()) {
        kLog.info("o barramento de sessão não responde: o ícone vai para a bandeja do sistema");
        status->m_indicator = std::make_unique<Indicator>(
            Indicator{{}, std::make_unique<TrayIcon>(kItemId, name.c_str(), tooltip.c_str(), menu)});
        return status;
    }
    gtk::Object<AppIndicator> item(
        new_indicator(kItemId, name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str()));
    if (!item) return make_error("o serviço da barra não criou o ícone");
    app_indicator_set_title(item.get(), tooltip.c_str());
    set_indicator_menu(item.get(), menu);
    app_indicator_set_status(item.get(), APP_INDICATOR_STATUS_ACTIVE);
    status->m_indicator = std::make_unique<Indicator>(Indicator{std::move(item), nullptr});
    return status;
}

StatusItem::~StatusItem() {
    m_indicator.reset();
    if (m_icon) remove_icon_file(*m_icon);
}

}  // namespace zuvano
