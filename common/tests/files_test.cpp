// Reading and writing small files against what may stand in their place:
// FIFOs, devices, folders, huge files and symbolic links.
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::make_old;
using testing::names_in;
using testing::read_text;
using testing::ScopedFileSizeLimit;
using testing::TempDir;
using testing::write_text;

constexpr std::size_t kLimit = 1000;

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

// A copy of /dev/zero's device node; only a privileged user may make one.
bool make_zero_device(const fs::path& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; }

mode_t file_type(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

void make_sparse(const fs::path& path, off_t size) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::ftruncate(fd.get(), size), 0);
}

TEST(UniqueFd, ClosesOnceAndMoves) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd a(raw);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), raw);
        UniqueFd c;
        c = std::move(b);
        EXPECT_EQ(c.get(), raw);
        EXPECT_NE(::fcntl(raw, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed by the last owner
}

TEST(ReadRegularFile, WhatStandsInTheFilesPlace) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        ReadStatus status;
        std::string bytes;
    };
    const std::string at_limit(kLimit, 'a');
    const Case cases[] = {
        {"regular file", [](const fs::path& p) { write_text(p, "{}"); }, ReadStatus::Ok, "{}"},
        {"empty file", [](const fs::path& p) { write_text(p, ""); }, ReadStatus::Ok, ""},
        {"exactly the limit", [&](const fs::path& p) { write_text(p, at_limit); }, ReadStatus::Ok, at_limit},
        {"link to a regular file",
         [&](const fs::path& p) {
             write_text(dir / "real", "linked");
             fs::create_symlink("real", p);
         },
         ReadStatus::Ok, "linked"},
        {"missing", [](const fs::path&) {}, ReadStatus::Unreadable, ""},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, ReadStatus::Unreadable, ""},
        {"no permission",
         [](const fs::path& p) {
             write_text(p, "secret");
             fs::permissions(p, fs::perms::none);
         },
         // A privileged user reads it anyway.
         ::geteuid() == 0 ? ReadStatus::Ok : ReadStatus::Unreadable, ::geteuid() == 0 ? "secret" : ""},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, ReadStatus::NotRegular, ""},
        {"FIFO without a writer", [](const fs::path& p) { make_fifo(p); }, ReadStatus::NotRegular, ""},
        {"link to a FIFO",
         [&](const fs::path& p) {
             make_fifo(dir / "fifo-target");
             fs::create_symlink(dir / "fifo-target", p);
         },
         ReadStatus::NotRegular, ""},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, ReadStatus::NotRegular,
         ""},
        {"one byte over the limit", [&](const fs::path& p) { write_text(p, at_limit + "}"); }, ReadStatus::TooLarge,
         ""},
        {"huge sparse file", [](const fs::path& p) { make_sparse(p, off_t{1} << 32); }, ReadStatus::TooLarge, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path path = dir / ("case" + std::to_string(n++));
        c.make(path);
        FileRead read = read_regular_file(path, kLimit);
        EXPECT_EQ(read.status, c.status) << c.what << ": " << read.message;
        EXPECT_EQ(read.bytes, c.bytes) << c.what;
        EXPECT_EQ(read.message.empty(), read.ok()) << c.what;
    }
}

class AtomicWrite : public ::testing::Test {
protected:
    TempDir dir;
    fs::path path = dir / "prefs.json";
};

TEST_F(AtomicWrite, CreatesAndReplacesLeavingNoTemporaryFile) {
    ASSERT_TRUE(write_file_atomically(path, "first").ok());
    EXPECT_EQ(read_text(path), "first");
    ASSERT_TRUE(write_file_atomically(path, "second, longer").ok());
    ASSERT_TRUE(write_file_atomically(path, "3").ok());
    EXPECT_EQ(read_text(path), "3");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"prefs.json"});
}

TEST_F(AtomicWrite, NewFileTakesTheModeLessTheCreationMask) {
    ASSERT_TRUE(write_file_atomically(path, "x", 0640).ok());
    auto perms = fs::status(path).permissions();
    EXPECT_EQ(perms & fs::perms::others_all, fs::perms::none);
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
}

TEST_F(AtomicWrite, ThroughSymbolicLinksTheTargetIsReplacedAndTheLinksStay) {
    struct Case {
        const char* what;
        std::vector<std::pair<fs::path, fs::path>> links;  // link -> what it names
        fs::path target;
    };
    const Case cases[] = {
        {"relative link into another folder", {{"prefs.json", "dotfiles/prefs.json"}}, "dotfiles/prefs.json"},
        {"absolute link", {{"prefs.json", dir / "dotfiles" / "real.json"}}, "dotfiles/real.json"},
        {"chain of two links",
         {{"prefs.json", "dotfiles/middle"}, {"dotfiles/middle", "real.json"}},
         "dotfiles/real.json"},
        {"dangling link creates its target", {{"prefs.json", "dotfiles/new.json"}}, "dotfiles/new.json"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "dotfiles");
        fs::remove(path);
        fs::create_directory(dir / "dotfiles");
        for (const auto& [link, names] : c.links) fs::create_symlink(names, dir / link);
        if (std::string(c.what).find("dangling") == std::string::npos) write_text(dir / c.target, "old");

        ASSERT_TRUE(write_file_atomically(path, "new").ok()) << c.what;

        for (const auto& [link, names] : c.links) {
            ASSERT_TRUE(fs::is_symlink(dir / link)) << c.what;
            EXPECT_EQ(fs::read_symlink(dir / link), names) << c.what;
        }
        EXPECT_EQ(read_text(dir / c.target), "new") << c.what;
        EXPECT_EQ(read_text(path), "new") << c.what;
    }
}

TEST_F(AtomicWrite, PlantedTemporaryLinkIsNotWrittenThrough) {
    write_text(dir / "victim", "untouched");
    fs::create_symlink(dir / "victim", dir / "prefs.json.tmp");
    ASSERT_TRUE(write_file_atomically(path, "new").ok());
    EXPECT_EQ(read_text(dir / "victim"), "untouched");
    EXPECT_TRUE(fs::is_symlink(dir / "prefs.json.tmp"));
    EXPECT_EQ(read_text(path), "new");
}

TEST_F(AtomicWrite, FolderInThePlaceIsRefusedAndKept) {
    fs::create_directories(path / "keep");
    auto result = write_file_atomically(path, "new");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "not a regular file");
    EXPECT_TRUE(fs::is_directory(path / "keep"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"prefs.json"});
}

TEST_F(AtomicWrite, OnlyARegularFileIsReplacedEvenThroughALink) {
    struct Case {
        const char* what;
        bool through_link;
        mode_t type;
    };
    const Case cases[] = {
        {"FIFO in the file's place", false, S_IFIFO},
        {"link to a FIFO", true, S_IFIFO},
        // What a link to /dev/zero would do to the system's device.
        {"device node in the file's place", false, S_IFCHR},
        {"link to a device node", true, S_IFCHR},
    };
    for (const auto& c : cases) {
        TempDir here;
        const fs::path file = here / "prefs.json";
        const fs::path node = c.through_link ? here / "elsewhere" : file;
        if (c.type == S_IFCHR && !make_zero_device(node)) {
            std::cout << "skipped without the right to make device nodes: " << c.what << "\n";
            continue;
        }
        if (c.type == S_IFIFO) make_fifo(node);
        if (c.through_link) fs::create_symlink(node, file);

        auto result = write_file_atomically(file, "new");

        EXPECT_FALSE(result.ok()) << c.what;
        if (!result.ok()) {
            EXPECT_EQ(result.error(), c.through_link ? node.string() + ": not a regular file" : "not a regular file")
                << c.what;
        }
        EXPECT_EQ(file_type(node), c.type) << c.what;
        if (c.through_link) {
            EXPECT_EQ(fs::read_symlink(file), node) << c.what;
        }
        const auto expected = c.through_link ? std::vector<std::string>{"elsewhere", "prefs.json"}
                                             : std::vector<std::string>{"prefs.json"};
        EXPECT_EQ(names_in(here.path()), expected) << c.what;
    }
}

// A replaced file keeps its permission bits, whatever the creation mask,
// but never the group's or others' write bits: a file that anyone could
// write (planted so, or made so by an editor) is the user's alone once
// written.
TEST_F(AtomicWrite, ReplacedFileKeepsItsPermissionBitsButOthersWrite) {
    struct Case {
        const char* what;
        fs::perms mode;
        fs::perms kept;
        bool through_link;
    };
    const Case cases[] = {
        {"private", fs::perms(0600), fs::perms(0600), false},
        {"readable by its group", fs::perms(0640), fs::perms(0640), false},
        {"read-only for its owner", fs::perms(0400), fs::perms(0400), false},
        {"readable by all", fs::perms(0644), fs::perms(0644), false},
        {"executable", fs::perms(0755), fs::perms(0755), false},
        {"writable by all", fs::perms(0666), fs::perms(0644), false},
        {"writable by its group", fs::perms(0660), fs::perms(0640), false},
        {"writable by others alone", fs::perms(0602), fs::perms(0600), false},
        {"everything", fs::perms(0777), fs::perms(0755), false},
        {"private, through a link", fs::perms(0600), fs::perms(0600), true},
        {"writable by all, through a link", fs::perms(0666), fs::perms(0644), true},
    };
    for (const auto& c : cases) {
        TempDir here;
        const fs::path file = here / "prefs.json";
        const fs::path target = c.through_link ? here / "elsewhere" : file;
        write_text(target, "old");
        fs::permissions(target, c.mode);
        if (c.through_link) fs::create_symlink(target, file);

        const mode_t mask = ::umask(0);  // the creation mask takes nothing away: only the rule does
        auto written = write_file_atomically(file, "new");
        ::umask(mask);
        ASSERT_TRUE(written) << c.what << ": " << written.error();

        EXPECT_EQ(read_text(target), "new") << c.what;
        EXPECT_EQ(fs::status(target).permissions(), c.kept) << c.what;
    }
}

TEST_F(AtomicWrite, FailedWriteRemovesItsTemporaryFileAndKeepsTheOldOne) {
    write_text(path, "old");
    Result<void> result;
    {
        ScopedFileSizeLimit full(4);  // as a full disk would
        result = write_file_atomically(path, "longer than the room left");
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "File too large");
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"prefs.json"});
}

TEST_F(AtomicWrite, MissingFolderIsAnError) {
    EXPECT_FALSE(write_file_atomically(dir / "absent" / "prefs.json", "x").ok());
}

TEST_F(AtomicWrite, TwoWritersNeverMixTheirBytes) {
    const std::string a(20000, 'a'), b(30000, 'b');
    constexpr int kRounds = 25;
    std::atomic<int> failures = 0;
    auto writer = [&](const std::string& text) {
        for (int i = 0; i < kRounds; ++i) {
            if (!write_file_atomically(path, text).ok()) ++failures;
        }
    };
    std::thread first(writer, a), second(writer, b);
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    std::string result = read_text(path);
    EXPECT_TRUE(result == a || result == b) << result.size();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"prefs.json"});
}

// Writing into an open folder: what stands at the name decides, as for a
// write by path whose link is replaced, and a failure leaves no temporary
// file. Everything goes through the descriptor, so the folder is found even
// after it was renamed.
TEST(AtomicWriteAt, WhatStandsAtTheNameInTheOpenFolder) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> make;
        std::string name;
        std::string error;                 // empty: written
        std::vector<std::string> names;    // the folder's names afterwards
        fs::perms mode = fs::perms::none;  // the written file's bits, when given
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path&) {}, "prefs.json", "", {"prefs.json"}},
        {"a file, whose bits stay",
         [](const fs::path& folder) {
             write_text(folder / "prefs.json", "old");
             fs::permissions(folder / "prefs.json", fs::perms(0640));
         },
         "prefs.json",
         "",
         {"prefs.json"},
         fs::perms(0640)},
        {"a file anyone may write, which becomes the user's alone to write",
         [](const fs::path& folder) {
             write_text(folder / "prefs.json", "old");
             fs::permissions(folder / "prefs.json", fs::perms(0666));
         },
         "prefs.json",
         "",
         {"prefs.json"},
         fs::perms(0644)},
        {"a link, replaced and not followed",
         [](const fs::path& folder) { fs::create_symlink(folder.parent_path() / "victim", folder / "prefs.json"); },
         "prefs.json",
         "",
         {"prefs.json"}},
        {"a FIFO",
         [](const fs::path& folder) { make_fifo(folder / "prefs.json"); },
         "prefs.json",
         "not a regular file",
         {"prefs.json"}},
        {"a folder",
         [](const fs::path& folder) { fs::create_directory(folder / "prefs.json"); },
         "prefs.json",
         "not a regular file",
         {"prefs.json"}},
        {"a name with a folder in it",
         [](const fs::path& folder) { fs::create_directory(folder / "sub"); },
         "sub/prefs.json",
         "Invalid argument",
         {"sub"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_text(dir / "victim", "untouched");
        fs::create_directory(dir / "opened");
        c.make(dir / "opened");
        const UniqueFd folder(::open((dir / "opened").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder) << c.what;
        fs::rename(dir / "opened", dir / "renamed");

        auto written = write_file_atomically_at(folder.get(), c.name, "new");

        EXPECT_EQ(written ? "" : written.error(), c.error) << c.what;
        EXPECT_EQ(names_in(dir / "renamed"), c.names) << c.what;
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"renamed", "victim"})) << c.what;
        EXPECT_EQ(read_text(dir / "victim"), "untouched") << c.what;
        if (c.error.empty()) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "renamed" / c.name))) << c.what;
            EXPECT_EQ(read_text(dir / "renamed" / c.name), "new") << c.what;
        }
        if (c.mode != fs::perms::none) {
            EXPECT_EQ(fs::status(dir / "renamed" / c.name).permissions(), c.mode) << c.what;
        }
    }
}

TEST(AtomicWriteAt, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    write_text(dir / "prefs.json", "old");
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Result<void> result;
    {
        ScopedFileSizeLimit full(4);
        result = write_file_atomically_at(folder.get(), "prefs.json", "longer than the room left");
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "File too large");
    EXPECT_EQ(read_text(dir / "prefs.json"), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"prefs.json"});
}

// What writes killed midway left is removed at the next start: only the
// exact temporary names, only this user's regular files, only old ones.
TEST(RemoveStaleTemporaries, OnlyOldFilesWithTheExactNames) {
    TempDir dir;
    struct Entry {
        const char* name;
        std::chrono::seconds age;
        bool removed;
    };
    const Entry files[] = {
        {"prefs.json", 1h, false},
        {"prefs.json.tmp.Ab3xY9", 1h, true},
        {"prefs.json.tmp.zzzzzz", 11min, true},
        {"prefs.json.tmp.Qw12er", 5min, false},  // a save that may still be running
        {"prefs.json.tmp.000000", 0s, false},
        {"prefs.json.tmp", 1h, false},
        {"prefs.json.tmp.Ab3xY", 1h, false},
        {"prefs.json.tmp.Ab3xY9z", 1h, false},
        {"prefs.json.tmp.Ab-xY9", 1h, false},
        {"prefs.jsonXtmp.Ab3xY9", 1h, false},
        {"other.json.tmp.Ab3xY9", 1h, false},
        {"old-prefs.json.tmp.Ab3xY9", 1h, false},
    };
    std::vector<std::string> kept;
    for (const auto& f : files) {
        write_text(dir / f.name, "x");
        make_old(dir / f.name, f.age);
        if (!f.removed) kept.push_back(f.name);
    }
    // Not regular files, or not this user's.
    fs::create_directory(dir / "prefs.json.tmp.Folder");
    fs::create_symlink("prefs.json", dir / "prefs.json.tmp.Linkkk");
    kept.insert(kept.end(), {"prefs.json.tmp.Folder", "prefs.json.tmp.Linkkk"});
    if (testing::second_user_available()) {
        write_text(dir / "prefs.json.tmp.Others", "x");
        ASSERT_EQ(testing::give_to(dir / "prefs.json.tmp.Others", testing::kNobody), "");
        kept.push_back("prefs.json.tmp.Others");
    } else {
        std::cout << "another user's temporary file is not tried: " << testing::kNoSecondUser << "\n";
    }
    for (const char* name : {"prefs.json.tmp.Folder", "prefs.json.tmp.Linkkk", "prefs.json.tmp.Others"}) {
        make_old(dir / name, 1h);
    }

    EXPECT_EQ(remove_stale_temporaries(dir / "prefs.json", 10min), 2u);

    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(dir.path()), kept);
    EXPECT_EQ(read_text(dir / "prefs.json"), "x");
}

TEST(RemoveStaleTemporaries, BesideALinkAndBesideItsTarget) {
    // A write through a dangling link creates its target, so a killed one
    // leaves its temporary beside the target there too.
    for (const bool dangling : {false, true}) {
        TempDir dir;
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "dotfiles");
        if (!dangling) write_text(dir / "dotfiles" / "real.json", "{}");
        fs::create_symlink(dir / "dotfiles" / "real.json", dir / "config" / "prefs.json");
        for (const char* name : {"config/prefs.json.tmp.aaaaaa", "dotfiles/real.json.tmp.bbbbbb",
                                 "dotfiles/prefs.json.tmp.cccccc"}) {
            write_text(dir / name, "x");
            make_old(dir / name, 1h);
        }

        EXPECT_EQ(remove_stale_temporaries(dir / "config" / "prefs.json", 10min), 2u) << dangling;

        EXPECT_EQ(names_in(dir / "config"), std::vector<std::string>{"prefs.json"}) << dangling;
        std::vector<std::string> kept{"prefs.json.tmp.cccccc"};
        if (!dangling) kept.push_back("real.json");
        EXPECT_EQ(names_in(dir / "dotfiles"), kept) << dangling;
        EXPECT_EQ(remove_stale_temporaries(dir / "nowhere" / "prefs.json", 10min), 0u);
    }
}

// Both ways to the file: its path, and its name in an open folder.
using EmptiedOpener = std::function<Result<UniqueFd>(const fs::path& folder, const std::string& name)>;
const std::pair<const char*, EmptiedOpener> kEmptiedOpeners[] = {
    {"by path", [](const fs::path& folder, const std::string& name) { return open_emptied_regular_file(folder / name); }},
    {"in the open folder",
     [](const fs::path& folder, const std::string& name) -> Result<UniqueFd> {
         UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         if (!opened) return system_error(errno);
         return open_emptied_regular_file_at(opened.get(), name);
     }},
};

TEST(OpenEmptiedRegularFile, RefusesWhatIsNotAFileWithoutBlocking) {
    for (const auto& [way, open_emptied] : kEmptiedOpeners) {
        TempDir dir;
        // A FIFO with no reader fails to open; with a reader it opens but is
        // still not a file.
        make_fifo(dir / "lonely");
        EXPECT_FALSE(open_emptied(dir.path(), "lonely").ok()) << way;
        make_fifo(dir / "read");
        UniqueFd reader(::open((dir / "read").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(reader);
        EXPECT_FALSE(open_emptied(dir.path(), "read").ok()) << way;
        fs::create_symlink(dir / "read", dir / "link");
        EXPECT_FALSE(open_emptied(dir.path(), "link").ok()) << way;
        fs::create_directory(dir / "folder");
        EXPECT_FALSE(open_emptied(dir.path(), "folder").ok()) << way;
        EXPECT_FALSE(open_emptied("/dev", "null").ok()) << way;
    }
}

TEST(OpenEmptiedRegularFile, CreatesOrEmptiesAndAppends) {
    for (const auto& [way, open_emptied] : kEmptiedOpeners) {
        TempDir dir;
        write_text(dir / "log", "previous run");
        for (const char* name : {"log", "new"}) {
            auto fd = open_emptied(dir.path(), name);
            ASSERT_TRUE(fd.ok()) << way << ": " << fd.error();
            EXPECT_EQ(read_text(dir / name), "") << way;
            ASSERT_EQ(::write(fd->get(), "ab", 2), 2);
            ::lseek(fd->get(), 0, SEEK_SET);
            ASSERT_EQ(::write(fd->get(), "c", 1), 1);  // appended, whatever the offset
            EXPECT_EQ(read_text(dir / name), "abc") << way;
            EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0) << way;
        }
    }
}

// In an open folder, the file is the one at the name in that folder: a link
// there is refused, even the user's own to a file, and a folder put at the
// folder's path since gets nothing.
TEST(OpenEmptiedRegularFile, InTheOpenFolderNeverThroughALink) {
    TempDir dir;
    fs::create_directory(dir / "opened");
    UniqueFd folder(::open((dir / "opened").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    write_text(dir / "target", "kept");
    fs::create_symlink(dir / "target", dir / "opened" / "link");
    auto linked = open_emptied_regular_file_at(folder.get(), "link");
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error(), std::generic_category().message(ELOOP));
    EXPECT_EQ(read_text(dir / "target"), "kept");
    EXPECT_FALSE(open_emptied_regular_file_at(folder.get(), "../target").ok());

    fs::rename(dir / "opened", dir / "moved");
    fs::create_directory(dir / "opened");
    ASSERT_TRUE(open_emptied_regular_file_at(folder.get(), "file").ok());
    EXPECT_TRUE(fs::is_regular_file(dir / "moved" / "file"));
    EXPECT_EQ(names_in(dir / "opened"), std::vector<std::string>{});
}

}  // namespace
}  // namespace zuvano

namespace zuvano {
namespace {

// Hands one entry (a link itself, never its target) to `owner`.
void give(const fs::path& path, testing::User owner) {
    ASSERT_EQ(::lchown(path.c_str(), owner.uid, owner.gid), 0) << path;
}

// Another user's: the owner is someone else, the group the test's own, so a
// check that looked at the group would let it through.
testing::User someone_in_my_group() { return {testing::kNobody.uid, ::getegid()}; }

// A folder is the user's alone only when it is a real folder of this user
// that neither group nor others may write, and every folder on the way down
// from the base is too; each names itself when refused.
TEST(OwnFolder, EveryFolderFromTheBaseDownMustBeTheUsersAlone) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& base, const fs::path& elsewhere)> make;
        std::string refused;  // "" when taken; else the error, with "{a}" / "{b}" for the folders
        bool needs_second_user = false;
    };
    const auto folders = [](const fs::path& base, fs::perms a, fs::perms b) {
        fs::create_directories(base / "a" / "b");
        fs::permissions(base / "a", a);
        fs::permissions(base / "a" / "b", b);
    };
    const Case cases[] = {
        {"private folders", [&](const fs::path& base, const fs::path&) { folders(base, fs::perms(0700), fs::perms(0700)); },
         ""},
        {"folders others may read but not write",
         [&](const fs::path& base, const fs::path&) { folders(base, fs::perms(0755), fs::perms(0755)); }, ""},
        {"the upper folder anyone may write",
         [&](const fs::path& base, const fs::path&) { folders(base, fs::perms(0777), fs::perms(0700)); },
         "outros utilizadores podem escrever na pasta {a}"},
        {"the lower folder its group may write",
         [&](const fs::path& base, const fs::path&) { folders(base, fs::perms(0700), fs::perms(0770)); },
         "outros utilizadores podem escrever na pasta {b}"},
        {"a link in the upper folder's place, to a private folder",
         [&](const fs::path& base, const fs::path& elsewhere) {
             fs::create_directories(elsewhere / "b");
             fs::permissions(elsewhere, fs::perms(0700));
             fs::permissions(elsewhere / "b", fs::perms(0700));
             fs::create_directory_symlink(elsewhere, base / "a");
         },
         "{a} é uma ligação simbólica, não uma pasta"},
        {"a file in the lower folder's place",
         [&](const fs::path& base, const fs::path&) {
             fs::create_directories(base / "a");
             fs::permissions(base / "a", fs::perms(0700));
             write_text(base / "a" / "b", "x");
         },
         "{b}: Not a directory"},
        {"the upper folder another user's, in the user's group",
         [&](const fs::path& base, const fs::path&) {
             folders(base, fs::perms(0700), fs::perms(0700));
             give(base / "a", someone_in_my_group());
         },
         "a pasta {a} é de outro utilizador", true},
        {"the user's own folder in another user's group",
         [&](const fs::path& base, const fs::path&) {
             folders(base, fs::perms(0750), fs::perms(0700));
             give(base / "a", {::geteuid(), testing::kNobody.gid});
         },
         "", true},
    };
    for (const Case& c : cases) {
        if (c.needs_second_user && !testing::second_user_available()) {
            std::cout << "case not tried (" << testing::kNoSecondUser << "): " << c.what << "\n";
            continue;
        }
        TempDir dir;
        const fs::path base = dir / "data";
        fs::create_directories(base);
        c.make(base, dir / "elsewhere");
        std::string refused = c.refused;
        for (const auto& [mark, folder] : {std::pair{"{a}", base / "a"}, std::pair{"{b}", base / "a" / "b"}}) {
            if (auto at = refused.find(mark); at != std::string::npos) refused.replace(at, 3, folder.string());
        }
        for (MissingFolder missing : {MissingFolder::Left, MissingFolder::Made}) {
            auto opened = open_own_folder_under(base, "a/b", missing);
            if (refused.empty()) {
                ASSERT_TRUE(opened) << c.what << ": " << opened.error();
                EXPECT_TRUE(opened->valid()) << c.what;
            } else {
                ASSERT_FALSE(opened) << c.what;
                EXPECT_EQ(opened.error(), refused) << c.what;
            }
        }
    }
}

// Any one write bit of the group or of others makes a folder not the user's
// alone, whichever other bits go with it, while read and search bits do not:
// a check that looked at one class alone would take some of these. Each
// shape is tried as the upper and as the lower folder, opened from the base
// down and by its own path.
TEST(OwnFolder, AnyWriteBitButTheOwnersRefuses) {
    struct Shape {
        fs::perms mode;
        bool taken;
    };
    const Shape shapes[] = {
        {fs::perms(0700), true},  {fs::perms(0755), true},  {fs::perms(0711), true},
        {fs::perms(0750), true},  {fs::perms(0705), true},  {fs::perms(0777), false},
        {fs::perms(0770), false}, {fs::perms(0707), false}, {fs::perms(0703), false},
        {fs::perms(0757), false}, {fs::perms(0720), false}, {fs::perms(0702), false},
        {fs::perms(0730), false}, {fs::perms(0722), false},
    };
    for (const Shape& shape : shapes) {
        for (const bool upper : {true, false}) {
            TempDir dir;
            const fs::path base = dir / "data";
            const fs::path checked = upper ? base / "a" : base / "a" / "b";
            fs::create_directories(base / "a" / "b");
            fs::permissions(base / "a", upper ? shape.mode : fs::perms(0700));
            fs::permissions(base / "a" / "b", upper ? fs::perms(0700) : shape.mode);
            std::ostringstream what;
            what << std::oct << static_cast<unsigned>(shape.mode) << (upper ? " upper" : " lower");
            const std::string refused = "outros utilizadores podem escrever na pasta " + checked.string();

            for (MissingFolder missing : {MissingFolder::Left, MissingFolder::Made}) {
                auto under = open_own_folder_under(base, "a/b", missing);
                EXPECT_EQ(under ? "" : under.error(), shape.taken ? "" : refused) << what.str();
                if (under) {
                    EXPECT_TRUE(under->valid()) << what.str();
                }
            }
            auto alone = open_own_folder(checked);
            EXPECT_EQ(alone ? "" : alone.error(), shape.taken ? "" : refused) << what.str();
            EXPECT_EQ(fs::status(checked).permissions(), shape.mode) << what.str() << ": the mode is left as it is";
        }
    }
}

// Missing folders are left missing (an empty descriptor) or made private,
// the base with its parents as well, whatever the creation mask.
TEST(OwnFolder, MissingFoldersAreLeftOrMadePrivate) {
    TempDir dir;
    const fs::path base = dir / "home" / "share";
    auto left = open_own_folder_under(base, "a/b", MissingFolder::Left);
    ASSERT_TRUE(left) << left.error();
    EXPECT_FALSE(left->valid());
    EXPECT_FALSE(fs::exists(dir / "home"));

    const mode_t mask = ::umask(0);
    auto made = open_own_folder_under(base, "a/b", MissingFolder::Made);
    ::umask(mask);
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(made->valid());
    for (const fs::path& folder : {dir / "home", base, base / "a", base / "a" / "b"}) {
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700)) << folder;
    }
    // The descriptor is the folder's: a file made through it lands there.
    ASSERT_TRUE(write_file_atomically_at(made->get(), "f", "x"));
    EXPECT_EQ(read_text(base / "a" / "b" / "f"), "x");

    // Only the base is followed when it is a link.
    fs::create_directory_symlink(base, dir / "linked");
    auto through = open_own_folder_under(dir / "linked", "a/b", MissingFolder::Left);
    ASSERT_TRUE(through) << through.error();
    EXPECT_TRUE(through->valid());
}

// What stands at a file's name, and at the end of the links there, is used
// only when it is the user's own: a link another user put there (where they
// may write) is not followed, and a file of theirs, even one anyone may
// write, is neither read, written nor emptied; the refusal names the entry
// when it is not the one at the name, and its owner. The owner is what
// counts: a link or file of another user in the user's group is refused,
// the user's own in another user's group is used. Every way of reading or
// writing a file by its path.
TEST(OthersEntryAtTheName, NeitherFollowedReadNorWritten) {
    struct Way {
        const char* what;
        // The text the file holds afterwards when it was used; "" when read.
        std::string written;
        std::function<Result<void>(const fs::path&)> use;
    };
    const Way ways[] = {
        {"atomic write", "new", [](const fs::path& path) { return write_file_atomically(path, "new"); }},
        {"emptied file", "new",
         [](const fs::path& path) -> Result<void> {
             auto fd = open_emptied_regular_file(path);
             if (!fd) return make_error(fd.error());
             return write_bytes(fd->get(), "new");
         }},
        {"read", "",
         [](const fs::path& path) -> Result<void> {
             FileRead read = read_regular_file(path, kLimit);
             if (read.status == ReadStatus::Refused) return make_error(read.message);
             if (!read.ok()) return make_error("unexpected: " + read.message);
             if (read.bytes != "the file's text") return make_error("read wrong bytes: " + read.bytes);
             return {};
         }},
    };
    const testing::User mine{::geteuid(), ::getegid()};
    const testing::User others = someone_in_my_group();
    const testing::User mine_in_their_group{::geteuid(), testing::kNobody.gid};
    const std::string owner = " (" + owner_text(testing::kNobody.uid) + ")";
    struct Case {
        const char* what;
        int links;  // 0: the file at the name; 1: a link to it; 2: a link to a link to it
        testing::User first_link;   // when there is one
        testing::User second_link;  // the link the first one names, when there are two
        testing::User file;
        std::string refused;  // "" when used; "{second}" and "{file}" name those entries
    };
    const Case cases[] = {
        {"the user's own file", 0, mine, mine, mine, ""},
        {"the user's own links to the user's file", 2, mine, mine, mine, ""},
        {"the user's own file and links in another user's group", 2, mine_in_their_group, mine_in_their_group,
         mine_in_their_group, ""},
        {"another user's link at the name", 2, others, mine, mine, "ligação simbólica de outro utilizador" + owner},
        {"another user's link further on", 2, mine, others, mine,
         "{second}: ligação simbólica de outro utilizador" + owner},
        {"another user's file at the name", 0, mine, mine, others, "ficheiro de outro utilizador" + owner},
        {"another user's file behind the user's link", 1, mine, mine, others,
         "{file}: ficheiro de outro utilizador" + owner},
    };
    for (const Way& way : ways) {
        for (const Case& c : cases) {
            const std::string what = std::string(way.what) + ", " + c.what;
            const auto foreign = [&](testing::User user) { return user.uid != mine.uid || user.gid != mine.gid; };
            if ((foreign(c.first_link) || foreign(c.second_link) || foreign(c.file)) &&
                !testing::second_user_available()) {
                std::cout << "case not tried (" << testing::kNoSecondUser << "): " << what << "\n";
                continue;
            }
            TempDir dir;
            const fs::path name = dir / "prefs.json";
            const fs::path second = dir / "middle";
            const fs::path file = c.links == 0 ? name : dir / "target";
            write_text(file, "the file's text");
            // Anyone may write it: only its owner keeps it from being used.
            fs::permissions(file, fs::perms(0666));
            if (c.links == 1) fs::create_symlink(file, name);
            if (c.links == 2) {
                fs::create_symlink(second, name);
                fs::create_symlink(file, second);
                give(second, c.second_link);
            }
            if (c.links > 0) give(name, c.first_link);
            give(file, c.file);
            std::string refused = c.refused;
            for (const auto& [mark, entry] : {std::pair{"{second}", second}, std::pair{"{file}", file}}) {
                if (auto at = refused.find(mark); at != std::string::npos) {
                    refused.replace(at, std::string_view(mark).size(), entry.string());
                }
            }

            auto used = way.use(name);

            EXPECT_EQ(used ? "" : used.error(), refused) << what;
            const bool changed = refused.empty() && !way.written.empty();
            EXPECT_EQ(read_text(file), changed ? way.written : "the file's text") << what;
            EXPECT_EQ(fs::is_symlink(name), c.links > 0) << what;
            if (!refused.empty()) {
                struct stat info {};
                ASSERT_EQ(::lstat(file.c_str(), &info), 0) << what;
                EXPECT_EQ(info.st_uid, c.file.uid) << what;
                EXPECT_EQ(info.st_mode & 07777, 0666u) << what;
            }
        }
    }
}

// A link at the name in an open folder is never followed when reading.
TEST(ReadRegularFileAt, NeverThroughALink) {
    TempDir dir;
    write_text(dir / "target", "bytes");
    write_text(dir / "file", "own bytes");
    fs::create_symlink(dir / "target", dir / "link");
    UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    FileRead file = read_regular_file_at(folder.get(), "file", kLimit);
    ASSERT_TRUE(file.ok()) << file.message;
    EXPECT_EQ(file.bytes, "own bytes");
    FileRead link = read_regular_file_at(folder.get(), "link", kLimit);
    EXPECT_EQ(link.status, ReadStatus::Unreadable);
    EXPECT_EQ(link.error, ELOOP);
    EXPECT_EQ(read_regular_file_at(folder.get(), "../target", kLimit).status, ReadStatus::Unreadable);
}

}  // namespace
}  // namespace zuvano

namespace zuvano {
namespace {

// Messages name another user by the name the user database gives, and by
// the number when it gives none.
TEST(OwnerText, NameWhenKnownElseTheNumber) {
    EXPECT_EQ(owner_text(0), "root");
    EXPECT_EQ(owner_text(3999999), "uid 3999999");
}

}  // namespace
}  // namespace zuvano
