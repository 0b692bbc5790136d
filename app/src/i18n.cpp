/*
 * Chooses a built-in catalogue from the locale environment variables and answers text lookups from
 * it. preferred_languages turns LANGUAGE and the LC variables into tags, from_system passes the
 * first through pick_language, for_tag parses the chosen catalogue and English into maps, and tr
 * and tr_args read those maps. m_lang views a code in kCatalogues or a string literal, never a
 * temporary.
 */
#include "i18n.hpp"

#include <cstdlib>
#include <optional>

#include "log.hpp"
#include "text.hpp"

namespace zuvano {
namespace {

constexpr log::Logger kLog{"zuvano_app::i18n"};

using text::is_valid_utf8;
using text::trim;

// ---------------------------------------------------------------------------
// Catalogues

std::string_view catalogue_text(std::string_view code) {
    for (const auto& catalogue : kCatalogues) {
        if (catalogue.code == code) {
            return catalogue.text;
        }
    }
    // Guards codes missing from the table by answering with the first catalogue.
    return kCatalogues[0].text;  // English
}

}  // namespace

I18n::Map I18n::parse_catalog(std::string_view text) {
    Map map;
    while (!text.empty()) {
        auto end = text.find('\n');
        // Without a further LF, end is npos and substr takes the rest, so a last line with no
        // newline is still read.
        std::string_view line = trim(text.substr(0, end));  // also drops a CR before the LF
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // insert_or_assign lets a later line for a key win; "a = b = c" gives key "a" and text "b
        // = c".
        map.insert_or_assign(std::string(trim(line.substr(0, equals))), std::string(trim(line.substr(equals + 1))));
    }
    return map;
}

std::string_view I18n::pick_language(std::string_view tag) {
    std::string normal(tag);
    for (char& c : normal) {
        if (c == '_') {
            c = '-';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // The primary subtag, or the whole tag when it has no hyphen: "pt_BR" becomes "pt-br", primary
    // "pt".
    std::string_view primary = std::string_view(normal).substr(0, normal.find('-'));
    if (primary == "pt") {
        // Substring search: "pt-pt", "pt-ao" and "pt-mz" pick Portugal; bare "pt" or any other
        // region picks Brazil.
        bool portugal = normal.find("-pt") != std::string::npos || normal.find("-ao") != std::string::npos ||
                        normal.find("-mz") != std::string::npos;
        return portugal ? "pt-PT" : "pt-BR";
    }
    if (primary == "zh") {
        // Every Chinese tag, whatever its region or script, gets the one zh-CN catalogue.
        return "zh-CN";
    }
    for (const auto& catalogue : kCatalogues) {
        // Only bare codes can match here; the regional catalogues are reached by the branches
        // above.
        if (catalogue.code == primary) {
            return catalogue.code;  // a code that lives as long as the program
        }
    }
    return "en";
}

I18n I18n::for_tag(std::string_view tag) {
    I18n i18n;
    i18n.m_lang = pick_language(tag);
    i18n.m_current = parse_catalog(catalogue_text(i18n.m_lang));
    // An English choice copies the parsed map instead of parsing the same catalogue twice.
    i18n.m_fallback = i18n.m_lang == "en" ? i18n.m_current : parse_catalog(catalogue_text("en"));
    return i18n;
}

I18n I18n::from_system() {
    std::vector<std::string> languages = preferred_languages();
    std::string tag = "en";
    // Only the first preferred language is tried; an empty or invalid UTF-8 entry falls back to
    // "en" rather than to the next one.
    if (!languages.empty() && !languages.front().empty() && is_valid_utf8(languages.front())) {
        tag = languages.front();
    }
    I18n i18n = for_tag(tag);
    kLog.info("idioma do sistema {} → {}", tag, i18n.lang());
    return i18n;
}

std::string I18n::tr(std::string_view key) const {
    for (const Map* map : {&m_current, &m_fallback}) {
        if (auto found = map->find(key); found != map->end()) {
            return found->second;  // an empty text too: it does not fall back
        }
    }
    return std::string(key);
}

std::string I18n::tr_args(std::string_view key, const Args& args) const {
    std::string text = tr(key);
    for (const auto& [name, value] : args) {
        std::string placeholder;
        placeholder.reserve(name.size() + 2);
        placeholder.append("{").append(name).append("}");
        std::string replaced;
        std::size_t from = 0;
        // The search resumes after each inserted value, so a value containing its own placeholder
        // is not replaced again within this pair: "{a}{a}" with a = "x" gives "xx".
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
            replaced.append(text, from, at - from).append(value);
            from = at + placeholder.size();
        }
        replaced.append(text, from);
        text = std::move(replaced);
    }
    return text;
}

std::string locale_to_tag(std::string_view locale) {
    locale = locale.substr(0, locale.find('@'));
    locale = locale.substr(0, locale.find('.'));
    if (locale == "C" || locale == "POSIX") {
        return "en";
    }
    return std::string(locale);
}

std::vector<std::string> preferred_languages() {
    std::vector<std::string> languages;
    auto add = [&languages](std::string_view locale) {
        std::string tag = locale_to_tag(locale);
        if (!tag.empty()) {
            languages.push_back(std::move(tag));
        }
    };
    // LANGUAGE is a colon-separated list; empty entries such as those in "de::fr" are dropped by
    // add.
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            auto colon = rest.find(':');
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    // All three are read in this order even after LANGUAGE matched, and repeated tags are kept.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable)) {
            add(value);
        }
    }
    return languages;
}

}  // namespace zuvano
