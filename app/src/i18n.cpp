#include "i18n.hpp"

#include <cstdlib>
#include <optional>

#include "log.hpp"

namespace zuvano {
namespace {

constexpr log::Logger kLog{"zuvano_app::i18n"};

// ---------------------------------------------------------------------------
// UTF-8

struct Decoded {
    char32_t code_point;
    std::size_t length;  // 0: not a valid sequence
};

Decoded decode_at(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) {
        return {0, 0};
    }
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return {0, 0};
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {0, 0};
    }
    return {value, length};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        Decoded d = decode_at(text, at);
        if (d.length == 0) {
            return false;
        }
        at += d.length;
    }
    return true;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        Decoded d = decode_at(text, 0);
        if (d.length == 0 || !is_white_space(d.code_point)) {
            break;
        }
        text.remove_prefix(d.length);
    }
    while (!text.empty()) {
        // Step back to the start of the last character.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        Decoded d = decode_at(text, start);
        if (d.length != text.size() - start || !is_white_space(d.code_point)) {
            break;
        }
        text.remove_suffix(d.length);
    }
    return text;
}

// ---------------------------------------------------------------------------
// Catalogues

std::string_view catalogue_text(std::string_view code) {
    for (const auto& catalogue : kCatalogues) {
        if (catalogue.code == code) {
            return catalogue.text;
        }
    }
    return kCatalogues[0].text;  // English
}

}  // namespace

I18n::Map I18n::parse_catalog(std::string_view text) {
    Map map;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));  // also drops a CR before the LF
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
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
    std::string_view primary = std::string_view(normal).substr(0, normal.find('-'));
    if (primary == "pt") {
        bool portugal = normal.find("-pt") != std::string::npos || normal.find("-ao") != std::string::npos ||
                        normal.find("-mz") != std::string::npos;
        return portugal ? "pt-PT" : "pt-BR";
    }
    if (primary == "zh") {
        return "zh-CN";
    }
    for (const auto& catalogue : kCatalogues) {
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
    i18n.m_fallback = i18n.m_lang == "en" ? i18n.m_current : parse_catalog(catalogue_text("en"));
    return i18n;
}

I18n I18n::from_system() {
    std::vector<std::string> languages = preferred_languages();
    std::string tag = "en";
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
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            auto colon = rest.find(':');
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable)) {
            add(value);
        }
    }
    return languages;
}

}  // namespace zuvano
