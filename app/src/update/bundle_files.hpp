// The disk work of replacing a bundle: checking that a bundle can run,
// copying a whole folder faithfully and to the disk, removing one, and the
// lock that keeps installs into one folder apart. The order in which an
// install uses them is told in install.hpp; the new copy is started through
// platform/start_process.hpp.
//
// A bundle can run when each entry of kBundleNeeds (bundle_rules.hpp) is a
// regular file inside it, after following links (a link leading out of the
// bundle does not count: the copy keeps links as they are, and what they
// point to may be gone by the time the copy runs), holds something that can
// be loaded (neither empty nor an ELF file shorter than its header:
// file_content in bundle_rules.hpp), and its program may be executed by this
// user.
//
// A bundle matches the listing of its verified package (bundle_listing.hpp)
// when it holds exactly the listed entries: no more, none missing, each of
// its kind, every file of the listed size, SHA-256 and owner execute bit,
// every link holding the listed target. The bundle's own path is followed
// when it is a link, as the copy follows it; nothing inside it is.
//
// The copy keeps what a bundle needs to run: folders, regular files with
// their read, write and execute bits (the program's executable bit among
// them) and symbolic links as links, pointing where they pointed. It does
// not keep owners, times, extended attributes or the set-user-ID,
// set-group-ID and sticky bits, and refuses other kinds of entry (FIFOs,
// sockets, devices). Everything it makes has reached the disk when it
// succeeds (one sync of the file system at the end), so a power cut after it
// cannot leave a copy with missing bytes behind a rename.
//
// Removing a bundle is remove_tree_at (common/own_folder.hpp): through
// descriptors, whatever its folders' permission bits.
#pragma once

#include <filesystem>
#include <string>

#include "files.hpp"
#include "result.hpp"
#include "update/bundle_listing.hpp"
#include "update/bundle_rules.hpp"

namespace zuvano {

// Success when the bundle can run (see above); otherwise the first entry of
// kBundleNeeds that cannot, after "vazio: " when it is empty, "cortado: "
// when it is an ELF file shorter than its header, and "falta " when it is
// missing or not as it must be otherwise.
Result<void> check_bundle(const std::filesystem::path& bundle);
BundleState bundle_state(const std::filesystem::path& bundle);

// What the bundle holds, in the listing's form, every file read and hashed in
// large blocks. The error names the entry it could not read, "<path>:
// <text>".
Result<BundleListing> list_bundle(const std::filesystem::path& bundle);

// Success when the bundle matches the listing (see above); otherwise the
// first difference ("<path in the bundle>: …") or the entry that could not
// be read.
Result<void> match_listing(const std::filesystem::path& bundle, const BundleListing& listing);

// The listing file of a version folder ("listing.json" beside its bundle),
// in the open folder `folder`, which `shown` names: written in one step
// through that descriptor, never through a link at its name; read back as
// written, never through a link either. The error names the file.
Result<void> write_listing(int folder, const std::filesystem::path& shown, const BundleListing& listing);
Result<BundleListing> read_listing(int folder, const std::filesystem::path& shown);

// Copies the folder `from` (followed when it is a link) to `to`, which must
// not exist yet. On failure the error names the entry it failed on (the one
// read for a failed read, the one written for a failed write) and gives the
// system's text, "<path>: <text>", and what was copied so far stays at
// `to`; the caller removes it.
Result<void> copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Brings everything written to the file system that holds `folder` to the
// disk, in one sync of that file system; the system's text on failure.
Result<void> sync_file_system(const std::filesystem::path& folder);
// The same for the file system that holds the open folder `folder`.
Result<void> sync_file_system(int folder);

// One install at a time per install folder, across this user's copies of
// the program (one per display): an exclusive lock on a file of this user's
// own, "install-<device>-<inode>.lock" in the data folder
// (common/paths.hpp), named by the install folder's device and inode numbers
// so that every path to one folder takes the same lock. Not a lock on the
// install folder itself: any user may open a folder others may read, and so
// hold a lock on it for ever. The data folder rather than the runtime
// folder: every copy of this user agrees on it (the staged version lives
// there too), while XDG_RUNTIME_DIR is missing from some starts.
//
// The file is made 0600 (the data folder made first when missing), opened
// without following a link and without blocking, and used only when it is a
// regular file of this user: nothing another user can open or make there
// stops an install or the start-up step. It stays once made (removing it
// would let two installs each lock a file of that name).
//
// The lock is held while the returned descriptor stays open, and never by a
// program started from this process (the descriptor closes on exec). Never
// waits: when another copy holds it, the error is "outra instalação está a
// decorrer em <folder>"; when the install folder cannot be looked at, the
// error names it. Where no lock can be had, the install goes on without one
// (the descriptor empty): no data folder can be known (no home), the file
// system has no locks, or the file cannot be made or is not this user's
// regular file; in the last two cases `unlocked` says why, naming the path.
struct InstallLock {
    UniqueFd fd;
    std::string unlocked;
};
Result<InstallLock> lock_install_folder(const std::filesystem::path& folder);
// The same for the open folder `folder_fd`, which `folder` names.
Result<InstallLock> lock_install_folder(int folder_fd, const std::filesystem::path& folder);

}  // namespace zuvano
