#include "menu/dialogs.hpp"

#include <utility>
#include <vector>

#include "log.hpp"
#include "menu/gtk_support.hpp"
#include "platform/x11_connection.hpp"
#include "platform/start_environment.hpp"
#include "platform/start_process.hpp"
#include "startup.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::dialog"};

constexpr const char* kBusAddress = "DBUS_SESSION_BUS_ADDRESS";

// The alert: the title as its window title and first line, the message below,
// the buttons in the order given (answers 0, 1, ...).
gtk::Widget make_alert(const std::string& title, const std::string& message,
                       std::initializer_list<const std::string*> buttons) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    int answer = 0;
    for (const std::string* button : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), button->c_str(), answer++);
    // The texts can be selected and copied.
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* child = children; child; child = child->next) {
        if (GTK_IS_LABEL(child->data)) gtk_label_set_selectable(GTK_LABEL(child->data), TRUE);
    }
    g_list_free(children);
    return gtk::Widget(gtk::sink(dialog));
}

}  // namespace

void open_url(const std::string& url) { open_url_with(kUrlOpener, url); }

void open_url_with(const std::filesystem::path& opener, const std::string& url) {
    // The opener looks for a desktop session on the bus (dbus-send), with no
    // time limit: where the start found the bus silent, that wait would never
    // end, and without the address the opener finds no bus and goes on.
    std::vector<std::string> environment = start_environment();
    if (startup::session_bus_silent()) environment = without_variable(std::move(environment), kBusAddress);
    if (auto started = start_detached(opener, {url}, StartWhen::Now, std::move(environment)); !started) {
        kLog.error("não foi possível abrir {}: {}", url, started.error());
    }
}

void show_message(const std::string& title, const std::string& message, const std::string& button) {
    if (!on_main_thread() || !gtk::start()) return;
    gtk::Widget alert = make_alert(title, message, {&button});
    gtk_window_present(GTK_WINDOW(alert.get()));
    gtk_dialog_run(GTK_DIALOG(alert.get()));
}

}  // namespace zuvano
