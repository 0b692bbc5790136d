// The menu as GTK shows it, on a private virtual X server: built from the
// tray's data, kept in step by a sync that never reports a choice, and one
// activated entry reporting exactly one command.
#include <gtest/gtest.h>

#include "app_rig.hpp"
#include "menu/gtk_menu.hpp"
#include "menu/tray.hpp"
#include "testsupport/xvfb.hpp"

namespace zuvano {
namespace {

using testing::display_at;

// GTK opens its display once per process and keeps it, so one server serves
// every test here and lives until the process ends.
const testing::Xvfb& server() {
    static const testing::Xvfb xvfb;
    return xvfb;
}

// The entries of a GTK menu level.
std::vector<GtkWidget*> entries(GtkWidget* menu) {
    std::vector<GtkWidget*> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c; c = c->next) out.push_back(GTK_WIDGET(c->data));
    g_list_free(children);
    return out;
}

std::string label_of(GtkWidget* item) {
    const char* label = GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    return label ? label : "";
}

// The entry with this label, searched depth first through the submenus.
GtkWidget* find_item(GtkWidget* menu, std::string_view label) {
    for (GtkWidget* item : entries(menu)) {
        if (label_of(item) == label) return item;
        if (GTK_IS_MENU_ITEM(item)) {
            if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
                if (GtkWidget* found = find_item(sub, label)) return found;
            }
        }
    }
    return nullptr;
}

bool is_checked(GtkWidget* menu, std::string_view label) {
    GtkWidget* item = find_item(menu, label);
    return item && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
}

struct GtkRig {
    std::vector<UserEvent> posted;
    std::unique_ptr<testing::Rig> rig;
    GtkWidget* menu = nullptr;

    GtkRig() {
        Prefs prefs;
        prefs.effect = "frost";
        rig = std::make_unique<testing::Rig>(std::vector<Monitor>{display_at("A", 0)}, prefs, std::vector<bool>{}, false, nullptr,
                                             [this](AppServices& s) {
                                                 s.post = [this](UserEvent e) {
                                                     posted.push_back(std::move(e));
                                                     return true;
                                                 };
                                                 s.menu_view = make_gtk_menu_only;
                                             });
        if (Tray* tray = rig->app->tray()) menu = GTK_WIDGET(gtk_menu_of(tray->native_menu()));
    }
};

TEST(GtkMenu, BuiltFromTheTraysData) {
    ASSERT_TRUE(server().ok());
    GtkRig g;
    ASSERT_NE(g.menu, nullptr) << g.rig->log_lines.str();
    std::vector<std::string> labels;
    for (GtkWidget* item : entries(g.menu)) labels.push_back(label_of(item));
    EXPECT_EQ(labels, (std::vector<std::string>{"Effect", "Intensity", "Settings", "Call the Snowplow", "-", "Pause",
                                                "Open at Login", "-", "Open this menu: ⌃⌥⌘K", "Quit Zuvano App"}));
    EXPECT_TRUE(is_checked(g.menu, "Frost"));
    EXPECT_FALSE(is_checked(g.menu, "Automatic — Winter (Frost)"));
    EXPECT_TRUE(is_checked(g.menu, "Icicles"));
    EXPECT_TRUE(gtk_widget_get_sensitive(find_item(g.menu, "Call the Snowplow")));
    EXPECT_FALSE(gtk_widget_get_sensitive(find_item(g.menu, "Open this menu: ⌃⌥⌘K")));
    EXPECT_TRUE(g.posted.empty());
}

TEST(GtkMenu, SyncSetsMarksWithoutReportingChoices) {
    ASSERT_TRUE(server().ok());
    GtkRig g;
    ASSERT_NE(g.menu, nullptr);
    Prefs& prefs = g.rig->app->prefs();
    prefs.effect = "mist";
    prefs.intensity = Intensity::High;
    prefs.paused = true;
    prefs.icicles = false;
    prefs.corners = CornerSize::Large;
    Tray::sync(*g.rig->app);
    EXPECT_TRUE(is_checked(g.menu, "Mist"));
    EXPECT_FALSE(is_checked(g.menu, "Frost"));
    EXPECT_TRUE(is_checked(g.menu, "High"));
    EXPECT_TRUE(is_checked(g.menu, "Pause"));
    EXPECT_FALSE(is_checked(g.menu, "Icicles"));
    EXPECT_TRUE(is_checked(g.menu, "Large"));
    EXPECT_TRUE(g.posted.empty());

    // The update entry goes in just above Quit.
    g.rig->app->handle_user_event(UserEvent{UserEvent::UpdateChecked{"1.2.0"}}, g.rig->loop);
    const auto items = entries(g.menu);
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(label_of(items[9]), "Download version 1.2.0…");
    EXPECT_EQ(label_of(items[10]), "Quit Zuvano App");
    EXPECT_TRUE(g.posted.empty());
}

TEST(GtkMenu, ActivatedEntryReportsOneCommand) {
    ASSERT_TRUE(server().ok());
    GtkRig g;
    ASSERT_NE(g.menu, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(g.menu, "Pause")));
    EXPECT_EQ(g.posted, std::vector<UserEvent>{UserEvent{UserEvent::Menu{"pause"}}});
    g.posted.clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(g.menu, "Restore Defaults")));
    EXPECT_EQ(g.posted, std::vector<UserEvent>{UserEvent{UserEvent::Menu{"set:reset"}}});
}

}  // namespace
}  // namespace zuvano
