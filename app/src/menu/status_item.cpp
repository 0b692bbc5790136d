#include "menu/status_item.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <fmt/format.h>

#include "menu/gtk_support.hpp"
#include "menu/indicator.hpp"

namespace zuvano {

namespace {

constexpr const char* kItemId = "zuvano-app";

// Writes the coloured icon as a PNG. Error: the image library's text.
Result<void> write_icon(const IconImage& icon, const std::filesystem::path& file) {
    gtk::Object<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
        static_cast<int>(icon.width * 4), nullptr, nullptr));
    if (!pixbuf) return make_error("ícone: imagem inválida");
    GError* raw = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw, nullptr)) {
        gtk::ErrorPtr error(raw);
        return make_error(fmt::format("ícone: {}", error ? error->message : "falha ao escrever"));
    }
    return {};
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

}  // namespace

struct StatusItem::Indicator {
    gtk::Object<AppIndicator> item;
};

Result<std::unique_ptr<StatusItem>> StatusItem::create(GtkMenu* menu, const IconImage& mask,
                                                       const std::string& tooltip) {
    // One file per process, so two running copies never share one.
    const std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / "zuvano-app";
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        return make_error(fmt::format("ícone: não foi possível criar {}", folder.string()));
    }
    const std::string name = fmt::format("zuvano-app-{}", getpid());
    std::unique_ptr<StatusItem> status(new StatusItem());
    status->m_icon_file = folder / (name + ".png");
    status->m_icon_at_forced_end = std::make_unique<RemovedAtForcedEnd>(status->m_icon_file);
    ZUVANO_TRY(write_icon(panel_icon(mask), status->m_icon_file));

    put_on_icon_search_path(folder);
    gtk::Object<AppIndicator> item(
        new_indicator(kItemId, name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str()));
    if (!item) return make_error("o serviço da barra não criou o ícone");
    app_indicator_set_title(item.get(), tooltip.c_str());
    app_indicator_set_menu(item.get(), menu);
    app_indicator_set_status(item.get(), APP_INDICATOR_STATUS_ACTIVE);
    status->m_indicator = std::make_unique<Indicator>(Indicator{std::move(item)});
    return status;
}

StatusItem::~StatusItem() {
    m_indicator.reset();
    std::error_code ignored;
    if (!m_icon_file.empty()) std::filesystem::remove(m_icon_file, ignored);
}

}  // namespace zuvano
