// Reading and writing small files against what may stand in their place:
// FIFOs, devices, folders, huge files and symbolic links.
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr std::size_t kLimit = 1000;

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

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

TEST_F(AtomicWrite, FailedRenameRemovesItsTemporaryFileAndKeepsTheOldOne) {
    fs::create_directories(path / "keep");  // a non-empty folder cannot be replaced
    auto result = write_file_atomically(path, "new");
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().empty());
    EXPECT_TRUE(fs::is_directory(path / "keep"));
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

TEST(OpenEmptiedRegularFile, RefusesWhatIsNotAFileWithoutBlocking) {
    TempDir dir;
    // A FIFO with no reader fails to open; with a reader it opens but is
    // still not a file.
    make_fifo(dir / "lonely");
    EXPECT_FALSE(open_emptied_regular_file(dir / "lonely").ok());
    make_fifo(dir / "read");
    UniqueFd reader(::open((dir / "read").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(open_emptied_regular_file(dir / "read").ok());
    fs::create_symlink(dir / "read", dir / "link");
    EXPECT_FALSE(open_emptied_regular_file(dir / "link").ok());
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(open_emptied_regular_file(dir / "folder").ok());
    EXPECT_FALSE(open_emptied_regular_file("/dev/null").ok());
}

TEST(OpenEmptiedRegularFile, CreatesOrEmptiesAndAppends) {
    TempDir dir;
    write_text(dir / "log", "previous run");
    for (const char* name : {"log", "new"}) {
        auto fd = open_emptied_regular_file(dir / name);
        ASSERT_TRUE(fd.ok()) << fd.error();
        EXPECT_EQ(read_text(dir / name), "");
        ASSERT_EQ(::write(fd->get(), "ab", 2), 2);
        ::lseek(fd->get(), 0, SEEK_SET);
        ASSERT_EQ(::write(fd->get(), "c", 1), 1);  // appended, whatever the offset
        EXPECT_EQ(read_text(dir / name), "abc");
        EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
    }
}

}  // namespace
}  // namespace zuvano
