// Unpacking a downloaded package (a zip of the application bundle) into its
// version folder, and keeping the listing of what it put into the bundle
// (bundle_listing.hpp) beside it, as "listing.json".
//
// Everything goes through the open version folder's descriptor, never by its
// path: the package ("download.part") is read from it, each entry is made
// relative to it with the *at calls (libarchive only reads the package; every
// folder on an entry's way is opened through the one above it, never through
// a link), the listing is written into it and the package removed from it. A
// folder put at the version folder's path, or at a path above it, after the
// folder was opened and checked is never written to.
//
// Entries are written below the version folder only: an absolute name, a
// ".." component or a path through a symbolic link (one made by an earlier
// entry included) is refused, for names and hard-link targets alike; "."
// components and doubled or trailing "/" are passed over, as in the
// listing's paths, and a name of nothing else is refused. Any refused or
// unreadable entry fails the whole package, as does an entry that is not a
// folder, regular file or link, a regular file whose size the package does
// not declare, and a bundle that is not a folder. An entry whose name an
// earlier one took replaces it (a folder only when empty; a link there is
// removed, never followed). Permission bits come from the entries, less the
// process's file-creation mask, a folder's once everything below it is
// written (so a read-only folder is filled first); modification times are
// restored, owners are not. A file's data goes to the offsets the package
// gives, so a gap between its blocks stays a hole.
//
// Room first: the package's headers are read once before anything is
// written, and the unpack does not start when the files' declared sizes and
// a spare margin (kUnpackSpareBytes) would not fit in the room the version
// folder's file system leaves this user. Then every write must succeed: the
// first that fails (a full disk, say) ends the unpack, naming the file and
// the system's reason, and so does an entry whose data runs past its
// declared size; one whose data falls short of it, or any warning libarchive
// gives while reading an entry's data, fails the package. The listing is
// made from the bytes as they are written, hashed on their way to the disk
// (a hole as the zeros it reads as), never read back.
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
// The package in its version folder, while it streams in and until unpacked.
inline constexpr const char* kDownloadFile = "download.part";

// Room kept free beyond the unpacked files: for the folders, the file
// system's own blocks, and the rest of the user's disk.
inline constexpr std::uint64_t kUnpackSpareBytes = std::uint64_t{64} << 20;

// The bytes this user may still write on the file system that holds the
// open folder `folder` (fstatvfs: available blocks times the fragment size);
// on failure "<shown>: <the system's text>".
Result<std::uint64_t> free_space(int folder, const std::filesystem::path& shown);

// What an unpack asks of the system; tests put their own room.
struct UnpackSettings {
    std::function<Result<std::uint64_t>(int folder, const std::filesystem::path& shown)> free_space =
        zuvano::free_space;
};

// Unpacks "download.part" of the open version folder `folder` into it;
// `shown` is that folder's path, for messages and the path returned. The
// path of the unpacked bundle "<shown>/Zuvano App.app" when the package
// unpacked, its listing was written and the bundle's executable exists
// (through links). Otherwise "pacote do macOS inválido" for a package that
// is not a bundle or breaks a rule above; "sem espaço para desempacotar em
// <shown>: precisa de <n> bytes, há <m>" when it does not fit (n counts the
// margin); "não foi possível desempacotar <path>: <reason>" when a write
// fails or an entry's data does not match its declared size; the listing
// file's error when it cannot be written.
Result<std::filesystem::path> unpack_update_zip(int folder, const std::filesystem::path& shown,
                                                const UnpackSettings& settings = {});

}  // namespace zuvano
