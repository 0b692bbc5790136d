#include "platform/autostart.hpp"

#include <system_error>

#include "files.hpp"
#include "paths.hpp"

namespace zuvano {

std::string desktop_exec_argument(std::string_view path) {
    // Inside a quoted Exec argument, ", `, $ and \ take a backslash; a
    // literal percent sign is written %%.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The Exec value is then a string value, where \ itself, new lines, tabs
    // and carriage returns are escaped again.
    std::string value;
    for (char c : quoted) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

std::string desktop_entry_text(std::string_view executable) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Zuvano App\n";
    text += "Exec=" + desktop_exec_argument(executable) + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

namespace {

// The configuration home is the folder holding the program's own
// configuration folder.
std::optional<std::filesystem::path> config_home() {
    auto own = paths::config_dir();
    if (!own) return std::nullopt;
    return own->parent_path();
}

std::string system_text(const std::error_code& error) { return error.message(); }

}  // namespace

std::optional<std::filesystem::path> autostart_entry_path() {
    auto base = config_home();
    if (!base) return std::nullopt;
    return *base / "autostart" / (std::string(kApplicationId) + ".desktop");
}

Result<std::string> current_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return make_error(system_text(error));
    return path.string();
}

bool autostart_entry_exists(const std::optional<std::filesystem::path>& entry) {
    std::error_code error;
    return entry && std::filesystem::exists(std::filesystem::symlink_status(*entry, error));
}

Result<void> set_autostart_entry(const std::optional<std::filesystem::path>& entry, bool enable,
                                 const std::string& executable) {
    if (!entry) return make_error("sem pasta pessoal");
    std::error_code error;
    if (!enable) {
        if (!std::filesystem::remove(*entry, error) && error && error != std::errc::no_such_file_or_directory) {
            return make_error(system_text(error));
        }
        return {};
    }
    std::filesystem::create_directories(entry->parent_path(), error);
    if (error) return make_error(system_text(error));
    // Written beside the entry and renamed over it, so the session never
    // reads half an entry.
    return write_file_atomically(*entry, desktop_entry_text(executable));
}

}  // namespace zuvano
