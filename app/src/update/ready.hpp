// The staged-update record "ready.json" in the updates folder (see
// common/paths.hpp): which downloaded version waits to be installed, where
// its unpacked bundle is, and whether an install of it has been started.
//
// A record counts only while it is useful: unreadable or malformed files, a
// version not newer than the program's own and a bundle path that no longer
// exists all read as no record, silently. Writing replaces the file in one
// step, so a reader on another thread never finds half a record.
#pragma once

#include <optional>
#include <string_view>

#include "result.hpp"
#include "update/formats.hpp"

namespace zuvano {

inline constexpr const char* kReadyFile = "ready.json";

std::optional<Ready> read_ready();
// Fails with "sem pasta de dados" without an updates folder (which is not
// created here), else with the system's or the JSON writer's text.
Result<void> write_ready(const Ready& ready);
// The record when it names exactly this version.
std::optional<Ready> ready_for_version(const std::optional<Ready>& ready, std::string_view version);

}  // namespace zuvano
