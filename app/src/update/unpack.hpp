// Unpacking a downloaded package (a zip of the application bundle) into its
// version folder, with libarchive.
//
// Entries are written below the version folder only: an absolute path, a
// ".." component or a path through a symbolic link (one made by an earlier
// entry included) is refused, for names and hard-link targets alike, and any
// refused or unreadable entry fails the whole package. Permission bits come from the entries, less the process's
// file-creation mask; owners are not restored.
//
// The package file is removed afterwards, whatever happened.
#pragma once

#include <filesystem>

#include "result.hpp"

namespace zuvano {

inline constexpr const char* kBundleName = "Zuvano App.app";
inline constexpr const char* kBundleExecutable = "Contents/MacOS/zuvano-app";
inline constexpr const char* kInvalidPackage = "pacote do macOS inválido";

// The path of the unpacked bundle "<folder>/Zuvano App.app" when the package
// unpacked and the bundle's executable exists (through links); otherwise
// "pacote do macOS inválido".
Result<std::filesystem::path> unpack_update_zip(const std::filesystem::path& package,
                                                const std::filesystem::path& folder);

}  // namespace zuvano
