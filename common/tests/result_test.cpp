// ZUVANO_TRY: a failure leaves the function at once with the same text, into
// a result of another type; a success yields the value (moved, so owners
// pass through) and the function goes on.
#include "result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuvano {
namespace {

Result<std::unique_ptr<int>> owned(bool ok) {
    if (!ok) return make_error("sem valor");
    return std::make_unique<int>(7);
}

Result<void> step(bool ok, std::vector<std::string>& trace) {
    trace.push_back("step");
    if (!ok) return make_error("passo falhou");
    return {};
}

// Two tries in a row; `trace` shows how far the function got.
Result<int> both(bool first, bool second, std::vector<std::string>& trace) {
    const auto value = ZUVANO_TRY(owned(first));
    ZUVANO_TRY(step(second, trace));
    trace.push_back("after");
    return *value * 2;
}

TEST(Try, PassesValuesOnAndStopsAtTheFirstFailure) {
    struct Case {
        const char* what;
        bool first, second;
        std::optional<int> value;
        const char* error;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"both succeed", true, true, 14, "", {"step", "after"}},
        {"first fails: nothing after it runs", false, true, std::nullopt, "sem valor", {}},
        {"second fails: its text, nothing after", true, false, std::nullopt, "passo falhou", {"step"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> trace;
        const Result<int> r = both(c.first, c.second, trace);
        ASSERT_EQ(r.ok(), c.value.has_value()) << c.what;
        if (c.value) {
            EXPECT_EQ(r.value(), *c.value) << c.what;
        } else {
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
        EXPECT_EQ(trace, c.trace) << c.what;
    }
}

}  // namespace
}  // namespace zuvano
