// The panel icon's file names, the folders it is written to and which files
// a start tidies away.
#include "menu/icon_files.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <set>

#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

TEST(IconFiles, NameCarriesTheProcess) {
    EXPECT_EQ(icon_name(4242), "zuvano-app-4242");
    EXPECT_EQ(icon_file_pid(icon_name(4242) + ".png"), 4242);
}

TEST(IconFiles, PidOfValidNames) {
    struct Case {
        const char* name;
        pid_t pid;
    };
    const Case cases[] = {
        {"zuvano-app-1.png", 1},
        {"zuvano-app-4242.png", 4242},
        {"zuvano-app-2147483647.png", 2147483647},  // the largest pid_t
    };
    for (const Case& c : cases) EXPECT_EQ(icon_file_pid(c.name), c.pid) << c.name;
}

TEST(IconFiles, NoPidForOtherNames) {
    const char* const names[] = {
        "zuvano-app-.png",            // no number
        "zuvano-app-0.png",           // not a process
        "zuvano-app-042.png",         // not as the program writes it
        "zuvano-app--42.png",         // negative
        "zuvano-app-+42.png",         // signed
        "zuvano-app-4x2.png",         // not a number
        "zuvano-app-2147483648.png",  // beyond pid_t
        "zuvano-app-42.png.part",     // another suffix
        "zuvano-app-42.PNG",          // case matters
        "zuvano-app-42",              // no suffix
        "zuvano-app-42 .png",         // trailing space
        "old-zuvano-app-42.png",      // another prefix
        "notes.txt",
        "",
    };
    for (const char* name : names) EXPECT_EQ(icon_file_pid(name), std::nullopt) << name;
}

TEST(IconFiles, StaleAreThoseOfEndedProcesses) {
    const std::set<pid_t> running = {100, 200};
    const auto is_running = [&](pid_t pid) { return running.contains(pid); };
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> stale;
    };
    const Case cases[] = {
        {"empty folder", {}, {}},
        {"a running copy's file stays", {"zuvano-app-100.png"}, {}},
        {"an ended copy's file goes", {"zuvano-app-300.png"}, {"zuvano-app-300.png"}},
        {"own file stays even when the check says ended", {"zuvano-app-7.png"}, {}},
        {"many killed copies",
         {"zuvano-app-301.png", "zuvano-app-100.png", "zuvano-app-302.png", "zuvano-app-200.png"},
         {"zuvano-app-301.png", "zuvano-app-302.png"}},
        {"other files stay", {"notes.txt", "zuvano-app-300.png.part", "zuvano-app-x.png"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(stale_icon_files(c.names, 7, is_running), c.stale) << c.what;
}

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr uid_t kNobody = 65534;

// The id of a process that has ended.
pid_t ended_process() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A folder with exactly these permission bits, whatever the creation mask.
void make_folder(const fs::path& folder, fs::perms bits) {
    fs::create_directories(folder);
    fs::permissions(folder, bits);
}

// Someone who may write to the runtime folder plants a link at the icon's
// name, to a file of the user: the icon goes only to a folder that is the
// user's alone (else to the next folder), and a link at its name is
// replaced, never written through.
TEST(IconFiles, WrittenOnlyWhereNoOneElseCanPlantALink) {
    const std::string name = "zuvano-app-4242";
    const std::string png = "icon bytes";
    struct Case {
        const char* what;
        std::function<void(const fs::path& first, const fs::path& elsewhere)> make;
        bool in_first;  // else in the second folder
        bool needs_root = false;
    };
    const Case cases[] = {
        {"nothing there yet", [](const fs::path&, const fs::path&) {}, true},
        {"own private folder with a link at the icon's name",
         [](const fs::path& first, const fs::path&) { make_folder(first, fs::perms(0700)); }, true},
        {"folder anyone can write", [](const fs::path& first, const fs::path&) { make_folder(first, fs::perms(0777)); },
         false},
        {"folder its group can write",
         [](const fs::path& first, const fs::path&) { make_folder(first, fs::perms(0770)); }, false},
        {"link in the folder's place, to a private folder",
         [](const fs::path& first, const fs::path& elsewhere) {
             make_folder(elsewhere, fs::perms(0700));
             fs::create_symlink(elsewhere, first);
         },
         false},
        {"folder of another user",
         [](const fs::path& first, const fs::path&) {
             make_folder(first, fs::perms(0700));
             ASSERT_EQ(::chown(first.c_str(), kNobody, kNobody), 0);
         },
         false, true},
    };
    for (const Case& c : cases) {
        if (c.needs_root && ::geteuid() != 0) {
            std::cout << "skipped without the right to give a folder away: " << c.what << "\n";
            continue;
        }
        TempDir dir;
        const fs::path first = dir / "runtime" / "zuvano-app";
        const fs::path second = dir / "cache" / "icons";
        const fs::path elsewhere = dir / "elsewhere";
        fs::create_directories(first.parent_path());
        write_text(dir / "notes.txt", "the user's notes");
        c.make(first, elsewhere);
        // Planted wherever the folder's place leads, when anything can be.
        std::error_code no_folder;
        fs::create_symlink(dir / "notes.txt", first / (name + ".png"), no_folder);

        auto written = write_icon_file({first, second}, name, png);

        ASSERT_TRUE(written) << c.what << ": " << written.error();
        const fs::path expected = (c.in_first ? first : second) / (name + ".png");
        EXPECT_EQ(written.value(), expected) << c.what;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(expected))) << c.what;
        EXPECT_EQ(read_text(expected), png) << c.what;
        EXPECT_EQ(read_text(dir / "notes.txt"), "the user's notes") << c.what;
        if (c.in_first) {
            EXPECT_EQ(fs::status(first).permissions(), fs::perms(0700)) << c.what;
        } else {
            EXPECT_TRUE(fs::is_symlink(first / (name + ".png"))) << c.what << ": the link is left where it was";
        }
    }
}

// When no folder takes the icon, the reason is the last folder's.
TEST(IconFiles, NoFolderTakesItWithTheLastReason) {
    TempDir dir;
    make_folder(dir / "open", fs::perms(0777));
    write_text(dir / "file", "x");
    auto written = write_icon_file({dir / "file", dir / "open"}, "zuvano-app-4242", "icon bytes");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "ícone: outros utilizadores podem escrever na pasta " + (dir / "open").string());
}

// The tidy removes the user's own files of ended copies, and nothing that is
// a link, another user's file, or in a folder others may write to.
TEST(IconFiles, TidyRemovesOnlyTheUsersOwnFiles) {
    TempDir dir;
    const fs::path own = dir / "own";
    const fs::path open = dir / "open";
    make_folder(own, fs::perms(0700));
    make_folder(open, fs::perms(0777));
    write_text(dir / "notes.txt", "the user's notes");
    const auto icon = [](pid_t pid) { return icon_name(pid) + ".png"; };

    const fs::path stale = own / icon(ended_process());
    const fs::path running = own / icon(getppid());
    const fs::path link = own / icon(ended_process());
    const fs::path others = own / icon(ended_process());
    const fs::path in_open_folder = open / icon(ended_process());
    for (const fs::path& file : {stale, running, others, in_open_folder}) write_text(file, "icon bytes");
    fs::create_symlink(dir / "notes.txt", link);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(others.c_str(), kNobody, kNobody), 0);
    } else {
        std::cout << "without the right to give a file away, another user's file is not tried\n";
    }

    tidy_icon_files({own, open, dir / "missing"});

    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(dir / "notes.txt"), "the user's notes");
    EXPECT_EQ(fs::exists(others), root) << "another user's file";
    EXPECT_TRUE(fs::exists(in_open_folder)) << "a folder others may write to is not the user's to tidy";
}

}  // namespace
}  // namespace zuvano
