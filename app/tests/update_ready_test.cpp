/*
 * Tests for the ready record: a JSON file in the updates folder of the data home that names a
 * downloaded version, the path of its bundle, and whether it was already attempted. read_ready
 * reports any record it does not accept as no record (nullopt), while write_ready returns a result
 * carrying an error text. The fixture points XDG_DATA_HOME at a temporary folder and makes the
 * folders 0700. Each test then plants files, links or modes there and checks what read_ready,
 * write_ready and ready_for_version make of them.
 */
#include "update/ready.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <iostream>

#include "paths.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

namespace fs = std::filesystem;

// Members initialise in declaration order, so the temporary folder and the XDG_DATA_HOME override
// exist before updates and bundle are derived and the constructor body runs.
class ReadyFile : public ::testing::Test {
protected:
    ReadyFile() {
        fs::create_directories(bundle);
        // As the check makes them, whatever the creation mask.
        for (const fs::path& folder : {updates.parent_path(), updates, updates / "0.2.0"}) {
            // The modes are set explicitly because the creation mask could leave group or other
            // write bits. Folders others may write make the record unusable, as
            // FoldersOthersMayWriteAreNotUsed shows.
            fs::permissions(folder, fs::perms(0700));
        }
    }
    // Writes raw text at the record's name, bypassing write_ready, so malformed or unusual records
    // can be planted.
    void write(std::string_view json) { testing::write_text(updates / kReadyFile, json); }
    static std::string record(const std::string& version, const fs::path& path) {
        return R"({"version":")" + version + R"(","path":")" + path.string() + "\"}";
    }

    TempDir data;
    ScopedEnv env{{"XDG_DATA_HOME", data.path().string()}};
    fs::path updates = data / "Zuvano App" / "updates";
    fs::path bundle = updates / "0.2.0" / "Zuvano App.app";
};

// Both an object and an array of [version, path] or [version, path, attempted] are accepted.
// attempted reads as false when absent.
TEST_F(ReadyFile, ReadsUsefulRecords) {
    const std::string path = bundle.string();
    struct Case {
        const char* what;
        std::string json;
        Ready ready;
    };
    const Case cases[] = {
        {"object without attempted", record("0.2.0", bundle), Ready{"0.2.0", bundle, false}},
        {"array of three", R"(["0.2.0",")" + path + R"(",false])", Ready{"0.2.0", bundle, false}},
        {"array of two", R"(["0.2.0",")" + path + "\"]", Ready{"0.2.0", bundle, false}},
        {"attempted", R"({"version":"0.2.0","path":")" + path + R"(","attempted":true})", Ready{"0.2.0", bundle, true}},
    };
    for (const auto& c : cases) {
        write(c.json);
        EXPECT_EQ(read_ready(), c.ready) << c.what;
    }
}

// A record counts only when its version is newer and its path is exactly
// the bundle of its own version folder; anything else reads as no record.
TEST_F(ReadyFile, EveryOtherRecordIsAbsent) {
    // Each target below exists on disk, so a refusal comes from the path rules, not from a missing
    // folder. 0.3.0 has no bundle, the 0.4.0 bundle is a link to the real 0.2.0 bundle, and 0.5.0
    // is a link to the 0.2.0 folder.
    fs::create_directories(data / "elsewhere" / "Zuvano App.app");
    fs::create_directories(updates / "0.3.0");
    fs::permissions(updates / "0.3.0", fs::perms(0700));
    fs::create_directories(updates / "0.4.0");
    fs::create_directory_symlink(bundle, updates / "0.4.0" / "Zuvano App.app");
    fs::create_directory_symlink(updates / "0.2.0", updates / "0.5.0");
    struct Case {
        const char* what;
        std::string json;
    };
    const Case cases[] = {
        {"the running version", record("0.1.0", bundle)},
        {"an older version", record("0.0.9", bundle)},
        {"bundle gone", record("0.3.0", updates / "0.3.0" / "Zuvano App.app")},
        {"malformed", R"({"version":"0.2.0",)"},
        {"a bundle outside the updates folder", record("0.2.0", data / "elsewhere" / "Zuvano App.app")},
        {"another version's bundle", record("0.3.0", bundle)},
        {"through \"..\"", record("0.2.0", updates / "0.3.0" / ".." / "0.2.0" / "Zuvano App.app")},
        {"a doubled \"/\"", record("0.2.0", updates.string() + "//0.2.0/Zuvano App.app")},
        {"a relative path", record("0.2.0", "0.2.0/Zuvano App.app")},
        {"another name in its folder", record("0.2.0", updates / "0.2.0" / "Other.app")},
        {"the version folder itself", record("0.2.0", updates / "0.2.0")},
        {"the bundle a link to a real one", record("0.4.0", updates / "0.4.0" / "Zuvano App.app")},
        {"the version folder a link to a real one", record("0.5.0", updates / "0.5.0" / "Zuvano App.app")},
        {"a version that is no folder name", record("0.2.0/..", updates / "0.2.0/.." / "Zuvano App.app")},
    };
    for (const auto& c : cases) {
        write(c.json);
        EXPECT_EQ(read_ready(), std::nullopt) << c.what;
    }
    // The bundle a link in place of the real one, to a folder outside.
    write(record("0.2.0", bundle));
    // The record text and its path string are unchanged, so refusing it requires looking at what
    // actually sits at that path.
    fs::rename(bundle, data / "moved.app");
    fs::create_directory_symlink(data / "moved.app", bundle);
    EXPECT_EQ(read_ready(), std::nullopt) << "the bundle a link out of its folder";
    fs::remove(bundle);
    fs::rename(data / "moved.app", bundle);
    // Putting the folder back makes the same record readable again, showing the link alone caused
    // the refusal.
    ASSERT_EQ(read_ready(), (Ready{"0.2.0", bundle, false}));
    // A link at the record's name, to a file holding a good record.
    fs::rename(updates / kReadyFile, data / "record.json");
    // The linked file holds the very record accepted just before, yet a link at the name is still
    // refused.
    fs::create_symlink(data / "record.json", updates / kReadyFile);
    EXPECT_EQ(read_ready(), std::nullopt) << "a link at the record's name";
    fs::remove(updates / kReadyFile);
    // A missing record file is also plain nullopt, not an error.
    EXPECT_EQ(read_ready(), std::nullopt) << "no file";
}

// A link at the record's name is replaced by the write, never written
// through: the file it names keeps its bytes.
TEST_F(ReadyFile, WrittenNeverThroughALink) {
    testing::write_text(data / "bashrc", "the user's settings");
    fs::create_symlink(data / "bashrc", updates / kReadyFile);
    ASSERT_TRUE(write_ready(Ready{"0.2.0", bundle, false}));
    EXPECT_EQ(testing::read_text(data / "bashrc"), "the user's settings");
    EXPECT_FALSE(fs::is_symlink(updates / kReadyFile));
    EXPECT_EQ(read_ready(), (Ready{"0.2.0", bundle, false}));
}

// Where another user may write the data folder, "updates" or the version
// folder, or one of them is theirs or a link, nothing there is trusted: no
// record is read, none is written, and the error names the folder.
TEST_F(ReadyFile, FoldersOthersMayWriteAreNotUsed) {
    // Each case spoils one folder with mode 0777 or 0770 or by giving it to another user, and
    // read_ready then returns nullopt. write_ready refuses when the data folder or "updates" is
    // spoiled, leaving the old record bytes in place. When only the version folder is spoiled, the
    // write goes through.
    const fs::path app = updates.parent_path();
    const fs::path version = updates / "0.2.0";
    struct Case {
        const char* what;
        fs::path folder;
        std::function<void()> spoil;
        std::string refused;     // write_ready's error; "" when it writes (the version folder is not its)
        bool needs_second_user = false;
    };
    const Case cases[] = {
        {"the data folder anyone may write", app, [&] { fs::permissions(app, fs::perms(0777)); },
         "outros utilizadores podem escrever na pasta " + app.string()},
        {"updates its group may write", updates, [&] { fs::permissions(updates, fs::perms(0770)); },
         "outros utilizadores podem escrever na pasta " + updates.string()},
        {"the version folder anyone may write", version, [&] { fs::permissions(version, fs::perms(0777)); }, ""},
        {"the data folder another user's", app,
         [&] { ASSERT_EQ(::lchown(app.c_str(), testing::kNobody.uid, ::getegid()), 0); },
         "a pasta " + app.string() + " é de outro utilizador", true},
        {"the version folder another user's", version,
         [&] { ASSERT_EQ(::lchown(version.c_str(), testing::kNobody.uid, ::getegid()), 0); }, "", true},
    };
    for (const auto& c : cases) {
        // Giving a folder to another uid needs privileges the test run may lack, so those cases
        // are skipped with a note.
        if (c.needs_second_user && !testing::second_user_available()) {
            std::cout << "case not tried (" << testing::kNoSecondUser << "): " << c.what << "\n";
            continue;
        }
        // The good record is rewritten and read before spoiling, so the nullopt that follows can
        // only come from the spoiled folder.
        write(record("0.2.0", bundle));
        ASSERT_EQ(read_ready(), (Ready{"0.2.0", bundle, false})) << c.what;
        c.spoil();
        EXPECT_EQ(read_ready(), std::nullopt) << c.what;
        auto written = write_ready(Ready{"0.2.0", bundle, true});
        if (c.refused.empty()) {
            EXPECT_TRUE(written) << c.what;
        } else {
            ASSERT_FALSE(written) << c.what;
            EXPECT_EQ(written.error(), c.refused + "; nada é descarregado nem instalado") << c.what;
            EXPECT_EQ(testing::read_text(updates / kReadyFile), record("0.2.0", bundle)) << c.what;
        }
        // Owner and mode are restored so the next case starts from the fixture's folders.
        ASSERT_EQ(::lchown(c.folder.c_str(), ::geteuid(), ::getegid()), 0);
        fs::permissions(c.folder, fs::perms(0700));
    }
}

TEST_F(ReadyFile, WriteThenRead) {
    // The second write replaces the first; the file then holds the object form with version, path
    // and attempted in that order.
    for (bool attempted : {false, true}) {
        const Ready ready{"0.2.0", bundle, attempted};
        ASSERT_TRUE(write_ready(ready).ok());
        EXPECT_EQ(read_ready(), ready);
    }
    EXPECT_EQ(testing::read_text(updates / kReadyFile),
              R"({"version":"0.2.0","path":")" + bundle.string() + R"(","attempted":true})");
}

// ready_for_version keeps the record only when its version text equals the one given exactly, so
// "v0.2.0" does not match. An absent record stays absent.
TEST_F(ReadyFile, ForVersion) {
    const Ready ready{"0.2.0", bundle, false};
    EXPECT_EQ(ready_for_version(ready, "0.2.0"), ready);
    EXPECT_EQ(ready_for_version(ready, "v0.2.0"), std::nullopt);
    EXPECT_EQ(ready_for_version(std::nullopt, "0.2.0"), std::nullopt);
}

TEST(ReadyWithoutFolder, FailsOrReadsNothing) {
    // With HOME empty and XDG_DATA_HOME unset there is no data folder, unless the user database
    // still names a home, in which case the test is skipped.
    ScopedEnv env{{"HOME", ""}, {"XDG_DATA_HOME", std::nullopt}};
    if (paths::home_dir()) {
        GTEST_SKIP() << "the user database names a home folder";
    }
    EXPECT_EQ(read_ready(), std::nullopt);
    auto written = write_ready(Ready{"0.2.0", "/x", false});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "sem pasta de dados");
}

// write_ready does not create the application's data folder. With it missing, the write fails and
// nothing is made.
TEST(ReadyWrite, FolderIsNotCreated) {
    TempDir data;
    ScopedEnv env{{"XDG_DATA_HOME", data.path().string()}};
    auto written = write_ready(Ready{"0.2.0", "/x", false});
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(fs::exists(data / "Zuvano App"));
}

}  // namespace
}  // namespace zuvano
