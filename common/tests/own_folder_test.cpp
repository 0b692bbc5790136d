// Folders held by their descriptors: removal that never follows or touches
// what is not the user's, and paths that reach a folder through its
// descriptor whatever is put at its name.
#include "own_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using testing::give_to;
using testing::kNobody;
using testing::names_in;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

UniqueFd open_folder(const fs::path& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY)); }

// A folder of the user's whatever its bits, with links to what must stay.
TEST(RemoveTreeAt, TakesDownTheUsersTreeAndNeverFollowsALink) {
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside / "inner");
    write_text(outside / "kept", "x");
    ::chmod(outside.c_str(), 0750);

    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "read-only" / "deep");
    fs::create_directories(tree / "closed");
    write_text(tree / "read-only" / "deep" / "file", "x");
    write_text(tree / "closed" / "file", "x");
    fs::create_directory_symlink(outside, tree / "link-to-folder");
    fs::create_symlink(outside / "kept", tree / "read-only" / "link-to-file");
    ::chmod((tree / "read-only" / "deep").c_str(), 0555);
    ::chmod((tree / "read-only").c_str(), 0500);
    ::chmod((tree / "closed").c_str(), 0000);

    const UniqueFd parent = open_folder(dir.path());
    const TreeRemoval removal = remove_tree_at(parent.get(), "tree", tree);
    EXPECT_TRUE(removal.removed);
    EXPECT_TRUE(removal.foreign.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"inner", "kept"}));
    EXPECT_EQ(mode_of(outside), 0750u) << "nothing is changed through a link";

    // A link at the name itself goes as a link.
    fs::create_directory_symlink(outside, dir / "link");
    EXPECT_TRUE(remove_tree_at(parent.get(), "link", dir / "link").removed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"inner", "kept"}));

    // Nothing there counts as removed; names that are not one entry of the
    // folder are refused.
    EXPECT_TRUE(remove_tree_at(parent.get(), "missing", dir / "missing").removed);
    for (const char* name : {"", ".", "..", "outside/kept"}) {
        EXPECT_FALSE(remove_tree_at(parent.get(), name, dir / name).removed) << name;
    }
    EXPECT_TRUE(fs::exists(outside / "kept"));
}

// Another user's entries are neither entered, changed nor removed, wherever
// they stand in the tree; they are given back with their owner.
TEST(RemoveTreeAt, AnotherUsersEntriesAreLeftAndNamed) {
    if (!testing::second_user_available()) GTEST_SKIP() << testing::kNoSecondUser;
    TempDir dir;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "theirs" / "inside");
    fs::create_directories(tree / "mine");
    write_text(tree / "their-file", "x");
    write_text(tree / "mine" / "file", "x");
    ::chmod((tree / "theirs").c_str(), 0500);
    ASSERT_EQ(give_to(tree / "theirs", kNobody), "");
    ASSERT_EQ(give_to(tree / "their-file", kNobody), "");

    const UniqueFd parent = open_folder(dir.path());
    const TreeRemoval removal = remove_tree_at(parent.get(), "tree", tree);
    EXPECT_FALSE(removal.removed);
    ASSERT_EQ(removal.foreign.size(), 2u);
    for (const ForeignEntry& entry : removal.foreign) {
        EXPECT_TRUE(entry.path == tree / "theirs" || entry.path == tree / "their-file") << entry.path;
        EXPECT_EQ(entry.owner, kNobody.uid);
    }
    EXPECT_EQ(names_in(tree), (std::vector<std::string>{"their-file", "theirs"}));
    EXPECT_TRUE(fs::exists(tree / "theirs" / "inside"));
    EXPECT_EQ(mode_of(tree / "theirs"), 0500u);

    // Another user's folder at the name itself.
    EXPECT_FALSE(remove_tree_at(parent.get(), "tree", tree).removed);
    const UniqueFd inner = open_folder(tree);
    const TreeRemoval at_name = remove_tree_at(inner.get(), "theirs", tree / "theirs");
    ASSERT_EQ(at_name.foreign.size(), 1u);
    EXPECT_EQ(at_name.foreign[0].path, tree / "theirs");
}

// Another user keeps flipping the names inside a folder of theirs, beside
// the user's in a folder everyone may write (as /tmp), between folders and
// links to a folder of the user's; removing theirs, again and again, never
// reaches the user's folder.
TEST(RemoveTreeAt, AnotherUsersFlippingNamesNeverReachTheUsersFolder) {
    if (!testing::second_user_available()) GTEST_SKIP() << testing::kNoSecondUser;
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path mine = dir / "mine";
    fs::create_directory(mine);
    for (int i = 0; i < 12; ++i) write_text(mine / ("file" + std::to_string(i)), "x");
    ::chmod(mine.c_str(), 0700);
    const fs::path theirs = shared / ".old";

    {
        const testing::NameFlipper flipper(theirs, mine);
        struct stat seen {};
        ASSERT_EQ(::lstat(theirs.c_str(), &seen), 0);
        ASSERT_EQ(seen.st_uid, kNobody.uid);
        const UniqueFd parent = open_folder(shared);
        for (int round = 0; round < 200; ++round) {
            (void)remove_tree_at(parent.get(), ".old", theirs);
        }
    }
    EXPECT_EQ(names_in(mine).size(), 12u);
    EXPECT_EQ(mode_of(mine), 0700u);
}

TEST(FolderNames, EveryEntryButTheDots) {
    TempDir dir;
    write_text(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink("nowhere", dir / "link");
    const UniqueFd folder = open_folder(dir.path());
    auto names = folder_names(folder.get());
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"file", "folder", "link"}));
    // Twice from one descriptor: a listing never uses up the folder's own.
    EXPECT_EQ(folder_names(folder.get())->size(), 3u);
}

// What is reached through the descriptor is the folder opened, whatever is
// put at its name later; messages still name it by its path.
TEST(OwnFolder, ReachesTheFolderOpenedWhateverStandsAtItsNameSince) {
    TempDir dir;
    fs::create_directory(dir / "data");
    ::chmod((dir / "data").c_str(), 0700);
    auto opened = open_own_folder(dir / "data");
    ASSERT_TRUE(opened) << opened.error();
    const OwnFolder data{dir / "data", std::move(*opened)};

    fs::rename(dir / "data", dir / "moved");
    fs::create_directory(dir / "data");
    write_text(data.reach("file"), "through the descriptor");
    EXPECT_EQ(read_text(dir / "moved" / "file"), "through the descriptor");
    EXPECT_FALSE(fs::exists(dir / "data" / "file"));

    EXPECT_EQ(data.shown(data.reach("a/b").string() + ": No space left on device"),
              (dir / "data" / "a" / "b").string() + ": No space left on device");
    const std::string other_descriptor = reach_path(data.fd.get() * 10 + 1).string();
    EXPECT_EQ(data.shown(other_descriptor), other_descriptor) << "a longer number is another descriptor";

    // A folder below it is opened under the same rule, through it.
    fs::create_directory(dir / "moved" / "inner");
    ::chmod((dir / "moved" / "inner").c_str(), 0757);
    auto refused = data.folder("inner", MissingFolder::Left);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "outros utilizadores podem escrever na pasta " + (dir / "data" / "inner").string());
    auto made = data.folder("made", MissingFolder::Made);
    ASSERT_TRUE(made && *made);
    EXPECT_EQ((*made)->path, dir / "data" / "made");
    EXPECT_EQ(mode_of(dir / "moved" / "made"), 0700u);
    EXPECT_FALSE(data.folder("missing", MissingFolder::Left).value().has_value());
}

}  // namespace
}  // namespace zuvano
