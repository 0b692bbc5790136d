// Where the program's bundle lives and whether the updater may replace it in
// place. Pure rules on paths: nothing here reads the disk or asks the system.
//
// A bundle is the folder "<name>.app" holding the program at
// Contents/MacOS/zuvano-app. It is replaced in place only when it stands
// where the user put it: a copy that the system runs from a translocated
// location ("AppTranslocation" in its path) or from a mounted volume
// ("/Volumes/...") is never touched, nor a program that is not inside a
// ".app" folder at all (a build folder, say).
#pragma once

#include <filesystem>
#include <optional>

namespace zuvano {

// Names used beside the installed bundle during an install.
inline constexpr const char* kProbeFileName = ".zuvano-escrita";
// The previous bundle while the new one is copied in. Fixed, whatever the
// installed bundle's own name.
inline constexpr const char* kOldCopyName = ".Zuvano App.app.old";

// The bundle that holds an executable: the folder three levels up
// (<bundle>/Contents/MacOS/<program>); none when a level has no parent.
std::optional<std::filesystem::path> bundle_of_executable(const std::filesystem::path& executable);

// Whether a bundle at this path may be replaced in place: its text ends in
// ".app" (exactly, letter case included), holds no "AppTranslocation"
// anywhere and does not begin with "/Volumes/".
bool is_install_location(const std::filesystem::path& bundle);

// The old copy beside a bundle: its last component replaced by
// ".Zuvano App.app.old".
std::filesystem::path old_copy_of(const std::filesystem::path& bundle);

// The program inside a bundle: Contents/MacOS/zuvano-app.
std::filesystem::path executable_of(const std::filesystem::path& bundle);

}  // namespace zuvano
