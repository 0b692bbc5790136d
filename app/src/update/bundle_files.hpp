// The disk work of replacing a bundle: checking that a bundle can run,
// copying a whole folder faithfully and to the disk, removing one, the lock
// that keeps installs into one folder apart, and starting the program of a
// bundle as a process of its own. The order in which an install uses them
// is told in install.hpp.
//
// A bundle can run when each entry of kBundleNeeds (bundle_rules.hpp) is a
// regular file inside it, after following links (a link leading out of the
// bundle does not count: the copy keeps links as they are, and what they
// point to may be gone by the time the copy runs), and its program may be
// executed by this user.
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
// Removing a bundle takes it down whatever its folders' permission bits: a
// folder its owner may not write is made writable first, since a bundle may
// hold a read-only folder and must still go.
//
// The start makes the new process independent of this one: it runs in its
// own session, is started through a short-lived intermediate process (so it
// is never this process's child, never waited for and never left as a
// zombie), reads its standard input from /dev/null and shares this process's
// standard output and error. It gets what this program was started with,
// not what the program set for itself since: the environment kept at the
// start (platform/start_environment.hpp), and each signal ignored that was
// ignored then (`nohup`'s SIGHUP, say: platform/quit_signals.hpp), every
// other one at its default, none blocked. No handler of this program runs in
// the intermediate process or the new one. It may be held back until this
// process has ended: a new copy of the program must not meet the old one,
// since only one copy runs per display.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files.hpp"
#include "result.hpp"
#include "update/bundle_rules.hpp"

namespace zuvano {

// Success when the bundle can run (see above); otherwise "falta " and the
// first entry of kBundleNeeds that is missing or not as it must be.
Result<void> check_bundle(const std::filesystem::path& bundle);
BundleState bundle_state(const std::filesystem::path& bundle);

// Copies the folder `from` (followed when it is a link) to `to`, which must
// not exist yet. On failure the error is the system's text and what was
// copied so far stays at `to`; the caller removes it.
Result<void> copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes `path` with all it holds (a link as a link); what cannot be
// removed stays, without a word.
void remove_tree(const std::filesystem::path& path);

// One install at a time in a folder: an exclusive lock on the folder itself,
// held while the returned descriptor stays open (never by a program started
// from this process: the descriptor closes on exec). Never waits: when
// another process holds it, the error is "outra instalação está a decorrer
// em <folder>". On a file system that has no locks the descriptor is empty
// and nothing is locked.
Result<UniqueFd> lock_install_folder(const std::filesystem::path& folder);

enum class StartWhen : std::uint8_t {
    Now,
    AfterThisProcess,  // once every thread of this process has ended
};

// Starts `program` with `arguments` as a detached process (see above). The
// error is the system's text for why it cannot be started (a missing or
// non-executable program, say); with `AfterThisProcess` that is checked at
// once and the program runs later.
Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments = {},
                            StartWhen when = StartWhen::Now);

}  // namespace zuvano
