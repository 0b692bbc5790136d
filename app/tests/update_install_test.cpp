// Installing a staged update and the start-up step, on real folders: a small
// installed bundle and a staged one whose programs are shell scripts that
// note each start, so the started copy can be seen.
#include "update/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"
#include "update/bundle_rules.hpp"
#include "update/ready.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::run_in_child;
using testing::names_in;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

class Install : public ::testing::Test {
protected:
    Install() {
        fs::permissions(root.path(), fs::perms(0755));
        fs::create_directories(updates);
        fs::create_directories(apps);
        make_bundle(installed, "0.1.0");
    }

    // A bundle whose program notes "<version> <its own path>" in the starts
    // file when it runs.
    void make_bundle(const fs::path& bundle, const std::string& version) {
        fs::create_directories(bundle / "Contents/MacOS");
        fs::create_directories(bundle / "Contents/Frameworks");
        const fs::path program = executable_of(bundle);
        write_text(program, "#!/bin/sh\necho \"" + version + " $0\" >> \"$ZUVANO_TEST_STARTS\"\n");
        fs::permissions(program, fs::perms(0755));
        write_text(bundle / "Contents/Frameworks/libthing.so", version);
    }
    std::string version_in(const fs::path& bundle) { return read_text(bundle / "Contents/Frameworks/libthing.so"); }

    // Stages a version as the update check leaves it.
    Ready stage(const std::string& version = "0.2.0") {
        const Ready ready{version, updates / version / "Zuvano App.app", false};
        make_bundle(ready.path, version);
        EXPECT_TRUE(write_ready(ready));
        return ready;
    }
    // "ready.json" as it stands, whatever it says.
    std::optional<Ready> record() { return read_ready_record(read_text(updates / kReadyFile)); }

    // Waits for the n-th start noted, a long time at most.
    std::string wait_for_start() {
        for (int i = 0; i < 600 && !fs::exists(starts); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return fs::exists(starts) ? read_text(starts) : "";
    }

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

// Runs `check` as a user who may not write into the install folder: as
// another user when this is root (root writes anywhere), else with the
// folder made read-only. The result is check's exit code.
int run_without_write_access(const fs::path& folder, const std::function<int()>& check) {
    if (::geteuid() == 0) {
        return run_in_child(check, testing::AsUser::Nobody);
    }
    fs::permissions(folder, fs::perms(0555));
    const int code = check();
    fs::permissions(folder, fs::perms(0755));
    return code;
}

TEST_F(Install, StartUpInstallsReplacesTheBundleAndStartsTheNewCopy) {
    stage();
    const int code = run_in_child([&] {
        LogCapture log;
        if (!apply_staged_update(executable)) return 1;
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

TEST_F(Install, AnotherBundleNameIsStillMovedAsideUnderTheFixedName) {
    const fs::path other = apps / "Ornament.app";
    fs::rename(installed, other);
    // A leftover old copy from an interrupted install, and a folder that an
    // old copy named after the bundle would have hit.
    make_bundle(apps / kOldCopyName, "0.0.9");
    fs::create_directory(apps / ".Ornament.app.old");
    const Ready ready = stage();

    // The only move an install makes when all goes well: the bundle aside.
    auto recorded = [&](const fs::path& from, const fs::path& to) -> Result<void> {
        if (from != other || to != apps / ".Zuvano App.app.old") {
            return make_error("unexpected move");
        }
        return move_entry(from, to);
    };
    EXPECT_EQ(run_in_child([&] { return install_update(ready, executable_of(other), recorded) ? 0 : 1; }), 0);

    EXPECT_EQ(version_in(other), "0.2.0");
    EXPECT_EQ(names_in(apps), (std::vector<std::string>{".Ornament.app.old", "Ornament.app"}));
    EXPECT_EQ(wait_for_start(), "0.2.0 " + executable_of(other).string() + "\n");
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
        EXPECT_FALSE(apply_staged_update(program)) << program;
        EXPECT_EQ(record(), ready) << "the version stays staged for the menu: " << program;

        auto installed_now = install_update(ready, program);
        ASSERT_FALSE(installed_now) << program;
        EXPECT_EQ(installed_now.error(), "não sei onde o app está instalado");
        EXPECT_TRUE(record()->attempted) << "marked before anything else: " << program;
    }
    EXPECT_EQ(version_in(translocated), "0.1.0");
    EXPECT_EQ(version_in(plain), "0.1.0");
    EXPECT_FALSE(can_write_install_location(std::nullopt));
    EXPECT_FALSE(fs::exists(starts));
}

TEST_F(Install, AnUnwritableFolderLeavesTheVersionForTheMenu) {
    const Ready ready = stage();
    const int code = run_without_write_access(apps, [&] {
        return (can_write_install_location(executable) ? 1 : 0) | (apply_staged_update(executable) ? 2 : 0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(record(), ready);
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << "no probe file";
    EXPECT_EQ(version_in(installed), "0.1.0");

    EXPECT_TRUE(can_write_install_location(executable));
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"}) << "no probe file";
}

TEST_F(Install, TheProbeNeverWritesThroughALink) {
    write_text(root / "precious", "keep me");
    fs::create_symlink(root / "precious", apps / kProbeFileName);
    EXPECT_FALSE(can_write_install_location(executable));
    EXPECT_EQ(read_text(root / "precious"), "keep me");
    EXPECT_FALSE(fs::exists(fs::symlink_status(apps / kProbeFileName))) << "the link is removed";
    EXPECT_TRUE(can_write_install_location(executable));
}

// ---------------------------------------------------------------------------
// Failed copies

TEST_F(Install, AFailedCopyPutsTheOldBundleBackAndTheNextStartDiscardsTheVersion) {
    stage();
    // Something no copy can take: the copy fails part way.
    ASSERT_EQ(::mkfifo((updates / "0.2.0/Zuvano App.app/Contents/pipe").c_str(), 0644), 0);
    {
        LogCapture log;
        EXPECT_FALSE(apply_staged_update(executable));
        const auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().level, spdlog::level::err);
        EXPECT_EQ(lines.back().target, "zuvano_app::update");
        EXPECT_EQ(lines.back().message, "atualizações: não foi possível instalar: não foi possível copiar a versão nova");
    }
    EXPECT_EQ(version_in(installed), "0.1.0");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"});
    EXPECT_TRUE(record()->attempted);

    LogCapture log;
    EXPECT_FALSE(apply_staged_update(executable));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    EXPECT_EQ(lines[0].target, "zuvano_app::update");
    EXPECT_EQ(lines[0].message, "atualizações: a versão 0.2.0 já foi tentada e não arrancou; a descartar");
    EXPECT_FALSE(fs::exists(updates));
    EXPECT_EQ(version_in(installed), "0.1.0");
    EXPECT_FALSE(fs::exists(starts));
}

TEST_F(Install, AnOldCopyThatCannotBePutBackIsKeptAndNamed) {
    const Ready ready = stage();
    ASSERT_EQ(::mkfifo((ready.path / "Contents/pipe").c_str(), 0644), 0);
    // The move aside works; the move back does not.
    int moves = 0;
    auto second_fails = [&](const fs::path& from, const fs::path& to) -> Result<void> {
        if (++moves == 2) {
            return make_error("Permission denied");
        }
        return move_entry(from, to);
    };
    auto failed = install_update(ready, executable, second_fails);
    ASSERT_FALSE(failed);
    const fs::path old_copy = apps / kOldCopyName;
    EXPECT_EQ(failed.error(), "não foi possível copiar a versão nova; a versão anterior ficou em " + old_copy.string());
    EXPECT_EQ(version_in(old_copy), "0.1.0");
    EXPECT_FALSE(fs::exists(installed));

    // A later install finds nothing complete at the install path: the old
    // copy is all the user has, and it stays.
    fs::remove(ready.path / "Contents/pipe");
    make_bundle(installed, "partial");
    fs::remove(executable);
    auto refused = install_update(ready, executable);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "a versão anterior está em " + old_copy.string() + " e é a única completa; não foi apagada");
    EXPECT_EQ(version_in(old_copy), "0.1.0");
    EXPECT_TRUE(fs::exists(executable_of(old_copy)));
}

TEST_F(Install, ANewProgramThatCannotStartLeavesTheNewBundleInstalled) {
    const Ready ready = stage();
    fs::permissions(executable_of(ready.path), fs::perms(0644));
    auto failed = install_update(ready, executable);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Permission denied");
    EXPECT_EQ(version_in(installed), "0.2.0");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zuvano App.app"});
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

        EXPECT_FALSE(apply_staged_update(executable)) << c.what;
        EXPECT_EQ(names_in(updates), std::vector<std::string>{"notes.txt"}) << c.what;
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
    EXPECT_FALSE(apply_staged_update(root / "build/app/zuvano"));
    EXPECT_EQ(names_in(updates), (std::vector<std::string>{"0.2.0", "notes.txt", "ready.json"}));
    EXPECT_EQ(record(), ready);
}

}  // namespace
}  // namespace zuvano
