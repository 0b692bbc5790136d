// The staged-update record "ready.json" in the updates folder (see
// common/paths.hpp): which downloaded version waits to be installed, where
// its unpacked bundle is, and whether an install of it has been started.
//
// The record names a program that will be run, so the folders it lives in
// must be the user's alone: the data folder's "Zuvano App", its "updates"
// and each version folder are made 0700, and used only while each is a real
// folder of this user that no other user may write to (open_own_folder_under
// in common/files.hpp); the record is read and written through the checked
// folders' descriptors. Where they are not, nothing is read, downloaded,
// staged or installed, and the error names the folder.
//
// A record counts only while it is useful and in its place: unreadable or
// malformed files, a link at the record's name, a version not newer than the
// program's own, a path that is not exactly the bundle of its own version
// folder ("<updates>/<version>/Zuvano App.app", byte for byte: not
// elsewhere, not through "..", not another version's), a version folder that
// is not the user's alone, and a bundle that is missing or a link all read as
// no record, silently. Writing replaces the file in one step through the
// checked folder, never through a link at its name, so a reader on another
// thread never finds half a record.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files.hpp"
#include "result.hpp"
#include "update/formats.hpp"

namespace zuvano {

inline constexpr const char* kReadyFile = "ready.json";

// The updates folder, open and checked: what is done in it goes through `fd`;
// `path` names it.
struct UpdatesFolder {
    std::filesystem::path path;
    UniqueFd fd;
};

// Opens the updates folder when it and the data folder are the user's alone,
// making them (0700) when `missing` is Made. None when no data folder can be
// known, or when one of them is missing and `missing` is Left. The error,
// when one of them is not the user's alone or cannot be opened, names the
// folder and says that nothing is downloaded or installed.
Result<std::optional<UpdatesFolder>> open_updates_folder(MissingFolder missing);

// Opens the version folder of `version` in the open updates folder under the
// same rule; empty when it is missing and `missing` is Left.
Result<UniqueFd> open_version_folder(const UpdatesFolder& updates, const std::string& version, MissingFolder missing);

// The only bundle a record of `version` may name:
// "<updates>/<version>/Zuvano App.app"; none when the version is not usable
// as one folder's name.
std::optional<std::filesystem::path> staged_bundle_path(const std::filesystem::path& updates,
                                                        std::string_view version);

// Whether `ready` names exactly the bundle of its own version folder
// (staged_bundle_path, byte for byte), that folder being the user's alone
// and the bundle a real folder, not a link; the error says which is wrong,
// naming the path. `read_ready` and the install both hold a record to it.
Result<void> check_record_place(const UpdatesFolder& updates, const Ready& ready);

std::optional<Ready> read_ready();
// Fails with "sem pasta de dados" without an updates folder (which is not
// created here), with the folder's refusal when it is not the user's alone,
// else with the system's or the JSON writer's text.
Result<void> write_ready(const Ready& ready);
// The same into the updates folder already open, through its descriptor.
Result<void> write_ready(const UpdatesFolder& updates, const Ready& ready);
// The record when it names exactly this version.
std::optional<Ready> ready_for_version(const std::optional<Ready>& ready, std::string_view version);

}  // namespace zuvano
