// The user-visible texts: 15 built-in catalogues, one language chosen at
// start from the system's preferred languages, English as the fallback.
//
// A catalogue is UTF-8 text, one "key = text" per line; lines are trimmed of
// Unicode white space, empty lines and lines starting with "#" are comments,
// a line without "=" is skipped, the first "=" splits key from text, a later
// line for the same key wins. Placeholders such as "{version}" are plain text
// to the parser; `tr_args` fills them. Log texts never come from here.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zuvano {

struct Catalogue {
    std::string_view code;  // "en", "pt-BR", ...
    std::string_view text;
};

inline constexpr std::size_t kCatalogueCount = 15;
// In the order en, pt-BR, pt-PT, es, fr, de, it, ru, uk, pl, nl, tr, ja, ko,
// zh-CN; built into the program from the catalogue files.
extern const std::array<Catalogue, kCatalogueCount> kCatalogues;

class I18n {
public:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Map = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;
    using Args = std::vector<std::pair<std::string_view, std::string_view>>;

    I18n() = default;
    I18n(std::string_view lang, Map current, Map fallback)
        : m_lang(lang), m_current(std::move(current)), m_fallback(std::move(fallback)) {}

    static Map parse_catalog(std::string_view text);
    // The catalogue code for a language tag ("pt_BR" → "pt-BR", "en-GB" →
    // "en", anything unknown → "en").
    static std::string_view pick_language(std::string_view tag);
    // Catalogues for the first preferred language of the system; logs the
    // choice.
    static I18n from_system();
    // Catalogues for a tag, without logging.
    static I18n for_tag(std::string_view tag);

    std::string_view lang() const { return m_lang; }

    // The chosen language's text, else the English one, else the key itself.
    std::string tr(std::string_view key) const;
    // `tr`, then each "{name}" replaced by its value, pair after pair, each
    // pair working on the whole text produced so far.
    std::string tr_args(std::string_view key, const Args& args) const;

private:
    std::string_view m_lang = "en";
    Map m_current;
    Map m_fallback;
};

// The system's preferred languages, most preferred first: the entries of
// LANGUAGE, then LC_ALL, LC_MESSAGES and LANG; each without its ".encoding"
// and "@modifier", "C" and "POSIX" standing for English. Empty and unset
// variables are skipped.
std::vector<std::string> preferred_languages();

// One locale name as a language tag: "pt_BR.UTF-8@euro" → "pt_BR", "C" → "en".
std::string locale_to_tag(std::string_view locale);

}  // namespace zuvano
