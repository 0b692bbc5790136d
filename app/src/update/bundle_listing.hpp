// The listing of a verified package: every folder, regular file and
// symbolic link the package put into the bundle, so that a staged bundle (and
// its copy beside the installed one) can be held to exactly what was
// verified. Pure rules and the listing's file format: nothing here reads the
// disk (bundle_files.hpp lists a bundle found on disk, and reads and writes
// the file).
//
// Paths are relative to the bundle, "/"-separated, without "." components,
// doubled or trailing "/"; the bundle itself is not listed. A folder holds
// only its path; a file its size, the lower-case hexadecimal SHA-256 of its
// bytes and whether its owner may execute it; a link the target it holds, as
// written (never followed). A listing found on disk may also hold entries of
// another kind (a FIFO, a socket, a device), which no package lists.
//
// The file ("listing.json" in the version folder, beside the bundle) is
// {"v":1,"entries":[…]} with one object per entry: "path" and "kind"
// ("folder", "file" or "link"), and "size", "sha256" and "executable" for a
// file, "target" for a link. Reading refuses any other format, an unknown
// kind, a member of the wrong type, a path given twice or not in the form
// above, and paths or targets that are not UTF-8 cannot be written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace zuvano {

inline constexpr const char* kListingFile = "listing.json";

struct ListedEntry {
    enum class Kind : std::uint8_t { Folder, File, Link, Other };
    Kind kind = Kind::Folder;
    std::uint64_t size = 0;   // a file's
    std::string sha256;       // a file's, lower-case hexadecimal
    bool executable = false;  // a file's owner execute bit
    std::string target;       // a link's
    friend bool operator==(const ListedEntry&, const ListedEntry&) = default;
};

// Entries by their path relative to the bundle, in byte order.
using BundleListing = std::map<std::string, ListedEntry>;

// The components of a package entry's "/"-separated name, without empty and
// "." ones (a doubled or trailing "/", a "./"); none when one is "..". The
// unpack writes an entry where these lead, and the listing names it by them.
std::optional<std::vector<std::string_view>> components_of(std::string_view name);

// The path of a package entry relative to the bundle "<bundle_name>/", in
// the listing's form: "" for the bundle itself, none for an entry outside it
// (another top-level name) or one whose name holds a ".." component.
std::optional<std::string> path_in_bundle(std::string_view entry_name, std::string_view bundle_name);

// Adds an entry, and each folder above it that is not listed yet (a package
// may leave its folders implicit). A later entry of the same path replaces
// the earlier one, as it does on disk.
void add_listed(BundleListing& listing, const std::string& path, ListedEntry entry);

// The first difference between what the package holds (`expected`) and what
// a bundle holds (`found`), in path order: "<path>: " and what differs. None
// when they are the same in every entry.
std::optional<std::string> listing_difference(const BundleListing& expected, const BundleListing& found);

// The listing file's text; fails with the JSON writer's text when a path or
// target is not UTF-8 (or an entry of another kind is given).
Result<std::string> listing_json(const BundleListing& listing);
// The listing of a file's text; a short message for anything it refuses.
Result<BundleListing> read_listing_json(std::string_view json);

}  // namespace zuvano
