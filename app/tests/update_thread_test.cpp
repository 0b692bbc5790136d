/*
 * Tests for the update check thread and its configuration. With ZUVANO_UPDATE_URL empty,
 * update_check_thread posts one UpdateChecked with an empty version and logs one info line.
 * update_checks_configured holds with the variable unset and fails for " / ".
 */
#include "app/update_thread.hpp"

#include <gtest/gtest.h>

#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

using testing::LogCapture;
using testing::ScopedEnv;

TEST(UpdateThread, FailureIsLoggedAndPostsTheEmptyVersion) {
    ScopedEnv env{{"ZUVANO_UPDATE_URL", ""}};
    LogCapture log;
    std::vector<UserEvent> posted;
    // The callback collects every posted event; returning true reports each post as delivered.
    update_check_thread([&](UserEvent event) {
        posted.push_back(std::move(event));
        return true;
    });
    EXPECT_EQ(posted, (std::vector<UserEvent>{UserEvent{UserEvent::UpdateChecked{""}}}));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, "zuvano_app::app");
    EXPECT_EQ(lines[0].level, spdlog::level::info);
    EXPECT_EQ(lines[0].message, "atualizações: sem endereço de atualizações");
}

TEST(UpdateThread, ConfiguredWithTheBuiltInKeyAndAnAddress) {
    {
        ScopedEnv env{{"ZUVANO_UPDATE_URL", std::nullopt}};
        EXPECT_TRUE(update_checks_configured());
    }
    ScopedEnv env{{"ZUVANO_UPDATE_URL", " / "}};
    EXPECT_FALSE(update_checks_configured());
}

}  // namespace
}  // namespace zuvano
