// Installing a staged update and the start-up step, on real folders: a small
// installed bundle and a staged one whose programs are shell scripts that
// note each start, so the started copy can be seen. Also what an install
// cut short leaves, and installs killed at many moments.
#include "update/install.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/app.hpp"
#include "app_rig.hpp"
#include "files.hpp"
#include "paths.hpp"
#include "recording_menu_view.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"
#include "update/bundle_files.hpp"
#include "update/bundle_rules.hpp"
#include "update/ready.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::names_in;
using testing::read_text;
using testing::run_in_child;
using testing::ScopedEnv;
using testing::TempDir;
using testing::tree_difference;
using testing::write_text;

// Writes the listing of a staged bundle as it now is beside it, as the
// unpack does for the package it verified.
void list_as_verified(const fs::path& bundle) {
    auto listing = list_bundle(bundle);
    ASSERT_TRUE(listing) << listing.error();
    UniqueFd folder(::open(bundle.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    ASSERT_TRUE(write_listing(folder.get(), bundle.parent_path(), *listing));
}

class Install : public ::testing::Test {
protected:
    Install() {
        fs::permissions(root.path(), fs::perms(0755));
        fs::create_directories(updates);
        // As the check makes them, whatever the creation mask.
        fs::permissions(updates.parent_path(), fs::perms(0700));
        fs::permissions(updates, fs::perms(0700));
        fs::create_directories(apps);
        make_bundle(installed, "0.1.0");
    }

    // A bundle whose program notes "<version> <its own path>" in the starts
    // file when it runs; its library starts with the version. Both are a few
    // hundred bytes, so they can be cut short and still look whole.
    void make_bundle(const fs::path& bundle, const std::string& version) {
        fs::create_directories(bundle / "Contents/MacOS");
        fs::create_directories(bundle / "Contents/Frameworks");
        const fs::path program = executable_of(bundle);
        write_text(program, "#!/bin/sh\necho \"" + version + " $0\" >> \"$ZUVANO_TEST_STARTS\"\n" +
                                "# " + std::string(200, '-') + "\n");
        fs::permissions(program, fs::perms(0755));
        write_text(bundle / kLibrary, version + "\n" + std::string(300, 'w'));
    }
    std::string version_in(const fs::path& bundle) {
        const std::string library = read_text(bundle / kLibrary);
        return library.substr(0, library.find('\n'));
    }
    static constexpr const char* kLibrary = "Contents/Frameworks/libwebgpu_wrapper.so";

    // Stages a version as the update check leaves it: its bundle (with what
    // `fill` adds), the listing of that bundle beside it, and the record.
    Ready stage(const std::string& version = "0.2.0", const std::function<void(const fs::path&)>& fill = {}) {
        const Ready ready{version, updates / version / "Zuvano App.app", false};
        make_bundle(ready.path, version);
        if (fill) fill(ready.path);
        list_as_verified(ready.path);
        fs::permissions(updates / version, fs::perms(0700));
        EXPECT_TRUE(write_ready(ready));
        return ready;
    }
    // "ready.json" as it stands, whatever it says.
    std::optional<Ready> record() { return read_ready_record(read_text(updates / kReadyFile)); }

    // Waits for `count` starts noted, a long time at most; what was noted.
    std::string wait_for_starts(std::ptrdiff_t count) {
        std::string noted;
        for (int i = 0; i < 600; ++i) {
            noted = fs::exists(starts) ? read_text(starts) : "";
            if (std::count(noted.begin(), noted.end(), '\n') >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return noted;
    }
    std::string wait_for_start() { return wait_for_starts(1); }

    TempDir root;
    fs::path starts = root / "starts";
    ScopedEnv env{{"XDG_DATA_HOME", (root / "data").string()}, {"ZUVANO_TEST_STARTS", starts.string()}};
    fs::path updates = root / "data/Zuvano App/updates";
    fs::path apps = root / "apps";
    fs::path installed = apps / "Zuvano App.app";
    fs::path executable = executable_of(installed);
};

// ---------------------------------------------------------------------------
// The whole install

// An installed copy starts only once the process that installed it has
// ended, so the installs whose start a test watches run in a child
// (testing::run_in_child).

// Runs `check` as a user who may not write into the install folder: the
// folder made read-only, and the check run as a user the bits stop (root
// writes anywhere), to whom `tree` (when given) is handed first.
testing::RestrictedRun run_without_write_access(const fs::path& folder, const std::function<int()>& check,
                                                const fs::path& tree = {}) {
    fs::permissions(folder, fs::perms(0555));
    testing::RestrictedRun run = testing::run_restricted(check, tree);
    fs::permissions(folder, fs::perms(0755));
    return run;
}

TEST_F(Install, StartUpInstallsReplacesTheBundleAndStartsTheNewCopy) {
    stage();
    const int code = run_in_child([&] {
        LogCapture log;
        const StartUpStep step = apply_staged_update(executable);
        if (!step.must_end() || step.installed != Installed{"0.2.0", executable, NewCopy::Started}) return 1;
        const auto lines = log.lines();
        const bool logged = lines.size() == 1 && lines[0].target == "zuvano_app::update" &&
                            lines[0].message == "atualizações: a instalar 0.2.0 em " + installed.string();
        // The new copy waits for this process to end.
        return logged ? (fs::exists(starts) ? 3 : 0) : 2;
    });
    EXPECT_EQ(code, 0) << "1: not installed, 2: not the log line, 3: started too early";

    EXPECT_EQ(version_in(installed), "0.2.0");
    EXPECT_EQ(wait_for_start(), "0.2.0 " + executable.string() + "\n");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << "no old copy, no probe file";
    ASSERT_TRUE(record());
    EXPECT_TRUE(record()->attempted);
}

TEST_F(Install, AnotherBundleNameStillUsesTheFixedNamesBesideIt) {
    const fs::path other = apps / "Ornament.app";
    const fs::path old_copy = apps / ".Zuvano App.app.old";
    fs::rename(installed, other);
    // The steps name the entries of the install folder.
    const std::string new_copy = ".Zuvano App.app.new";
    // With an exchange the new copy and the bundle swap places in one step;
    // without one the bundle is moved aside and the new copy renamed in.
    struct Case {
        const char* what;
        bool exchange;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"exchange", true, {"exchange " + new_copy + " Ornament.app"}},
        {"two renames",
         false,
         {"exchange " + new_copy + " Ornament.app", "move Ornament.app .Zuvano App.app.old",
          "move " + new_copy + " Ornament.app"}},
    };
    for (const Case& c : cases) {
        // A leftover old copy from an interrupted install, and a folder that
        // an old copy named after the bundle would have hit.
        make_bundle(old_copy, "0.0.9");
        fs::create_directory(apps / ".Ornament.app.old");
        const Ready ready = stage();
        std::vector<std::string> steps;
        BundleMoves moves{
            [&](const fs::path& one, const fs::path& other_one) -> Result<bool> {
                steps.push_back("exchange " + one.filename().string() + " " + other_one.filename().string());
                if (!c.exchange) return false;
                return exchange_entries(one, other_one);
            },
            [&](const fs::path& from, const fs::path& to) -> Result<void> {
                steps.push_back("move " + from.filename().string() + " " + to.filename().string());
                return move_entry(from, to);
            },
        };
        const int code = run_in_child([&] {
            if (!install_update(ready, executable_of(other), moves)) return 1;
            // The steps are seen in the child only.
            return steps == c.steps ? 0 : 2;
        });
        EXPECT_EQ(code, 0) << c.what << ": 1 not installed, 2 other steps";

        EXPECT_EQ(version_in(other), "0.2.0") << c.what;
        EXPECT_EQ(names_in(apps), (std::vector<std::string>{".Ornament.app.old", "Ornament.app"})) << c.what;
        EXPECT_EQ(wait_for_start(), "0.2.0 " + executable_of(other).string() + "\n") << c.what;
        fs::remove(starts);
        fs::remove_all(other);
        make_bundle(other, "0.1.0");
    }
}

// ---------------------------------------------------------------------------
// Where the program may not be replaced

TEST_F(Install, NoInstallWhereTheBundleMayNotBeReplaced) {
    const fs::path translocated = root / "AppTranslocation/1234/d/Zuvano App.app";
    make_bundle(translocated, "0.1.0");
    const fs::path plain = root / "build";
    make_bundle(plain, "0.1.0");
    const fs::path cases[] = {
        executable_of(translocated),
        executable_of(plain),
        "/Volumes/Zuvano App/Zuvano App.app/Contents/MacOS/zuvano-app",
    };
    for (const fs::path& program : cases) {
        const Ready ready = stage();
        EXPECT_FALSE(can_write_install_location(program)) << program;
        EXPECT_FALSE(apply_staged_update(program).must_end()) << program;
        EXPECT_EQ(record(), ready) << "the version stays staged for the menu: " << program;

        auto installed_now = install_update(ready, program);
        ASSERT_FALSE(installed_now) << program;
        EXPECT_EQ(installed_now.error(), "não sei onde o app está instalado");
        EXPECT_EQ(record(), ready) << "nothing was tried, so nothing is marked: " << program;
    }
    EXPECT_EQ(version_in(translocated), "0.1.0");
    EXPECT_EQ(version_in(plain), "0.1.0");
    EXPECT_FALSE(can_write_install_location(std::nullopt));
    EXPECT_FALSE(fs::exists(starts));
}

TEST_F(Install, AnUnwritableFolderLeavesTheVersionForTheMenu) {
    const Ready ready = stage();
    // The data folder (with the install lock) is the user's own, whoever
    // runs the check.
    const testing::RestrictedRun run = run_without_write_access(apps, [&] {
        LogCapture log;
        const int went_on =
            (can_write_install_location(executable) ? 1 : 0) | (apply_staged_update(executable).installed ? 2 : 0);
        const auto lines = log.lines();
        const bool warned = lines.size() == 1 && lines[0].level == spdlog::level::warn &&
                            lines[0].message == "atualizações: não é possível escrever em " + apps.string() +
                                                    "; a versão 0.2.0 fica para o menu";
        return went_on | (warned ? 0 : 4);
    }, root / "data");
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.code, 0) << "1, 2: installed; 4: not the one warning";
    EXPECT_EQ(record(), ready);
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << "no probe file";
    EXPECT_EQ(version_in(installed), "0.1.0");

    EXPECT_TRUE(can_write_install_location(executable));
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << "no probe file";
}

// The probe takes a fresh name each time: whatever anyone put at a name
// beside the bundle (a link to a file of the user's, another user's file in a
// folder everyone may write) neither stops it nor is written through.
TEST_F(Install, WhatStandsAtTheProbesNameNeverStopsItNorIsWrittenThrough) {
    write_text(root / "precious", "keep me");
    fs::create_symlink(root / "precious", apps / kProbeFileName);
    EXPECT_TRUE(can_write_install_location(executable));
    EXPECT_EQ(read_text(root / "precious"), "keep me");
    EXPECT_EQ(names_in(apps), (std::vector<std::string>{kProbeFileName, "Zuvano App.app"}));

    if (!testing::second_user_available()) GTEST_SKIP() << testing::kNoSecondUser;
    fs::remove(apps / kProbeFileName);
    write_text(apps / kProbeFileName, "theirs");
    ASSERT_EQ(testing::give_to(apps / kProbeFileName, testing::kNobody), "");
    fs::permissions(apps, fs::perms(01777));
    EXPECT_TRUE(can_write_install_location(executable));
    EXPECT_EQ(read_text(apps / kProbeFileName), "theirs");
    EXPECT_EQ(names_in(apps), (std::vector<std::string>{kProbeFileName, "Zuvano App.app"}));
}

// ---------------------------------------------------------------------------
// Another user beside a bundle in a folder everyone may write (as /tmp)

// Their entries at the names an install uses beside the bundle are never
// entered, removed or put in place; each start names them with their owner.
// Theirs at the old copy's name does not stop an install by exchange; theirs
// at the new copy's name refuses it, naming the entry and its owner, before
// anything at the install path changes, and the version is discarded (to be
// downloaded again), never reported as tried.
TEST_F(Install, AnotherUsersEntriesBesideTheBundleAreLeftAndNamed) {
    if (!testing::second_user_available()) GTEST_SKIP() << testing::kNoSecondUser;
    fs::permissions(apps, fs::perms(01777));
    const fs::path old_copy = apps / kOldCopyName;
    const fs::path new_copy = apps / kNewCopyName;
    const std::string owner = owner_text(testing::kNobody.uid);
    make_bundle(old_copy, "6.6.6");
    make_bundle(new_copy, "6.6.6");
    ASSERT_EQ(testing::give_to(old_copy, testing::kNobody), "");
    ASSERT_EQ(testing::give_to(new_copy, testing::kNobody), "");
    const fs::path reference = root / "reference.app";
    fs::copy(installed, reference, fs::copy_options::recursive);

    stage();
    {
        LogCapture log;
        EXPECT_FALSE(apply_staged_update(executable).must_end());
        EXPECT_TRUE(log.contains(spdlog::level::warn, old_copy.string() + " é de " + owner + "; fica como está"));
        EXPECT_TRUE(log.contains(spdlog::level::warn, new_copy.string() + " é de " + owner + "; fica como está"));
        EXPECT_EQ(log.lines().back().message, "atualizações: não foi possível instalar: não foi possível copiar a "
                                              "versão nova: " + new_copy.string() + " é de " + owner);
    }
    EXPECT_EQ(tree_difference(installed, reference), "");
    EXPECT_EQ(version_in(old_copy), "6.6.6");
    EXPECT_EQ(version_in(new_copy), "6.6.6");
    EXPECT_EQ(names_in(updates), std::vector<std::string>{}) << "discarded";
    {
        LogCapture log;
        EXPECT_FALSE(apply_staged_update(executable).must_end());
        EXPECT_FALSE(log.contains(spdlog::level::warn, "não arrancou"));
    }

    // With the new copy's name free, theirs at the old copy's name stays.
    fs::remove_all(new_copy);
    const Ready ready = stage();
    EXPECT_EQ(run_in_child([&] { return install_update(ready, executable) ? 0 : 1; }), 0);
    EXPECT_EQ(version_in(installed), "0.2.0");
    EXPECT_EQ(version_in(old_copy), "6.6.6");
    EXPECT_EQ(wait_for_start(), "0.2.0 " + executable.string() + "\n");
}

// Another user keeps flipping the names inside their own old copy beside
// the bundle between folders and links to a folder of the user's, start
// after start: the user's folder keeps every entry and its mode, and every
// start still runs.
TEST_F(Install, AnotherUsersFlippingOldCopyNeverReachesTheUsersFolder) {
    if (!testing::second_user_available()) GTEST_SKIP() << testing::kNoSecondUser;
    fs::permissions(apps, fs::perms(01777));
    const fs::path mine = root / "mine";
    fs::create_directory(mine);
    for (int i = 0; i < 42; ++i) write_text(mine / ("entry" + std::to_string(i)), "x");
    fs::permissions(mine, fs::perms(0700));
    const fs::path theirs = apps / kOldCopyName;

    {
        const testing::NameFlipper flipper(theirs, mine);
        for (int start = 0; start < 100; ++start) {
            EXPECT_FALSE(apply_staged_update(executable).must_end()) << start;
        }
    }
    EXPECT_EQ(names_in(mine).size(), 42u);
    EXPECT_EQ(fs::status(mine).permissions(), fs::perms(0700));
    EXPECT_EQ(version_in(installed), "0.1.0");
    EXPECT_EQ(std::system(("'" + executable.string() + "'").c_str()), 0);
}

// Once the updater's folders are checked, what is done below them goes
// through their descriptors: another folder put at the data folder's name
// during the install (by someone who may write the folder above it) is
// never read, copied from or written to.
TEST_F(Install, AFolderSwappedInAfterTheCheckIsNeverUsed) {
    const fs::path data = updates.parent_path();
    const fs::path planted = data / "updates" / "0.2.0" / "Zuvano App.app";
    const Ready ready = stage();
    BundleMoves moves;
    moves.copy = [&](const fs::path& from, const fs::path& to) -> Result<void> {
        fs::rename(data, root / "moved");
        make_bundle(planted, "6.6.6");
        return copy_tree(from, to);
    };
    EXPECT_EQ(run_in_child([&] { return install_update(ready, executable, moves) ? 0 : 1; }), 0);
    EXPECT_EQ(version_in(installed), "0.2.0");
    EXPECT_EQ(wait_for_start(), "0.2.0 " + executable.string() + "\n");
    EXPECT_EQ(version_in(planted), "6.6.6");
    EXPECT_TRUE(read_ready_record(read_text(root / "moved" / "updates" / kReadyFile))->attempted)
        << "the record marked in the folder checked";
    EXPECT_FALSE(fs::exists(data / "updates" / kReadyFile));
}

// ---------------------------------------------------------------------------
// Folders and records that are not the user's alone

// Where another user may write the data folder or "updates" (or owns one),
// nothing there is tidied or installed: the start-up step logs one warning
// naming the folder, and an install from the menu is refused, naming it.
TEST_F(Install, FoldersOthersMayWriteInstallNothing) {
    const fs::path app = updates.parent_path();
    // Another user in the user's group: the owner is what counts.
    const auto give_away = [](const fs::path& folder) {
        ASSERT_EQ(::lchown(folder.c_str(), testing::kNobody.uid, ::getegid()), 0);
    };
    struct Case {
        const char* what;
        fs::path folder;
        std::function<void()> spoil;
        std::string refused;
        bool needs_second_user = false;
    };
    const Case cases[] = {
        {"the data folder anyone may write", app, [&] { fs::permissions(app, fs::perms(0777)); },
         "outros utilizadores podem escrever na pasta " + app.string()},
        {"updates anyone may write", updates, [&] { fs::permissions(updates, fs::perms(0777)); },
         "outros utilizadores podem escrever na pasta " + updates.string()},
        {"updates its group may write", updates, [&] { fs::permissions(updates, fs::perms(0775)); },
         "outros utilizadores podem escrever na pasta " + updates.string()},
        {"the data folder another user's", app, [&] { give_away(app); },
         "a pasta " + app.string() + " é de outro utilizador", true},
        {"updates another user's", updates, [&] { give_away(updates); },
         "a pasta " + updates.string() + " é de outro utilizador", true},
    };
    for (const Case& c : cases) {
        if (c.needs_second_user && !testing::second_user_available()) {
            std::cout << "case not tried (" << testing::kNoSecondUser << "): " << c.what << "\n";
            continue;
        }
        const Ready ready = stage();
        fs::create_directories(updates / "0.3.0");
        const std::string record_text = read_text(updates / kReadyFile);
        c.spoil();
        const std::string refused = c.refused + "; nada é descarregado nem instalado";
        {
            LogCapture log;
            EXPECT_FALSE(apply_staged_update(executable).installed) << c.what;
            const auto lines = log.lines();
            ASSERT_EQ(lines.size(), 1u) << c.what << "\n" << log.text();
            EXPECT_EQ(lines[0].level, spdlog::level::warn) << c.what;
            EXPECT_EQ(lines[0].message, "atualizações: " + refused) << c.what;
        }
        auto refused_install = install_update(ready, executable);
        ASSERT_FALSE(refused_install) << c.what;
        EXPECT_EQ(refused_install.error(), refused) << c.what;

        EXPECT_EQ(version_in(installed), "0.1.0") << c.what;
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << c.what;
        EXPECT_EQ(read_text(updates / kReadyFile), record_text) << c.what << ": not marked";
        EXPECT_TRUE(fs::exists(updates / "0.3.0")) << c.what << ": not tidied";
        ASSERT_EQ(::lchown(c.folder.c_str(), ::geteuid(), ::getegid()), 0);
        fs::permissions(c.folder, fs::perms(0700));
        fs::remove_all(updates / "0.3.0");
    }
    EXPECT_FALSE(fs::exists(starts));
}

// A record naming any bundle but the one in its own version folder installs
// nothing: the start-up step finds nothing staged, and an install from the
// menu is refused before anything is copied and discards the version (the
// record and its version folder), so the next check downloads it again.
TEST_F(Install, ARecordNamingABundleOutsideItsFolderInstallsNothing) {
    const fs::path outside = root / "elsewhere" / "Zuvano App.app";
    make_bundle(outside, "6.6.6");
    struct Case {
        const char* what;
        std::string version;
        fs::path path;
        std::function<void()> make = [] {};
    };
    const Case cases[] = {
        {"a bundle outside the updates folder", "0.2.0", outside},
        {"through \"..\"", "0.2.0", updates / "0.2.0" / ".." / ".." / ".." / "elsewhere" / "Zuvano App.app"},
        {"another version's folder", "0.2.0", updates / "0.3.0" / "Zuvano App.app",
         [&] { make_bundle(updates / "0.3.0" / "Zuvano App.app", "6.6.6"); }},
        {"its own name, a link out of its folder", "0.2.0", updates / "0.2.0" / "Zuvano App.app",
         [&] {
             fs::remove_all(updates / "0.2.0" / "Zuvano App.app");
             fs::create_directory_symlink(outside, updates / "0.2.0" / "Zuvano App.app");
         }},
    };
    for (const Case& c : cases) {
        stage();
        c.make();
        const Ready planted{c.version, c.path, false};
        write_text(updates / kReadyFile, ready_json(planted).value());

        auto refused = install_update(planted, executable);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_FALSE(fs::exists(updates / kReadyFile)) << c.what << ": discarded";
        EXPECT_FALSE(fs::exists(fs::symlink_status(updates / "0.2.0"))) << c.what << ": discarded";
        EXPECT_FALSE(apply_staged_update(executable).installed) << c.what;

        EXPECT_EQ(version_in(installed), "0.1.0") << c.what;
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << c.what;
        EXPECT_EQ(version_in(outside), "6.6.6") << c.what;
        fs::remove_all(updates);
        fs::create_directories(updates);
        fs::permissions(updates, fs::perms(0700));
    }
    EXPECT_FALSE(fs::exists(starts));
}

// ---------------------------------------------------------------------------
// Staged bundles that cannot run, and failed copies

TEST_F(Install, AStagedBundleThatCannotRunIsRefusedBeforeAnythingChanges) {
    write_text(root / "outside", "#!/bin/sh\n");
    fs::permissions(root / "outside", fs::perms(0755));
    const fs::path reference = root / "reference.app";
    fs::copy(installed, reference, fs::copy_options::recursive);
    struct Case {
        const char* what;
        std::function<void(const fs::path& bundle)> spoil;
        std::string reason;
        // Refused as not what the package held, rather than as unable to
        // run.
        bool not_as_verified = false;
    };
    // What a full or failing disk leaves of a file: its first bytes, half of
    // it, or zeros where its bytes were.
    const auto cut_to = [](const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); };
    const auto halve = [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); };
    const auto zero = [](const fs::path& file) { write_text(file, std::string(fs::file_size(file), '\0')); };
    const std::string program = "Contents/MacOS/zuvano-app";
    const std::string library = kLibrary;
    // Sizes as staged: the installed version's name is as long.
    const auto size_of = [&](const std::string& file, std::uintmax_t divisor = 1) {
        return std::to_string(fs::file_size(installed / file) / divisor);
    };
    const Case cases[] = {
        {"no program", [](const fs::path& b) { fs::remove(executable_of(b)); }, "falta Contents/MacOS/zuvano-app"},
        {"the program a link out of the bundle",
         [&](const fs::path& b) {
             fs::remove(executable_of(b));
             fs::create_symlink(root / "outside", executable_of(b));
         },
         "falta Contents/MacOS/zuvano-app"},
        {"the program not executable", [](const fs::path& b) { fs::permissions(executable_of(b), fs::perms(0644)); },
         "falta Contents/MacOS/zuvano-app"},
        {"the program a folder",
         [](const fs::path& b) {
             fs::remove(executable_of(b));
             fs::create_directory(executable_of(b));
         },
         "falta Contents/MacOS/zuvano-app"},
        {"no WebGPU library", [&](const fs::path& b) { fs::remove(b / kLibrary); },
         "falta Contents/Frameworks/libwebgpu_wrapper.so"},
        {"empty",
         [](const fs::path& b) {
             fs::remove_all(b);
             fs::create_directory(b);
         },
         "falta Contents/MacOS/zuvano-app"},
        // What a power cut after an unpack without a sync could leave.
        {"the program empty", [](const fs::path& b) { write_text(executable_of(b), ""); },
         "vazio: Contents/MacOS/zuvano-app"},
        {"the WebGPU library empty", [&](const fs::path& b) { write_text(b / kLibrary, ""); },
         "vazio: Contents/Frameworks/libwebgpu_wrapper.so"},
        {"the WebGPU library an ELF file cut inside its header",
         [&](const fs::path& b) { write_text(b / kLibrary, "\177ELF\x02\x01\x01"); },
         "cortado: Contents/Frameworks/libwebgpu_wrapper.so"},
        // Files that look whole but are not what the package held.
        {"the program cut to 64 bytes", [&](const fs::path& b) { cut_to(b / program, 64); },
         program + ": tem 64 bytes em vez de " + size_of(program), true},
        {"the program cut to half", [&](const fs::path& b) { halve(b / program); },
         program + ": tem " + size_of(program, 2) + " bytes em vez de " + size_of(program), true},
        {"the program filled with zeros", [&](const fs::path& b) { zero(b / program); },
         program + ": o conteúdo não é o do pacote", true},
        {"the WebGPU library cut to 64 bytes", [&](const fs::path& b) { cut_to(b / library, 64); },
         library + ": tem 64 bytes em vez de " + size_of(library), true},
        {"the WebGPU library cut to half", [&](const fs::path& b) { halve(b / library); },
         library + ": tem " + size_of(library, 2) + " bytes em vez de " + size_of(library), true},
        {"the WebGPU library filled with zeros", [&](const fs::path& b) { zero(b / library); },
         library + ": o conteúdo não é o do pacote", true},
        {"one byte of the library changed",
         [&](const fs::path& b) { write_text(b / library, "0.2.1" + read_text(b / library).substr(5)); },
         library + ": o conteúdo não é o do pacote", true},
        {"an entry the package did not hold",
         [&](const fs::path& b) { ASSERT_EQ(::mkfifo((b / "Contents/pipe").c_str(), 0644), 0); },
         "Contents/pipe: não vem no pacote", true},
        {"no listing", [&](const fs::path& b) { fs::remove(b.parent_path() / kListingFile); },
         (updates / "0.2.0" / kListingFile).string() + ": No such file or directory", true},
        {"a listing that does not read", [&](const fs::path& b) { write_text(b.parent_path() / kListingFile, "{"); },
         (updates / "0.2.0" / kListingFile).string() + ": não é JSON de uma listagem", true},
    };
    for (const Case& c : cases) {
        const Ready ready = stage();
        c.spoil(ready.path);
        {
            LogCapture log;
            EXPECT_FALSE(apply_staged_update(executable).must_end()) << c.what;
            const auto lines = log.lines();
            ASSERT_FALSE(lines.empty()) << c.what;
            EXPECT_EQ(lines.back().level, spdlog::level::err) << c.what;
            EXPECT_EQ(lines.back().message, std::string("atualizações: não foi possível instalar: ") +
                                                (c.not_as_verified
                                                     ? "a versão nova não confere com o pacote verificado: "
                                                     : "a versão nova está incompleta: ") +
                                                c.reason)
                << c.what;
        }
        EXPECT_EQ(tree_difference(installed, reference), "") << c.what;
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << c.what;
        // Discarded at once, so the next check downloads it again; the next
        // start finds nothing to say of it.
        EXPECT_EQ(names_in(updates), std::vector<std::string>{}) << c.what;
        LogCapture next_start;
        EXPECT_FALSE(apply_staged_update(executable).must_end()) << c.what;
        EXPECT_TRUE(next_start.lines().empty()) << c.what;
    }
    EXPECT_FALSE(fs::exists(starts));
    // The old bundle still runs.
    EXPECT_EQ(std::system(("'" + executable.string() + "'").c_str()), 0);
    EXPECT_EQ(read_text(starts), "0.1.0 " + executable.string() + "\n");
}

// A copy that fails (here for room) changes nothing at the install path, and
// the version is discarded at once, to be downloaded again: no start after it
// says that it was tried and did not start, since it never was installed.
TEST_F(Install, AFailedCopyLeavesTheBundleAsItWasAndDiscardsTheVersion) {
    const fs::path reference = root / "reference.app";
    fs::copy(installed, reference, fs::copy_options::recursive);
    stage("0.2.0", [](const fs::path& b) {
        write_text(b / "Contents/Frameworks/large", std::string(std::size_t{1} << 20, 'x'));
    });
    {
        // A file larger than this process may write: the copy fails part
        // way, as on a full disk.
        testing::ScopedFileSizeLimit limit(std::size_t{256} << 10);
        LogCapture log;
        EXPECT_FALSE(apply_staged_update(executable).must_end());
        const auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().level, spdlog::level::err);
        EXPECT_EQ(lines.back().target, "zuvano_app::update");
        EXPECT_EQ(lines.back().message,
                  "atualizações: não foi possível instalar: não foi possível copiar a versão nova: " +
                      (apps / kNewCopyName / "Contents/Frameworks/large").string() + ": File too large");
    }
    EXPECT_EQ(tree_difference(installed, reference), "");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"});
    EXPECT_EQ(names_in(updates), std::vector<std::string>{});

    for (int start = 0; start < 2; ++start) {
        LogCapture log;
        EXPECT_FALSE(apply_staged_update(executable).must_end());
        EXPECT_TRUE(log.lines().empty()) << start;
    }
    EXPECT_EQ(version_in(installed), "0.1.0");
    EXPECT_FALSE(fs::exists(starts));
}

// The copy beside the installed bundle is held to the package too, once it
// is on the disk: a copy that lost bytes on the way (here its library
// zeroed by the copy step) is removed and never swapped in, and the version
// is discarded.
TEST_F(Install, ACopyThatIsNotAsVerifiedIsNeverSwappedIn) {
    const fs::path reference = root / "reference.app";
    fs::copy(installed, reference, fs::copy_options::recursive);
    const Ready ready = stage();
    bool swapped = false;
    BundleMoves moves;
    moves.copy = [&](const fs::path& from, const fs::path& to) -> Result<void> {
        ZUVANO_TRY(copy_tree(from, to));
        write_text(to / kLibrary, std::string(fs::file_size(to / kLibrary), '\0'));
        return {};
    };
    moves.exchange = [&](const fs::path& one, const fs::path& other) -> Result<bool> {
        swapped = true;
        return exchange_entries(one, other);
    };
    auto refused = install_update(ready, executable, moves);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "a cópia da versão nova em " + (apps / kNewCopyName).string() +
                                   " não confere com o pacote verificado: " + kLibrary +
                                   ": o conteúdo não é o do pacote");
    EXPECT_FALSE(swapped);
    EXPECT_EQ(tree_difference(installed, reference), "");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"});
    EXPECT_EQ(names_in(updates), std::vector<std::string>{}) << "the version is discarded";
    EXPECT_FALSE(fs::exists(starts));
}

TEST_F(Install, AFailedSwapLeavesTheOldBundleInstalledOrNamesWhereItIs) {
    const fs::path old_copy = apps / kOldCopyName;
    const auto failing = [](const char* text) { return make_error(text); };
    struct Case {
        const char* what;
        BundleMoves moves;
        std::string message;
    };
    int moves_made = 0;
    // Without an exchange: the move aside works, then the given move fails.
    const auto failing_move = [&](int which) {
        return [&, which](const fs::path& from, const fs::path& to) -> Result<void> {
            if (++moves_made == which) return make_error("Permission denied");
            return move_entry(from, to);
        };
    };
    const auto no_exchange = [](const fs::path&, const fs::path&) -> Result<bool> { return false; };
    // The copy is done by then: the step that failed is putting it in place.
    const std::string not_in_place = "não foi possível pôr a versão nova em " + installed.string() + ": ";
    const Case cases[] = {
        {"the exchange fails",
         {[&](const fs::path&, const fs::path&) -> Result<bool> { return failing("Permission denied"); }, move_entry},
         not_in_place + "Permission denied"},
        {"the move aside fails", {no_exchange, failing_move(1)}, not_in_place + "Permission denied"},
        {"the move in fails", {no_exchange, failing_move(2)}, not_in_place + "Permission denied"},
    };
    for (const Case& c : cases) {
        moves_made = 0;
        const Ready ready = stage();
        auto failed = install_update(ready, executable, c.moves);
        ASSERT_FALSE(failed) << c.what;
        EXPECT_EQ(failed.error(), c.message) << c.what;
        EXPECT_EQ(version_in(installed), "0.1.0") << c.what;
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << c.what;
    }

    // The move back fails too: the old bundle stays whole beside the empty
    // install path, and the next start brings it back.
    moves_made = 0;
    const auto only_first_works = [&](const fs::path& from, const fs::path& to) -> Result<void> {
        if (++moves_made >= 2) return make_error("Permission denied");
        return move_entry(from, to);
    };
    auto lost = install_update(stage(), executable, {no_exchange, only_first_works});
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), not_in_place + "Permission denied; a versão anterior ficou em " + old_copy.string());
    EXPECT_EQ(version_in(old_copy), "0.1.0");
    EXPECT_FALSE(fs::exists(installed));

    LogCapture log;
    EXPECT_FALSE(apply_staged_update(executable).must_end());
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "atualizações: a versão anterior foi reposta em " + installed.string()))
        << log.text();
    EXPECT_EQ(version_in(installed), "0.1.0");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"});
    EXPECT_FALSE(fs::exists(starts));
}

// The menu's install goes by the program path the App was given, read at
// start, never by what the system names as the running executable now (the
// test program here, in no bundle at all): the bundle the kept path names
// is offered, replaced, and its new copy started.
TEST_F(Install, TheMenuInstallGoesByTheProgramPathTheAppWasGiven) {
    stage();
    const int code = run_in_child([&] {
        std::vector<std::string> alerts;
        const auto shown = std::make_shared<testing::ShownMenu>();
        testing::Rig rig({testing::display_at("A", 0)}, {}, {}, false, nullptr, [&](AppServices& s) {
            use_system_updater(s, executable);
            s.menu_view = [&] {
                return Result<std::unique_ptr<MenuView>>(std::make_unique<testing::RecordingMenuView>(shown));
            };
            s.show_message = [&](const std::string&, const std::string& text, const std::string&) {
                alerts.push_back(text);
            };
        });
        // Offered as an install: its folder is writable.
        if (!find_entry(shown->tree, "update:install")) return 1;
        rig.menu("update:install");
        return !alerts.empty() ? 2 : rig.loop.exited ? 0 : 3;
    });
    EXPECT_EQ(code, 0) << "1: not offered as an install, 2: an alert (not installed), 3: the program goes on";
    EXPECT_EQ(version_in(installed), "0.2.0");
    if (code == 0) {
        EXPECT_EQ(wait_for_start(), "0.2.0 " + executable.string() + "\n");
    }
}

// A quit asked while the install ran (a quit signal came): the install runs
// to its end and starts no new copy, from the start-up step and from the
// menu alike; it is asked once the new bundle stands in place. The
// start-up step then ends the process, the menu's install the program.
TEST_F(Install, AQuitAskedDuringTheInstallStartsNoNewCopy) {
    struct Way {
        const char* what;
        std::string version;
        // When it gave an install done with no new copy, which ends the
        // program: what it logged.
        std::function<std::optional<std::string>(const QuitAsked&)> install;
    };
    const Way ways[] = {
        {"start-up step", "0.2.0",
         [&](const QuitAsked& quit_asked) -> std::optional<std::string> {
             LogCapture log;
             const StartUpStep step = apply_staged_update(executable, quit_asked);
             if (!step.must_end() || step.installed != Installed{"0.2.0", executable, NewCopy::QuitAsked}) return {};
             return log.text();
         }},
        {"menu", "0.3.0",
         [&](const QuitAsked& quit_asked) -> std::optional<std::string> {
             std::vector<std::string> alerts;
             testing::Rig rig({testing::display_at("A", 0)}, {}, {}, false, nullptr, [&](AppServices& s) {
                 use_system_updater(s, executable, quit_asked);
                 s.show_message = [&](const std::string&, const std::string& text, const std::string&) {
                     alerts.push_back(text);
                 };
             });
             rig.menu("update:install");
             if (!alerts.empty() || !rig.loop.exited) return {};
             return rig.log.text();
         }},
    };
    for (const Way& way : ways) {
        stage(way.version);
        const int code = run_in_child([&] {
            std::string seen;  // the installed version when the quit was asked about
            const std::optional<std::string> logged = way.install([&] {
                seen = version_in(installed);
                return true;
            });
            if (!logged) return 1;
            if (seen != way.version) return 2;
            const std::string line = "atualizações: a versão " + way.version +
                                     " está instalada e não é iniciada: foi pedido que o programa termine";
            return logged->find(line) != std::string::npos ? 0 : 3;
        });
        EXPECT_EQ(code, 0) << way.what << ": 1 not that result, 2 asked before the swap, 3 not the line";
        EXPECT_EQ(version_in(installed), way.version) << way.what;
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << way.what;
    }
    // An install that starts its copy, last: its start is the only one
    // noted.
    stage("0.4.0");
    EXPECT_EQ(run_in_child([&] { return install_update(*record(), executable) ? 0 : 1; }), 0);
    EXPECT_EQ(wait_for_start(), "0.4.0 " + executable.string() + "\n");
}

// The start of the new copy fails after the swap (no process may be made):
// the install is done all the same, and said so, from the start-up step and
// from the menu alike; the result of either names the version and the
// program to start by hand, the install path's, and the start-up step does
// not end the process.
TEST_F(Install, ANewCopyThatCannotStartIsInstalledAllTheSame) {
    struct Way {
        const char* what;
        std::string version;
        // Whether it gave an install done without a new copy.
        std::function<bool(const Ready&)> install;
    };
    const Way ways[] = {
        {"start-up step", "0.2.0",
         [&](const Ready&) {
             // This copy goes on, and is told what to say once its menu is up.
             const StartUpStep step = apply_staged_update(executable);
             return !step.must_end() && step.installed == Installed{"0.2.0", executable, NewCopy::NotStarted};
         }},
        {"menu", "0.3.0",
         [&](const Ready& ready) {
             auto done = install_update(ready, executable);
             return done && *done == Installed{"0.3.0", executable, NewCopy::NotStarted};
         }},
    };
    // As a user the limit holds for (root may make processes beyond any
    // limit), who then may make none.
    const testing::RestrictedRun run = testing::run_restricted(
        [&] {
            const rlimit none{0, 0};
            if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 1;
            int failed = 0;
            for (std::size_t i = 0; i < std::size(ways); ++i) {
                const Way& way = ways[i];
                const Ready ready = stage(way.version);
                LogCapture log;
                const bool done = way.install(ready);
                const bool said = log.contains(spdlog::level::err,
                                               "atualizações: a versão " + way.version +
                                                   " está instalada, mas não foi possível iniciá-la: Resource "
                                                   "temporarily unavailable; pode ser iniciada à mão: " +
                                                   executable.string()) &&
                                  !log.contains(spdlog::level::err, "não foi possível instalar");
                if (!done || !said || version_in(installed) != way.version) failed |= 2 << i;
            }
            return failed;
        },
        root.path());
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.code, 0) << "1: no limit; 2 the start-up step, 4 the menu: not installed, not that result or not "
                              "the lines";
    EXPECT_EQ(version_in(installed), "0.3.0");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"});
    EXPECT_FALSE(fs::exists(starts));
}

// A copy that fails says why, also where the disk is full.
TEST_F(Install, ACopyOntoAFullDiskSaysWhy) {
    const fs::path small = root / "small";
    const fs::path bundle = small / "Zuvano App.app";
    fs::create_directories(small);
    stage("0.2.0", [](const fs::path& b) {
        write_text(b / "Contents/Frameworks/large", std::string(std::size_t{1} << 20, 'x'));
    });
    const int code = run_in_child([&] {
        // The install folder on a small file system of its own, seen by this
        // process alone.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
            return 77;
        }
        make_bundle(bundle, "0.1.0");
        LogCapture log;
        if (apply_staged_update(executable_of(bundle)).must_end()) return 1;
        const bool said = log.contains(spdlog::level::err,
                                       "atualizações: não foi possível instalar: não foi possível copiar a versão "
                                       "nova: " +
                                           (small / kNewCopyName / "Contents/Frameworks/large").string() +
                                           ": No space left on device");
        if (!said) return 2;
        return version_in(bundle) == "0.1.0" && names_in(small) == std::vector<std::string>{"Zuvano App.app"} ? 0 : 3;
    });
    if (code == 77) GTEST_SKIP() << "this machine gives no private mounts (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(code, 0) << "1: installed; 2: not the line; 3: not the old bundle alone";
}

// A staged bundle holding a folder the user may not read: it cannot be
// checked against its package, and the refusal names that folder (as
// another user than root, whom no bits stop).
TEST_F(Install, AStagedFolderThatCannotBeReadIsNamed) {
    const fs::path closed = stage("0.2.0", [](const fs::path& b) {
                                fs::create_directories(b / "Contents/Resources/closed");
                                write_text(b / "Contents/Resources/closed/inside", "x");
                            }).path /
                            "Contents/Resources/closed";
    fs::permissions(closed, fs::perms(0));
    const testing::RestrictedRun run = testing::run_restricted(
        [&] {
            LogCapture log;
            if (apply_staged_update(executable).must_end()) return 1;
            const std::string expected =
                "atualizações: não foi possível instalar: a versão nova não confere com o pacote verificado: " +
                closed.string() + ": Permission denied";
            return log.contains(spdlog::level::err, expected) ? 0 : 2;
        },
        root.path());
    // Gone with its version when the run discarded it.
    std::error_code ignored;
    fs::permissions(closed, fs::perms(0755), ignored);
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.code, 0) << "1: installed; 2: not the line";
    EXPECT_EQ(version_in(installed), "0.1.0");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"});
}

// A second install while one runs: by another copy's start-up step or from
// its menu, with the first one held at its swap, when the new copy stands
// whole beside the bundle.
TEST_F(Install, ASecondInstallLeavesOneThatRunsAlone) {
    const std::string busy = "outra instalação está a decorrer em " + apps.string();
    struct Case {
        const char* what;
        std::function<std::string()> second;  // the error it gives or logs
        std::string expected;
    };
    const Case cases[] = {
        {"start-up step",
         [&] {
             LogCapture log;
             EXPECT_FALSE(apply_staged_update(executable).must_end());
             const auto lines = log.lines();
             return lines.size() == 1 && lines[0].level == spdlog::level::warn ? lines[0].message : log.text();
         },
         "atualizações: " + busy + "; nada foi mexido"},
        {"menu",
         [&] {
             auto second = install_update(*record(), executable);
             return second ? std::string("installed") : second.error();
         },
         busy},
    };
    for (const Case& c : cases) {
        const Ready ready = stage();
        auto at_swap = open_pipe(O_CLOEXEC);
        auto go_on = open_pipe(O_CLOEXEC);
        ASSERT_TRUE(at_swap && go_on);
        const pid_t first = ::fork();
        if (first == 0) {
            BundleMoves held{[&](const fs::path& one, const fs::path& other) -> Result<bool> {
                                 char byte = 0;
                                 (void)::write(at_swap->write_end.get(), &byte, 1);
                                 (void)::read(go_on->read_end.get(), &byte, 1);
                                 return exchange_entries(one, other);
                             },
                             move_entry};
            auto installed_now = install_update(ready, executable, held);
            ::_exit(installed_now && installed_now->new_copy == NewCopy::Started ? 0 : 1);
        }
        at_swap->write_end.reset();
        char byte = 0;
        ASSERT_EQ(::read(at_swap->read_end.get(), &byte, 1), 1) << c.what << ": the first install never came to its swap";
        EXPECT_EQ(c.second(), c.expected) << c.what;
        (void)::write(go_on->write_end.get(), &byte, 1);
        int status = 0;
        ASSERT_EQ(::waitpid(first, &status, 0), first);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": the first install failed";

        EXPECT_EQ(version_in(installed), "0.2.0") << c.what;
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << c.what;
        EXPECT_EQ(wait_for_start(), "0.2.0 " + executable.string() + "\n") << c.what;
        fs::remove(starts);
        fs::remove_all(installed);
        make_bundle(installed, "0.1.0");
    }
}

// Bundles holding a folder no one may write (a copy keeps it so) are
// installed, replaced and removed all the same by a user who is not root.
TEST_F(Install, ReadOnlyFoldersNeverBlockALaterUpdate) {
    const auto lock_folder = [&](const fs::path& bundle) {
        const fs::path folder = bundle / "Contents/Resources/locked";
        fs::create_directories(folder);
        write_text(folder / "inside", "x");
        fs::permissions(folder, fs::perms(0555));
    };
    lock_folder(installed);
    stage("0.2.0", lock_folder);
    const testing::RestrictedRun run = testing::run_restricted(
        [&] {
            const std::vector<std::string> alone{"Zuvano App.app"};
            auto first = install_update(*record(), executable);
            if (!first || version_in(installed) != "0.2.0" || names_in(apps) != alone) return 1;
            const Ready next = stage("0.3.0", lock_folder);
            auto second = install_update(next, executable);
            if (!second || version_in(installed) != "0.3.0" || names_in(apps) != alone) return 2;
            // The next start discards the staged versions, locked folders
            // and all.
            apply_staged_update(executable);
            return fs::exists(updates) ? 3 : 0;
        },
        root.path());
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.code, 0) << "1, 2: the first or second install left something; 3: the staged versions stayed";
    // Both installs started the installed program once the installing
    // process ended, so both found the last version.
    EXPECT_EQ(wait_for_starts(2), "0.3.0 " + executable.string() + "\n0.3.0 " + executable.string() + "\n");
}

// ---------------------------------------------------------------------------
// The install lock

// The install lock's file for the install folder.
fs::path lock_file_of(const fs::path& folder) {
    struct stat seen {};
    EXPECT_EQ(::stat(folder.c_str(), &seen), 0) << folder;
    return paths::install_lock_path(seen.st_dev, seen.st_ino).value_or(fs::path());
}

// Holds a lock on the install lock in a process of its own, as another copy
// of this user's does while it installs, until released.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const fs::path& folder) {
        auto held = open_pipe(O_CLOEXEC);
        auto release = open_pipe(O_CLOEXEC);
        if (!held || !release) return;
        m_child = ::fork();
        if (m_child == 0) {
            auto lock = lock_install_folder(folder);
            const char byte = lock && lock->fd ? '1' : '0';
            (void)::write(held->write_end.get(), &byte, 1);
            release->write_end.reset();
            char ignored;
            (void)::read(release->read_end.get(), &ignored, 1);
            ::_exit(0);
        }
        held->write_end.reset();
        char byte = '0';
        m_held = ::read(held->read_end.get(), &byte, 1) == 1 && byte == '1';
        m_release = std::move(release->write_end);
    }
    ~LockHeldElsewhere() { release(); }
    bool held() const { return m_held; }
    void release() {
        m_release.reset();
        if (m_child > 0) ::waitpid(m_child, nullptr, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    bool m_held = false;
    UniqueFd m_release;
};

// A menu install refused because another copy installs changes nothing, the
// record included: once that copy is done, the next start installs it.
TEST_F(Install, ARefusedInstallLeavesTheVersionForTheNextStart) {
    const fs::path reference = root / "reference.app";
    fs::copy(installed, reference, fs::copy_options::recursive);
    const Ready ready = stage();
    // Every path to the install folder takes the same lock.
    const fs::path by_link = root / "by-link";
    fs::create_directory_symlink(apps, by_link);
    {
        LockHeldElsewhere other(apps);
        ASSERT_TRUE(other.held());
        for (const fs::path& program : {executable, executable_of(by_link / "Zuvano App.app")}) {
            auto refused = install_update(ready, program);
            ASSERT_FALSE(refused) << program;
            EXPECT_EQ(refused.error(),
                      "outra instalação está a decorrer em " + installed_bundle_path(program)->parent_path().string())
                << program;
            EXPECT_EQ(record(), ready) << "not marked attempted: " << program;
            EXPECT_EQ(tree_difference(installed, reference), "") << program;
            EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << program;
        }
    }
    EXPECT_EQ(run_in_child([&] { return apply_staged_update(executable).must_end() ? 0 : 1; }), 0) << "not installed";
    EXPECT_EQ(version_in(installed), "0.2.0");
    EXPECT_EQ(wait_for_start(), "0.2.0 " + executable.string() + "\n");
}

// A record that cannot be marked attempted stops the install before
// anything at the install path changes, and says which file it is.
TEST_F(Install, ARecordThatCannotBeMarkedStopsTheInstall) {
    const fs::path reference = root / "reference.app";
    fs::copy(installed, reference, fs::copy_options::recursive);
    const Ready ready = stage();
    fs::remove(updates / kReadyFile);
    fs::create_directory(updates / kReadyFile);
    auto refused = install_update(ready, executable);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "não foi possível marcar a versão 0.2.0 como tentada em " +
                                   (updates / kReadyFile).string() + ": not a regular file");
    EXPECT_EQ(tree_difference(installed, reference), "");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"});
    // The lock went with it.
    EXPECT_TRUE(lock_install_folder(apps)->fd.valid());
}

// Locks another user holds on every folder of the install, and on the data
// folder, stop neither install: the install lock is a file only this user
// may open.
TEST_F(Install, AnotherUsersLocksStopNoInstall) {
    if (!testing::second_user_available()) GTEST_SKIP() << testing::kNoSecondUser;
    // The lock's file made once, so the other user may try it too.
    (void)lock_install_folder(apps);
    const fs::path lock_file = lock_file_of(apps);
    const fs::path targets[] = {apps, updates, updates.parent_path(), root / "data", root.path(), lock_file};

    struct Way {
        const char* what;
        std::function<bool()> install;  // whether it installed
    };
    const Way ways[] = {
        {"start-up step", [&] { return apply_staged_update(executable).must_end(); }},
        {"menu",
         [&] {
             auto done = install_update(*record(), executable);
             return done && done->new_copy == NewCopy::Started;
         }},
    };
    for (const Way& way : ways) {
        stage();
        auto held = open_pipe(O_CLOEXEC);
        auto release = open_pipe(O_CLOEXEC);
        ASSERT_TRUE(held && release);
        // The other user holds what it can open, then waits to be let go.
        std::thread holder([&] {
            run_in_child(
                [&] {
                    std::vector<UniqueFd> kept;
                    std::string which;
                    for (const fs::path& target : targets) {
                        UniqueFd fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
                        if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
                            which += target.string() + "\n";
                            kept.push_back(std::move(fd));
                        }
                    }
                    (void)write_bytes(held->write_end.get(), which + '\0');
                    char byte;
                    (void)::read(release->read_end.get(), &byte, 1);
                    return 0;
                },
                testing::AsUser::Restricted);
        });
        std::string which;
        char byte;
        while (::read(held->read_end.get(), &byte, 1) == 1 && byte != '\0') which += byte;
        // All but the lock's own file and the updater's private folders.
        std::string expected;
        for (const fs::path& target : targets) {
            if (target != lock_file && target != updates && target != updates.parent_path()) {
                expected += target.string() + "\n";
            }
        }
        EXPECT_EQ(which, expected) << way.what << ": what the other user holds";

        EXPECT_EQ(run_in_child([&] { return way.install() ? 0 : 1; }), 0) << way.what << ": not installed";
        (void)::write(release->write_end.get(), "x", 1);
        holder.join();

        EXPECT_EQ(version_in(installed), "0.2.0") << way.what;
        EXPECT_EQ(wait_for_start(), "0.2.0 " + executable.string() + "\n") << way.what;
        fs::remove(starts);
        fs::remove_all(installed);
        make_bundle(installed, "0.1.0");
    }
}

// Whatever stands at the lock's name, where others could write into the
// data folder, never stops the start-up step from putting the only whole
// bundle back: the step goes on without the lock, and says why.
TEST_F(Install, WhatStandsInTheLocksPlaceNeverStopsTheStartUpStep) {
    const fs::path lock_file = lock_file_of(apps);
    write_text(root / "elsewhere", "keep me");
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string warning;
        bool needs_root;  // a second user
    };
    const std::string not_ours = "atualizações: o ficheiro de bloqueio " + lock_file.string() +
                                 " não é um ficheiro deste utilizador; segue sem bloqueio";
    const Case cases[] = {
        {"a link", [&] { fs::create_symlink(root / "elsewhere", lock_file); },
         "atualizações: não foi possível abrir o ficheiro de bloqueio " + lock_file.string() +
             ": Too many levels of symbolic links; segue sem bloqueio",
         false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock_file.c_str(), 0666), 0); }, not_ours, false},
        {"a folder", [&] { fs::create_directory(lock_file); },
         "atualizações: não foi possível abrir o ficheiro de bloqueio " + lock_file.string() +
             ": Is a directory; segue sem bloqueio",
         false},
        {"another user's file",
         [&] {
             write_text(lock_file, "");
             ASSERT_EQ(testing::give_to(lock_file, testing::kNobody), "");
         },
         not_ours, true},
        // Its group the same number as this user's id: only the owner
        // tells it from a file of ours.
        {"another user's file in a group numbered as our user",
         [&] {
             write_text(lock_file, "");
             ASSERT_EQ(testing::give_to(lock_file, {testing::kNobody.uid, static_cast<gid_t>(::geteuid())}), "");
         },
         not_ours, true},
    };
    for (const Case& c : cases) {
        if (c.needs_root && !testing::second_user_available()) continue;
        c.plant();
        // Killed between two renames: only the old copy is whole.
        fs::rename(installed, apps / kOldCopyName);
        make_bundle(apps / kNewCopyName, "0.2.0");
        {
            LogCapture log;
            EXPECT_FALSE(apply_staged_update(executable).must_end()) << c.what;
            EXPECT_TRUE(log.contains(spdlog::level::warn, c.warning)) << c.what << "\n" << log.text();
        }
        EXPECT_EQ(version_in(installed), "0.1.0") << c.what;
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << c.what;
        EXPECT_EQ(read_text(root / "elsewhere"), "keep me") << c.what;
        std::error_code ignored;
        fs::remove(lock_file, ignored);
    }

    // A file of this user's that others were let open is narrowed again and
    // used.
    write_text(lock_file, "");
    fs::permissions(lock_file, fs::perms(0644));
    auto lock = lock_install_folder(apps);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->fd.valid());
    EXPECT_EQ(lock->unlocked, "");
    EXPECT_EQ(fs::status(lock_file).permissions(), fs::perms(0600));
}

// A group other than the one numbered as this user's id: nobody's as root,
// else a supplementary group of this user's, where it has one.
std::optional<gid_t> group_unlike_our_user_id() {
    if (::geteuid() == 0) return testing::kNobody.gid;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    groups.push_back(::getegid());
    for (const gid_t group : groups) {
        if (group != static_cast<gid_t>(::geteuid())) return group;
    }
    return std::nullopt;
}

// The lock's file is used when this user owns it, whatever its group: the
// owner decides, never the group.
TEST_F(Install, TheLocksFileOfOursInAnotherGroupIsUsed) {
    const std::optional<gid_t> group = group_unlike_our_user_id();
    if (!group) GTEST_SKIP() << "this user has no group but one numbered as its user id";
    (void)lock_install_folder(apps);
    const fs::path lock_file = lock_file_of(apps);
    ASSERT_EQ(testing::give_to(lock_file, {::geteuid(), *group}), "");
    auto lock = lock_install_folder(apps);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->fd.valid());
    EXPECT_EQ(lock->unlocked, "");
}

// ---------------------------------------------------------------------------
// What an install cut short left

TEST_F(Install, LeftoversAreTidiedWithoutLosingTheOnlyWholeBundle) {
    const fs::path old_copy = apps / kOldCopyName;
    const fs::path new_copy = apps / kNewCopyName;
    const auto half = [&](const fs::path& bundle) {
        make_bundle(bundle, "half");
        fs::remove(executable_of(bundle));
    };
    struct Case {
        const char* what;
        std::function<void()> leave;
        std::vector<std::string> names;  // in the install folder afterwards
        std::string installed;           // the version at the install path
        std::string error;               // logged by the start-up step
    };
    const Case cases[] = {
        {"killed between two renames",
         [&] {
             fs::rename(installed, old_copy);
             make_bundle(new_copy, "0.2.0");
         },
         {"Zuvano App.app"},
         "0.1.0",
         ""},
        {"a half copy at the install path",
         [&] {
             fs::rename(installed, old_copy);
             half(installed);
         },
         {"Zuvano App.app"},
         "0.1.0",
         ""},
        {"killed after the exchange",
         [&] {
             fs::rename(installed, new_copy);
             make_bundle(installed, "0.2.0");
         },
         {"Zuvano App.app"},
         "0.2.0",
         ""},
        {"killed while copying, beside an old copy",
         [&] {
             half(new_copy);
             make_bundle(old_copy, "0.0.9");
         },
         {"Zuvano App.app"},
         "0.1.0",
         ""},
        {"a new copy that looks whole is all there is",
         [&] {
             fs::rename(installed, new_copy);
             half(installed);
         },
         {".Zuvano App.app.new", "Zuvano App.app"},
         "half",
         "atualizações: a versão em " + new_copy.string() + " pode ser a única completa; não foi apagada"},
    };
    // Tidied by the start-up step, and by the tidy itself on a file system
    // that cannot exchange two folders; each gives the error it logs or
    // returns, if any.
    const BundleMoves no_exchange{[](const fs::path&, const fs::path&) -> Result<bool> { return false; }, move_entry};
    struct Way {
        const char* what;
        std::function<std::string()> tidy;
    };
    const Way ways[] = {
        {"start-up step",
         [&] {
             LogCapture log;
             EXPECT_FALSE(apply_staged_update(executable).must_end());
             for (const auto& line : log.lines()) {
                 if (line.level == spdlog::level::err) return line.message;
             }
             return std::string();
         }},
        {"without an exchange",
         [&] {
             auto tidied = tidy_install_leftovers(installed, no_exchange);
             return tidied ? std::string() : "atualizações: " + tidied.error();
         }},
    };
    for (const Way& way : ways) {
        for (const Case& c : cases) {
            c.leave();
            const std::string what = std::string(way.what) + ", " + c.what;
            EXPECT_EQ(way.tidy(), c.error) << what;
            EXPECT_EQ(names_in(apps), c.names) << what;
            EXPECT_EQ(version_in(installed), c.installed) << what;
            if (!c.error.empty()) {
                // Nor does an install go on over it.
                auto refused = install_update(stage(), executable);
                ASSERT_FALSE(refused) << what;
                EXPECT_EQ("atualizações: " + refused.error(), c.error) << what;
                EXPECT_EQ(names_in(apps), c.names) << what;
            }
            fs::remove_all(apps);
            make_bundle(installed, "0.1.0");
        }
    }

    // An install first brings the whole old copy back, then installs.
    fs::rename(installed, old_copy);
    half(installed);
    const Ready ready = stage();
    EXPECT_EQ(run_in_child([&] { return install_update(ready, executable) ? 0 : 1; }), 0);
    EXPECT_EQ(version_in(installed), "0.2.0");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"});
    EXPECT_EQ(wait_for_start(), "0.2.0 " + executable.string() + "\n");
}

// ---------------------------------------------------------------------------
// Tidying at start-up

TEST_F(Install, NothingStagedRemovesEveryVersionFolderAndTheRecordButNoOtherFile) {
    fs::create_directories(root / "elsewhere/keep");
    struct Case {
        const char* what;
        Ready ready;
    };
    const Case cases[] = {
        {"a record for the running version", {"0.1.0", updates / "0.1.0/Zuvano App.app", false}},
        {"a record whose bundle is gone", {"0.2.0", updates / "0.2.0/gone.app", false}},
    };
    for (const auto& c : cases) {
        make_bundle(updates / "0.1.0/Zuvano App.app", "0.1.0");
        fs::create_directories(updates / "0.2.0");
        write_text(updates / "0.2.0/download.part", "partial");
        fs::create_directories(updates / "0.3.0");
        fs::create_directory_symlink(root / "elsewhere", updates / "0.4.0");
        write_text(updates / "notes.txt", "mine");
        ASSERT_TRUE(write_ready(c.ready));
        // What writes of the record killed midway left, and one in progress.
        write_text(updates / "ready.json.tmp.Ab3xY9", "{");
        fs::last_write_time(updates / "ready.json.tmp.Ab3xY9", fs::file_time_type::clock::now() - std::chrono::hours(1));
        write_text(updates / "ready.json.tmp.Qr7zW2", "{");

        EXPECT_FALSE(apply_staged_update(executable).must_end()) << c.what;
        EXPECT_EQ(names_in(updates), (std::vector<std::string>{"notes.txt", "ready.json.tmp.Qr7zW2"})) << c.what;
        EXPECT_TRUE(fs::exists(root / "elsewhere/keep")) << "a link is removed as a link: " << c.what;
    }
    EXPECT_EQ(version_in(installed), "0.1.0");
}

TEST_F(Install, AStagedRecordKeepsOnlyItsOwnFolder) {
    const Ready ready = stage();
    fs::create_directories(updates / "0.1.5");
    fs::create_directories(updates / "0.3.0/Zuvano App.app");
    write_text(updates / "notes.txt", "mine");

    // Run from a build folder: nothing is installed, only tidied.
    EXPECT_FALSE(apply_staged_update(root / "build/app/zuvano").must_end());
    EXPECT_EQ(names_in(updates), (std::vector<std::string>{"0.2.0", "notes.txt", "ready.json"}));
    EXPECT_EQ(record(), ready);
}

// ---------------------------------------------------------------------------
// Installs killed part way

// Fills a file with bytes that differ between seeds (and from any other
// file), quickly.
void write_noise(const fs::path& path, std::size_t bytes, std::uint64_t seed) {
    std::vector<std::uint64_t> block(std::size_t{1} << 17);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (std::size_t done = 0; done < bytes;) {
        for (std::uint64_t& word : block) {
            // SplitMix64.
            std::uint64_t z = (seed += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
        const std::size_t piece = std::min(bytes - done, block.size() * sizeof(std::uint64_t));
        file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(piece));
        done += piece;
    }
}

// A bundle of about `megabytes` MB whose program, a script standing in for
// the real one, prints its version when its library is beside it.
void make_large_bundle(const fs::path& bundle, const std::string& version, std::size_t megabytes, std::uint64_t seed) {
    constexpr std::size_t kMB = std::size_t{1} << 20;
    fs::create_directories(bundle / "Contents/MacOS");
    fs::create_directories(bundle / "Contents/Frameworks");
    fs::create_directories(bundle / "Contents/Resources");
    const fs::path program = executable_of(bundle);
    write_text(program,
               "#!/bin/sh\n[ -f \"$(dirname \"$0\")/../Frameworks/libwebgpu_wrapper.so\" ] && echo " + version + "\n");
    fs::permissions(program, fs::perms(0755));
    // Half in the library, the rest in 1 MB resources: many files and one
    // large one.
    write_noise(bundle / "Contents/Frameworks/libwebgpu_wrapper.so", megabytes / 2 * kMB, seed);
    for (std::size_t i = 0; i < megabytes - megabytes / 2; ++i) {
        write_noise(bundle / "Contents/Resources" / ("part" + std::to_string(i)), kMB, seed * 1000 + i);
    }
    fs::create_symlink("part0", bundle / "Contents/Resources/first");
}

// What the bundle's program prints.
std::string output_of(const fs::path& program) {
    std::string output;
    if (FILE* pipe = ::popen(("'" + program.string() + "' 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    return output;
}

TEST(InstallKilled, TheInstallPathAlwaysHoldsAWholeBundleThatStarts) {
    TempDir root;
    const fs::path updates = root / "data/Zuvano App/updates";
    ScopedEnv env{{"XDG_DATA_HOME", (root / "data").string()}};
    const fs::path apps = root / "apps";
    const fs::path installed = apps / "Zuvano App.app";
    const fs::path old_bundle = root / "old.app";
    const Ready ready{"0.2.0", updates / "0.2.0/Zuvano App.app", false};
    fs::create_directories(updates);
    fs::create_directories(apps);
    make_large_bundle(old_bundle, "0.1.0", 16, 1);
    make_large_bundle(ready.path, "0.2.0", 256, 2);
    list_as_verified(ready.path);
    // As the check makes them, whatever the creation mask.
    for (const fs::path& folder : {updates.parent_path(), updates, updates / "0.2.0"}) {
        fs::permissions(folder, fs::perms(0700));
    }

    // One install, killed `after` from its start when given; whether the
    // kill came while it still ran.
    const auto install = [&](std::optional<std::chrono::microseconds> after) {
        fs::remove_all(apps);
        fs::create_directories(apps);
        fs::copy(old_bundle, installed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const pid_t child = ::fork();
        if (child == 0) {
            // The started copy prints its version; nobody needs to see it.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::_exit(install_update(ready, executable_of(installed)) ? 0 : 1);
        }
        int status = 0;
        if (after) {
            std::this_thread::sleep_for(*after);
            ::kill(child, SIGKILL);
        }
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status);
    };

    // The whole install, timed, so the kills spread over all of it: the
    // shorter of two, since the first also reads the bundle from the disk
    // and the killed ones find it in the page cache.
    std::chrono::microseconds whole = std::chrono::microseconds::max();
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_FALSE(install(std::nullopt));
        whole = std::min(whole, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start));
        ASSERT_EQ(tree_difference(installed, ready.path), "");
        ASSERT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"});
    }

    constexpr int kKills = 20;
    const std::chrono::microseconds first(10'000);
    int killed = 0;
    for (int i = 0; i < kKills; ++i) {
        const auto after = first + (whole - first) * i / (kKills - 1);
        killed += install(after) ? 1 : 0;
        const std::string what =
            "killed after " + std::to_string(after.count() / 1000) + " ms of " + std::to_string(whole.count() / 1000);
        const bool is_old = tree_difference(installed, old_bundle).empty();
        const bool is_new = !is_old && tree_difference(installed, ready.path).empty();
        EXPECT_TRUE(is_old || is_new) << what;
        EXPECT_EQ(output_of(executable_of(installed)), is_new ? "0.2.0\n" : "0.1.0\n") << what;

        // The next start-up step tidies what was left, and leaves the bundle
        // alone.
        std::error_code ignored;
        const fs::path program = fs::canonical(executable_of(installed), ignored);
        struct stat untouched {};
        ::stat(program.c_str(), &untouched);
        EXPECT_TRUE(tidy_install_leftovers(installed)) << what;
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << what;
        struct stat now {};
        EXPECT_EQ(::stat(program.c_str(), &now), 0) << what;
        EXPECT_EQ(now.st_ino, untouched.st_ino) << what;
    }
    // Many kills came while the install ran: the test saw what it is for. On
    // a loaded machine an install's length varies, so not all of them do.
    EXPECT_GE(killed, kKills / 4) << "the whole install took " << whole.count() / 1000 << " ms";
}

}  // namespace
}  // namespace zuvano
