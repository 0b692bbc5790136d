#include "prefs.hpp"

#include <chrono>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "log.hpp"
#include "paths.hpp"
#include "strict_json.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr log::Logger kLog{"zuvano_app::prefs"};

// ---------------------------------------------------------------------------
// Enumeration texts

template <typename E, std::size_t N>
std::optional<E> from_name(const std::array<E, N>& all, std::string_view (*name_of)(E), std::string_view text) {
    for (E value : all) {
        if (name_of(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Reading values. Messages follow one pattern: what was found, what was
// expected, and for which key.

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
        case Json::value_t::string: return fmt::format("string {}", value.dump());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const Json& value, std::string_view expected, std::string_view key) {
    return fmt::format("invalid type: {}, expected {} for `{}`", describe(value), expected, key);
}

using ReadResult = std::optional<std::string>;  // the error, if any

template <std::string Prefs::*Member>
ReadResult read_text(const Json& value, Prefs& prefs, std::string_view key) {
    if (!value.is_string()) {
        return invalid_type(value, "a string", key);
    }
    prefs.*Member = value.get<std::string>();
    return std::nullopt;
}

template <bool Prefs::*Member>
ReadResult read_bool(const Json& value, Prefs& prefs, std::string_view key) {
    if (!value.is_boolean()) {
        return invalid_type(value, "a boolean", key);
    }
    prefs.*Member = value.get<bool>();
    return std::nullopt;
}

ReadResult read_radius(const Json& value, Prefs& prefs, std::string_view key) {
    if (value.is_null()) {
        prefs.corner_radius.reset();
    } else if (value.is_number()) {
        prefs.corner_radius = value.get<double>();  // integers too
    } else {
        return invalid_type(value, "a number or null", key);
    }
    return std::nullopt;
}

template <typename E, std::size_t N>
std::string variant_list(const std::array<E, N>& all, std::string_view (*name_of)(E)) {
    std::string list;
    for (E value : all) {
        list += fmt::format("{}`{}`", list.empty() ? "" : ", ", name_of(value));
    }
    return list;
}

// An enumeration value is its text, or the one-key map form {"low": null}.
template <typename E, std::size_t N>
ReadResult read_enum(const Json& value, E& out, const std::array<E, N>& all, std::string_view (*name_of)(E),
                     std::string_view key) {
    std::string_view text;
    if (value.is_string()) {
        text = value.get_ref<const std::string&>();
    } else if (value.is_object() && value.size() == 1) {
        if (!value.begin().value().is_null()) {
            return invalid_type(value.begin().value(), "unit variant", key);
        }
        text = value.begin().key();
    } else {
        return invalid_type(value, fmt::format("one of {}", variant_list(all, name_of)), key);
    }
    auto parsed = from_name(all, name_of, text);
    if (!parsed) {
        return fmt::format("unknown variant `{}`, expected one of {} for `{}`", text, variant_list(all, name_of), key);
    }
    out = *parsed;
    return std::nullopt;
}

template <Level Prefs::*Member>
ReadResult read_level(const Json& value, Prefs& prefs, std::string_view key) {
    return read_enum(value, prefs.*Member, kLevels, level_name, key);
}

ReadResult read_intensity(const Json& value, Prefs& prefs, std::string_view key) {
    return read_enum(value, prefs.intensity, kIntensities, intensity_name, key);
}

ReadResult read_corners(const Json& value, Prefs& prefs, std::string_view key) {
    return read_enum(value, prefs.corners, kCornerSizes, corner_size_name, key);
}

// ---------------------------------------------------------------------------
// The table of settings: file key, reader and writer, in file order.

struct Field {
    std::string_view key;
    ReadResult (*read)(const Json& value, Prefs& prefs, std::string_view key);
    OrderedJson (*write)(const Prefs& prefs);
};

constexpr Field kFields[] = {
    {"effect", read_text<&Prefs::effect>, [](const Prefs& p) { return OrderedJson(p.effect); }},
    {"intensity", read_intensity, [](const Prefs& p) { return OrderedJson(intensity_name(p.intensity)); }},
    {"paused", read_bool<&Prefs::paused>, [](const Prefs& p) { return OrderedJson(p.paused); }},
    {"corner_radius", read_radius,
     [](const Prefs& p) { return p.corner_radius ? OrderedJson(*p.corner_radius) : OrderedJson(nullptr); }},
    {"corners", read_corners, [](const Prefs& p) { return OrderedJson(corner_size_name(p.corners)); }},
    {"frost_band", read_level<&Prefs::frost_band>, [](const Prefs& p) { return OrderedJson(level_name(p.frost_band)); }},
    {"snow_amount", read_level<&Prefs::snow_amount>,
     [](const Prefs& p) { return OrderedJson(level_name(p.snow_amount)); }},
    {"snow_thickness", read_level<&Prefs::snow_thickness>,
     [](const Prefs& p) { return OrderedJson(level_name(p.snow_thickness)); }},
    {"snow_speed", read_level<&Prefs::snow_speed>, [](const Prefs& p) { return OrderedJson(level_name(p.snow_speed)); }},
    {"icicles", read_bool<&Prefs::icicles>, [](const Prefs& p) { return OrderedJson(p.icicles); }},
    {"auto_plow", read_bool<&Prefs::auto_plow>, [](const Prefs& p) { return OrderedJson(p.auto_plow); }},
};
constexpr std::size_t kFieldCount = std::size(kFields);

// The keys the file's object may hold, for the reader.
constexpr auto kKeys = [] {
    std::array<std::string_view, kFieldCount> keys{};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        keys[i] = kFields[i].key;
    }
    return keys;
}();

Result<Prefs> read_record(const Json& root) {
    Prefs prefs;
    if (root.is_object()) {
        for (const auto& field : kFields) {
            auto found = root.find(std::string(field.key));
            if (found != root.end()) {
                if (auto failure = field.read(*found, prefs, field.key)) {
                    return make_error(*failure);
                }
            }
        }
        return prefs;
    }
    if (root.is_array()) {
        if (root.size() > kFieldCount) {
            return make_error(
                fmt::format("invalid length {}, expected struct Prefs with {} elements", root.size(), kFieldCount));
        }
        for (std::size_t i = 0; i < root.size(); ++i) {
            if (auto failure = kFields[i].read(root[i], prefs, kFields[i].key)) {
                return make_error(*failure);
            }
        }
        return prefs;
    }
    return make_error(fmt::format("invalid type: {}, expected struct Prefs", describe(root)));
}

// ---------------------------------------------------------------------------
// Files

// A real file is well under a kilobyte; anything far larger is not one.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// A save takes well under a second; a temporary file this old is left from a
// save that was killed, not one in progress in a copy on another display.
constexpr std::chrono::seconds kStaleTemporaryAge = std::chrono::minutes(10);

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Low: return "low";
        case Level::Medium: return "medium";
        case Level::High: return "high";
    }
    return "medium";
}

std::string_view intensity_name(Intensity intensity) {
    switch (intensity) {
        case Intensity::Low: return "low";
        case Intensity::Medium: return "medium";
        case Intensity::High: return "high";
    }
    return "medium";
}

std::string_view corner_size_name(CornerSize size) {
    switch (size) {
        case CornerSize::Auto: return "auto";
        case CornerSize::Small: return "small";
        case CornerSize::Medium: return "medium";
        case CornerSize::Large: return "large";
        case CornerSize::Xlarge: return "xlarge";
    }
    return "auto";
}

std::optional<Level> level_from_name(std::string_view name) { return from_name(kLevels, level_name, name); }
std::optional<Intensity> intensity_from_name(std::string_view name) {
    return from_name(kIntensities, intensity_name, name);
}
std::optional<CornerSize> corner_size_from_name(std::string_view name) {
    return from_name(kCornerSizes, corner_size_name, name);
}

std::optional<double> corner_size_points(CornerSize size) {
    switch (size) {
        case CornerSize::Small: return 10.0;
        case CornerSize::Medium: return 16.0;
        case CornerSize::Large: return 24.0;
        case CornerSize::Xlarge: return 32.0;
        case CornerSize::Auto: break;
    }
    return std::nullopt;
}

std::string Prefs::to_json() const {
    OrderedJson root = OrderedJson::object();
    for (const auto& field : kFields) {
        root[std::string(field.key)] = field.write(*this);
    }
    // Texts in the record are valid UTF-8 when they come from a file; the
    // replacing handler keeps a malformed one set in code from throwing.
    return root.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

Result<Prefs> Prefs::parse(std::string_view text) {
    // A byte order mark is skipped, since some editors write one.
    auto root = ZUVANO_TRY(read_strict_json(text, kKeys, ByteOrderMark::Skipped));
    return read_record(root);
}

Prefs Prefs::load_from(const fs::path& path) {
    remove_stale_temporaries(path, kStaleTemporaryAge);
    auto read = read_regular_file(path, kMaxFileBytes);
    if (read.status == ReadStatus::TooLarge) {
        kLog.warn("preferências inválidas em {}: {}", path.string(), read.message);
        return defaults();
    }
    if (!read.ok()) {
        return defaults();  // missing, unreadable or not a file: quietly the defaults
    }
    auto parsed = parse(read.bytes);
    if (!parsed) {
        kLog.warn("preferências inválidas em {}: {}", path.string(), parsed.error());
        return defaults();
    }
    return std::move(parsed).value();
}

Result<void> Prefs::save_to(const fs::path& path) const {
    std::error_code ignored;  // a failure here shows up as the write's error
    fs::create_directories(path.parent_path(), ignored);

    // A fresh "prefs.json.tmp.XXXXXX" beside the file (or beside the file a
    // link in its place points to) is renamed over it.
    auto written = write_file_atomically(path, to_json());
    if (!written) {
        // The change still applies until the program ends; the warning says
        // which file did not keep it and why.
        kLog.warn("não foi possível guardar as preferências em {}: {}", path.string(), written.error());
        return written;
    }
    return {};
}

Prefs Prefs::load() {
    auto path = paths::prefs_path();
    return path ? load_from(*path) : defaults();
}

void Prefs::save() const {
    if (auto path = paths::prefs_path()) {
        (void)save_to(*path);
    }
}

}  // namespace zuvano
