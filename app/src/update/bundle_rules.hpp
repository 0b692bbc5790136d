// Where the program's bundle lives, whether the updater may replace it in
// place, what a bundle needs to run, and what an install cut short leaves
// for the next one to tidy. Pure rules on paths and states: nothing here
// reads the disk or asks the system.
//
// A bundle is the folder "<name>.app" holding the program at
// Contents/MacOS/zuvano-app. It is replaced in place only when it stands
// where the user put it: a copy that the system runs from a translocated
// location ("AppTranslocation" in its path) or from a mounted volume
// ("/Volumes/...") is never touched, nor a program that is not inside a
// ".app" folder at all (a build folder, say).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zuvano {

// Names used beside the installed bundle during an install. The write probe
// is made under a fresh name that begins with this one (six random letters
// or digits after a "."), so that nothing anyone leaves at a name stops it.
inline constexpr const char* kProbeFileName = ".zuvano-escrita";
// The previous bundle while the new one is copied in. Fixed, whatever the
// installed bundle's own name.
inline constexpr const char* kOldCopyName = ".Zuvano App.app.old";
// The new bundle while it is copied in beside the installed one, before one
// step puts it in place. Fixed too.
inline constexpr const char* kNewCopyName = ".Zuvano App.app.new";

// What a bundle needs to run, relative to the bundle: its program and the
// WebGPU library the build puts beside it (the program finds that library
// relative to itself, so a bundle without it cannot start).
struct BundleNeed {
    const char* path;
    bool executable;
};
inline constexpr BundleNeed kBundleNeeds[] = {
    {"Contents/MacOS/zuvano-app", true},
    {"Contents/Frameworks/libwebgpu_wrapper.so", false},
};

// What a program or library holds, judged from its size and its first bytes
// alone: nothing at all, or less than an ELF file's header while it begins
// as one (the bytes it has are the first of "\x7fELF"); neither can be
// loaded, and a power cut after an unsynced write leaves files so. The
// header is 64 bytes for a 64-bit file (the byte after the magic is 2), 52
// otherwise. Anything else counts as usable: a program may be a script
// ("#!"), and nothing more of a file is looked at.
enum class FileContent : std::uint8_t { Usable, Empty, CutShort };
// The most first bytes the rule looks at: the magic and the class byte.
inline constexpr std::size_t kFileHeadSize = 5;
// `head` holds the file's first bytes, up to kFileHeadSize of them; none
// when they could not be read, and then only an empty file is refused.
FileContent file_content(std::uint64_t size, std::string_view head);

// The bundle that holds an executable: the folder three levels up
// (<bundle>/Contents/MacOS/<program>); none when a level has no parent.
std::optional<std::filesystem::path> bundle_of_executable(const std::filesystem::path& executable);

// Whether a bundle at this path may be replaced in place: its text ends in
// ".app" (exactly, letter case included), holds no "AppTranslocation"
// anywhere and does not begin with "/Volumes/".
bool is_install_location(const std::filesystem::path& bundle);

// The old copy beside a bundle: its last component replaced by
// ".Zuvano App.app.old".
std::filesystem::path old_copy_of(const std::filesystem::path& bundle);

// The new copy beside a bundle: its last component replaced by
// ".Zuvano App.app.new".
std::filesystem::path new_copy_of(const std::filesystem::path& bundle);

// The program inside a bundle: Contents/MacOS/zuvano-app.
std::filesystem::path executable_of(const std::filesystem::path& bundle);

// Whether `path` lies below `folder`, both taken as written (the caller
// resolves links first); the folder itself is not below itself.
bool is_below(const std::filesystem::path& path, const std::filesystem::path& folder);

// A bundle folder as found on disk: nothing there, there but lacking
// something of kBundleNeeds, or able to run; or another user's entry, which
// is neither trusted nor touched, whatever it holds (beside a bundle in a
// folder others may write, anyone may put one at these names).
enum class BundleState : std::uint8_t { Missing, Incomplete, Complete, Foreign };

// What to do with the bundles an install cut short may have left: the
// installed one, the old copy and the new copy. Whatever happens, the only
// complete bundle is never removed: an old copy that is complete comes back
// to the install path when nothing complete stands there, and a new copy
// that looks complete stays when it is all there is (it may not hold every
// byte, so it is never put in place either). Another user's entry is never
// removed nor put in place, and counts as nothing there; with another user's
// entry at the install path nothing is done at all.
struct LeftoverSteps {
    bool restore_old = false;  // the old copy replaces what is at the install path
    bool remove_old = false;
    bool remove_new = false;
    bool operator==(const LeftoverSteps&) const = default;
};
LeftoverSteps leftover_steps(BundleState installed, BundleState old_copy, BundleState new_copy);

}  // namespace zuvano
