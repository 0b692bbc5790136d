// The user's settings and the file "prefs.json" that keeps them.
//
// The record is loaded once at start and saved whole after every change made
// from the menu (PrefsStore). A file that cannot be read or understood never
// stops the program: the defaults apply. A missing file stays quiet; one that
// is not valid gets one warning and is replaced by the next save; one that
// exists but cannot be read (no permission, an I/O error) gets one warning
// and is never replaced in that run, since it may hold settings the run never
// saw. Another user's file at the name, or another user's link there (or on
// the way to the file), is neither read nor replaced (common/files.hpp): one
// warning names it and its owner, and the run keeps the defaults and saves
// nothing.
//
// The file is strict JSON: one object with the keys below in their declared
// order (or an array of their values in that order), keys compared exactly,
// unknown keys skipped whatever they hold, missing keys defaulted, any key
// given twice, a wrong type, an unknown enumeration text or anything after the
// value making the whole file invalid. A UTF-8 byte order mark before the
// value is accepted, since some editors write one. Only a regular file of
// the user's (or the user's own link to one) is read, and one far larger
// than any real preferences file is invalid.
//
// Saving creates the folder when missing and replaces the file in one step
// with write_file_atomically (common/files.hpp states what that guarantees,
// links, other users' files and permission bits included). A failed save is
// logged with the file's path and the reason; the change still applies until
// the program ends. Loading first removes the temporary files that saves
// killed midway left beside the file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "result.hpp"

namespace zuvano {

enum class Level : std::uint8_t { Low = 0, Medium = 1, High = 2 };
enum class Intensity : std::uint8_t { Low = 0, Medium = 1, High = 2 };
enum class CornerSize : std::uint8_t { Auto = 0, Small = 1, Medium = 2, Large = 3, Xlarge = 4 };

// The texts of each enumeration's values, in value order: the words of the
// file and of menu ids. `Level` (the snow and frost settings) and `Intensity`
// (the strength of the running effect) are kept apart so that one cannot be
// stored where the other belongs, but they are the same three words.
inline constexpr std::array<std::string_view, 3> kLevelNames = {"low", "medium", "high"};
inline constexpr std::array<std::string_view, 5> kCornerSizeNames = {"auto", "small", "medium", "large", "xlarge"};

template <typename E>
struct EnumNames {};
template <>
struct EnumNames<Level> {
    static constexpr const auto& names = kLevelNames;
};
template <>
struct EnumNames<Intensity> {
    static constexpr const auto& names = kLevelNames;
};
template <>
struct EnumNames<CornerSize> {
    static constexpr const auto& names = kCornerSizeNames;
};

// An enumeration of the preferences, with texts for its values.
template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

// Every value of the enumeration, in order.
template <NamedEnum E>
inline constexpr auto kAllValues = [] {
    std::array<E, EnumNames<E>::names.size()> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<E>(i);
    return all;
}();

template <NamedEnum E>
constexpr std::string_view enum_name(E value) {
    return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive.
template <NamedEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
    for (E value : kAllValues<E>) {
        if (enum_name(value) == name) return value;
    }
    return std::nullopt;
}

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

    // The record in the file at `path`; never fails. Loading also tidies the
    // stale temporary files beside it. (The program goes through PrefsStore.)
    static Prefs load_from(const std::filesystem::path& path);
    // Writes the record to the file at `path`. The system's error text when
    // writing failed (also logged).
    Result<void> save_to(const std::filesystem::path& path) const;

    // The file's text: pretty JSON indented by two spaces, keys in declared
    // order, no line break after the closing brace.
    std::string to_json() const;
    // The record the text holds, or the reader's message.
    static Result<Prefs> parse(std::string_view text);
};

// The preferences file of one run: loaded once at start, saved after every
// change. A file that exists but cannot be read (no permission, an I/O
// error) may hold settings this run never saw, and one of another user's is
// not the user's to read or replace: loading warns and gives the defaults,
// and no save of the run replaces it (the first one skipped says so once). A
// missing file stays quiet and the first save makes it.
class PrefsStore {
public:
    // The file at its usual place (paths.hpp), or none when no home folder is
    // known: loading then gives the defaults and saving does nothing.
    static PrefsStore usual();
    explicit PrefsStore(std::optional<std::filesystem::path> path) : m_path(std::move(path)) {}

    // The file's record, or the defaults; never fails.
    Prefs load();
    // Writes the record unless the file is kept; failures are logged and
    // returned.
    Result<void> save(const Prefs& prefs);

    const std::optional<std::filesystem::path>& path() const { return m_path; }

private:
    std::optional<std::filesystem::path> m_path;
    bool m_keep_file = false;  // loading found it there but unreadable
    bool m_told = false;       // a skipped save has said so
};

}  // namespace zuvano
