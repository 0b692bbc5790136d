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

fs::path executable_of(const fs::path& bundle) { return bundle / "Contents" / "MacOS" / "zuvano-app"; }

}  // namespace zuvano
