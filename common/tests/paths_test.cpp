/*
 * Tests that the path functions take their folders from HOME and the XDG variables. An absolute
 * XDG value is used as the base, while an empty or relative one falls back to the folder under
 * HOME. An empty HOME falls back to the user database. Each table case sets its variables through
 * a ScopedEnv built inside the loop, then compares whole paths, so the app folder name, file names
 * and order are all checked.
 */
#include "paths.hpp"

#include <gtest/gtest.h>

#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

using testing::ScopedEnv;

// A nullopt in a case is passed to ScopedEnv as is, and the expected paths show no variable value
// being used for it.
TEST(Paths, FollowHomeAndXdgVariables) {
    struct Case {
        const char* what;
        std::optional<std::string> home;
        std::optional<std::string> config_home;
        std::optional<std::string> state_home;
        const char* prefs;
        const char* log;
    };
    const Case cases[] = {
        {"defaults under home", "/home/ana", std::nullopt, std::nullopt,
         "/home/ana/.config/Zuvano App/prefs.json", "/home/ana/.local/state/Zuvano App/zuvano.log"},
        {"XDG folders", "/home/ana", "/cfg", "/state", "/cfg/Zuvano App/prefs.json",
         "/state/Zuvano App/zuvano.log"},
        {"empty XDG values", "/home/ana", "", "", "/home/ana/.config/Zuvano App/prefs.json",
         "/home/ana/.local/state/Zuvano App/zuvano.log"},
        {"relative XDG values are ignored", "/home/ana", "cfg", "./state",
         "/home/ana/.config/Zuvano App/prefs.json", "/home/ana/.local/state/Zuvano App/zuvano.log"},
        {"XDG folders without HOME", std::nullopt, "/cfg", "/state", "/cfg/Zuvano App/prefs.json",
         "/state/Zuvano App/zuvano.log"},
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"HOME", c.home}, {"XDG_CONFIG_HOME", c.config_home}, {"XDG_STATE_HOME", c.state_home}};
        // With no HOME, home_dir is not compared; the last case shows that absolute XDG values
        // alone still yield full paths.
        if (c.home) {
            EXPECT_EQ(paths::home_dir(), std::filesystem::path(*c.home)) << c.what;
        }
        EXPECT_EQ(paths::prefs_path(), std::filesystem::path(c.prefs)) << c.what;
        EXPECT_EQ(paths::log_path(), std::filesystem::path(c.log)) << c.what;
        EXPECT_EQ(paths::config_dir(), std::filesystem::path(c.prefs).parent_path()) << c.what;
        EXPECT_EQ(paths::log_dir(), std::filesystem::path(c.log).parent_path()) << c.what;
    }
}

TEST(Paths, EmptyHomeFallsBackToTheUserDatabase) {
    // XDG_CONFIG_HOME is given as nullopt, so prefs_path must build on whatever home_dir found.
    ScopedEnv env{{"HOME", ""}, {"XDG_CONFIG_HOME", std::nullopt}};
    auto home = paths::home_dir();
    // The test user normally has an entry; when it has one, it is used.
    if (!home) {
        GTEST_SKIP() << "no home folder in the user database";
    }
    EXPECT_FALSE(home->empty());
    // The prefs file sits under the database home in the same layout as the default case under
    // HOME.
    EXPECT_EQ(paths::prefs_path(), *home / ".config" / "Zuvano App" / "prefs.json");
}

}  // namespace
}  // namespace zuvano

namespace zuvano {
namespace {

TEST(Paths, UpdatesFolderAndInstallLocksUnderXdgData) {
    struct Case {
        std::optional<std::string> home;
        std::optional<std::string> data_home;
        const char* updates;
        const char* lock;  // for the install folder on device 2049, inode 131
    };
    const Case cases[] = {
        {"/home/ana", std::nullopt, "/home/ana/.local/share/Zuvano App/updates",
         "/home/ana/.local/share/Zuvano App/install-2049-131.lock"},
        {"/home/ana", "/data", "/data/Zuvano App/updates", "/data/Zuvano App/install-2049-131.lock"},
        {"/home/ana", "data", "/home/ana/.local/share/Zuvano App/updates",
         "/home/ana/.local/share/Zuvano App/install-2049-131.lock"},
        {std::nullopt, "/data", "/data/Zuvano App/updates", "/data/Zuvano App/install-2049-131.lock"},
    };
    for (const auto& c : cases) {
        testing::ScopedEnv env{{"HOME", c.home}, {"XDG_DATA_HOME", c.data_home}};
        EXPECT_EQ(paths::updates_dir(), std::filesystem::path(c.updates)) << c.updates;
        // The lock sits beside the updates folder and is named from the two numbers: device 2049
        // and inode 131 give install-2049-131.lock.
        EXPECT_EQ(paths::install_lock_path(2049, 131), std::filesystem::path(c.lock)) << c.updates;
    }
    // The whole range of both numbers, in decimal.
    testing::ScopedEnv env{{"XDG_DATA_HOME", "/data"}};
    // The largest 64-bit device number appears in full in decimal, and inode 0 appears as a plain
    // 0.
    EXPECT_EQ(paths::install_lock_path(UINT64_MAX, 0),
              std::filesystem::path("/data/Zuvano App/install-18446744073709551615-0.lock"));
}

}  // namespace
}  // namespace zuvano

namespace zuvano {
namespace {

TEST(Paths, IconFoldersRuntimeThenCache) {
    struct Case {
        const char* what;
        std::optional<std::string> home;
        std::optional<std::string> runtime;
        std::optional<std::string> cache_home;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"runtime, then the default cache", "/home/ana", "/run/user/1000", std::nullopt,
         {"/run/user/1000/zuvano-app", "/home/ana/.cache/Zuvano App/icons"}},
        {"XDG cache", "/home/ana", "/run/user/1000", "/cache", {"/run/user/1000/zuvano-app", "/cache/Zuvano App/icons"}},
        {"no runtime folder", "/home/ana", std::nullopt, std::nullopt, {"/home/ana/.cache/Zuvano App/icons"}},
        {"empty runtime folder", "/home/ana", "", std::nullopt, {"/home/ana/.cache/Zuvano App/icons"}},
        {"relative runtime folder", "/home/ana", "run", std::nullopt, {"/home/ana/.cache/Zuvano App/icons"}},
        {"relative cache folder", "/home/ana", "/run/u", "cache", {"/run/u/zuvano-app", "/home/ana/.cache/Zuvano App/icons"}},
        {"no home but XDG cache", std::nullopt, std::nullopt, "/cache", {"/cache/Zuvano App/icons"}},
    };
    // Vectors are compared element by element, so the runtime folder must come before the cache
    // folder.
    for (const auto& c : cases) {
        // A relative or empty XDG_RUNTIME_DIR drops the runtime entry entirely. A relative
        // XDG_CACHE_HOME instead falls back to HOME/.cache, as the "relative cache folder" case
        // shows.
        testing::ScopedEnv env{{"HOME", c.home}, {"XDG_RUNTIME_DIR", c.runtime}, {"XDG_CACHE_HOME", c.cache_home}};
        std::vector<std::string> folders;
        // The runtime folder gets zuvano-app directly below it, while the cache folder gets Zuvano
        // App/icons.
        for (const auto& folder : paths::icon_dirs()) folders.push_back(folder.string());
        EXPECT_EQ(folders, c.folders) << c.what;
    }
}

}  // namespace
}  // namespace zuvano
