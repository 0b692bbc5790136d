/*
 * Picks the current season and the effect the Automatic choice stands for from the local month,
 * hour and time zone name. season_now reads the clock and asks system_zone_name, which gathers the
 * TZ variable, the first line of /etc/timezone and the /etc/localtime link into ZoneSources;
 * zone_name_from takes the first source that yields a name. season_for_lookup falls back to an
 * empty zone, which counts as northern, when no name is found. season_at maps the month to a
 * northern season, swaps it for zones in the sorted southern list, and chooses the effect,
 * splitting winter between day and night.
 */
#include "season.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>
#include <filesystem>

#include "log.hpp"
#include "text.hpp"

namespace zuvano {
namespace {

constexpr log::Logger kLog{"zuvano_app::clock"};

// Time zones south of the equator, sorted in byte order for halving search.
constexpr std::array<std::string_view, 150> kSouthernZones = {
    "Africa/Blantyre", "Africa/Brazzaville", "Africa/Bujumbura", "Africa/Dar_es_Salaam",
    "Africa/Gaborone", "Africa/Harare", "Africa/Johannesburg", "Africa/Kigali",
    "Africa/Kinshasa", "Africa/Luanda", "Africa/Lubumbashi", "Africa/Lusaka",
    "Africa/Maputo", "Africa/Maseru", "Africa/Mbabane", "Africa/Nairobi",
    "Africa/Windhoek", "America/Araguaina", "America/Argentina/Buenos_Aires", "America/Argentina/Catamarca",
    "America/Argentina/ComodRivadavia", "America/Argentina/Cordoba", "America/Argentina/Jujuy", "America/Argentina/La_Rioja",
    "America/Argentina/Mendoza", "America/Argentina/Rio_Gallegos", "America/Argentina/Salta", "America/Argentina/San_Juan",
    "America/Argentina/San_Luis", "America/Argentina/Tucuman", "America/Argentina/Ushuaia", "America/Asuncion",
    "America/Bahia", "America/Belem", "America/Buenos_Aires", "America/Campo_Grande",
    "America/Catamarca", "America/Cordoba", "America/Coyhaique", "America/Cuiaba",
    "America/Eirunepe", "America/Fortaleza", "America/Guayaquil", "America/Jujuy",
    "America/La_Paz", "America/Lima", "America/Maceio", "America/Manaus",
    "America/Mendoza", "America/Montevideo", "America/Noronha", "America/Porto_Acre",
    "America/Porto_Velho", "America/Punta_Arenas", "America/Recife", "America/Rio_Branco",
    "America/Rosario", "America/Santarem", "America/Santiago", "America/Sao_Paulo",
    "Antarctica/Casey", "Antarctica/Davis", "Antarctica/DumontDUrville", "Antarctica/Macquarie",
    "Antarctica/Mawson", "Antarctica/McMurdo", "Antarctica/Palmer", "Antarctica/Rothera",
    "Antarctica/South_Pole", "Antarctica/Syowa", "Antarctica/Troll", "Antarctica/Vostok",
    "Asia/Dili", "Asia/Jakarta", "Asia/Jayapura", "Asia/Makassar",
    "Asia/Pontianak", "Asia/Ujung_Pandang", "Atlantic/South_Georgia", "Atlantic/St_Helena",
    "Atlantic/Stanley", "Australia/ACT", "Australia/Adelaide", "Australia/Brisbane",
    "Australia/Broken_Hill", "Australia/Canberra", "Australia/Currie", "Australia/Darwin",
    "Australia/Eucla", "Australia/Hobart", "Australia/LHI", "Australia/Lindeman",
    "Australia/Lord_Howe", "Australia/Melbourne", "Australia/NSW", "Australia/North",
    "Australia/Perth", "Australia/Queensland", "Australia/South", "Australia/Sydney",
    "Australia/Tasmania", "Australia/Victoria", "Australia/West", "Australia/Yancowinna",
    "Brazil/Acre", "Brazil/DeNoronha", "Brazil/East", "Brazil/West",
    "Chile/Continental", "Chile/EasterIsland", "Indian/Antananarivo", "Indian/Chagos",
    "Indian/Christmas", "Indian/Cocos", "Indian/Comoro", "Indian/Kerguelen",
    "Indian/Mahe", "Indian/Mauritius", "Indian/Mayotte", "Indian/Reunion",
    "NZ", "NZ-CHAT", "Pacific/Apia", "Pacific/Auckland",
    "Pacific/Bougainville", "Pacific/Chatham", "Pacific/Easter", "Pacific/Efate",
    "Pacific/Enderbury", "Pacific/Fakaofo", "Pacific/Fiji", "Pacific/Funafuti",
    "Pacific/Galapagos", "Pacific/Gambier", "Pacific/Guadalcanal", "Pacific/Kanton",
    "Pacific/Marquesas", "Pacific/Nauru", "Pacific/Niue", "Pacific/Norfolk",
    "Pacific/Noumea", "Pacific/Pago_Pago", "Pacific/Pitcairn", "Pacific/Port_Moresby",
    "Pacific/Rarotonga", "Pacific/Samoa", "Pacific/Tahiti", "Pacific/Tongatapu",
    "Pacific/Wallis", "US/Samoa",
};

// is_southern_zone relies on binary_search, which only finds names in a range sorted by the same
// byte comparison, so an entry added out of order stops the build here instead of silently going
// unfound.
static_assert(std::is_sorted(kSouthernZones.begin(), kSouthernZones.end()));

// Three whole months per season, so December and January both give Winter; any value outside 1 to
// 12, such as 0 or 13, falls to the default and counts as Autumn.
Season northern_season(int month) {
    switch (month) {
        case 12: case 1: case 2: return Season::Winter;
        case 3: case 4: case 5: return Season::Spring;
        case 6: case 7: case 8: return Season::Summer;
        default: return Season::Autumn;
    }
}

// The season half a year away, for southern zones: July is Summer in the north and becomes Winter
// in Australia/Sydney. The final return is reached only for a value outside the four enumerators.
Season opposite(Season season) {
    switch (season) {
        case Season::Winter: return Season::Summer;
        case Season::Spring: return Season::Autumn;
        case Season::Summer: return Season::Winter;
        case Season::Autumn: return Season::Spring;
    }
    return season;
}

// Marks where the zone name starts in a path; zone_name_from also requires it before trusting the
// /etc/localtime link.
constexpr std::string_view kZoneinfo = "zoneinfo/";

// The zone name inside a path such as /usr/share/zoneinfo/Europe/Lisbon;
// the "posix/" and "right/" variants name the same zones.
std::string_view zoneinfo_tail(std::string_view path) {
    // rfind takes the last "zoneinfo/", and a text without one is returned whole, as a plain name
    // such as "Europe/Lisbon" should be.
    auto at = path.rfind(kZoneinfo);
    if (at == std::string_view::npos) {
        return path;
    }
    path.remove_prefix(at + kZoneinfo.size());
    // Each prefix is dropped at most once, "posix/" before "right/", so
    // ".../zoneinfo/right/Europe/Lisbon" gives "Europe/Lisbon".
    for (std::string_view variant : {"posix/", "right/"}) {
        if (path.starts_with(variant)) {
            path.remove_prefix(variant.size());
        }
    }
    return path;
}

// The link's stored target as text, not resolved further, so a relative target stays relative;
// none when the path is not a link or cannot be read.
std::optional<std::string> link_target(const std::filesystem::path& path) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(path, error);
    if (error) {
        return std::nullopt;
    }
    return target.string();
}

}  // namespace

// A value outside the four enumerators falls through to Winter's text here and in season_name.
std::string_view season_display(Season season) {
    switch (season) {
        case Season::Winter: return "Winter";
        case Season::Spring: return "Spring";
        case Season::Summer: return "Summer";
        case Season::Autumn: return "Autumn";
    }
    return "Winter";
}

std::string_view season_name(Season season) {
    switch (season) {
        case Season::Winter: return "winter";
        case Season::Spring: return "spring";
        case Season::Summer: return "summer";
        case Season::Autumn: return "autumn";
    }
    return "winter";
}

// An empty name, as season_for_lookup passes on failure, or one with different case or a leftover
// "posix/" counts as northern.
bool is_southern_zone(std::string_view zone) {
    return std::binary_search(kSouthernZones.begin(), kSouthernZones.end(), zone);
}

// For month 7, hour 22 in "America/Sao_Paulo": northern Summer is swapped to Winter, and hour 22
// lies outside 7 to 18, so Aurora.
SeasonChoice season_at(int month, int hour, std::string_view zone) {
    Season season = northern_season(month);
    if (is_southern_zone(zone)) {
        season = opposite(season);
    }
    switch (season) {
        case Season::Spring: return {season, EffectKind::Dandelions};
        case Season::Summer: return {season, EffectKind::Tide};
        case Season::Autumn: return {season, EffectKind::Mist};
        case Season::Winter: break;
    }
    // Only the whole hour is compared, so minutes never move the boundary.
    bool day = hour >= 7 && hour <= 18;
    return {season, day ? EffectKind::Frost : EffectKind::Aurora};
}

Result<std::string> zone_name_from(const ZoneSources& sources) {
    // A set TZ decides alone, even when empty or naming a zone the database lacks; the files are
    // then not consulted.
    if (sources.tz) {
        std::string_view tz = *sources.tz;
        if (tz.starts_with(':')) {
            tz.remove_prefix(1);
        }
        // An empty TZ means UTC to the C library, so the name follows it.
        return std::string(tz.empty() ? "UTC" : zoneinfo_tail(tz));
    }
    if (sources.etc_timezone) {
        std::string_view text = *sources.etc_timezone;
        // Only the trimmed first line counts; when there is no newline, find gives npos and substr
        // keeps the whole text. A blank first line falls through to the link.
        std::string_view line = zuvano::text::trim(text.substr(0, text.find('\n')));
        if (!line.empty()) {
            return std::string(line);
        }
    }
    // A link whose target holds no "zoneinfo/" gives the error below rather than its own path.
    if (sources.localtime_link && sources.localtime_link->find(kZoneinfo) != std::string::npos) {
        return std::string(zoneinfo_tail(*sources.localtime_link));
    }
    // Reached when TZ is unset, /etc/timezone is missing or blank, and /etc/localtime is no link
    // into a zoneinfo folder.
    return make_error("sem TZ, sem /etc/timezone e /etc/localtime não aponta para zoneinfo");
}

Result<std::string> system_zone_name() {
    ZoneSources sources;
    // getenv gives null for an unset TZ, leaving sources.tz empty so the files decide; a TZ set to
    // an empty text still counts as set.
    if (const char* tz = std::getenv("TZ")) {
        std::string value = tz;
        // TZ=:/etc/localtime and the like name a file; its link tells the zone.
        std::string_view path = value.starts_with(':') ? std::string_view(value).substr(1) : std::string_view(value);
        // Only an absolute path outside any zoneinfo folder is followed, one link level deep; when
        // it is no link the value passes unchanged, and zone_name_from returns it whole, such as
        // "/etc/localtime", which then counts as northern.
        if (path.starts_with('/') && path.find(kZoneinfo) == std::string_view::npos) {
            if (auto target = link_target(std::string(path))) {
                value = *target;
            }
        }
        sources.tz = value;
    }
    // Read whenever the file opens, even when TZ is set; an empty file leaves an empty line, which
    // zone_name_from skips.
    if (std::ifstream file("/etc/timezone"); file) {
        std::string line;
        std::getline(file, line);
        sources.etc_timezone = line;
    }
    // Always asked; none when /etc/localtime is not a symbolic link.
    sources.localtime_link = link_target("/etc/localtime");
    return zone_name_from(sources);
}

// The warning is logged on every failed lookup, so each season_now call logs again while the zone
// stays unknown.
SeasonChoice season_for_lookup(int month, int hour, const Result<std::string>& zone) {
    if (!zone) {
        kLog.warn("fuso horário desconhecido ({}); a assumir hemisfério norte", zone.error());
        return season_at(month, hour, "");
    }
    return season_at(month, hour, zone.value());
}

SeasonChoice season_now() {
    // Re-read the zone every time so that a change shows at the next call.
    ::tzset();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);

    // tm_mon counts months from 0, hence the +1 for season_at's 1 to 12; tm_hour already runs 0 to
    // 23.
    return season_for_lookup(local.tm_mon + 1, local.tm_hour, system_zone_name());
}

}  // namespace zuvano
