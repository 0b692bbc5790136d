// The places on disk that belong to the program. This is the only module that
// knows them; everything else asks here.
//
//   home         HOME when set and not empty, else the user database
//   config       $XDG_CONFIG_HOME/Zuvano App   (default ~/.config/Zuvano App)
//   prefs        <config>/prefs.json
//   log folder   $XDG_STATE_HOME/Zuvano App    (default ~/.local/state/Zuvano App)
//   log file     <log folder>/zuvano.log
//   data home    $XDG_DATA_HOME                (default ~/.local/share)
//   data         <data home>/Zuvano App
//   updates      <data>/updates                (downloaded and staged updates;
//                used only while it and <data> are the user's alone, see
//                update/ready.hpp)
//   install lock <data>/install-<device>-<inode>.lock
//                (one per install folder, named by that folder's device and
//                inode numbers; see update/bundle_files.hpp)
//   cache        $XDG_CACHE_HOME/Zuvano App    (default ~/.cache/Zuvano App)
//   icon folders $XDG_RUNTIME_DIR/zuvano-app, then <cache>/icons
//                (the panel item's icon file; the second where the runtime
//                folder cannot hold it)
//
// An XDG variable counts only when it holds an absolute path, as the XDG base
// directory rules ask. Every function returns none when the place cannot be
// known (no home and no usable XDG variable); the list of icon folders leaves
// out the ones that cannot be known.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zuvano::paths {

inline constexpr const char* kAppFolder = "Zuvano App";
inline constexpr const char* kPrefsFile = "prefs.json";
inline constexpr const char* kLogFile = "zuvano.log";
inline constexpr const char* kUpdatesFolder = "updates";
inline constexpr const char* kRuntimeFolder = "zuvano-app";
inline constexpr const char* kIconsFolder = "icons";

std::optional<std::filesystem::path> home_dir();
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> prefs_path();
std::optional<std::filesystem::path> log_dir();
std::optional<std::filesystem::path> log_path();
std::optional<std::filesystem::path> data_home();
std::optional<std::filesystem::path> data_dir();
std::optional<std::filesystem::path> updates_dir();
std::optional<std::filesystem::path> install_lock_path(std::uint64_t device, std::uint64_t inode);
std::optional<std::filesystem::path> cache_dir();
std::vector<std::filesystem::path> icon_dirs();

}  // namespace zuvano::paths
