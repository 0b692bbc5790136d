// The panel item's icon files: one PNG per running copy, named after its
// process ("zuvano-app-4242.png"), in the first icon folder that takes it
// (paths.hpp). A copy that is killed cannot remove its file, so each start
// removes the files whose process is gone; a file of a copy that still runs,
// and anything not named like an icon of ours, is left alone.
//
// An icon folder may sit in a place others can write (XDG_RUNTIME_DIR can
// point anywhere), so a folder is used only when it is a real folder (not a
// link) of this user that no one else may write to; otherwise the next one
// is tried. The file is written as a fresh temporary file renamed over its
// name, so a link found there is replaced, never followed. The tidy removes
// only this user's own regular files, never a link or another user's file.
//
// The rules are pure functions; the folder work beside them is thin.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace zuvano {

// "zuvano-app-<pid>": the icon's name for the panel service, without ".png".
std::string icon_name(pid_t pid);

// The process of an icon file's name, or none when the name is not exactly
// "zuvano-app-<pid>.png" with a positive decimal pid.
std::optional<pid_t> icon_file_pid(std::string_view file_name);

// Of a folder's file names, the icon files to remove: those whose process is
// not `own` and not running.
std::vector<std::string> stale_icon_files(const std::vector<std::string>& names, pid_t own,
                                          const std::function<bool(pid_t)>& running);

// Writes the icon's PNG bytes as "<name>.png" into the first of `folders`
// that takes it (created with its parents, mode 0700, when missing; refused
// unless it is the user's alone, see above). The file's path, or the last
// folder's failure ("ícone: …").
Result<std::filesystem::path> write_icon_file(const std::vector<std::filesystem::path>& folders,
                                              const std::string& name, std::string_view png);

// Removes the stale icon files in each folder that exists and is the
// user's alone. Nothing is reported: a file that cannot be removed is tried
// again at the next start.
void tidy_icon_files(const std::vector<std::filesystem::path>& folders);

}  // namespace zuvano
