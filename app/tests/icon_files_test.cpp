// The panel icon's file names, the folders it is written to and which files
// a start tidies away.
#include "menu/icon_files.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <set>

#include "platform/quit_signals.hpp"
#include "testsupport/child_process.hpp"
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

TEST(IconFiles, TemporaryNamesOfIconWrites) {
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        {"zuvano-app-4242.png.tmp.Ab3xY9", true},
        {"zuvano-app-1.png.tmp.000000", true},
        {"zuvano-app-4242.png", false},              // the icon itself
        {"zuvano-app-4242.png.tmp.Ab3xY", false},    // five letters
        {"zuvano-app-4242.png.tmp.Ab3xY9z", false},  // seven
        {"zuvano-app-4242.png.tmp.Ab-xY9", false},   // not a letter or digit
        {"zuvano-app-4242.png.tmp.", false},
        {"zuvano-app-042.png.tmp.Ab3xY9", false},  // not an icon's name
        {"zuvano-app-.png.tmp.Ab3xY9", false},
        {"zuvano-app-4242.tmp.Ab3xY9", false},
        {"notes.txt.tmp.Ab3xY9", false},  // another file's
        {".tmp.Ab3xY9", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_icon_temporary(c.name), c.temporary) << c.name;
}

namespace fs = std::filesystem;
using testing::kNobody;
using testing::make_old;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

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
        bool needs_second_user = false;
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
             ASSERT_EQ(testing::give_to(first, kNobody), "");
         },
         false, true},
    };
    for (const Case& c : cases) {
        if (c.needs_second_user && !testing::second_user_available()) {
            std::cout << "case not tried (" << testing::kNoSecondUser << "): " << c.what << "\n";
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
        EXPECT_EQ(written.value().path(), expected) << c.what;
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

// The tidy removes the user's own files of ended copies and the old
// temporary files of cut-short writes, and nothing that is a link, a folder,
// another user's file, or in a folder others may write to.
TEST(IconFiles, TidyRemovesOnlyTheUsersOwnFiles) {
    TempDir dir;
    const fs::path own = dir / "own";
    const fs::path open = dir / "open";
    make_folder(own, fs::perms(0700));
    make_folder(open, fs::perms(0777));
    write_text(dir / "notes.txt", "the user's notes");
    const auto icon = [](pid_t pid) { return icon_name(pid) + ".png"; };
    const auto temporary = [&](pid_t pid) { return icon(pid) + ".tmp.Ab3xY9"; };

    const fs::path stale = own / icon(ended_process());
    const fs::path running = own / icon(getppid());
    const fs::path link = own / icon(ended_process());
    const fs::path others = own / icon(ended_process());
    const fs::path in_open_folder = open / icon(ended_process());
    const fs::path old_temporary = own / temporary(getpid());
    const fs::path temporary_link = own / temporary(ended_process());
    const fs::path temporary_folder = own / temporary(ended_process());
    const fs::path others_temporary = own / temporary(ended_process());
    const fs::path temporary_in_open_folder = open / temporary(ended_process());
    for (const fs::path& file :
         {stale, running, others, in_open_folder, old_temporary, others_temporary, temporary_in_open_folder}) {
        write_text(file, "icon bytes");
    }
    fs::create_symlink(dir / "notes.txt", link);
    fs::create_symlink(dir / "notes.txt", temporary_link);
    fs::create_directory(temporary_folder);
    const bool second_user = testing::second_user_available();
    if (second_user) {
        ASSERT_EQ(testing::give_to(others, kNobody), "");
        ASSERT_EQ(testing::give_to(others_temporary, kNobody), "");
    } else {
        std::cout << "another user's files are not tried: " << testing::kNoSecondUser << "\n";
    }
    for (const fs::path& file :
         {old_temporary, temporary_link, temporary_folder, others_temporary, temporary_in_open_folder}) {
        make_old(file, kStaleTemporaryAge + std::chrono::minutes(1));
    }

    tidy_icon_files({own, open, dir / "missing"});

    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(dir / "notes.txt"), "the user's notes");
    EXPECT_EQ(fs::exists(others), second_user) << "another user's file";
    EXPECT_TRUE(fs::exists(in_open_folder)) << "a folder others may write to is not the user's to tidy";
    EXPECT_FALSE(fs::exists(old_temporary)) << "an old temporary goes, whoever's write it was";
    EXPECT_TRUE(fs::is_symlink(temporary_link));
    EXPECT_TRUE(fs::is_directory(temporary_folder));
    EXPECT_EQ(fs::exists(others_temporary), second_user) << "another user's temporary";
    EXPECT_TRUE(fs::exists(temporary_in_open_folder));
}

// The tidy tells a file's owner from its group: a file of another user stays
// even when its group is the user's, and the user's own file goes whatever
// its group.
TEST(IconFiles, TidyGoesByTheOwnerNotTheGroup) {
    if (!testing::second_user_available()) GTEST_SKIP() << testing::kNoSecondUser;
    const testing::User me{::geteuid(), ::getegid()};
    ASSERT_NE(me.uid, kNobody.uid);
    ASSERT_NE(me.gid, kNobody.gid);
    struct Case {
        const char* what;
        std::string name;
        testing::User owner;
        bool removed;
    };
    const std::string icon = icon_name(ended_process()) + ".png";
    const std::string temporary = icon_name(ended_process()) + ".png.tmp.Ab3xY9";
    const Case cases[] = {
        {"ended copy's icon, another owner in the user's group", icon, {kNobody.uid, me.gid}, false},
        {"ended copy's icon, the user's in another group", icon, {me.uid, kNobody.gid}, true},
        {"old temporary, another owner in the user's group", temporary, {kNobody.uid, me.gid}, false},
        {"old temporary, the user's in another group", temporary, {me.uid, kNobody.gid}, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        make_folder(dir / "icons", fs::perms(0700));
        const fs::path file = dir / "icons" / c.name;
        write_text(file, "icon bytes");
        ASSERT_EQ(testing::give_to(file, c.owner), "") << c.what;
        make_old(file, kStaleTemporaryAge + std::chrono::minutes(1));

        tidy_icon_files({dir / "icons"});

        EXPECT_EQ(!fs::exists(file), c.removed) << c.what;
    }
}

// A copy killed while it writes its icon leaves the temporary file: the next
// start leaves it while a write might still be going on, and removes it once
// it is older than any write takes.
TEST(IconFiles, AKilledWritesTemporaryGoesOnceItIsOld) {
    TempDir dir;
    const fs::path folder = dir / "icons";
    const pid_t child = fork();
    if (child == 0) {
        // Killed by the file size limit in the middle of the icon's bytes,
        // with no core file.
        const rlimit no_core{0, 0};
        const rlimit small{4, 4};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::signal(SIGXFSZ, SIG_DFL);
        ::setrlimit(RLIMIT_FSIZE, &small);
        (void)write_icon_file({folder}, icon_name(getpid()), "more icon bytes than the limit");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not cut short";
    const std::vector<std::string> left = testing::names_in(folder);
    ASSERT_EQ(left.size(), 1u);
    const fs::path leftover = folder / left.front();
    EXPECT_TRUE(left.front().starts_with(icon_name(child) + ".png.tmp.")) << left.front();

    make_old(leftover, kStaleTemporaryAge - std::chrono::minutes(1));
    tidy_icon_files({folder});
    EXPECT_TRUE(fs::exists(leftover)) << "removed while a write might still be going on";

    make_old(leftover, kStaleTemporaryAge);
    tidy_icon_files({folder});
    EXPECT_FALSE(fs::exists(leftover));
}

// The folder is checked through its descriptor and then used only through
// it: a folder put in its place by name afterwards (its parent being one
// others may write to) gets neither the icon nor the tidy.
TEST(IconFiles, AFolderSwappedAfterItsCheckIsNeverUsed) {
    TempDir dir;
    const fs::path folder = dir / "icons";
    const fs::path moved = dir / "moved";
    make_folder(folder, fs::perms(0700));
    const std::string checked_stale = icon_name(ended_process()) + ".png";
    const std::string new_stale = icon_name(ended_process()) + ".png";
    write_text(folder / checked_stale, "icon bytes");

    auto open = open_icon_folder(folder);
    ASSERT_TRUE(open) << open.error();
    fs::rename(folder, moved);
    make_folder(folder, fs::perms(0700));
    write_text(folder / new_stale, "icon bytes");

    const std::string own = icon_name(getpid());
    auto written = write_icon_in(open.value(), own, "icon bytes");
    ASSERT_TRUE(written) << written.error();
    tidy_icon_folder(open.value());

    EXPECT_EQ(testing::names_in(moved), std::vector<std::string>{own + ".png"}) << "written and tidied";
    EXPECT_EQ(testing::names_in(folder), std::vector<std::string>{new_stale}) << "neither written nor tidied";
}

// The icon folder sits in a folder others may write to. Once the icon is
// written, another user puts a link in the icon folder's place, to a folder
// of the user holding a file of the icon's name: removing the icon, by its
// owner or at a forced end, removes it from the folder it was written to
// and leaves the other file alone.
TEST(IconFiles, RemovedFromTheFolderItWasWrittenTo) {
    enum class By { Owner, ForcedEnd };
    for (const By by : {By::Owner, By::ForcedEnd}) {
        SCOPED_TRACE(by == By::Owner ? "removed by its owner" : "removed at a forced end");
        TempDir dir;
        fs::permissions(dir.path(), fs::perms(0711));
        const fs::path runtime = dir / "runtime";
        const fs::path elsewhere = dir / "elsewhere";
        make_folder(runtime, fs::perms(0777));
        make_folder(elsewhere, fs::perms(0700));
        const std::string name = icon_name(getpid());
        auto written = write_icon_file({runtime / "zuvano-app"}, name, "icon bytes");
        ASSERT_TRUE(written) << written.error();
        const RemovedAtForcedEnd at_forced_end(written.value().folder.fd.get(), written.value().name);
        write_text(elsewhere / (name + ".png"), "the user's own file");
        const testing::RestrictedRun swap = testing::run_restricted([&] {
            std::error_code error;
            fs::rename(runtime / "zuvano-app", runtime / "moved", error);
            if (error) return 1;
            fs::create_directory_symlink(elsewhere, runtime / "zuvano-app", error);
            return error ? 2 : 0;
        });
        ASSERT_EQ(swap.skipped, "");
        ASSERT_EQ(swap.code, 0) << "1: not moved, 2: no link";

        if (by == By::Owner) {
            remove_icon_file(written.value());
        } else {
            // In a child, as the process that ends at once: after the
            // removal nothing more is registered in it.
            EXPECT_EQ(testing::run_in_child([] {
                          RemovedAtForcedEnd::remove_all();
                          return 0;
                      }),
                      0);
        }

        EXPECT_EQ(read_text(elsewhere / (name + ".png")), "the user's own file");
        EXPECT_EQ(testing::names_in(runtime / "moved"), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zuvano
