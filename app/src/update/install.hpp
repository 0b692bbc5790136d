// Installing a staged update: the running program's bundle is replaced in
// place (the old one moved aside to ".Zuvano App.app.old" until the new one
// is copied in, and moved back if the copy fails) and the new copy is
// started as a process of its own; the caller then ends this one. Also the
// start-up step that tidies the updates folder and installs a pending
// version before anything else is built. Main thread only.
//
// Where the bundle is comes from the running executable as the system
// reports it (/proc/self/exe; links are not resolved). Tests pass an
// executable path of their own to the overloads that take one.
//
// Never here: downloading or verifying (the update check does that before a
// version is staged), or ending the process (the caller does).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "result.hpp"
#include "update/formats.hpp"

namespace zuvano {

// The running program's executable; none when the system does not say.
std::optional<std::filesystem::path> running_executable();

// The bundle that holds the executable, when it may be replaced in place
// (see bundle_rules.hpp).
std::optional<std::filesystem::path> installed_bundle_path();
std::optional<std::filesystem::path> installed_bundle_path(const std::optional<std::filesystem::path>& executable);

// Whether the user may create files in the folder that holds the installed
// bundle: a probe file ".zuvano-escrita" is created there and removed again
// at once, whatever happened.
bool can_write_install_location();
bool can_write_install_location(const std::optional<std::filesystem::path>& executable);

// Marks the record attempted, moves the installed bundle aside, copies the
// staged one in, removes the old copy and starts the new program. On failure
// the message says why; the installed program is then the old one (or, when
// the old one could not be put back, the message names where it stayed).
Result<void> install_update(const Ready& ready);

// Renames a file system entry; the error is the system's text. Tests pass
// their own to the overload below to make one move fail.
Result<void> move_entry(const std::filesystem::path& from, const std::filesystem::path& to);
using MoveEntry = std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;
Result<void> install_update(const Ready& ready, const std::optional<std::filesystem::path>& executable,
                            const MoveEntry& move = move_entry);

// The start-up step: tidies the updates folder (every version folder but the
// staged one; "ready.json" when nothing is staged), discards a version whose
// install was already attempted (with the whole updates folder), and
// installs a pending one when the bundle's folder is writable. True when it
// installed and started the new copy: the process must end now.
bool apply_staged_update();
bool apply_staged_update(const std::optional<std::filesystem::path>& executable);

}  // namespace zuvano
