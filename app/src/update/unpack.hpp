// Unpacking a downloaded package (a zip of the application bundle) into its
// version folder, with libarchive, and keeping the listing of what it put
// into the bundle (bundle_listing.hpp) beside it, as "listing.json".
//
// Entries are written below the version folder only: an absolute path, a
// ".." component or a path through a symbolic link (one made by an earlier
// entry included) is refused, for names and hard-link targets alike, and any
// refused or unreadable entry fails the whole package, as does an entry that
// is not a folder, regular file or link, a regular file whose size the
// package does not declare, and a bundle that is not a folder. Permission
// bits come from the entries, less the process's file-creation mask; owners
// are not restored.
//
// Room first: the package's headers are read once before anything is
// written, and the unpack does not start when the files' declared sizes and
// a spare margin (kUnpackSpareBytes) would not fit in the room the version
// folder's file system leaves this user. Then every write must succeed: the
// first that fails (a full disk, say) ends the unpack, naming the file and
// the system's reason, and so does an entry whose data runs past its
// declared size; one whose data falls short of it, or any warning libarchive
// gives while reading an entry's data, fails the package. The listing is
// made from the bytes as they are written, hashed on their way to the disk,
// never read back.
//
// On failure the caller removes the version folder. The package file is
// removed afterwards, whatever happened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "result.hpp"

namespace zuvano {

inline constexpr const char* kBundleName = "Zuvano App.app";
inline constexpr const char* kBundleExecutable = "Contents/MacOS/zuvano-app";
inline constexpr const char* kInvalidPackage = "pacote do macOS inválido";

// Room kept free beyond the unpacked files: for the folders, the file
// system's own blocks, and the rest of the user's disk.
inline constexpr std::uint64_t kUnpackSpareBytes = std::uint64_t{64} << 20;

// The bytes this user may still write on the file system that holds
// `folder` (statvfs: available blocks times the fragment size); the system's
// text on failure.
Result<std::uint64_t> free_space(const std::filesystem::path& folder);

// What an unpack asks of the system; tests put their own room.
struct UnpackSettings {
    std::function<Result<std::uint64_t>(const std::filesystem::path& folder)> free_space = zuvano::free_space;
};

// The path of the unpacked bundle "<folder>/Zuvano App.app" when the package
// unpacked, its listing was written and the bundle's executable exists
// (through links). Otherwise "pacote do macOS inválido" for a package that
// is not a bundle or breaks a rule above; "sem espaço para desempacotar em
// <folder>: precisa de <n> bytes, há <m>" when it does not fit (n counts
// the margin); "não foi possível desempacotar <path>: <reason>" when a
// write fails or an entry's data does not match its declared size; the
// listing file's error when it cannot be written.
Result<std::filesystem::path> unpack_update_zip(const std::filesystem::path& package,
                                                const std::filesystem::path& folder,
                                                const UnpackSettings& settings = {});

}  // namespace zuvano
