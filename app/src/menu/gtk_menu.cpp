#include "menu/gtk_menu.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "log.hpp"
#include "menu/gtk_support.hpp"
#include "menu/status_item.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::tray"};

// A keyboard or pointer grab held by someone else makes GTK give up the
// pop-up. The hotkey's own key grab is one: X keeps it until the key is let
// go, which on a loaded machine can come well after the press was read. So
// the pop-up is tried again this often, for this long after the request,
// however slowly the retries come round.
constexpr guint kPopupRetryMs = 50;
constexpr auto kPopupPatience = std::chrono::seconds(10);

class GtkMenuView final : public MenuView, public NativeMenu {
public:
    explicit GtkMenuView(bool with_item) : m_with_item(with_item) {}

    ~GtkMenuView() override {
        m_retry.reset();
        m_status.reset();
    }

    Result<void> build(const MenuTree& tree) override {
        m_root = gtk::Widget(gtk::sink(gtk_menu_new()));
        if (!m_root) return make_error("o GTK não criou o menu");
        for (const MenuEntry& entry : tree) gtk_menu_shell_append(GTK_MENU_SHELL(m_root.get()), make(entry));
        gtk_widget_show_all(m_root.get());
        return {};
    }

    Result<void> show_item(const IconImage& icon, const std::string& tooltip) override {
        if (!m_with_item || !m_root) return {};
        m_status = ZUVANO_TRY(StatusItem::create(GTK_MENU(m_root.get()), icon, tooltip));
        return {};
    }

    void mirror(const MenuTree& tree) override {
        for (const MenuEntry& entry : tree) {
            mirror(entry);
            if (entry.kind == EntryKind::Submenu) mirror(entry.children);
        }
    }

    Result<void> insert(const MenuEntry& entry, std::size_t index) override {
        GtkWidget* widget = make(entry);
        gtk_menu_shell_insert(GTK_MENU_SHELL(m_root.get()), widget, static_cast<gint>(index));
        gtk_widget_show(widget);
        return {};
    }

    Result<void> remove(std::size_t index) override {
        GList* children = gtk_container_get_children(GTK_CONTAINER(m_root.get()));
        auto* widget = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
        g_list_free(children);
        if (!widget) return make_error("o menu não tem a entrada " + std::to_string(index));
        // Its handler's data goes with it: a later entry of the same id is
        // mirrored and reported through its own.
        std::erase_if(m_items, [&](const std::unique_ptr<Item>& item) {
            if (item->widget != widget) return false;
            g_signal_handler_disconnect(widget, item->handler);
            return true;
        });
        gtk_widget_destroy(widget);
        return {};
    }

    void set_chosen(Chosen chosen) override { m_chosen = std::move(chosen); }
    NativeMenu* native_menu() override { return this; }
    GtkMenu* root() const { return GTK_MENU(m_root.get()); }

    void popup_at_pointer() override {
        m_retry.reset();
        if (try_popup()) return;
        kLog.debug("menu: a captura do teclado e do ponteiro está ocupada; nova tentativa em breve");
        m_give_up_at = std::chrono::steady_clock::now() + kPopupPatience;
        m_retry = glib::SourceId(g_timeout_add(kPopupRetryMs, retry_popup, this));
    }

private:
    struct Item {
        GtkMenuView* view;
        std::string id;
        GtkWidget* widget;
        gulong handler;
    };

    GtkWidget* make(const MenuEntry& entry) {
        GtkWidget* widget = nullptr;
        switch (entry.kind) {
            case EntryKind::Separator:
                return gtk_separator_menu_item_new();
            case EntryKind::Submenu: {
                widget = gtk_menu_item_new_with_label(entry.text.c_str());
                GtkWidget* menu = gtk_menu_new();
                for (const MenuEntry& child : entry.children) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make(child));
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
                return widget;
            }
            case EntryKind::Check:
                widget = gtk_check_menu_item_new_with_label(entry.text.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
                break;
            case EntryKind::Plain:
                widget = gtk_menu_item_new_with_label(entry.text.c_str());
                break;
        }
        gtk_widget_set_sensitive(widget, entry.enabled);
        auto item = std::make_unique<Item>(Item{this, entry.id, widget, 0});
        item->handler = g_signal_connect(widget, "activate", G_CALLBACK(on_activate), item.get());
        m_items.push_back(std::move(item));
        return widget;
    }

    void mirror(const MenuEntry& entry) {
        if (entry.id.empty()) return;
        for (const auto& item : m_items) {
            if (item->id != entry.id) continue;
            g_signal_handler_block(item->widget, item->handler);
            gtk_menu_item_set_label(GTK_MENU_ITEM(item->widget), entry.text.c_str());
            if (entry.kind == EntryKind::Check) {
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->widget), entry.checked);
            }
            gtk_widget_set_sensitive(item->widget, entry.enabled);
            g_signal_handler_unblock(item->widget, item->handler);
            return;
        }
    }

    static void on_activate(GtkMenuItem*, gpointer data) {
        const Item* item = static_cast<const Item*>(data);
        if (item->view->m_chosen) item->view->m_chosen(item->id);
    }

    // Pops the menu up at the pointer with GTK's older call and no position
    // function, which places it there and keeps no anchor (see the header).
    // The pointer is the device GTK grabs, for keyboard navigation too; no
    // button started the pop-up.
    bool try_popup() {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return true;  // nothing to pop up on; do not retry
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_menu_popup_for_device(GTK_MENU(m_root.get()), pointer, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                  GDK_CURRENT_TIME);
        G_GNUC_END_IGNORE_DEPRECATIONS
        return gtk_widget_get_visible(m_root.get());
    }

    static gboolean retry_popup(gpointer data) {
        auto* view = static_cast<GtkMenuView*>(data);
        // Opened meanwhile another way (a click on the panel item): left
        // where it is.
        const bool shown = gtk_widget_get_visible(view->m_root.get()) || view->try_popup();
        if (!shown && std::chrono::steady_clock::now() < view->m_give_up_at) return G_SOURCE_CONTINUE;
        if (!shown) kLog.warn("o menu não abriu: outro programa tem o teclado ou o ponteiro capturado");
        view->m_retry.forget();
        return G_SOURCE_REMOVE;
    }

    bool m_with_item;
    std::vector<std::unique_ptr<Item>> m_items;  // outlive the widgets' handlers
    gtk::Widget m_root;
    std::unique_ptr<StatusItem> m_status;
    Chosen m_chosen;
    glib::SourceId m_retry;
    std::chrono::steady_clock::time_point m_give_up_at;
};

Result<std::unique_ptr<MenuView>> make_view(bool with_item) {
    ZUVANO_TRY(gtk::start());
    return std::unique_ptr<MenuView>(std::make_unique<GtkMenuView>(with_item));
}

}  // namespace

Result<std::unique_ptr<MenuView>> make_gtk_menu_view() { return make_view(true); }
Result<std::unique_ptr<MenuView>> make_gtk_menu_only() { return make_view(false); }

GtkMenu* gtk_menu_of(NativeMenu* menu) {
    const auto* view = dynamic_cast<const GtkMenuView*>(menu);
    return view ? view->root() : nullptr;
}

}  // namespace zuvano
