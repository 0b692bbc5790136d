// The panel item's icon files: one PNG per running copy, named after its
// process ("zuvano-app-4242.png"), in the first icon folder that takes it
// (paths.hpp). A copy that is killed cannot remove its file, so each start
// removes the files whose process is gone; a file of a copy that still runs,
// and anything not named like an icon of ours, is left alone.
//
// An icon folder may sit in a place others can write (XDG_RUNTIME_DIR can
// point anywhere), so a folder is used only when it is a real folder (not a
// link) of this user that no one else may write to; otherwise the next one
// is tried. The folder is checked through a descriptor, and everything done
// in it afterwards goes through that descriptor, so a folder put in its
// place by name meanwhile is never written, listed, tidied or removed from
// (the folder stays open while the icon lives, and the icon file is removed
// through it, also when the program is ended at once). The file is
// written as a fresh temporary file renamed over its name, so a link found
// there is replaced, never followed. A copy killed while writing leaves that
// temporary file ("zuvano-app-<pid>.png.tmp.XXXXXX"); the tidy removes it
// once it is older than any write takes. The tidy removes only this user's
// own regular files, never a link or another user's file.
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

#include "files.hpp"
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

// Whether a file name is that of an icon file's temporary, left by a write
// that was cut short: "zuvano-app-<pid>.png.tmp.XXXXXX" (six letters or
// digits).
bool is_icon_temporary(std::string_view file_name);

// An icon folder, open and checked (see above): what is done in it goes
// through `fd`; `path` names it in messages and in the icon's path.
struct IconFolder {
    std::filesystem::path path;
    UniqueFd fd;
};

// Opens `folder` for the icon files, when it is a real folder of this user
// that no one else may write to. Error: "ícone: …" with the reason.
Result<IconFolder> open_icon_folder(const std::filesystem::path& folder);

// Writes the icon's PNG bytes as "<name>.png" into the open folder; the
// file's path, or "ícone: …" with the system's reason.
Result<std::filesystem::path> write_icon_in(const IconFolder& folder, const std::string& name, std::string_view png);

// Removes from the open folder the stale icon files (see stale_icon_files)
// and the icon temporaries at least `kStaleTemporaryAge` old (files.hpp):
// only this user's own regular files.
void tidy_icon_folder(const IconFolder& folder);

// A written icon file and the folder it was written to, kept open: the file
// is removed through it, so a folder (or a link) put in the folder's place
// by name meanwhile is never touched.
struct IconFile {
    IconFolder folder;
    std::string name;  // "<name>.png"

    std::filesystem::path path() const { return folder.path / name; }
};

// Writes the icon's PNG bytes as "<name>.png" into the first of `folders`
// that takes it (created with its parents, mode 0700, when missing; refused
// unless it is the user's alone, see above). The file with its open folder,
// or the last folder's failure ("ícone: …").
Result<IconFile> write_icon_file(const std::vector<std::filesystem::path>& folders, const std::string& name,
                                 std::string_view png);

// Removes the icon file from the folder it was written to. Nothing is
// reported: a file left behind goes with the next start's tidy.
void remove_icon_file(const IconFile& file);

// Tidies each folder that exists and is the user's alone (tidy_icon_folder).
// Nothing is reported: a file that cannot be removed is tried again at the
// next start.
void tidy_icon_files(const std::vector<std::filesystem::path>& folders);

}  // namespace zuvano
