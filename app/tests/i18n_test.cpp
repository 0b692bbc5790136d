/*
 * Checks the built-in text catalogues and the I18n lookup that reads them. The fifteen catalogues
 * are compared with English: the same keys in the same order, the same placeholders, and fixed
 * header and comment lines. Language choice is traced from tags, locale names and environment
 * variables down to a catalogue code. The parser, the English-then-key fallback and placeholder
 * filling are checked case by case. The helpers split_lines, entries and placeholders re-read the
 * raw catalogue text on their own, so the parser's map can be checked against them.
 */
#include "i18n.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "effect.hpp"
#include "prefs.hpp"
#include "season.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

using testing::ScopedEnv;

// Splits on '\n' alone, so a '\r' stays in the line. "a\n\nb" gives {"a", "", "b"}, and a final
// line feed adds no empty last line. The views point into the given text, so that text must
// outlive the result.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // With no '\n' left, text becomes empty and the loop ends after this last piece.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

// The catalogue's entries in file order.
std::vector<std::pair<std::string, std::string>> entries(std::string_view text) {
    // Unlike the parser's map, this keeps duplicates and file order. It does no trimming, so a
    // stray blank around " = " shows up as a mismatch in ShareTheEnglishShape.
    std::vector<std::pair<std::string, std::string>> found;
    for (auto line : split_lines(text)) {
        // Only empty lines and lines whose first byte is '#' are skipped; indented comments are
        // not.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Splits at the first " = ", so any later " = " stays in the text.
        auto at = line.find(" = ");
        found.emplace_back(std::string(line.substr(0, at)), std::string(line.substr(at + 3)));
    }
    return found;
}

std::multiset<std::string> placeholders(const std::string& text) {
    static const std::regex pattern(R"(\{[^{}]*\})");
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

// Order matters: index 0 must be English, because the other tests take kCatalogues[0] as the
// reference text.
TEST(Catalogues, AreTheFifteenInOrder) {
    const char* codes[] = {"en", "pt-BR", "pt-PT", "es", "fr", "de", "it", "ru",
                           "uk", "pl", "nl", "tr", "ja", "ko", "zh-CN"};
    ASSERT_EQ(kCatalogues.size(), std::size(codes));
    for (std::size_t i = 0; i < kCatalogues.size(); ++i) {
        EXPECT_EQ(kCatalogues[i].code, codes[i]);
    }
}

TEST(Catalogues, EveryKeyTheMenuBuildsIsInEnglish) {
    I18n::Map english = I18n::parse_catalog(kCatalogues[0].text);
    std::vector<std::string> keys = {"menu-effect", "menu-auto", "menu-intensity", "menu-pause",
                                     "menu-start-at-login", "menu-quit", "tooltip", "menu-call-plow",
                                     "menu-shortcut-hint", "menu-settings", "set-corners", "set-snow-group",
                                     "set-frost-band", "set-snow-amount", "set-snow-thickness", "set-snow-speed",
                                     "set-icicles", "set-auto-plow", "set-reset", "dlg-title", "dlg-ok",
                                     "dlg-error", "update-install", "update-download",
                                     "dlg-installed-not-started"};
    // Key names are built from the same name functions the menu uses, so renaming an enum value
    // without renaming its key fails here.
    for (Season season : {Season::Winter, Season::Spring, Season::Summer, Season::Autumn}) {
        keys.push_back("season-" + std::string(season_name(season)));
    }
    for (auto kind : {EffectKind::Frost, EffectKind::Aurora, EffectKind::Dandelions, EffectKind::Tide,
                      EffectKind::Mist}) {
        keys.push_back("effect-" + std::string(effect_name(kind)));
        // Frost has an effect- key but no special- key; the other four effects have both.
        if (kind != EffectKind::Frost) {
            keys.push_back("special-" + std::string(effect_name(kind)));
        }
    }
    for (Intensity intensity : kAllValues<Intensity>) {
        keys.push_back("intensity-" + std::string(enum_name(intensity)));
    }
    for (Level level : kAllValues<Level>) {
        for (const char* prefix : {"band-", "amount-", "thickness-", "speed-"}) {
            keys.push_back(prefix + std::string(enum_name(level)));
        }
    }
    for (CornerSize size : kAllValues<CornerSize>) {
        keys.push_back("corner-" + std::string(enum_name(size)));
    }
    // Equal sizes plus containment mean English has exactly these keys and no extras, provided the
    // list holds no duplicates.
    EXPECT_EQ(keys.size(), english.size());
    for (const auto& key : keys) {
        EXPECT_TRUE(english.contains(key)) << key;
    }
}

TEST(Catalogues, EnglishTexts) {
    I18n english = I18n::for_tag("en");
    EXPECT_EQ(english.tr("menu-auto"), "Automatic \u2014 {season} ({effect})");
    EXPECT_EQ(english.tr("update-download"), "Download version {version}\u2026");
    EXPECT_EQ(english.tr("menu-shortcut-hint"), "Open this menu: \u2303\u2325\u2318K");
    EXPECT_EQ(english.tr("corner-xlarge"), "Extra Large");
    EXPECT_EQ(english.tr("set-snow-group"), "Snow & Frost");
    EXPECT_EQ(english.tr("dlg-error"), "Something went wrong ({detail}). Please try again later.");
    EXPECT_EQ(english.tr_args("dlg-installed-not-started",
                              {{"version", "0.2.0"}, {"program", "/opt/Zuvano App.app/Contents/MacOS/zuvano-app"}}),
              "Version 0.2.0 is installed, but it could not be started. You can start it yourself: "
              "/opt/Zuvano App.app/Contents/MacOS/zuvano-app");
}

TEST(Catalogues, ShareTheEnglishShape) {
    const std::string_view english_text = kCatalogues[0].text;
    const auto english = entries(english_text);
    // Pins the entry count, so a new key means updating this number and the key list in
    // EveryKeyTheMenuBuildsIsInEnglish.
    ASSERT_EQ(english.size(), 58u);

    for (const auto& catalogue : kCatalogues) {
        SCOPED_TRACE(std::string(catalogue.code));
        const std::string_view text = catalogue.text;
        const auto lines = split_lines(text);
        const auto own = entries(text);

        // Header, the update comment, the final line feed.
        ASSERT_FALSE(lines.empty());
        // The header is the same Portuguese line in every catalogue; only the code in parentheses
        // changes.
        EXPECT_EQ(lines.front(), "# Zuvano App \u2014 textos da aplica\u00e7\u00e3o (" + std::string(catalogue.code) + ").");
        EXPECT_TRUE(text.ends_with("\n"));
        auto install = std::find_if(lines.begin(), lines.end(),
                                    [](std::string_view l) { return l.starts_with("update-install = "); });
        // Checked before the dereference below, so install - 1 is always a real line.
        ASSERT_NE(install, lines.begin());
        ASSERT_NE(install, lines.end());
        EXPECT_EQ(*(install - 1), "# Atualiza\u00e7\u00f5es");

        // The same keys in the same order, each line exactly "key = text".
        ASSERT_EQ(own.size(), english.size());
        for (std::size_t i = 0; i < own.size(); ++i) {
            const auto& [key, value] = own[i];
            EXPECT_EQ(key, english[i].first);
            EXPECT_FALSE(value.empty()) << key;
            // No '=' may appear anywhere in a text.
            EXPECT_EQ(value.find('='), std::string::npos) << key;
            EXPECT_EQ(placeholders(value), placeholders(english[i].second)) << key;

            // Exactly these three keys name the product in every language, and tooltip and
            // dlg-title consist of the name alone.
            bool names_product = key == "menu-quit" || key == "tooltip" || key == "dlg-title";
            EXPECT_EQ(value.find("Zuvano App") != std::string::npos, names_product) << key;
            if (key == "tooltip" || key == "dlg-title") {
                EXPECT_EQ(value, "Zuvano App");
            }
            if (key == "menu-shortcut-hint") {
                EXPECT_TRUE(value.ends_with("\u2303\u2325\u2318K")) << value;
            }
        }

        // What the parser makes of it agrees with the lines.
        I18n::Map parsed = I18n::parse_catalog(text);
        // The parser's map holds one entry per key, so equal sizes also show the file repeats no
        // key.
        EXPECT_EQ(parsed.size(), own.size());
        for (const auto& [key, value] : own) {
            EXPECT_EQ(parsed[key], value);
        }
    }
}

TEST(LanguageChoice, FromTags) {
    struct Case {
        const char* tag;
        const char* code;
    };
    // Case and the '_' or '-' separator are ignored. Only the primary subtag counts, apart from
    // Portuguese regions. A tag that is empty, starts with '-', or whose primary subtag is not one
    // of the codes reads English, so "ptx" and "por" are not taken as Portuguese.
    const Case cases[] = {
        // Portuguese: Portugal, Angola and Mozambique read European.
        {"pt-BR", "pt-BR"}, {"pt_BR", "pt-BR"}, {"pt", "pt-BR"}, {"PT", "pt-BR"},
        {"pt-PT", "pt-PT"}, {"pt_AO", "pt-PT"}, {"pt-MZ", "pt-PT"}, {"pt-Latn-PT", "pt-PT"},
        // Every Chinese tag reads simplified.
        {"zh-Hans-CN", "zh-CN"}, {"zh-Hant-TW", "zh-CN"}, {"zh", "zh-CN"},
        // Regions and scripts after the primary subtag do not matter.
        {"en-GB", "en"}, {"es-419", "es"}, {"ko-KR", "ko"}, {"de_AT", "de"}, {"FR-ca", "fr"},
        {"ja", "ja"}, {"uk-UA", "uk"}, {"tr", "tr"}, {"nl-BE", "nl"}, {"ru", "ru"}, {"pl", "pl"}, {"it-CH", "it"},
        // Languages without a catalogue, and odd tags, read English.
        {"nb-NO", "en"}, {"sv", "en"}, {"fil", "en"}, {"", "en"}, {"-pt", "en"}, {"ptx", "en"},
        {"por", "en"}, {"c", "en"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(I18n::pick_language(c.tag), c.code) << c.tag;
    }
}

TEST(LanguageChoice, LocaleNamesAsTags) {
    struct Case {
        const char* locale;
        const char* tag;
    };
    // The codeset after '.' and the modifier after '@' are dropped. C, POSIX and C.UTF-8 become
    // "en", while ".UTF-8" leaves an empty tag.
    const Case cases[] = {
        {"pt_BR.UTF-8", "pt_BR"}, {"de_DE@euro", "de_DE"}, {"ca_ES.UTF-8@valencia", "ca_ES"},
        {"C", "en"},          {"POSIX", "en"},         {"C.UTF-8", "en"},
        {"fr", "fr"},         {".UTF-8", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locale_to_tag(c.locale), c.tag) << c.locale;
    }
}

TEST(LanguageChoice, PreferredLanguagesFromTheEnvironment) {
    struct Case {
        const char* what;
        std::optional<std::string> language, lc_all, lc_messages, lang;
        std::vector<std::string> expected;
    };
    // Values from every source are collected, not only the first one set: LANGUAGE's colon list
    // first, then LC_ALL, LC_MESSAGES and LANG. Each is reduced to a tag, and empty values are
    // skipped. In the third case "fr:de_DE:" contributes two tags and LANG adds en_US.
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {"LANG only", std::nullopt, std::nullopt, std::nullopt, "pt_PT.UTF-8", {"pt_PT"}},
        {"LANGUAGE list first", "fr:de_DE:", std::nullopt, std::nullopt, "en_US.UTF-8", {"fr", "de_DE", "en_US"}},
        {"LC_ALL before LC_MESSAGES and LANG", "", "ja_JP.UTF-8", "ko_KR.UTF-8", "es_ES.UTF-8",
         {"ja_JP", "ko_KR", "es_ES"}},
        {"C locale is English", std::nullopt, std::nullopt, "C", std::nullopt, {"en"}},
        {"empty values skipped", "::", "", "", "uk_UA.UTF-8", {"uk_UA"}},
    };
    for (const auto& c : cases) {
        // Each case sets all four variables, with nullopt for one that is absent, so no earlier
        // case or the test host's own environment leaks in.
        ScopedEnv env{{"LANGUAGE", c.language}, {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages},
                      {"LANG", c.lang}};
        EXPECT_EQ(preferred_languages(), c.expected) << c.what;
    }
}

TEST(LanguageChoice, FromSystemLogsTheTagAndTheCode) {
    struct Case {
        std::optional<std::string> lang;
        const char* code;
        const char* line;
    };
    // The log line names the tag that was used and the code it mapped to. With LANG absent, or not
    // UTF-8, the tag itself is "en".
    const Case cases[] = {
        {"pt_AO.UTF-8", "pt-PT", "idioma do sistema pt_AO \u2192 pt-PT"},
        {std::nullopt, "en", "idioma do sistema en \u2192 en"},
        {"sv_SE.UTF-8", "en", "idioma do sistema sv_SE \u2192 en"},
        {"zh_TW.UTF-8", "zh-CN", "idioma do sistema zh_TW \u2192 zh-CN"},
        {"\xff\xfe", "en", "idioma do sistema en \u2192 en"},  // not UTF-8
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"LANGUAGE", std::nullopt}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt},
                      {"LANG", c.lang}};
        testing::LogCapture log;
        I18n i18n = I18n::from_system();
        EXPECT_EQ(i18n.lang(), c.code);
        auto lines = log.lines();
        // from_system logs exactly one line per call, at info level under the i18n target.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].target, "zuvano_app::i18n");
        EXPECT_EQ(lines[0].level, spdlog::level::info);
        EXPECT_EQ(lines[0].message, c.line);
    }
}

TEST(CatalogueParser, Lines) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> expected;  // the whole map
    };
    // Key and text are trimmed of blanks, Unicode ones included. The split is at the first '='.
    // Lines with no '=' and comment lines are dropped, a later duplicate overwrites an earlier
    // one, and bytes are kept as they are, with no escapes or UTF-8 check.
    const Case cases[] = {
        {"blanks around key and text; later = signs belong to the text", "  k  =  a = b  ", {{"k", "a = b"}}},
        {"indented comment", "   # x = y", {}},
        {"no equals sign", "x", {}},
        {"empty key", "= y", {{"", "y"}}},
        {"later line wins", "a = 1\na = 2", {{"a", "2"}}},
        {"CR before LF", "a = 1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"Unicode blanks trimmed", "\u3000k\u00a0=\u2003v\u2028", {{"k", "v"}}},
        {"blank lines and last line without LF", "\n\n \t\nk = v", {{"k", "v"}}},
        {"empty text", "k =", {{"k", ""}}},
        {"no escapes or quoting", R"(k = "a\nb")", {{"k", R"("a\nb")"}}},
        {"invalid UTF-8 kept as is", "k = \xff\xc3", {{"k", "\xff\xc3"}}},
        {"a lone continuation byte at the end", "k = v\x80", {{"k", "v\x80"}}},
    };
    for (const auto& c : cases) {
        I18n::Map parsed = I18n::parse_catalog(c.text);
        // The whole map is compared, so any extra entry from a skipped line would fail the case.
        I18n::Map expected(c.expected.begin(), c.expected.end());
        EXPECT_EQ(parsed, expected) << c.what;
    }
}

TEST(Lookup, FallsBackToEnglishThenTheKey) {
    I18n german = I18n::for_tag("de-DE");
    EXPECT_EQ(german.lang(), "de");
    EXPECT_EQ(german.tr("menu-effect"), "Effekt");
    EXPECT_EQ(german.tr("no-such-key"), "no-such-key");
    EXPECT_EQ(german.tr(""), "");

    // Every built-in catalogue carries every key, so the fallback is shown
    // with maps of our own.
    I18n partial("fr", {{"a", "un"}, {"empty", ""}}, {{"a", "one"}, {"b", "two"}, {"empty", "none"}});
    EXPECT_EQ(partial.tr("a"), "un");
    EXPECT_EQ(partial.tr("b"), "two");
    // A key found with an empty text returns the empty text and does not fall back.
    EXPECT_EQ(partial.tr("empty"), "");  // found empty: no fallback
    EXPECT_EQ(partial.tr("c"), "c");
}

TEST(Lookup, FillsPlaceholdersPairByPair) {
    I18n english = I18n::for_tag("en");
    struct Case {
        const char* what;
        const char* key;
        I18n::Args args;
        std::string expected;
    };
    // The pairs are applied one after another, each to the whole current string. A value inserted
    // by an earlier pair can therefore be filled by a later one ("{effect}" then "Mist"), but
    // never by its own pair. An unknown key is used as the text, so "{x}-{x}" with x=y gives
    // "y-y".
    const Case cases[] = {
        {"one pair", "update-install", {{"version", "0.2.0"}}, "Restart to update (version 0.2.0)"},
        {"two pairs in order", "menu-auto", {{"season", "Winter"}, {"effect", "Frost"}},
         "Automatic \u2014 Winter (Frost)"},
        {"a placeholder without a pair stays", "menu-auto", {{"season", "Winter"}},
         "Automatic \u2014 Winter ({effect})"},
        {"a value is filled by a later pair", "menu-auto", {{"season", "{effect}"}, {"effect", "Mist"}},
         "Automatic \u2014 Mist (Mist)"},
        {"a value is not filled by its own pair", "update-install", {{"version", "{version}"}},
         "Restart to update (version {version})"},
        {"unknown key with a placeholder-like name", "{x}-{x}", {{"x", "y"}}, "y-y"},
        {"no pairs", "dlg-error", {}, "Something went wrong ({detail}). Please try again later."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(english.tr_args(c.key, c.args), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace zuvano
