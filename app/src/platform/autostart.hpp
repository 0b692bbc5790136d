// Open at login on Linux: an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/<application id>.desktop" whose command is the
// program's own path as read once at start (see update/install.hpp). The program only writes or removes the file; the
// session reads it at the next login, so a change applies then.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace zuvano {

// The application's reverse-DNS identifier.
inline constexpr const char* kApplicationId = "app.zuvano.ZuvanoApp";

// One argument of a desktop entry's Exec key: always in double quotes, with
// the quoting rules of the Exec key and then the escapes of a string value,
// so that no character of the path (space, quote, dollar, backslash,
// percent, new line, ...) can change the command it names.
std::string desktop_exec_argument(std::string_view path);

// The whole entry for an executable.
std::string desktop_entry_text(std::string_view executable);

// "<config home>/autostart/app.zuvano.ZuvanoApp.desktop", none without a home folder.
std::optional<std::filesystem::path> autostart_entry_path();

// The running program's executable, from /proc/self/exe: read once, at
// start (an install may move the running copy's folder away later).
Result<std::string> current_executable();

// Whether an entry exists at the path (none: no).
bool autostart_entry_exists(const std::optional<std::filesystem::path>& entry);

// Enable: writes the entry for the executable, creating the folder; disable:
// removes it, and a missing file is success. Errors: "sem pasta pessoal"
// without a path, else the system's error text.
Result<void> set_autostart_entry(const std::optional<std::filesystem::path>& entry, bool enable,
                                 const std::string& executable);

}  // namespace zuvano
