// The user's settings and the file "prefs.json" that keeps them.
//
// The record is loaded once at start and saved whole after every change made
// from the menu. A file that cannot be read or understood never stops the
// program: the defaults apply, and a file that exists but is not valid gets
// one warning and is left as it is until the next save replaces it.
//
// The file is strict JSON: one object with the keys below in their declared
// order (or an array of their values in that order), keys compared exactly,
// unknown keys skipped whatever they hold, missing keys defaulted, any key
// given twice, a wrong type, an unknown enumeration text or anything after the
// value making the whole file invalid. A UTF-8 byte order mark before the
// value is accepted, since some editors write one. Only a regular file (or a
// link to one) is read, and one far larger than any real preferences file is
// invalid.
//
// Saving writes a fresh temporary file "prefs.json.tmp.XXXXXX" beside the
// file and renames it over "prefs.json", keeping the file's permission bits;
// when "prefs.json" is a symbolic link, the file it points to is replaced and
// the link stays. Only a regular file (or none) is replaced: a FIFO, device
// node or folder there, directly or at the end of a link, makes the save fail
// and is left alone. A failed save is logged with the file's path and the
// reason. Loading first removes the temporary files that saves killed midway
// left beside the file (only the program's own names, and only old ones).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace zuvano {

enum class Level : std::uint8_t { Low = 0, Medium = 1, High = 2 };
enum class Intensity : std::uint8_t { Low = 0, Medium = 1, High = 2 };
enum class CornerSize : std::uint8_t { Auto = 0, Small = 1, Medium = 2, Large = 3, Xlarge = 4 };

// The texts used in the file and in menu ids ("low", "medium", "high";
// "auto", "small", "medium", "large", "xlarge").
std::string_view level_name(Level level);
std::string_view intensity_name(Intensity intensity);
std::string_view corner_size_name(CornerSize size);
// Exact, case-sensitive.
std::optional<Level> level_from_name(std::string_view name);
std::optional<Intensity> intensity_from_name(std::string_view name);
std::optional<CornerSize> corner_size_from_name(std::string_view name);

inline constexpr std::array<Level, 3> kLevels = {Level::Low, Level::Medium, Level::High};
inline constexpr std::array<Intensity, 3> kIntensities = {Intensity::Low, Intensity::Medium, Intensity::High};
inline constexpr std::array<CornerSize, 5> kCornerSizes = {CornerSize::Auto, CornerSize::Small, CornerSize::Medium,
                                                          CornerSize::Large, CornerSize::Xlarge};

// The corner radius in points; none for Auto, which the platform answers.
std::optional<double> corner_size_points(CornerSize size);

struct Prefs {
    std::string effect = "auto";  // "auto", an effect name, or any text (counts as auto)
    Intensity intensity = Intensity::Medium;
    bool paused = false;
    std::optional<double> corner_radius;  // points; takes precedence over corners
    CornerSize corners = CornerSize::Auto;
    Level frost_band = Level::Medium;
    Level snow_amount = Level::Medium;
    Level snow_thickness = Level::Medium;
    Level snow_speed = Level::Medium;
    bool icicles = true;
    bool auto_plow = true;

    friend bool operator==(const Prefs&, const Prefs&) = default;

    static Prefs defaults() { return Prefs{}; }

    // Reads the file at its usual place; never fails.
    static Prefs load();
    // Writes the file at its usual place; failures are logged.
    void save() const;

    // The same, for a given file (tests use a temporary folder). Loading
    // also tidies the stale temporary files beside it.
    static Prefs load_from(const std::filesystem::path& path);
    // The system's error text when writing failed (also logged).
    Result<void> save_to(const std::filesystem::path& path) const;

    // The file's text: pretty JSON indented by two spaces, keys in declared
    // order, no line break after the closing brace.
    std::string to_json() const;
    // The record the text holds, or the reader's message.
    static Result<Prefs> parse(std::string_view text);
};

}  // namespace zuvano
