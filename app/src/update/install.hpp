// Installing a staged update, and the start-up step that tidies the updates
// folder and installs a pending version before anything else is built. Main
// thread only.
//
// An install, from the menu or from the start-up step alike, in order (the
// disk work is in bundle_files.hpp):
// - the install lock is taken (see lock_install_folder in bundle_files.hpp),
//   so a second install into the same folder, by another copy on another
//   display say, gives up at once rather than meet this one; when it is
//   refused nothing is changed, the staged record included, and the version
//   stays to be installed once the other install is done; the lock is held
//   until the old bundle is gone;
// - the record must come from the user's own folders and name the bundle of
//   its own version folder (see ready.hpp); the staged bundle is then
//   reached through that checked folder's descriptor, never by its path;
// - a staged bundle that cannot run is refused, and so is one that does not
//   match the listing of its verified package ("listing.json" beside it,
//   made at the unpack: bundle_listing.hpp) or has none;
// - what an install cut short left beside the bundle is tidied;
// - the new bundle is copied beside the installed one (".Zuvano App.app.new",
//   same folder and so the same file system), brought to the disk and
//   checked again, against the listing too;
// - the record is marked attempted, so a start after an install whose new
//   copy did not start knows;
// - the new bundle is put in place by one atomic exchange of the two
//   folders; where the file system cannot exchange, the old bundle is
//   renamed to ".Zuvano App.app.old", the new one renamed in, and the old
//   one renamed back if that fails;
// - the old bundle is removed once the swap has reached the disk, and the
//   lock let go (the new copy's own start-up step takes it);
// - the new copy is started as a process of its own, which runs once this
//   one has ended; the caller then ends this one. From the swap on the
//   install is done: a new copy that cannot be started is reported as such
//   (with the version and the program to start by hand), never as a failed
//   install. When a quit was asked while the install ran (a quit signal),
//   the new copy is not started: the user wants the program stopped, and
//   the next start runs the installed version.
//
// One rule for every refusal before the new bundle stands at the install
// path (a record that is not its bundle, a bundle incomplete or not as
// verified, a copy that failed or differs, a swap that failed): the install
// path is as it was, and the version is discarded at once (its version
// folder and its record), so the next check downloads it again. Only a copy
// that was swapped in and did not start is found marked at the next start.
//
// The folder that holds the bundle is worked through its descriptor, opened
// once. It may be one others may write (/tmp): their entries at the names
// beside the bundle are never entered, removed or put in place, and each start
// names them in the log with their owners; one at the new copy's name (or, without
// an exchange, at the old copy's) refuses the install, naming it. The write
// probe takes a fresh name each time, so nothing at a name stops it.
//
// Whenever the process is ended, the install path holds a whole bundle, the
// old one or the new one, except without an exchange: for the moment between
// the two renames it holds nothing, with the whole old copy and the whole
// new one beside it. Whatever an install cut short leaves beside the bundle
// is tidied by the next install or start-up step (leftover_steps in
// bundle_rules.hpp), which brings a whole old copy back when nothing whole
// stands at the install path.
//
// Where the bundle is comes from the program's own path, which the caller
// reads once at start (running_executable, in main before the start-up
// step) and keeps: once an install has moved this copy's bundle away, the
// system names a removed folder as the running executable.
//
// Never here: downloading or verifying (the update check does that before a
// version is staged), or ending the process (the caller does).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "result.hpp"
#include "update/bundle_files.hpp"
#include "update/formats.hpp"

namespace zuvano {

// The running program's executable as the system reports it now
// (/proc/self/exe; links are not resolved); none when the system does not
// say. Read once, at start.
std::optional<std::filesystem::path> running_executable();

// The bundle that holds the executable, when it may be replaced in place
// (see bundle_rules.hpp).
std::optional<std::filesystem::path> installed_bundle_path(const std::optional<std::filesystem::path>& executable);

// Whether the user may create files in the folder that holds the installed
// bundle: a probe file ".zuvano-escrita.XXXXXX" (a fresh name) is created
// there and removed again at once.
bool can_write_install_location(const std::optional<std::filesystem::path>& executable);

// Whether the installed copy was started once the new bundle stood in place.
// When it was not (the error is logged, with the program to start by hand),
// the new version is installed all the same and this process goes on. When
// a quit was asked meanwhile it is not started at all, and this process
// ends as asked.
enum class NewCopy : std::uint8_t { Started, NotStarted, QuitAsked };

// A done install: the version now at the install path, its program (the one
// to start by hand when it did not start) and whether it was started.
struct Installed {
    std::string version;
    std::filesystem::path program;
    NewCopy new_copy = NewCopy::Started;
    friend bool operator==(const Installed&, const Installed&) = default;
};

// The renames an install makes in the install folder, and its copy of the
// staged bundle beside the installed one (copy_tree in bundle_files.hpp);
// the error is the system's text. An exchange swaps two entries in one step
// and gives false, changing nothing, where the file system cannot do that.
// Tests pass their own to install_update to take the way without an
// exchange or make one step fail.
Result<void> move_entry(const std::filesystem::path& from, const std::filesystem::path& to);
Result<bool> exchange_entries(const std::filesystem::path& one, const std::filesystem::path& other);
struct BundleMoves {
    std::function<Result<bool>(const std::filesystem::path& one, const std::filesystem::path& other)> exchange =
        exchange_entries;
    std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)> move = move_entry;
    std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)> copy = copy_tree;
};

// Whether a quit was asked: looked at once the new bundle stands in place,
// right before its copy would be started (none: never).
using QuitAsked = std::function<bool()>;

// Installs the staged version into the bundle that holds `executable` (see
// above). On failure the message says why; the installed program is then
// the old one (or, when the old one could not be put back, the message
// names where it stayed).
Result<Installed> install_update(const Ready& ready, const std::optional<std::filesystem::path>& executable,
                                 const BundleMoves& moves = {}, const QuitAsked& quit_asked = {});

// Tidies what an install cut short left beside the bundle (see above). Fails
// only when a whole old copy could not be brought back, or when a new copy
// that looks whole is all there is: the message then names where the whole
// one stayed. Removals never report errors. The caller holds the install
// lock.
Result<void> tidy_install_leftovers(const std::filesystem::path& bundle, const BundleMoves& moves = {});

// What the start-up step did: the install it made, if any. When the new
// copy started, or was not because a quit was asked, the process must end
// now; when it could not be started, the process goes on from a bundle that
// is gone, and the running copy tells the user which program to start (as
// the menu's install does).
struct StartUpStep {
    std::optional<Installed> installed;
    bool must_end() const { return installed && installed->new_copy != NewCopy::NotStarted; }
};

// When the data folder's "Zuvano App" or its "updates" is not the user's
// alone, the start-up step logs one warning naming the folder and leaves
// everything alone.
//
// The start-up step, under the install lock (when another install holds it,
// the step leaves everything alone): tidies what an install cut short left
// beside the bundle, tidies the updates folder through its descriptor (every
// version folder but the staged one, temporaries of "ready.json" left by a
// write cut short, and "ready.json" itself when nothing is staged), discards
// a version whose install was already attempted (with the whole updates
// folder), and installs a pending one when the bundle's folder is writable.
StartUpStep apply_staged_update(const std::optional<std::filesystem::path>& executable,
                                const QuitAsked& quit_asked = {});

}  // namespace zuvano
