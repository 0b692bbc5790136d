/*
 * Converts between a bundle's listing and the JSON text of the listing file, and compares two
 * listings. components_of turns package entry names into listing paths: it drops empty and "."
 * components and refuses "..". add_listed then fills in the folders above each path. listing_json
 * writes entries in the map's path order, and read_listing_json checks every member before
 * accepting an entry, so a listing read back holds only paths in the listed form.
 * listing_difference walks two listings side by side and reports the first difference through
 * entry_difference.
 */
#include "update/bundle_listing.hpp"

#include <limits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "text.hpp"

namespace zuvano {
namespace {

using Json = nlohmann::json;
using Kind = ListedEntry::Kind;

// Written as "v", and the only value read_listing_json accepts there.
constexpr int kListingFormat = 1;

// Puts one "/" between parts and none at either end: {"a","b"} gives "a/b", one part gives that
// part, and no parts give "".
std::string joined(std::span<const std::string_view> parts) {
    std::string path;
    for (std::string_view part : parts) {
        if (!path.empty()) {
            path += '/';
        }
        path += part;
    }
    return path;
}

// A path in the listing's own form.
bool is_listed_form(std::string_view path) {
    auto parts = components_of(path);
    // Rejoining the components must give back the same text, so anything components_of would tidy
    // is refused: "a/./b" rejoins as "a/b" and fails, as do "/a", "a/" and "a//b"; "" and ".."
    // fail earlier.
    return parts && !parts->empty() && joined(*parts) == path;
}

// Gives the Portuguese word for a kind, used in the messages; Other, and any value outside the
// enumerators, falls through to the last return.
const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::Folder:
        return "pasta";
    case Kind::File:
        return "ficheiro";
    case Kind::Link:
        return "ligação";
    case Kind::Other:
        break;
    }
    return "outra coisa";
}

// What differs between two entries of one path, or none.
std::optional<std::string> entry_difference(const ListedEntry& expected, const ListedEntry& found) {
    // Checks run in a fixed order and only the first difference is told: kind, then a link's
    // target, then a file's size, digest and execute bit. Folders and entries of another kind
    // match on kind alone.
    if (expected.kind != found.kind) {
        return fmt::format("é {} em vez de {}", kind_name(found.kind), kind_name(expected.kind));
    }
    if (expected.kind == Kind::Link && expected.target != found.target) {
        return fmt::format("aponta para {} em vez de {}", found.target, expected.target);
    }
    if (expected.kind != Kind::File) {
        return std::nullopt;
    }
    if (expected.size != found.size) {
        return fmt::format("tem {} bytes em vez de {}", found.size, expected.size);
    }
    if (expected.sha256 != found.sha256) {
        return std::string("o conteúdo não é o do pacote");
    }
    if (expected.executable != found.executable) {
        return std::string(expected.executable ? "não é executável" : "é executável e não devia");
    }
    return std::nullopt;
}

bool is_sha256_hex(const std::string& text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// One entry of the file, or a message.
Result<std::pair<std::string, ListedEntry>> read_entry(const Json& value) {
    // Looks a member up by name and gives null when it is absent. Members not looked up here are
    // ignored.
    const auto member = [&](const char* name) -> const Json* {
        auto at = value.find(name);
        return at == value.end() ? nullptr : &*at;
    };
    if (!value.is_object()) {
        return make_error("entrada que não é um objeto");
    }
    const Json* path = member("path");
    const Json* kind = member("kind");
    if (path == nullptr || !path->is_string() || !is_listed_form(path->get_ref<const std::string&>())) {
        return make_error("entrada sem caminho válido");
    }
    const std::string& name = path->get_ref<const std::string&>();
    if (kind == nullptr || !kind->is_string()) {
        return make_error("entrada sem tipo: " + name);
    }
    ListedEntry entry;
    const std::string& kind_text = kind->get_ref<const std::string&>();
    if (kind_text == "folder") {
        entry.kind = Kind::Folder;
    } else if (kind_text == "file") {
        entry.kind = Kind::File;
        const Json* size = member("size");
        const Json* sha256 = member("sha256");
        const Json* executable = member("executable");
        // A file needs all three members; is_number_unsigned refuses a negative or fractional size
        // as well as one given as text.
        if (size == nullptr || !size->is_number_unsigned() || sha256 == nullptr || !sha256->is_string() ||
            !is_sha256_hex(sha256->get_ref<const std::string&>()) || executable == nullptr ||
            !executable->is_boolean()) {
            return make_error("ficheiro sem tamanho, resumo ou modo válidos: " + name);
        }
        entry.size = size->get<std::uint64_t>();
        entry.sha256 = sha256->get<std::string>();
        entry.executable = executable->get<bool>();
    } else if (kind_text == "link") {
        entry.kind = Kind::Link;
        const Json* target = member("target");
        if (target == nullptr || !target->is_string() || target->get_ref<const std::string&>().empty()) {
            return make_error("ligação sem destino: " + name);
        }
        entry.target = target->get<std::string>();
    } else {
        return make_error("tipo desconhecido: " + name);
    }
    return std::pair{name, std::move(entry)};
}

}  // namespace

std::optional<std::vector<std::string_view>> components_of(std::string_view name) {
    std::vector<std::string_view> parts;
    // Each pass cuts off the text before the next "/" and keeps the rest: "a//./b/" splits into
    // "a", "", ".", "b" and gives {"a","b"}. An empty name gives an empty list, not none. The
    // views point into the characters of `name`, so that text must outlive the result.
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            return std::nullopt;
        }
        parts.push_back(part);
    }
    return parts;
}

std::optional<std::string> path_in_bundle(std::string_view entry_name, std::string_view bundle_name) {
    auto parts = components_of(entry_name);
    // The first component must be the bundle's folder name exactly. With bundle "X.app",
    // "X.app/Contents/a" gives "Contents/a", "X.app/" gives "", and "Y.app/a" gives none.
    if (!parts || parts->empty() || parts->front() != bundle_name) {
        return std::nullopt;
    }
    return joined(std::span(*parts).subspan(1));
}

void add_listed(BundleListing& listing, const std::string& path, ListedEntry entry) {
    // Each "/" marks a folder above the entry: "a/b/c" adds "a" and "a/b" as default entries,
    // whose kind is Folder. try_emplace leaves an entry already at such a path as it was, whatever
    // its kind.
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        listing.try_emplace(path.substr(0, slash), ListedEntry{});
    }
    listing[path] = std::move(entry);
}

std::optional<std::string> listing_difference(const BundleListing& expected, const BundleListing& found) {
    auto want = expected.begin();
    auto have = found.begin();
    // Both maps are sorted by path, so the walk works like a merge and the lesser path is the one
    // missing on the other side. With expected {a, b} and found {a, c}, a matches, then b < c
    // gives "b: falta". The loop condition ensures that at most one iterator is at its end, so
    // neither side is dereferenced past its end.
    while (want != expected.end() || have != found.end()) {
        if (have == found.end() || (want != expected.end() && want->first < have->first)) {
            return want->first + ": falta";
        }
        if (want == expected.end() || have->first < want->first) {
            return have->first + ": não vem no pacote";
        }
        if (auto differs = entry_difference(want->second, have->second)) {
            return want->first + ": " + *differs;
        }
        ++want;
        ++have;
    }
    return std::nullopt;
}

Result<std::string> listing_json(const BundleListing& listing) {
    // Ordered objects keep the members in the order written.
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    // Map iteration gives the paths in byte order, so one listing always gives the same text.
    for (const auto& [path, entry] : listing) {
        nlohmann::ordered_json object;
        object["path"] = path;
        switch (entry.kind) {
        case Kind::Folder:
            object["kind"] = "folder";
            break;
        case Kind::File:
            object["kind"] = "file";
            object["size"] = entry.size;
            object["sha256"] = entry.sha256;
            object["executable"] = entry.executable;
            break;
        case Kind::Link:
            object["kind"] = "link";
            object["target"] = entry.target;
            break;
        case Kind::Other:
            // One entry of another kind fails the whole listing, and no partial text is returned.
            return make_error(path + ": não é ficheiro, pasta nem ligação");
        }
        entries.push_back(std::move(object));
    }
    nlohmann::ordered_json file;
    file["v"] = kListingFormat;
    file["entries"] = std::move(entries);
    // Text that is not UTF-8 is refused here.
    try {
        return file.dump();
    } catch (const nlohmann::json::exception& error) {
        return make_error(error.what());
    }
}

Result<BundleListing> read_listing_json(std::string_view json) {
    if (!text::is_valid_utf8(json)) {
        return make_error("não é texto UTF-8");
    }
    // The false argument turns a parse error into a discarded value instead of an exception.
    const Json file = Json::parse(json, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        return make_error("não é JSON de uma listagem");
    }
    auto format = file.find("v");
    auto entries = file.find("entries");
    // is_number_unsigned refuses 1.0 and -1, so only the integer 1 is accepted.
    if (format == file.end() || !format->is_number_unsigned() || format->get<std::uint64_t>() != kListingFormat ||
        entries == file.end() || !entries->is_array()) {
        return make_error("formato de listagem desconhecido");
    }
    BundleListing listing;
    for (const Json& value : *entries) {
        // The first bad entry ends the read with its message. Unlike add_listed, this adds no
        // folders above a path and does not require them.
        auto [path, entry] = ZUVANO_TRY(read_entry(value));
        if (!listing.emplace(path, std::move(entry)).second) {
            return make_error("caminho repetido: " + path);
        }
    }
    return listing;
}

}  // namespace zuvano
