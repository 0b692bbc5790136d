#include "update/bundle_rules.hpp"

#include <string_view>

namespace zuvano {

namespace fs = std::filesystem;

std::optional<fs::path> bundle_of_executable(const fs::path& executable) {
    fs::path at = executable;
    for (int level = 0; level < 3; ++level) {
        // "/" and "" have no parent (the library would answer "/" and "").
        if (!at.has_relative_path()) {
            return std::nullopt;
        }
        at = at.parent_path();
    }
    return at;
}

bool is_install_location(const fs::path& bundle) {
    // The tests look at the path's bytes. Reading them as text first, with
    // byte sequences that are not UTF-8 replaced, would give the same
    // answers: the three patterns are ASCII, and a replacement neither adds
    // nor removes an ASCII character.
    const std::string_view text = bundle.native();
    return text.ends_with(".app") && text.find("AppTranslocation") == std::string_view::npos &&
           !text.starts_with("/Volumes/");
}

fs::path old_copy_of(const fs::path& bundle) { return bundle.parent_path() / kOldCopyName; }

fs::path new_copy_of(const fs::path& bundle) { return bundle.parent_path() / kNewCopyName; }

fs::path executable_of(const fs::path& bundle) { return bundle / "Contents" / "MacOS" / "zuvano-app"; }

bool is_below(const fs::path& path, const fs::path& folder) {
    auto inner = path.begin();
    for (const fs::path& part : folder) {
        // A trailing separator reads as an empty last component.
        if (part.empty()) {
            break;
        }
        if (inner == path.end() || *inner != part) {
            return false;
        }
        ++inner;
    }
    return inner != path.end() && !inner->empty();
}

FileContent file_content(std::uint64_t size, std::string_view head) {
    if (size == 0) {
        return FileContent::Empty;
    }
    constexpr std::string_view kElfMagic = "\177ELF";
    constexpr char kElfClass64 = 2;
    constexpr std::uint64_t kElf32HeaderSize = 52;
    constexpr std::uint64_t kElf64HeaderSize = 64;
    if (head.empty() || !kElfMagic.starts_with(head.substr(0, kElfMagic.size()))) {
        return FileContent::Usable;
    }
    const bool wide = head.size() > kElfMagic.size() && head[kElfMagic.size()] == kElfClass64;
    return size < (wide ? kElf64HeaderSize : kElf32HeaderSize) ? FileContent::CutShort : FileContent::Usable;
}

LeftoverSteps leftover_steps(BundleState installed, BundleState old_copy, BundleState new_copy) {
    // Only the user's own entries are removed.
    const auto ours = [](BundleState state) { return state != BundleState::Missing && state != BundleState::Foreign; };
    LeftoverSteps steps;
    if (installed == BundleState::Foreign) {
        return steps;
    }
    if (installed == BundleState::Complete) {
        steps.remove_old = ours(old_copy);
        steps.remove_new = ours(new_copy);
    } else if (old_copy == BundleState::Complete) {
        steps.restore_old = true;
        steps.remove_new = ours(new_copy);
    } else {
        steps.remove_new = new_copy == BundleState::Incomplete;
    }
    return steps;
}

}  // namespace zuvano
