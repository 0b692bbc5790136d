// Folders held by their descriptors, and the work done below them.
//
// A check made on a folder's descriptor says nothing of what its path leads
// to a moment later: another user who may write a folder above it can put
// another folder at its name. So a folder checked as the user's alone
// (open_own_folder in files.hpp) is kept open as an `OwnFolder`, and every
// step below it goes through that descriptor: the `*at` calls, or, for a
// call that takes a path, a path that reaches the folder through the
// descriptor itself (`reach`: "/proc/self/fd/<n>/..."), which no rename of a
// folder above changes. Messages name the folder by the path it was opened
// at (`shown` turns a reached path back into that one).
//
// Removing a tree (remove_tree_at) goes through descriptors too, and holds
// in any folder, one others may write included (a bundle in /tmp, say):
// each folder is opened without following a link and checked on its
// descriptor, its entries are removed relative to it, and nothing is ever
// changed by path. An entry that is not this user's is never entered,
// changed or removed; it is given back for the caller to name. A link is
// removed as a link; what it points to is never touched. A folder of the
// user's that its owner may not write or read (a copied bundle may hold one)
// is made so through its own descriptor first.
//
// Nothing here logs; callers decide what a failure or a foreign entry means.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "result.hpp"

namespace zuvano {

// An entry that a removal left because it is another user's.
struct ForeignEntry {
    std::filesystem::path path;
    uid_t owner = 0;
};

// What remove_tree_at left: the entries of other users it met (nothing of
// theirs is touched), and whether the name itself is gone.
struct TreeRemoval {
    std::vector<ForeignEntry> foreign;
    bool removed = false;
};

// Removes `name` (a plain name) in the open folder `parent` with all it
// holds, as told above; `shown` names it in the foreign entries. Other
// failures (a file the system keeps) leave what could not go, silently.
TreeRemoval remove_tree_at(int parent, const std::string& name, const std::filesystem::path& shown);

// The names in the open folder `folder` ("." and ".." left out), in the
// order the system gives them; the system's text on failure.
Result<std::vector<std::string>> folder_names(int folder);

// A path that reaches `relative` below the open folder `folder` through its
// descriptor, for calls that take a path; valid while the descriptor is.
std::filesystem::path reach_path(int folder, const std::filesystem::path& relative = {});

// `text` with every path reached through the open folder `folder` named by
// `path`, the folder's own, instead.
std::string name_reached_paths(std::string text, int folder, const std::filesystem::path& path);

// A folder of the user's alone, open (see above).
struct OwnFolder {
    std::filesystem::path path;  // where it was opened; names it in messages
    UniqueFd fd;

    // `path` joined with `relative`, for messages.
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path / relative; }
    // reach_path through this folder's descriptor.
    std::filesystem::path reach(const std::filesystem::path& relative = {}) const {
        return reach_path(fd.get(), relative);
    }
    // `text` with every reached path named by `path` instead.
    std::string shown(std::string text) const { return name_reached_paths(std::move(text), fd.get(), path); }

    // The folder `name` in it under the same rule (open_own_folder_at);
    // none when it is missing and `missing` is Left.
    Result<std::optional<OwnFolder>> folder(const std::string& name, MissingFolder missing) const;

    Result<std::vector<std::string>> names() const { return folder_names(fd.get()); }
    TreeRemoval remove_tree(const std::string& name) const { return remove_tree_at(fd.get(), name, path / name); }
};

}  // namespace zuvano
