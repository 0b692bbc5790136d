/*
 * Checks how a season and its automatic effect are chosen from a month, an hour and a zone name,
 * and how that zone name is found. `season_at` flips the season for zones on a fixed southern list
 * and picks the effect by hour. `zone_name_from` tries TZ, then the timezone file, then the
 * localtime link. `season_for_lookup` takes a zone lookup that may have failed and falls back to
 * the north with one warning. `season_now` puts the local clock through the same path.
 */
#include "season.hpp"

#include <gtest/gtest.h>

#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

// One row of the table: the inputs to `season_at` and the season and effect it must give.
struct SeasonCase {
    int month;
    int hour;
    const char* zone;
    Season season;
    EffectKind effect;
};

// Winter rows cover the hour edges: 06 and 19 give Aurora, 07 and 18 give Frost, so Frost covers
// hours 7 through 18. The same January noon is Summer/Tide in Sao Paulo, and a name that differs
// from a listed zone only by case or a trailing space counts as northern.
TEST(Seasons, ByMonthHourAndZone) {
    const SeasonCase cases[] = {
        // Winter in the north: Frost from 07:00 to 18:59, Aurora otherwise.
        {1, 12, "Europe/Lisbon", Season::Winter, EffectKind::Frost},
        {1, 6, "Europe/Lisbon", Season::Winter, EffectKind::Aurora},
        {1, 7, "Europe/Lisbon", Season::Winter, EffectKind::Frost},
        {1, 18, "Europe/Lisbon", Season::Winter, EffectKind::Frost},
        {1, 19, "Europe/Lisbon", Season::Winter, EffectKind::Aurora},
        {12, 0, "UTC", Season::Winter, EffectKind::Aurora},
        {2, 23, "UTC", Season::Winter, EffectKind::Aurora},

        // The same moments in the south.
        {1, 12, "America/Sao_Paulo", Season::Summer, EffectKind::Tide},
        {7, 22, "Australia/Sydney", Season::Winter, EffectKind::Aurora},
        {7, 22, "Europe/Lisbon", Season::Summer, EffectKind::Tide},
        {6, 7, "Australia/Sydney", Season::Winter, EffectKind::Frost},
        {8, 6, "Pacific/Auckland", Season::Winter, EffectKind::Aurora},

        // Season boundaries.
        {3, 0, "Europe/Lisbon", Season::Spring, EffectKind::Dandelions},
        {3, 0, "Australia/Sydney", Season::Autumn, EffectKind::Mist},
        {5, 12, "Europe/Lisbon", Season::Spring, EffectKind::Dandelions},
        {6, 12, "Europe/Lisbon", Season::Summer, EffectKind::Tide},
        {9, 12, "Europe/Lisbon", Season::Autumn, EffectKind::Mist},
        {11, 23, "Europe/Lisbon", Season::Autumn, EffectKind::Mist},
        {11, 23, "Australia/Sydney", Season::Spring, EffectKind::Dandelions},
        {12, 12, "Africa/Johannesburg", Season::Summer, EffectKind::Tide},

        // Names not exactly in the list are northern.
        {1, 12, "australia/sydney", Season::Winter, EffectKind::Frost},
        {1, 12, "Australia/Sydney ", Season::Winter, EffectKind::Frost},
        {1, 12, "", Season::Winter, EffectKind::Frost},
        {1, 12, "not a zone", Season::Winter, EffectKind::Frost},
    };
    for (const auto& c : cases) {
        SeasonChoice got = season_at(c.month, c.hour, c.zone);
        // The month, hour and zone go into the message so a failing row can be picked out of the
        // loop.
        EXPECT_EQ(got.season, c.season) << c.month << " " << c.hour << " " << c.zone;
        EXPECT_EQ(got.auto_effect, c.effect) << c.month << " " << c.hour << " " << c.zone;
    }
}

// Only whole names on the list match: a prefix ("NZ-", "Australia") or another case
// ("AUSTRALIA/SYDNEY") is northern, while "NZ" and "NZ-CHAT" are both listed.
TEST(Seasons, SouthernZoneList) {
    struct Case {
        const char* zone;
        bool southern;
    };
    const Case cases[] = {
        {"Africa/Blantyre", true},  // first of the list
        {"US/Samoa", true},         // last of the list
        {"NZ", true},
        {"NZ-CHAT", true},
        {"Asia/Jakarta", true},
        {"Asia/Singapore", false},
        {"Europe/Lisbon", false},
        {"UTC", false},
        {"NZ-", false},
        {"Australia", false},
        {"AUSTRALIA/SYDNEY", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_southern_zone(c.zone), c.southern) << c.zone;
    }
}

// `season_display` gives the capitalised text and `season_name` the lower-case one.
TEST(Seasons, Texts) {
    EXPECT_EQ(season_display(Season::Winter), "Winter");
    EXPECT_EQ(season_display(Season::Spring), "Spring");
    EXPECT_EQ(season_display(Season::Summer), "Summer");
    EXPECT_EQ(season_display(Season::Autumn), "Autumn");
    EXPECT_EQ(season_name(Season::Autumn), "autumn");
}

// Each row gives TZ, the timezone file's text and the localtime link's target, in that order of
// precedence. A set but empty TZ gives "UTC" without looking further. A TZ that is neither a name
// nor a zoneinfo path is returned as it stands. A path keeps only what follows zoneinfo/ (and
// posix/). A blank file falls through to the link.
TEST(ZoneName, FromItsSources) {
    struct Case {
        const char* what;
        ZoneSources sources;
        std::optional<std::string> name;
    };
    const std::string lisbon_link = "/usr/share/zoneinfo/Europe/Lisbon";
    const Case cases[] = {
        // TZ wins over the files.
        {"TZ name", {"Australia/Sydney", "Europe/Lisbon", lisbon_link}, "Australia/Sydney"},
        {"TZ with a colon", {":America/Sao_Paulo", std::nullopt, std::nullopt}, "America/Sao_Paulo"},
        {"TZ path", {"/usr/share/zoneinfo/Pacific/Auckland", std::nullopt, std::nullopt}, "Pacific/Auckland"},
        {"TZ colon path", {":/usr/share/zoneinfo/NZ", std::nullopt, std::nullopt}, "NZ"},
        {"TZ posix variant", {"/usr/share/zoneinfo/posix/Australia/Perth", std::nullopt, std::nullopt},
         "Australia/Perth"},
        {"TZ rule text", {"AEST-10AEDT,M10.1.0,M4.1.0/3", std::nullopt, std::nullopt}, "AEST-10AEDT,M10.1.0,M4.1.0/3"},
        {"empty TZ is UTC", {"", "Australia/Sydney", std::nullopt}, "UTC"},

        // Then /etc/timezone, first line, trimmed.
        {"timezone file", {std::nullopt, "Australia/Sydney\n", lisbon_link}, "Australia/Sydney"},
        {"timezone file with blanks", {std::nullopt, "  Europe/Paris \r\nextra\n", std::nullopt}, "Europe/Paris"},
        {"blank timezone file", {std::nullopt, " \n", lisbon_link}, "Europe/Lisbon"},

        // Then the /etc/localtime link.
        {"localtime link", {std::nullopt, std::nullopt, lisbon_link}, "Europe/Lisbon"},
        {"relative link", {std::nullopt, std::nullopt, "../usr/share/zoneinfo/America/Lima"}, "America/Lima"},

        // Nothing usable.
        {"nothing", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {"link outside zoneinfo", {std::nullopt, std::nullopt, "/etc/zones/local"}, std::nullopt},
    };
    for (const auto& c : cases) {
        Result<std::string> got = zone_name_from(c.sources);
        // Asserted so a failed result is never read as a value; a failure must still carry a
        // non-empty message.
        ASSERT_EQ(got.ok(), c.name.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got.value(), *c.name) << c.what;
        } else {
            EXPECT_FALSE(got.error().empty()) << c.what;
        }
    }
}

TEST(ZoneName, UnknownZoneIsNorthernWithAWarning) {
    testing::LogCapture log;
    // Month 7 with no zone is taken as northern, Summer/Tide. A zone that was found logs nothing,
    // so exactly one line is expected.
    EXPECT_EQ(season_for_lookup(7, 12, make_error("sem fuso")), (SeasonChoice{Season::Summer, EffectKind::Tide}));
    EXPECT_EQ(season_for_lookup(7, 12, std::string("Australia/Sydney")),
              (SeasonChoice{Season::Winter, EffectKind::Frost}));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, "zuvano_app::clock");
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    EXPECT_EQ(lines[0].message, "fuso horário desconhecido (sem fuso); a assumir hemisfério norte");
}

TEST(ZoneName, SystemFollowsTz) {
    // A leading colon on TZ is dropped here as it is by `zone_name_from`.
    testing::ScopedEnv env{{"TZ", ":Australia/Sydney"}};
    auto zone = system_zone_name();
    ASSERT_TRUE(zone.ok());
    EXPECT_EQ(zone.value(), "Australia/Sydney");
}

TEST(ZoneName, SeasonNowReadsTheLocalTimeAndZone) {
    testing::ScopedEnv env{{"TZ", "Australia/Sydney"}};
    testing::LogCapture log;
    auto local_now = [] {
        // localtime_r reads TZ only the first time the process asks; a test
        // run after others must ask the C library to read it again.
        ::tzset();
        std::time_t t = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&t, &local);
        // tm_mon counts from 0, so January (0) becomes 1 to match the months `season_at` takes.
        return std::pair{local.tm_mon + 1, local.tm_hour};
    };
    auto before = local_now();
    SeasonChoice now = season_now();
    // The month and hour are read before and after `season_now`. If they differ, the expected
    // value is unknown and the test is skipped rather than failed.
    if (local_now() != before) {
        GTEST_SKIP() << "the hour changed during the test";
    }
    EXPECT_EQ(now, season_at(before.first, before.second, "Australia/Sydney"));
    // Sydney resolves, so no fallback warning may appear.
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace zuvano
