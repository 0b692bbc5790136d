// The bundle's path rules, the faithful folder copy and the detached start,
// on real folders and processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "own_folder.hpp"
#include "platform/start_process.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"
#include "update/bundle_files.hpp"
#include "update/bundle_rules.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// ---------------------------------------------------------------------------
// Path rules

TEST(BundleRules, BundleIsThreeLevelsAboveTheExecutable) {
    struct Case {
        const char* executable;
        std::optional<fs::path> bundle;
    };
    // The executable's parent is taken three times. The root counts as having no parent, so "/y/z"
    // fails at its third step although std::filesystem would give "/" again. For "a/b/c" the third
    // parent is the empty relative path, which still counts, while "b/c" runs out one step early.
    const Case cases[] = {
        {"/Applications/Zuvano App.app/Contents/MacOS/zuvano-app", fs::path("/Applications/Zuvano App.app")},
        {"/home/ana/bin/Zuvano App.app/Contents/MacOS/zuvano-app", fs::path("/home/ana/bin/Zuvano App.app")},
        // Whatever the levels are called.
        {"/opt/x/y/z", fs::path("/opt")},
        {"/x/y/z", fs::path("/")},
        // A level without a parent.
        {"/y/z", std::nullopt},
        {"/z", std::nullopt},
        {"/", std::nullopt},
        {"a/b/c", fs::path("")},
        {"b/c", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundle_of_executable(c.executable), c.bundle) << c.executable;
    }
}

TEST(BundleRules, InstallLocations) {
    struct Case {
        const char* bundle;
        bool allowed;
    };
    // A bundle is allowed only when its path ends exactly in lowercase ".app", with no trailing
    // slash, does not start with "/Volumes/" and holds no case-sensitive "AppTranslocation"
    // anywhere. Bytes that are not UTF-8 pass.
    const Case cases[] = {
        {"/Applications/Zuvano App.app", true},
        {"/home/ana/Zuvano App.app", true},
        {"/home/ana/Other Name.app", true},
        {"/srv/Volumes/Zuvano App.app", true},  // only a leading /Volumes/ counts
        {"/Volumes", false},
        {"relative/Zuvano App.app", true},
        {"/home/ana/\xff\xfe.app", true},  // bytes that are not UTF-8
        // Not a ".app" folder, exactly.
        {"/home/ana/build", false},
        {"/home/ana/Zuvano App.APP", false},
        {"/home/ana/Zuvano App.app/", false},
        {"/home/ana/Zuvano App.app.old", false},
        {"/home/ana/app", false},
        // Translocated copies.
        {"/private/var/folders/x/AppTranslocation/1234/d/Zuvano App.app", false},
        {"/home/ana/AppTranslocationX.app", false},
        {"/home/apptranslocation/Zuvano App.app", true},  // letter case counts
        // Mounted volumes.
        {"/Volumes/Zuvano App/Zuvano App.app", false},
        {"/Volumes/Zuvano App.app", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_install_location(c.bundle), c.allowed) << c.bundle;
    }
}

TEST(BundleRules, OldAndNewCopiesKeepTheirFixedNames) {
    // Both copies get one fixed dot-prefixed name in the bundle's parent folder whatever the
    // bundle is called, so a renamed bundle still finds the same leftovers.
    EXPECT_EQ(old_copy_of("/home/ana/Zuvano App.app"), fs::path("/home/ana/.Zuvano App.app.old"));
    EXPECT_EQ(old_copy_of("/home/ana/Ornament.app"), fs::path("/home/ana/.Zuvano App.app.old"));
    EXPECT_EQ(new_copy_of("/home/ana/Ornament.app"), fs::path("/home/ana/.Zuvano App.app.new"));
    EXPECT_EQ(executable_of("/a/Zuvano App.app"), fs::path("/a/Zuvano App.app/Contents/MacOS/zuvano-app"));
}

TEST(BundleRules, IsBelow) {
    struct Case {
        const char* path;
        const char* folder;
        bool below;
    };
    // Strictly below and by whole components: the folder itself, with or without a trailing slash,
    // is not below itself, "b.apps" is not under "b.app", and an absolute path is never below a
    // relative folder.
    const Case cases[] = {
        {"/a/b.app/Contents/MacOS/zuvano-app", "/a/b.app", true},
        {"/a/b.app/x", "/a/b.app/", true},
        {"/a/b.app", "/a/b.app", false},
        {"/a/b.app/", "/a/b.app", false},
        {"/a/b.apps/x", "/a/b.app", false},
        {"/a/x", "/a/b.app", false},
        {"/a", "/a/b.app", false},
        {"/x", "/", true},
        {"a/b", "a", true},
        {"/a/b", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_below(c.path, c.folder), c.below) << c.path << " below " << c.folder;
    }
}

TEST(BundleRules, LeftoversOfAnInstallCutShort) {
    using enum BundleState;
    struct Case {
        const char* what;
        BundleState installed, old_copy, new_copy;
        LeftoverSteps steps;
    };
    // Each row gives the install path, the old copy and the new copy, and the steps expected. An
    // old copy is removed only beside a whole installed bundle. A whole old copy is restored when
    // the install path is missing or incomplete. A new copy is removed when incomplete, or when
    // whole beside a whole bundle or a restore. Otherwise a whole new copy is kept. Foreign
    // entries are never removed, restored or replaced, and a Foreign install path stops every
    // step.
    const Case cases[] = {
        {"nothing left", Complete, Missing, Missing, {}},
        {"killed while copying", Complete, Missing, Incomplete, {.remove_new = true}},
        // The new copy, or after the exchange the old bundle in its place.
        {"killed before or after the exchange", Complete, Missing, Complete, {.remove_new = true}},
        {"killed while removing the old bundle", Complete, Incomplete, Missing, {.remove_old = true}},
        {"an old copy beside a whole bundle", Complete, Complete, Missing, {.remove_old = true}},
        {"both beside a whole bundle", Complete, Complete, Incomplete, {.remove_old = true, .remove_new = true}},
        {"killed between two renames", Missing, Complete, Complete, {.restore_old = true, .remove_new = true}},
        {"a half copy at the install path (an older install)", Incomplete, Complete, Missing, {.restore_old = true}},
        {"a half copy and a new copy", Incomplete, Complete, Incomplete, {.restore_old = true, .remove_new = true}},
        {"the install path gone", Missing, Complete, Missing, {.restore_old = true}},
        // Nothing whole to bring back.
        {"only a new copy that looks whole stays", Missing, Missing, Complete, {}},
        {"it stays beside half copies too", Incomplete, Incomplete, Complete, {}},
        {"a half new copy goes", Missing, Missing, Incomplete, {.remove_new = true}},
        {"half copies elsewhere stay", Incomplete, Incomplete, Missing, {}},
        {"nothing at all", Missing, Missing, Missing, {}},
        // Another user's entries at the names beside the bundle (in a folder
        // others may write) are never removed nor brought in.
        {"theirs at both names beside a whole bundle", Complete, Foreign, Foreign, {}},
        {"theirs at the old copy's name, ours half copied", Complete, Foreign, Incomplete, {.remove_new = true}},
        {"theirs never replaces a half copy", Incomplete, Foreign, Missing, {}},
        {"theirs never fills an empty install path", Missing, Foreign, Complete, {}},
        {"ours comes back beside theirs", Missing, Complete, Foreign, {.restore_old = true}},
        {"theirs at the install path: nothing is done", Foreign, Complete, Incomplete, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leftover_steps(c.installed, c.old_copy, c.new_copy), c.steps) << c.what;
    }
}

TEST(BundleRules, WhatAProgramOrLibraryHolds) {
    using enum FileContent;
    // The fifth ELF byte is the class: 2 for 64-bit files, whose header is 64 bytes, and 1 for
    // 32-bit ones, whose header is 52.
    const std::string elf64 = "\177ELF\x02";
    const std::string elf32 = "\177ELF\x01";
    struct Case {
        const char* what;
        std::uint64_t size;
        std::string head;
        FileContent content;
    };
    // Size 0 is Empty whatever was read. A head that starts with the ELF magic, or is a prefix of
    // it when shorter, is CutShort below its class's header size. Any class other than 1 or 2 is
    // held to the smaller 52. Anything else, an unread head included, is Usable.
    const Case cases[] = {
        {"empty", 0, "", Empty},
        {"empty, whatever was read", 0, "#!", Empty},
        {"a script", 10, "#!/bi", Usable},
        {"a one-byte file", 1, "x", Usable},
        {"a library's text", 5, "0.1.0", Usable},
        {"a file full of zeros", 4096, std::string(5, '\0'), Usable},
        // ELF files shorter than their header.
        {"64-bit, one byte short of its header", 63, elf64, CutShort},
        {"64-bit, its whole header", 64, elf64, Usable},
        {"32-bit, one byte short of its header", 51, elf32, CutShort},
        {"32-bit, its whole header", 52, elf32, Usable},
        {"another class, shorter than any header", 51, "\177ELF\x07", CutShort},
        {"another class, past the smaller header", 52, "\177ELF\x07", Usable},
        {"only the magic", 4, "\177ELF", CutShort},
        {"the magic's first bytes", 2, "\177E", CutShort},
        {"not the magic", 2, "\177X", Usable},
        {"large, its first bytes unread", 1 << 20, "", Usable},
        {"short, its first bytes unread", 3, "", Usable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_content(c.size, c.head), c.content) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Copy

fs::perms perms_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// The bits are set after writing so they are exactly those given, not narrowed by the creation
// mask.
void make_file(const fs::path& path, std::string_view text, fs::perms perms) {
    write_text(path, text);
    fs::permissions(path, perms);
}

// A small bundle with what a real one may hold: an executable, a library, a
// relative and a dangling link, a read-only folder and file, group-writable
// bits that a creation mask of 022 would drop.
void make_bundle(const fs::path& root) {
    fs::create_directories(root / "Contents/MacOS");
    fs::create_directories(root / "Contents/Frameworks");
    fs::create_directories(root / "Contents/Resources/locked");
    make_file(root / "Contents/MacOS/zuvano-app", "#!/bin/sh\nexit 0\n", fs::perms(0775));
    make_file(root / "Contents/Frameworks/libthing.so.1", "library", fs::perms(0664));
    // A relative link, whose target text a copy must keep as written rather than resolve.
    fs::create_symlink("libthing.so.1", root / "Contents/Frameworks/libthing.so");
    // Dangling on purpose: a copy that followed links would fail here.
    fs::create_symlink("../nowhere", root / "Contents/Frameworks/dangling");
    make_file(root / "Contents/Resources/locked/notes.txt", "notes", fs::perms(0444));
    // The folder is made read-only last, after its file has been written into it.
    fs::permissions(root / "Contents/Resources/locked", fs::perms(0555));
}

TEST(CopyTree, KeepsFilesLinksAndPermissionBits) {
    TempDir dir;
    // A mask of 022 would clear the group-writable bits of 0775 and 0664 if the copy relied on the
    // mode given at creation, so these bits show that copy_tree sets them itself.
    const mode_t mask = ::umask(022);
    make_bundle(dir / "from.app");
    ASSERT_TRUE(copy_tree(dir / "from.app", dir / "to.app"));
    ::umask(mask);

    for (const char* file : {"Contents/MacOS/zuvano-app", "Contents/Frameworks/libthing.so.1",
                             "Contents/Resources/locked/notes.txt"}) {
        const fs::path copied = dir / "to.app" / file;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copied))) << file;
        EXPECT_EQ(read_text(copied), read_text(dir / "from.app" / file)) << file;
        // Source bits were set exactly by make_file, so equality here means the copy reproduced
        // them.
        EXPECT_EQ(perms_of(copied), perms_of(dir / "from.app" / file)) << file;
    }
    // Fixed values as well, so the check does not rest on the source alone.
    EXPECT_EQ(perms_of(dir / "to.app/Contents/MacOS/zuvano-app"), fs::perms(0775));
    EXPECT_EQ(perms_of(dir / "to.app/Contents/Resources/locked"), fs::perms(0555));
    for (const char* link : {"Contents/Frameworks/libthing.so", "Contents/Frameworks/dangling"}) {
        const fs::path copied = dir / "to.app" / link;
        // A link must stay a link, compared by its target text, which also holds for the dangling
        // one.
        ASSERT_TRUE(fs::is_symlink(copied)) << link;
        EXPECT_EQ(fs::read_symlink(copied), fs::read_symlink(dir / "from.app" / link)) << link;
    }
    // Write bits back on both read-only folders so the trees can be removed after the test.
    fs::permissions(dir / "from.app/Contents/Resources/locked", fs::perms(0755));
    fs::permissions(dir / "to.app/Contents/Resources/locked", fs::perms(0755));
}

TEST(CopyTree, LeavesSetIdAndStickyBitsBehind) {
    TempDir dir;
    const mode_t mask = ::umask(022);
    make_bundle(dir / "from.app");
    // Opened up first so only the special bits set below differ from a plain tree.
    fs::permissions(dir / "from.app/Contents/Resources/locked", fs::perms(0755));
    fs::create_directory(dir / "from.app/Contents/shared");
    struct Case {
        const char* path;
        mode_t given;
        mode_t copied;
    };
    // Only the nine permission bits survive: set-user-id 04755 gives 0755, set-group-id 02755
    // gives 0755, sticky 01777 gives 0777, and 03755 on a folder gives 0755.
    const Case cases[] = {
        {"Contents/MacOS/zuvano-app", 04755, 0755},
        {"Contents/Frameworks/libthing.so.1", 02755, 0755},
        {"Contents/shared", 01777, 0777},
        {"Contents/Resources", 03755, 0755},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod((dir / "from.app" / c.path).c_str(), c.given), 0) << c.path;
    }
    ASSERT_TRUE(copy_tree(dir / "from.app", dir / "to.app"));
    ::umask(mask);
    for (const Case& c : cases) {
        EXPECT_EQ(perms_of(dir / "to.app" / c.path), fs::perms(c.copied)) << c.path;
    }
}

// Removing a bundle: folders its owner may not write or read are opened up
// as it goes down (as another user than root, whom no bits stop), and a link
// is removed as a link.
TEST(RemoveTreeAt, TakesDownABundlesReadOnlyFoldersButNotWhatALinkPointsTo) {
    TempDir dir;
    make_bundle(dir / "gone.app");
    // "deeper" with no bits at all under "closed" at 0500: neither can lose an entry until opened
    // up.
    fs::create_directories(dir / "gone.app/Contents/closed/deeper");
    fs::create_directories(dir / "elsewhere");
    make_file(dir / "elsewhere/keep", "keep", fs::perms(0644));
    // A link to a folder outside the bundle: removing must take away the link itself, not descend
    // through it, or "elsewhere/keep" would go too.
    fs::create_directory_symlink(dir / "elsewhere", dir / "gone.app/Contents/link");
    fs::permissions(dir / "gone.app/Contents/closed/deeper", fs::perms(0));
    fs::permissions(dir / "gone.app/Contents/closed", fs::perms(0500));
    const testing::RestrictedRun run = testing::run_restricted(
        [&] {
            const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
            // A name that does not exist still counts as removed.
            if (!remove_tree_at(folder.get(), "gone.app", dir / "gone.app").removed ||
                !remove_tree_at(folder.get(), "nothing.app", dir / "nothing.app").removed) {
                return 2;
            }
            // Exit codes: 2 when either removal reports failure, 1 when the bundle is still there,
            // 0 otherwise.
            return fs::exists(fs::symlink_status(dir / "gone.app")) ? 1 : 0;
        },
        dir.path());
    // The skip reason is non-empty only when the body could not be run as required.
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.code, 0);
    // Checked outside the run: what the link pointed to is untouched.
    EXPECT_EQ(read_text(dir / "elsewhere/keep"), "keep");
}

TEST(CopyTree, Failures) {
    TempDir dir;
    make_bundle(dir / "from.app");
    fs::permissions(dir / "from.app/Contents/Resources/locked", fs::perms(0755));

    // A missing source fails with its path and the system's text, before any destination is made.
    auto missing = copy_tree(dir / "gone.app", dir / "to.app");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (dir / "gone.app").string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(dir / "to.app"));

    write_text(dir / "file", "");
    // A file given as the source is refused with its path and the system's text.
    auto not_folder = copy_tree(dir / "file", dir / "to.app");
    ASSERT_FALSE(not_folder);
    EXPECT_EQ(not_folder.error(), (dir / "file").string() + ": Not a directory");

    fs::create_directory(dir / "taken.app");
    // An existing destination, even an empty folder, is refused, not merged into.
    auto taken = copy_tree(dir / "from.app", dir / "taken.app");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), (dir / "taken.app").string() + ": File exists");

    // A named pipe is neither file, folder nor link. The copy must tell it by type before opening
    // it, since opening a FIFO for reading waits for a writer. The failure is the program's own
    // message followed by the pipe's path.
    ASSERT_EQ(::mkfifo((dir / "from.app/Contents/pipe").c_str(), 0644), 0);
    auto fifo = copy_tree(dir / "from.app", dir / "to.app");
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error(), "não é ficheiro, pasta nem ligação: " + (dir / "from.app/Contents/pipe").string());
}

// An entry the user may not read fails the copy naming that entry, not only
// with the system's text (as another user than root, whom no bits stop).
TEST(CopyTree, AnEntryThatCannotBeReadIsNamed) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* closed;  // made unreadable, relative to the bundle
    };
    const Case cases[] = {
        {"a folder", "Contents/Resources/locked"},
        {"a file", "Contents/Frameworks/libthing.so.1"},
    };
    for (const Case& c : cases) {
        const fs::path from = dir / "from.app";
        make_bundle(from);
        // The locked folder is opened first, so in the file case only the chosen entry is
        // unreadable.
        fs::permissions(from / "Contents/Resources/locked", fs::perms(0755));
        fs::permissions(from / c.closed, fs::perms(0));
        // The expected failure names the full path of the closed entry, then the system's text.
        const std::string expected = (from / c.closed).string() + ": Permission denied";
        const testing::RestrictedRun run = testing::run_restricted(
            [&] {
                auto copied = copy_tree(from, dir / "to.app");
                if (copied || copied.error() != expected) {
                    // Only the exit code returns from the run, so stderr says what came back
                    // instead.
                    std::fprintf(stderr, "%s: %s\n", c.what, copied ? "copied" : copied.error().c_str());
                    return 1;
                }
                return 0;
            },
            dir.path());
        // Bits are restored before any skip or check, so the tree can still be removed whatever
        // happened.
        fs::permissions(from / c.closed, fs::perms(0755));
        if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
        EXPECT_EQ(run.code, 0) << c.what << ": not \"" << expected << "\"";
        // Both trees go so the next case rebuilds the source and its copy does not meet an
        // existing destination.
        fs::remove_all(from);
        fs::remove_all(dir / "to.app");
    }
}

// ---------------------------------------------------------------------------
// Whether a bundle can run

TEST(CheckBundle, WhatABundleNeedsInsideIt) {
    TempDir dir;
    write_text(dir / "outside.so", "library");
    const fs::path kLibrary = "Contents/Frameworks/libwebgpu_wrapper.so";
    const std::string elf64 = "\177ELF\x02";
    // The least a bundle needs to run: the program and the wrapper library, each a non-empty file
    // inside the bundle.
    const auto whole = [&](const fs::path& b) {
        fs::create_directories(b / "Contents/MacOS");
        fs::create_directories(b / "Contents/Frameworks");
        make_file(b / "Contents/MacOS/zuvano-app", "#!/bin/sh\n", fs::perms(0755));
        make_file(b / "Contents/Frameworks/libwebgpu_wrapper.so", "library", fs::perms(0644));
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::string error;  // empty: can run
    };
    // Links pass when they end at a file inside the bundle. A two-byte script passes, and so does
    // an ELF file of exactly its 64-byte header, 5 bytes plus 59.
    const std::vector<Case> valid = {
        {"as the build lays it out", [](const fs::path&) {}, ""},
        {"the program a link inside the bundle",
         [](const fs::path& b) {
             fs::rename(b / "Contents/MacOS/zuvano-app", b / "Contents/MacOS/zuvano-app-1");
             fs::create_symlink("zuvano-app-1", b / "Contents/MacOS/zuvano-app");
         },
         ""},
        {"the library a link inside the bundle",
         [](const fs::path& b) {
             fs::rename(b / "Contents/Frameworks/libwebgpu_wrapper.so", b / "Contents/lib.so");
             fs::create_symlink("../lib.so", b / "Contents/Frameworks/libwebgpu_wrapper.so");
         },
         ""},
        {"the program a one-line script", [](const fs::path& b) { write_text(executable_of(b), "#!"); }, ""},
        {"the library a whole ELF header",
         [&](const fs::path& b) { write_text(b / kLibrary, elf64 + std::string(59, '\0')); }, ""},
        {"the program a whole ELF header",
         [&](const fs::path& b) { write_text(executable_of(b), elf64 + std::string(59, '\0')); }, ""},
    };
    // A link out of the bundle, directly or through a linked folder, counts as missing, like a
    // dangling one. Empty files, also behind a link, and ELF files cut inside their header fail
    // with their own messages. Each message names the path inside the bundle.
    const std::vector<Case> invalid = {
        {"the library a link out of the bundle",
         [&](const fs::path& b) {
             fs::remove(b / "Contents/Frameworks/libwebgpu_wrapper.so");
             fs::create_symlink(dir / "outside.so", b / "Contents/Frameworks/libwebgpu_wrapper.so");
         },
         "falta Contents/Frameworks/libwebgpu_wrapper.so"},
        {"the library a link that leads nowhere",
         [](const fs::path& b) {
             fs::remove(b / "Contents/Frameworks/libwebgpu_wrapper.so");
             fs::create_symlink("gone.so", b / "Contents/Frameworks/libwebgpu_wrapper.so");
         },
         "falta Contents/Frameworks/libwebgpu_wrapper.so"},
        {"the program a link through a folder out of the bundle",
         [&](const fs::path& b) {
             fs::remove_all(b / "Contents/MacOS");
             fs::create_directories(dir / "elsewhere");
             make_file(dir / "elsewhere/zuvano-app", "#!/bin/sh\n", fs::perms(0755));
             fs::create_directory_symlink(dir / "elsewhere", b / "Contents/MacOS");
         },
         "falta Contents/MacOS/zuvano-app"},
        {"no bundle at all", [](const fs::path& b) { fs::remove_all(b); }, "falta Contents/MacOS/zuvano-app"},
        // What a power cut can leave of files written without a sync.
        {"the program empty", [](const fs::path& b) { write_text(executable_of(b), ""); },
         "vazio: Contents/MacOS/zuvano-app"},
        {"the library empty", [&](const fs::path& b) { write_text(b / kLibrary, ""); },
         "vazio: Contents/Frameworks/libwebgpu_wrapper.so"},
        {"the library a link to an empty file",
         [&](const fs::path& b) {
             write_text(b / "Contents/lib.so", "");
             fs::remove(b / kLibrary);
             fs::create_symlink("../lib.so", b / kLibrary);
         },
         "vazio: Contents/Frameworks/libwebgpu_wrapper.so"},
        {"the program an ELF file cut inside its header",
         [&](const fs::path& b) { write_text(executable_of(b), elf64 + std::string(40, '\0')); },
         "cortado: Contents/MacOS/zuvano-app"},
        {"the library an ELF file cut inside its header",
         [&](const fs::path& b) { write_text(b / kLibrary, elf64.substr(0, 4)); },
         "cortado: Contents/Frameworks/libwebgpu_wrapper.so"},
        // Past a 32-bit header but short of a 64-bit one: only the class
        // byte, read from the disk, tells them apart.
        {"the library a 64-bit ELF file of 60 bytes",
         [&](const fs::path& b) { write_text(b / kLibrary, elf64 + std::string(55, '\0')); },
         "cortado: Contents/Frameworks/libwebgpu_wrapper.so"},
        {"the library a 64-bit ELF file one byte short of its header",
         [&](const fs::path& b) { write_text(b / kLibrary, elf64 + std::string(58, '\0')); },
         "cortado: Contents/Frameworks/libwebgpu_wrapper.so"},
        {"the program a 64-bit ELF file one byte short of its header",
         [&](const fs::path& b) { write_text(executable_of(b), elf64 + std::string(58, '\0')); },
         "cortado: Contents/MacOS/zuvano-app"},
    };
    int n = 0;
    for (const auto* table : {&valid, &invalid}) {
        for (const Case& c : *table) {
            // A fresh numbered folder per case, so no case sees what another changed.
            const fs::path bundle = dir / ("b" + std::to_string(n++) + ".app");
            whole(bundle);
            c.change(bundle);
            auto checked = check_bundle(bundle);
            EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.what;
            // bundle_state must agree with check_bundle: Complete when it can run, Incomplete when
            // a folder is there but wrong, Missing when it is gone.
            const BundleState state = c.error.empty()
                                          ? BundleState::Complete
                                          : (fs::exists(bundle) ? BundleState::Incomplete : BundleState::Missing);
            EXPECT_EQ(bundle_state(bundle), state) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Detached start

struct ProcStat {
    // The third, fourth and sixth fields of /proc/<pid>/stat: state, parent pid and session id.
    char state;
    pid_t parent;
    pid_t session;
};

std::optional<ProcStat> proc_stat(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Fields are read after the last ')', as the command name in parentheses may itself hold
    // spaces or parentheses.
    const auto close = text.rfind(')');
    // No ')' at all: the file could not be read, as when the process has already gone.
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream rest(text.substr(close + 1));
    ProcStat stat{};
    // The process group is read only to reach the session field after it.
    pid_t group = 0;
    rest >> stat.state >> stat.parent >> group >> stat.session;
    return stat;
}

// Waits for a file that another process writes, a long time at most.
bool wait_for_file(const fs::path& path) {
    // At most 600 tries of 50 ms, about 30 seconds.
    for (int i = 0; i < 600; ++i) {
        if (fs::exists(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(StartDetached, RunsInItsOwnSessionAndIsNotOurChild) {
    TempDir dir;
    // The program reports its pid and standard input, then waits for "go".
    make_file(dir / "program",
              "#!/bin/sh\n"
              "readlink /proc/$$/fd/0 > \"$1/stdin\"\n"
              // Let go of the test's output at once: a test runner waits for
              // every holder of its pipes.
              "exec >/dev/null 2>&1\n"
              "echo \"$2\" > \"$1/argument\"\n"
              "echo $$ > \"$1/pid.part\" && mv \"$1/pid.part\" \"$1/pid\"\n"
              "i=0; while [ -d \"$1\" ] && [ ! -e \"$1/go\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n",
              fs::perms(0755));
    // "two words" must arrive as one argument, which the script writes back from $2.
    ASSERT_TRUE(start_detached(dir / "program", {dir.path().string(), "two words"}));
    ASSERT_TRUE(wait_for_file(dir / "pid"));
    const pid_t pid = std::stoi(read_text(dir / "pid"));
    // Read before "go" is written, while the program still waits and so is still alive.
    const auto stat = proc_stat(pid);
    write_text(dir / "go", "");
    ASSERT_TRUE(stat);
    // Not our child: its parent is whichever process took it in.
    EXPECT_NE(stat->parent, ::getpid());
    // A session of its own, led by the intermediate process that started it
    // and ended at once, so it can never take a controlling terminal.
    EXPECT_NE(stat->session, ::getsid(0));
    EXPECT_NE(stat->session, pid);
    // Standard input is /dev/null, as readlink on its descriptor 0 reports.
    EXPECT_EQ(read_text(dir / "stdin"), "/dev/null\n");
    EXPECT_EQ(read_text(dir / "argument"), "two words\n");
}

TEST(StartDetached, AfterThisProcessWaitsForItsEnd) {
    TempDir dir;
    make_file(dir / "program",
              "#!/bin/sh\n"
              "exec >/dev/null 2>&1\n"
              "echo $$ > \"$1/pid.part\" && mv \"$1/pid.part\" \"$1/pid\"\n",
              fs::perms(0755));
    // A child process starts the program and ends when told.
    int ready[2], go[2];
    // "ready" carries the start's result out of the child; "go" tells the child when to end.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // In the child: the program is to run only once this child has ended.
        const char started = start_detached(dir / "program", {dir.path().string()}, StartWhen::AfterThisProcess) ? 1 : 0;
        [[maybe_unused]] ssize_t written = ::write(ready[1], &started, 1);
        char byte;
        [[maybe_unused]] ssize_t got = ::read(go[0], &byte, 1);
        ::_exit(0);
    }
    char started = 0;
    // Blocks until the child has made its start.
    ASSERT_EQ(::read(ready[0], &started, 1), 1);
    EXPECT_EQ(started, 1);
    // The child is still alive, blocked reading "go", so the program must not have run yet.
    EXPECT_FALSE(fs::exists(dir / "pid")) << "ran while the process that started it still lives";

    ASSERT_EQ(::write(go[1], "x", 1), 1);
    // The child is reaped before waiting for the program's file, which should appear only now.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(wait_for_file(dir / "pid"));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) {
        ::close(fd);
    }

    // Whether the program can run at all is known at once.
    fs::permissions(dir / "program", fs::perms(0644));
    // With no execute bits the refusal comes back from the call itself, not later from the delayed
    // start.
    auto refused = start_detached(dir / "program", {}, StartWhen::AfterThisProcess);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Permission denied");
}

TEST(StartDetached, FailuresCarryTheSystemText) {
    TempDir dir;
    // A missing program fails with the system's text alone, without the path that copy_tree errors
    // carry.
    auto missing = start_detached(dir / "nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");

    make_file(dir / "not-executable", "#!/bin/sh\n", fs::perms(0644));
    // No execute bit at all: refused even for root.
    auto refused = start_detached(dir / "not-executable");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Permission denied");
}

}  // namespace
}  // namespace zuvano
