// The places on disk that belong to the program. This is the only module that
// knows them; everything else asks here.
//
//   home         HOME when set and not empty, else the user database
//   config       $XDG_CONFIG_HOME/Zuvano App   (default ~/.config/Zuvano App)
//   prefs        <config>/prefs.json
//   log folder   $XDG_STATE_HOME/Zuvano App    (default ~/.local/state/Zuvano App)
//   log file     <log folder>/zuvano.log
//   data         $XDG_DATA_HOME/Zuvano App     (default ~/.local/share/Zuvano App)
//   updates      <data>/updates                (downloaded and staged updates)
//
// An XDG variable counts only when it holds an absolute path, as the XDG base
// directory rules ask. Every function returns none when the place cannot be
// known (no home and no usable XDG variable).
#pragma once

#include <filesystem>
#include <optional>

namespace zuvano::paths {

inline constexpr const char* kAppFolder = "Zuvano App";
inline constexpr const char* kPrefsFile = "prefs.json";
inline constexpr const char* kLogFile = "zuvano.log";
inline constexpr const char* kUpdatesFolder = "updates";

std::optional<std::filesystem::path> home_dir();
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> prefs_path();
std::optional<std::filesystem::path> log_dir();
std::optional<std::filesystem::path> log_path();
std::optional<std::filesystem::path> data_dir();
std::optional<std::filesystem::path> updates_dir();

}  // namespace zuvano::paths
