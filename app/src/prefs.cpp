#include "prefs.hpp"

#include <chrono>
#include <system_error>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "log.hpp"
#include "paths.hpp"
#include "settings.hpp"
#include "strict_json.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr log::Logger kLog{"zuvano_app::prefs"};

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

template <NamedEnum E>
std::string variant_list() {
    std::string list;
    for (E value : kAllValues<E>) {
        list += fmt::format("{}`{}`", list.empty() ? "" : ", ", enum_name(value));
    }
    return list;
}

// An enumeration value is its text, or the one-key map form {"low": null}.
template <NamedEnum E>
ReadResult read_enum(const Json& value, E& out, std::string_view key) {
    std::string_view text;
    if (value.is_string()) {
        text = value.get_ref<const std::string&>();
    } else if (value.is_object() && value.size() == 1) {
        if (!value.begin().value().is_null()) {
            return invalid_type(value.begin().value(), "unit variant", key);
        }
        text = value.begin().key();
    } else {
        return invalid_type(value, fmt::format("one of {}", variant_list<E>()), key);
    }
    auto parsed = enum_from_name<E>(text);
    if (!parsed) {
        return fmt::format("unknown variant `{}`, expected one of {} for `{}`", text, variant_list<E>(), key);
    }
    out = *parsed;
    return std::nullopt;
}

// One value of the file into the row's member, by the member's type.
ReadResult read_value(const Json& value, Prefs& prefs, const SettingRow& row) {
    return std::visit(
        [&](auto member) -> ReadResult {
            using T = MemberType<decltype(member)>;
            T& out = prefs.*member;
            if constexpr (std::is_same_v<T, std::string>) {
                if (!value.is_string()) return invalid_type(value, "a string", row.key);
                out = value.get<std::string>();
            } else if constexpr (std::is_same_v<T, bool>) {
                if (!value.is_boolean()) return invalid_type(value, "a boolean", row.key);
                out = value.get<bool>();
            } else if constexpr (std::is_same_v<T, std::optional<double>>) {
                if (value.is_null()) {
                    out.reset();
                } else if (value.is_number()) {
                    out = value.get<double>();  // integers too
                } else {
                    return invalid_type(value, "a number or null", row.key);
                }
            } else {
                return read_enum(value, out, row.key);
            }
            return std::nullopt;
        },
        row.member);
}

// The row's member as the file writes it.
OrderedJson write_value(const Prefs& prefs, const SettingRow& row) {
    return std::visit(
        [&](auto member) {
            using T = MemberType<decltype(member)>;
            const T& value = prefs.*member;
            if constexpr (std::is_same_v<T, std::optional<double>>) {
                return value ? OrderedJson(*value) : OrderedJson(nullptr);
            } else if constexpr (NamedEnum<T>) {
                return OrderedJson(enum_name(value));
            } else {
                return OrderedJson(value);
            }
        },
        row.member);
}

constexpr std::size_t kFieldCount = std::size(kSettings);

// The keys the file's object may hold, for the reader.
constexpr auto kKeys = [] {
    std::array<std::string_view, kFieldCount> keys{};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        keys[i] = kSettings[i].key;
    }
    return keys;
}();

Result<Prefs> read_record(const Json& root) {
    Prefs prefs;
    if (root.is_object()) {
        for (const SettingRow& row : kSettings) {
            auto found = root.find(std::string(row.key));
            if (found != root.end()) {
                if (auto failure = read_value(*found, prefs, row)) {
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
            if (auto failure = read_value(root[i], prefs, kSettings[i])) {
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

}  // namespace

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
    for (const SettingRow& row : kSettings) {
        root[std::string(row.key)] = write_value(*this, row);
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

namespace {

// The record loading gives, and whether the file exists but could not be
// read.
struct Loaded {
    Prefs prefs;
    bool unreadable = false;
};

Loaded load_file(const fs::path& path) {
    remove_stale_temporaries(path, kStaleTemporaryAge);
    auto read = read_regular_file(path, kMaxFileBytes);
    if (read.status == ReadStatus::TooLarge) {
        kLog.warn("preferências inválidas em {}: {}", path.string(), read.message);
        return {};
    }
    if (read.status == ReadStatus::Refused || (read.status == ReadStatus::Unreadable && !read.missing())) {
        // No permission, an I/O error: the file may well hold the user's
        // settings, so saves must not replace it (PrefsStore). Another
        // user's file or link at the name (where they may write): their
        // settings are not the user's, and a save is not theirs to keep;
        // the message names it and its owner.
        kLog.warn(
            "não foi possível ler as preferências em {}: {}; ficam as predefinições e o ficheiro não é "
            "substituído",
            path.string(), read.message);
        return {.prefs = Prefs::defaults(), .unreadable = true};
    }
    if (!read.ok()) {
        // Missing: the first save makes it. Not a regular file: saves refuse
        // to replace it.
        return {};
    }
    auto parsed = Prefs::parse(read.bytes);
    if (!parsed) {
        kLog.warn("preferências inválidas em {}: {}", path.string(), parsed.error());
        return {};
    }
    return {.prefs = std::move(parsed).value()};
}

}  // namespace

Prefs Prefs::load_from(const fs::path& path) { return load_file(path).prefs; }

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

PrefsStore PrefsStore::usual() { return PrefsStore(paths::prefs_path()); }

Prefs PrefsStore::load() {
    if (!m_path) return Prefs::defaults();
    Loaded loaded = load_file(*m_path);
    m_keep_file = loaded.unreadable;
    return std::move(loaded.prefs);
}

Result<void> PrefsStore::save(const Prefs& prefs) {
    if (!m_path) return {};
    if (m_keep_file) {
        if (!m_told) {
            kLog.warn("preferências não guardadas: {} não pôde ser lido ao iniciar e fica como está", m_path->string());
            m_told = true;
        }
        return make_error("ficheiro ilegível mantido");
    }
    return prefs.save_to(*m_path);
}

}  // namespace zuvano
