// The season and the effect that the Automatic choice stands for.
//
// The hemisphere is not measured: a system time zone whose name is in a fixed
// list of southern zones swaps the seasons; every other zone, and a zone that
// cannot be found out, counts as northern. The decision itself is a pure
// function of the month, the hour and the zone name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "effect.hpp"
#include "result.hpp"

namespace zuvano {

enum class Season : std::uint8_t { Winter = 0, Spring = 1, Summer = 2, Autumn = 3 };

// "Winter", "Spring", "Summer", "Autumn": the text of the start-up log line.
std::string_view season_display(Season season);
// "winter", "spring", "summer", "autumn": the tail of the catalogue keys.
std::string_view season_name(Season season);

struct SeasonChoice {
    Season season;
    EffectKind auto_effect;
    friend bool operator==(const SeasonChoice&, const SeasonChoice&) = default;
};

// Exact, case-sensitive comparison with the list of southern zones.
bool is_southern_zone(std::string_view zone);

// Month 1 to 12 and hour 0 to 23 of the local time. In winter Frost shows by
// day (07:00 to 18:59) and Aurora by night.
SeasonChoice season_at(int month, int hour, std::string_view zone);

// Where the local zone's name can come from, in order of precedence: the TZ
// variable (a leading ":" is dropped, a path under a zoneinfo folder gives its
// tail), the first line of /etc/timezone, the target of the /etc/localtime
// link after "zoneinfo/".
struct ZoneSources {
    std::optional<std::string> tz;
    std::optional<std::string> etc_timezone;
    std::optional<std::string> localtime_link;
};

// The zone's name, or why it is not known.
Result<std::string> zone_name_from(const ZoneSources& sources);
Result<std::string> system_zone_name();

// `season_at` for a zone lookup: a failed one counts as northern and logs a
// warning with its error text.
SeasonChoice season_for_lookup(int month, int hour, const Result<std::string>& zone);

// Reads the local date, time and zone; never fails.
SeasonChoice season_now();

}  // namespace zuvano
