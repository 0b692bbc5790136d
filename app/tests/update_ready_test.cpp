#include "update/ready.hpp"

#include <gtest/gtest.h>

#include "paths.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

namespace fs = std::filesystem;

class ReadyFile : public ::testing::Test {
protected:
    ReadyFile() {
        fs::create_directories(updates);
        fs::create_directories(bundle);
    }
    void write(std::string_view json) { testing::write_text(updates / kReadyFile, json); }

    TempDir data;
    ScopedEnv env{{"XDG_DATA_HOME", data.path().string()}};
    fs::path updates = data / "Zuvano App" / "updates";
    fs::path bundle = updates / "0.2.0" / "Zuvano App.app";
};

TEST_F(ReadyFile, ReadsOnlyUsefulRecords) {
    const std::string path = bundle.string();
    struct Case {
        const char* what;
        std::string json;
        std::optional<Ready> ready;
    };
    const Case cases[] = {
        {"object without attempted", R"({"version":"0.2.0","path":")" + path + "\"}", Ready{"0.2.0", bundle, false}},
        {"array of three", R"(["0.2.0",")" + path + R"(",false])", Ready{"0.2.0", bundle, false}},
        {"array of two", R"(["0.2.0",")" + path + "\"]", Ready{"0.2.0", bundle, false}},
        {"attempted", R"({"version":"0.2.0","path":")" + path + R"(","attempted":true})", Ready{"0.2.0", bundle, true}},
        // Absent
        {"the running version", R"({"version":"0.1.0","path":")" + path + "\"}", std::nullopt},
        {"an older version", R"({"version":"0.0.9","path":")" + path + "\"}", std::nullopt},
        {"bundle gone", R"({"version":"0.2.0","path":")" + (updates / "0.3.0").string() + "\"}", std::nullopt},
        {"malformed", R"({"version":"0.2.0",)", std::nullopt},
    };
    for (const auto& c : cases) {
        write(c.json);
        EXPECT_EQ(read_ready(), c.ready) << c.what;
    }
    fs::remove(updates / kReadyFile);
    EXPECT_EQ(read_ready(), std::nullopt) << "no file";
}

TEST_F(ReadyFile, WriteThenRead) {
    for (bool attempted : {false, true}) {
        const Ready ready{"0.2.0", bundle, attempted};
        ASSERT_TRUE(write_ready(ready).ok());
        EXPECT_EQ(read_ready(), ready);
    }
    EXPECT_EQ(testing::read_text(updates / kReadyFile),
              R"({"version":"0.2.0","path":")" + bundle.string() + R"(","attempted":true})");
}

TEST_F(ReadyFile, ForVersion) {
    const Ready ready{"0.2.0", bundle, false};
    EXPECT_EQ(ready_for_version(ready, "0.2.0"), ready);
    EXPECT_EQ(ready_for_version(ready, "v0.2.0"), std::nullopt);
    EXPECT_EQ(ready_for_version(std::nullopt, "0.2.0"), std::nullopt);
}

TEST(ReadyWithoutFolder, FailsOrReadsNothing) {
    ScopedEnv env{{"HOME", ""}, {"XDG_DATA_HOME", std::nullopt}};
    if (paths::home_dir()) {
        GTEST_SKIP() << "the user database names a home folder";
    }
    EXPECT_EQ(read_ready(), std::nullopt);
    auto written = write_ready(Ready{"0.2.0", "/x", false});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "sem pasta de dados");
}

TEST(ReadyWrite, FolderIsNotCreated) {
    TempDir data;
    ScopedEnv env{{"XDG_DATA_HOME", data.path().string()}};
    auto written = write_ready(Ready{"0.2.0", "/x", false});
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(fs::exists(data / "Zuvano App"));
}

}  // namespace
}  // namespace zuvano
