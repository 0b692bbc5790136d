/*
 * Checks how the update and service base addresses come from their environment variables, each
 * case run with its variable set or, for std::nullopt, left unset. The update address is trimmed
 * of surrounding blanks, Unicode blanks included, before trailing slashes are cut. It falls back
 * to the built-in value when the variable is unset or not UTF-8. It comes out empty, which
 * switches checks off, when nothing is left. The service address only loses trailing slashes and
 * falls back to the built-in value when the variable is unset, empty, blank or not UTF-8.
 */
#include "update/addresses.hpp"

#include <gtest/gtest.h>

#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

using testing::ScopedEnv;

TEST(UpdateAddresses, UpdateBaseUrl) {
    struct Case {
        const char* what;
        std::optional<std::string> variable;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"unset: built in", std::nullopt, kBuiltInUpdateUrl},
        {"replaced", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"trailing slashes removed", "https://example.org/u///", "https://example.org/u"},
        {"surrounding blanks removed", " \t https://example.org/ \n", "https://example.org"},
        {"Unicode blanks removed", "\u3000https://example.org\u00a0", "https://example.org"},
        {"not UTF-8: built in", "\xff\xfe", kBuiltInUpdateUrl},
        // Switching checks off
        {"empty", "", std::nullopt},
        {"blanks", "  \t ", std::nullopt},
        {"three slashes", "///", std::nullopt},
        {"slashes in blanks", " // ", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"ZUVANO_UPDATE_URL", c.variable}};
        EXPECT_EQ(update_base_url(), c.expected) << c.what;
    }
}

TEST(UpdateAddresses, ServiceBaseUrl) {
    struct Case {
        const char* what;
        std::optional<std::string> variable;
        std::string expected;
    };
    // Unlike the update address, blanks are kept here, so a trailing blank shields the slash
    // before it, and "///" gives an empty string instead of the built-in value.
    const Case cases[] = {
        {"unset: built in", std::nullopt, kBuiltInServiceUrl},
        {"empty: built in", "", kBuiltInServiceUrl},
        {"blanks: built in", " \t\n", kBuiltInServiceUrl},
        {"not UTF-8: built in", "\xc3", kBuiltInServiceUrl},
        {"replaced", "https://example.org", "https://example.org"},
        {"trailing slashes removed", "https://example.org///", "https://example.org"},
        {"used with its blanks", " https://example.org", " https://example.org"},
        {"a blank at the end keeps the slash before it", "https://example.org/ ", "https://example.org/ "},
        {"only slashes", "///", ""},
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"ZUVANO_SERVER", c.variable}};
        EXPECT_EQ(service_base_url(), c.expected) << c.what;
    }
}

// The built-in values must already have the form the overrides are brought to, or unset and
// overridden addresses would be joined to paths differently.
TEST(UpdateAddresses, BuiltInValuesAreHttpsWithoutTrailingSlash) {
    for (std::string_view url : {kBuiltInUpdateUrl, kBuiltInServiceUrl}) {
        EXPECT_TRUE(url.starts_with("https://")) << url;
        EXPECT_NE(url.back(), '/') << url;
    }
}

}  // namespace
}  // namespace zuvano
