#include "menu/indicator.hpp"

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator-enum-types.h>

#include <utility>
#include <vector>

namespace zuvano {

namespace {

// The icon and its visibility follow the indicator's status: hidden while
// passive, else shown with the indicator's icon (or its attention icon).
void follow_indicator(AppIndicator* indicator, gpointer data) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto* icon = GTK_STATUS_ICON(data);
    const AppIndicatorStatus status = app_indicator_get_status(indicator);
    if (status == APP_INDICATOR_STATUS_PASSIVE) {
        gtk_status_icon_set_visible(icon, FALSE);
        return;
    }
    const gchar* name = app_indicator_get_icon(indicator);
    const gchar* attention = app_indicator_get_attention_icon(indicator);
    if (status == APP_INDICATOR_STATUS_ATTENTION && attention) name = attention;
    if (name) gtk_status_icon_set_from_icon_name(icon, name);
    gtk_status_icon_set_visible(icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void on_new_status(AppIndicator* indicator, const gchar*, gpointer icon) { follow_indicator(indicator, icon); }

// Pops the menu up beside the icon, as for a click of the first button.
void pop_up_at(GtkStatusIcon* icon, GtkMenu* menu) {
    if (!menu) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, 1, gtk_get_current_event_time());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// A click, left or right, pops the indicator's menu up beside the icon.
void on_clicked(GtkStatusIcon* icon, gpointer data) { pop_up_at(icon, app_indicator_get_menu(APP_INDICATOR(data))); }

void on_menu_asked(GtkStatusIcon* icon, guint, guint, gpointer data) { on_clicked(icon, data); }

// The tray icon's X window gets `id` as its WM_CLASS, as the library's
// fallback gives it. Set on the window itself: through GTK it would cost the
// window (see the header).
void name_window(GtkStatusIcon* icon, const gchar* id) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const guint32 window = gtk_status_icon_get_x11_window_id(icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    GdkDisplay* display = gdk_display_get_default();
    if (window == 0 || !id || !GDK_IS_X11_DISPLAY(display)) return;
    XClassHint hint{const_cast<char*>(id), const_cast<char*>(id)};
    XSetClassHint(gdk_x11_display_get_xdisplay(display), window, &hint);
}

// Named after the indicator's id.
void name_tray_window(GtkStatusIcon* icon, GParamSpec*, gpointer data) {
    name_window(icon, app_indicator_get_id(APP_INDICATOR(data)));
}

// Made shown, with its icon and title, so its window is made once.
GtkStatusIcon* new_status_icon(const gchar* icon_name, const gchar* title) {
    return GTK_STATUS_ICON(g_object_new(GTK_TYPE_STATUS_ICON, "icon-name", icon_name, "title", title, nullptr));
}

GtkStatusIcon* make_tray_icon(AppIndicator* indicator) {
    GtkStatusIcon* icon = new_status_icon(app_indicator_get_icon(indicator), app_indicator_get_title(indicator));
    name_tray_window(icon, nullptr, indicator);
    g_signal_connect(icon, "notify::embedded", G_CALLBACK(name_tray_window), indicator);

    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_new_status), icon);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(follow_indicator), icon);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ATTENTION_ICON, G_CALLBACK(follow_indicator), icon);
    g_signal_connect(icon, "activate", G_CALLBACK(on_clicked), indicator);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(on_menu_asked), indicator);
    follow_indicator(indicator, icon);
    return icon;
}

// A StatusNotifier host appeared (or the indicator goes): the tray icon goes.
void drop_tray_icon(AppIndicator* indicator, GtkStatusIcon* icon) {
    g_signal_handlers_disconnect_by_data(indicator, icon);
    g_signal_handlers_disconnect_by_data(icon, indicator);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(icon);
}

}  // namespace

}  // namespace zuvano

// The subclass, in the C form that GObject's type macros expect.
extern "C" {

struct ZuvanoIndicator {
    AppIndicator parent;
};

struct ZuvanoIndicatorClass {
    AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(ZuvanoIndicator, zuvano_indicator, APP_INDICATOR_TYPE)

static void zuvano_indicator_class_init(ZuvanoIndicatorClass* klass) {
    AppIndicatorClass* indicator = APP_INDICATOR_CLASS(klass);
    indicator->fallback = zuvano::make_tray_icon;
    indicator->unfallback = zuvano::drop_tray_icon;
}

static void zuvano_indicator_init(ZuvanoIndicator*) {}

}  // extern "C"

namespace zuvano {

AppIndicator* new_indicator(const char* id, const char* icon_name, AppIndicatorCategory category,
                            const char* icon_folder) {
    // The category property takes the nick of the enumeration value, as the
    // library's own constructor passes it.
    GEnumClass* categories = G_ENUM_CLASS(g_type_class_ref(APP_INDICATOR_TYPE_INDICATOR_CATEGORY));
    const GEnumValue* value = g_enum_get_value(categories, category);
    AppIndicator* indicator = APP_INDICATOR(g_object_new(zuvano_indicator_get_type(), "id", id, "category",
                                                         value ? value->value_nick : nullptr, "icon-name",
                                                         icon_name, "icon-theme-path", icon_folder, nullptr));
    g_type_class_unref(categories);
    return indicator;
}

namespace {

// The menu and every submenu below it.
void collect_menus(GtkWidget* menu, std::vector<GtkWidget*>& out) {
    out.push_back(menu);
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c; c = c->next) {
        if (!GTK_IS_MENU_ITEM(c->data)) continue;
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(c->data))) collect_menus(submenu, out);
    }
    g_list_free(children);
}

// Above every priority GLib, GDK and GTK use, so that one turn of the main
// context runs the sources raised to it and nothing else.
constexpr gint kAtOnce = G_PRIORITY_HIGH - 100;

}  // namespace

void set_indicator_menu(AppIndicator* indicator, GtkMenu* menu) {
    std::vector<GtkWidget*> menus;
    collect_menus(GTK_WIDGET(menu), menus);
    app_indicator_set_menu(indicator, menu);

    // The reader's idles are the sources on the main context that carry one
    // of the menus as their data (see the header); they are raised and run
    // in one turn of the context. One that is not ready then (not an idle)
    // gets its priority back and runs when it comes.
    GMainContext* context = g_main_context_default();
    std::vector<std::pair<glib::SourceRef, gint>> queued;
    for (GtkWidget* shell : menus) {
        GSource* source = g_main_context_find_source_by_user_data(context, shell);
        if (!source) continue;
        queued.emplace_back(glib::SourceRef(g_source_ref(source)), g_source_get_priority(source));
        g_source_set_priority(source, kAtOnce);
    }
    if (queued.empty()) return;
    g_main_context_iteration(context, FALSE);
    for (const auto& [source, priority] : queued) {
        if (!g_source_is_destroyed(source.get())) g_source_set_priority(source.get(), priority);
    }
}

TrayIcon::TrayIcon(const char* id, const char* icon_name, const char* title, GtkMenu* menu)
    : m_id(id), m_menu(GTK_MENU(g_object_ref(menu))), m_icon(new_status_icon(icon_name, title)) {
    name_window(m_icon.get(), m_id.c_str());
    g_signal_connect(m_icon.get(), "notify::embedded", G_CALLBACK(on_embedded), this);
    g_signal_connect(m_icon.get(), "activate", G_CALLBACK(on_clicked), this);
    g_signal_connect(m_icon.get(), "popup-menu", G_CALLBACK(on_menu_asked), this);
}

TrayIcon::~TrayIcon() {
    g_signal_handlers_disconnect_by_data(m_icon.get(), this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(m_icon.get(), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void TrayIcon::on_clicked(GtkStatusIcon* icon, gpointer self) {
    pop_up_at(icon, static_cast<TrayIcon*>(self)->m_menu.get());
}

void TrayIcon::on_menu_asked(GtkStatusIcon* icon, guint, guint, gpointer self) { on_clicked(icon, self); }

void TrayIcon::on_embedded(GtkStatusIcon* icon, GParamSpec*, gpointer self) {
    name_window(icon, static_cast<TrayIcon*>(self)->m_id.c_str());
}

}  // namespace zuvano
