// The menu as data, without a display: its entries and order, its marks from
// the preferences, the settings commands, its labels and the icon.
#include <gtest/gtest.h>

#include "menu/tray.hpp"
#include "testsupport/test_env.hpp"
#include "recording_menu_view.hpp"

namespace zuvano {
namespace {

using testing::checked_ids;
using testing::outline;
using Strings = std::vector<std::string>;

// Built once on the first call and shared by every helper and test below, so the trees that
// tree_for builds and the trees that apply_state syncs use the same English texts.
const I18n& english() {
    static const I18n i18n = I18n::for_tag("en");
    return i18n;
}

// Builds the menu from the English texts, the given preferences and a fixed automatic label. The
// default false keeps the autostart entry but leaves it unchecked, and std::nullopt leaves the
// entry out. The label is the text that EnabledFlagsAndTextsAsBuilt expects on effect:auto.
MenuTree tree_for(const Prefs& prefs, std::optional<bool> autostart = false) {
    return build_menu_tree(english(), prefs, autostart, "Automatic — Winter (Frost)");
}

// Uses at(), so an index past the top level throws instead of reading out of range. Separators
// count as entries, but indexes 0 to 2 come before the first one.
const MenuTree& submenu_of(const MenuTree& tree, std::size_t index) { return tree.at(index).children; }

// Whether the settings entry with this id shows a check mark; false for ids
// that are no settings command.
bool setting_marked(const Prefs& prefs, std::string_view id) {
    // Parses the id first and checks the kind before the preferences are read. For example,
    // "effect:frost" parses to ChooseEffect and yields false without calling is_setting_checked,
    // and an id that does not parse yields false too.
    const auto command = parse_menu_id(id);
    return command && command->kind == CommandKind::ChangeSetting && is_setting_checked(prefs, command->setting);
}

// The settings command of the id applied; false, with the preferences
// untouched, when the id is not one that changes them.
bool apply_setting_id(Prefs& prefs, std::string_view id) {
    // Only a parsed ChangeSetting command reaches change_setting, and the result is whatever
    // change_setting returns. A "set:" id with action None still gets there, and
    // UnknownFormsChangeNothing expects false and untouched preferences from it.
    const auto command = parse_menu_id(id);
    return command && command->kind == CommandKind::ChangeSetting && change_setting(prefs, command->setting);
}

TEST(MenuTree, EntriesInTheirOrder) {
    // In the outline a submenu shows as its bracketed title, a separator as "-", and any other
    // entry as its id.
    const MenuTree tree = tree_for({});
    EXPECT_EQ(outline(tree), (Strings{"[Effect]", "[Intensity]", "[Settings]", "special", "-", "pause", "autostart",
                                      "-", "hint", "quit"}));
    EXPECT_EQ(outline(submenu_of(tree, 0)), (Strings{"effect:auto", "-", "effect:frost", "effect:aurora",
                                                     "effect:dandelions", "effect:tide", "effect:mist"}));
    EXPECT_EQ(outline(submenu_of(tree, 1)), (Strings{"intensity:low", "intensity:medium", "intensity:high"}));
    const MenuTree& settings = submenu_of(tree, 2);
    EXPECT_EQ(outline(settings), (Strings{"[Window Corners]", "[Snow & Frost]", "-", "set:reset"}));
    EXPECT_EQ(outline(submenu_of(settings, 1)), (Strings{"[Frost Width]", "[Amount of Snow]", "[Snow Thickness]",
                                                         "[Build-up Speed]", "set:icicles", "set:auto_plow"}));

    // The 19 settings check entries, depth first: the five corner sizes, the
    // three levels of each snow setting, icicles and the snowplow.
    Strings setting_ids;
    // The generic lambda gets itself as self so that it can recurse. It visits each entry before
    // that entry's children, so the ids come out depth first. set:reset is not a Check entry, so
    // it is not collected.
    const auto collect = [&](const auto& self, const MenuTree& level) -> void {
        for (const MenuEntry& e : level) {
            if (e.kind == EntryKind::Check && e.id.starts_with("set:")) setting_ids.push_back(e.id);
            self(self, e.children);
        }
    };
    collect(collect, settings);
    EXPECT_EQ(setting_ids,
              (Strings{"set:corners:auto", "set:corners:small", "set:corners:medium", "set:corners:large",
                       "set:corners:xlarge", "set:frost_band:low", "set:frost_band:medium", "set:frost_band:high",
                       "set:snow_amount:low", "set:snow_amount:medium", "set:snow_amount:high",
                       "set:snow_thickness:low", "set:snow_thickness:medium", "set:snow_thickness:high",
                       "set:snow_speed:low", "set:snow_speed:medium", "set:snow_speed:high", "set:icicles",
                       "set:auto_plow"}));

    // Without open at login the entry is missing; nothing else changes.
    EXPECT_EQ(outline(tree_for({}, std::nullopt)),
              (Strings{"[Effect]", "[Intensity]", "[Settings]", "special", "-", "pause", "-", "hint", "quit"}));
}

TEST(MenuTree, EnabledFlagsAndTextsAsBuilt) {
    const MenuTree tree = tree_for({});
    // find_entry reaches ids inside submenus as well, since effect:auto and set:corners:xlarge
    // below are found from the top-level tree.
    const MenuEntry* special = find_entry(tree, "special");
    ASSERT_NE(special, nullptr);
    EXPECT_FALSE(special->enabled);  // until the running effect labels it
    EXPECT_EQ(special->text, "Call the Snowplow");
    EXPECT_FALSE(find_entry(tree, "hint")->enabled);
    EXPECT_TRUE(find_entry(tree, "quit")->enabled);
    EXPECT_EQ(find_entry(tree, "quit")->text, "Quit Zuvano App");
    // This is the label that tree_for passes in, shown unchanged on the automatic entry.
    EXPECT_EQ(find_entry(tree, "effect:auto")->text, "Automatic — Winter (Frost)");
    EXPECT_EQ(find_entry(tree, "set:snow_amount:high")->text, "Heavy");
    EXPECT_EQ(find_entry(tree, "set:corners:xlarge")->text, "Extra Large");
}

TEST(MenuTree, MarksFromThePreferences) {
    struct Case {
        const char* what;
        Prefs prefs;
        std::optional<bool> autostart;
        Strings checked;
    };
    Prefs mist;
    mist.effect = "mist";
    Prefs unknown;
    // "snow" is no effect id, so the automatic entry keeps the mark.
    unknown.effect = "snow";
    Prefs capital;
    // The exact name is "frost", so "Frost" does not match it and the automatic entry is checked.
    capital.effect = "Frost";
    Prefs fixed_radius;  // a fixed radius unchecks every corner size
    fixed_radius.corner_radius = 12.0;
    fixed_radius.corners = CornerSize::Small;
    // Every field differs from its default. icicles and auto_plow are off, so their marks go, and
    // paused adds the pause mark.
    Prefs changed;
    changed.intensity = Intensity::High;
    changed.paused = true;
    changed.corners = CornerSize::Large;
    changed.frost_band = Level::Low;
    changed.snow_amount = Level::High;
    changed.snow_thickness = Level::Low;
    changed.snow_speed = Level::High;
    changed.icicles = false;
    changed.auto_plow = false;

    // These are the marks that default preferences give the snow settings: every level at medium,
    // with icicles and the snowplow on.
    const Strings medium_levels = {"set:frost_band:medium", "set:snow_amount:medium", "set:snow_thickness:medium",
                                   "set:snow_speed:medium", "set:icicles", "set:auto_plow"};
    // Takes head by value, so it joins two lists without changing either argument. It can be
    // nested, as in the "open at login on" case.
    const auto with = [](Strings head, const Strings& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"defaults", {}, false, with({"effect:auto", "intensity:medium", "set:corners:auto"}, medium_levels)},
        {"mist", mist, false, with({"effect:mist", "intensity:medium", "set:corners:auto"}, medium_levels)},
        {"unknown effect text", unknown, false,
         with({"effect:auto", "intensity:medium", "set:corners:auto"}, medium_levels)},
        {"names compare exactly", capital, false,
         with({"effect:auto", "intensity:medium", "set:corners:auto"}, medium_levels)},
        {"fixed corner radius", fixed_radius, false, with({"effect:auto", "intensity:medium"}, medium_levels)},
        {"open at login on", {}, true,
         with(with({"effect:auto", "intensity:medium", "set:corners:auto"}, medium_levels), {"autostart"})},
        {"every setting changed", changed, false,
         {"effect:auto", "intensity:high", "set:corners:large", "set:frost_band:low", "set:snow_amount:high",
          "set:snow_thickness:low", "set:snow_speed:high", "pause"}},
    };
    for (const Case& c : cases) {
        // Marks come out in tree order. That is why "pause" ends the list in the last case and
        // "autostart" ends it in the login case.
        EXPECT_EQ(checked_ids(tree_for(c.prefs, c.autostart)), c.checked) << c.what;
        // A sync from the same state sets the same marks on a tree built
        // from the defaults.
        MenuTree synced = tree_for({}, false);
        apply_state(synced, english(), MenuState{c.prefs, c.autostart, "x", EffectKind::Frost});
        EXPECT_EQ(checked_ids(synced), c.checked) << c.what << " (sync)";
    }
}

TEST(MenuTree, IsSettingChecked) {
    Prefs prefs;
    // frost_band is left at its default, so its medium entry is checked in the cases below.
    prefs.corners = CornerSize::Medium;
    prefs.snow_speed = Level::Low;
    prefs.icicles = true;
    prefs.auto_plow = false;
    struct Case {
        const char* id;
        bool checked;
    };
    const Case cases[] = {
        {"set:corners:medium", true},
        {"set:corners:auto", false},
        {"set:snow_speed:low", true},
        {"set:snow_speed:medium", false},
        {"set:frost_band:medium", true},
        {"set:icicles", true},
        {"set:auto_plow", false},
        // A value where none belongs, a missing value, an unknown value, no
        // "set:" prefix.
        {"set:icicles:x", false},
        {"set:frost_band", false},
        {"set:corners:medium:x", false},
        {"set:corners", false},
        {"set:snow_speed:Low", false},
        {"set:reset", false},
        {"effect:frost", false},
        {"icicles", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(setting_marked(prefs, c.id), c.checked) << c.id;

    // Default preferences have no corner_radius, so the automatic corner size is checked. Setting
    // a radius unchecks even that one, as the fixed_radius case showed for a named size.
    Prefs auto_corners;
    EXPECT_TRUE(setting_marked(auto_corners, "set:corners:auto"));
    EXPECT_FALSE(setting_marked(auto_corners, "set:corners:auto:x"));
    auto_corners.corner_radius = 12.0;
    EXPECT_FALSE(setting_marked(auto_corners, "set:corners:auto"));
}

TEST(SettingCommand, ChangesThePreferences) {
    // Every settings field starts away from its default, and a fixed radius is set. That way each
    // command's effect, and each field it must leave alone, shows in the comparison.
    Prefs start;
    start.effect = "tide";
    start.intensity = Intensity::Low;
    start.paused = true;
    start.corner_radius = 12.0;
    start.corners = CornerSize::Small;
    start.frost_band = Level::High;
    start.snow_amount = Level::Low;
    start.snow_thickness = Level::High;
    start.snow_speed = Level::Low;
    start.icicles = false;
    start.auto_plow = false;

    struct Case {
        const char* id;
        void (*expect)(Prefs&);  // turns `start` into the expected record
    };
    const Case cases[] = {
        // Reset keeps the effect, the intensity and pause.
        {"set:reset",
         [](Prefs& p) {
             // Reset brings back the defaults for every settings field, the corner radius
             // included, and restores only the three fields that are kept.
             p = Prefs{};
             p.effect = "tide";
             p.intensity = Intensity::Low;
             p.paused = true;
         }},
        {"set:icicles", [](Prefs& p) { p.icicles = true; }},
        {"set:auto_plow", [](Prefs& p) { p.auto_plow = true; }},
        // A size drops the fixed radius, even the size already chosen.
        {"set:corners:large",
         [](Prefs& p) {
             p.corners = CornerSize::Large;
             p.corner_radius.reset();
         }},
        {"set:corners:small", [](Prefs& p) { p.corner_radius.reset(); }},
        {"set:frost_band:low", [](Prefs& p) { p.frost_band = Level::Low; }},
        {"set:snow_amount:medium", [](Prefs& p) { p.snow_amount = Level::Medium; }},
        {"set:snow_thickness:low", [](Prefs& p) { p.snow_thickness = Level::Low; }},
        {"set:snow_speed:high", [](Prefs& p) { p.snow_speed = Level::High; }},
    };
    for (const Case& c : cases) {
        Prefs prefs = start;
        Prefs expected = start;
        c.expect(expected);
        EXPECT_TRUE(apply_setting_id(prefs, c.id)) << c.id;
        // The whole record is compared, so a command that touches any other field fails here too.
        EXPECT_EQ(prefs, expected) << c.id;
    }

    // Twice back to where it was.
    Prefs twice = start;
    // icicles starts off, so the first command turns it on and the second turns it off again.
    ASSERT_TRUE(apply_setting_id(twice, "set:icicles"));
    ASSERT_TRUE(apply_setting_id(twice, "set:icicles"));
    EXPECT_EQ(twice, start);
}

TEST(SettingCommand, UnknownFormsChangeNothing) {
    const char* ids[] = {
        "set:icicles:on",      "set:auto_plow:x",      "set:reset:now",       "set:corners",
        "set:corners:huge",    "set:corners:Large",    "set:frost_band",      "set:snow_amount:medium:x",
        "set:snow_speed:max",  "set:volume:high",      "set:",                "set::",
        "icicles",             "effect:frost",         "",
    };
    Prefs start;
    // With a radius set, any corner command that was wrongly applied would clear it, and the
    // comparison below would show that.
    start.corner_radius = 12.0;
    for (const char* id : ids) {
        Prefs prefs = start;
        EXPECT_FALSE(apply_setting_id(prefs, id)) << id;
        EXPECT_EQ(prefs, start) << id;
    }
}

// Every id the menu is built with reads back as the command it was written
// from, so the menu and the dispatcher cannot disagree about an id.
TEST(MenuIds, EveryEntryOfTheMenuParsesBackToItsId) {
    // The update entries are not part of the built tree, so their ids are seeded by hand. The tree
    // itself contributes 6 effects, 3 intensities, 19 settings, reset, and special, pause,
    // autostart, hint and quit. Submenus and separators carry empty ids and are skipped.
    Strings ids = {"update:install", "update:download"};
    const auto collect = [&](const auto& self, const MenuTree& level) -> void {
        for (const MenuEntry& e : level) {
            if (!e.id.empty()) ids.push_back(e.id);
            self(self, e.children);
        }
    };
    collect(collect, tree_for({}, true));
    ASSERT_EQ(ids.size(), 2u + 6u + 3u + 19u + 1u + 5u);  // update, effects, intensities, settings, reset, the rest
    for (const std::string& id : ids) {
        // The hint has an id but asks for nothing, so it cannot round-trip through menu_id.
        if (id == "hint") {
            EXPECT_EQ(parse_menu_id(id), std::nullopt);
            continue;
        }
        const auto command = parse_menu_id(id);
        ASSERT_TRUE(command) << id;
        EXPECT_EQ(menu_id(*command), id);
        if (command->kind == CommandKind::ChangeSetting && id != "set:reset") {
            EXPECT_NE(command->setting.action, SettingAction::None) << id;
        }
    }
}

TEST(MenuIds, WhatTheyAskFor) {
    // A failed parse gives a default MenuCommand, so reading .kind never touches an empty
    // optional. Lines that need to tell failure apart call parse_menu_id directly.
    const auto command = [](std::string_view id) { return parse_menu_id(id).value_or(MenuCommand{}); };
    EXPECT_EQ(command("effect:auto").kind, CommandKind::ChooseEffect);
    EXPECT_EQ(command("effect:auto").effect, std::nullopt);
    EXPECT_EQ(command("effect:tide").effect, EffectKind::Tide);
    EXPECT_EQ(command("intensity:low").intensity, Intensity::Low);
    EXPECT_EQ(command("update:install").kind, CommandKind::InstallUpdate);
    // Any other update id opens the website, the empty one included.
    for (const char* id : {"update:download", "update:", "update:Install"}) {
        EXPECT_EQ(command(id).kind, CommandKind::OpenWebsite) << id;
    }
    EXPECT_EQ(command("pause").kind, CommandKind::TogglePause);
    EXPECT_EQ(command("special").kind, CommandKind::CallSpecial);
    EXPECT_EQ(command("autostart").kind, CommandKind::ToggleAutostart);

    // Every "set:" id is a settings command, even one that changes nothing.
    for (const char* id : {"set:", "set:volume:high", "set:icicles:on", "set:intensity:high", "set:paused"}) {
        ASSERT_TRUE(parse_menu_id(id)) << id;
        EXPECT_EQ(command(id).kind, CommandKind::ChangeSetting) << id;
        EXPECT_EQ(command(id).setting.action, SettingAction::None) << id;
    }
    // Other forms with nothing valid after the prefix, other case, and the
    // hint ask for nothing.
    for (const char* id : {"effect:Frost", "effect:", "intensity:max", "Quit", "hint", "set", ""}) {
        EXPECT_EQ(parse_menu_id(id), std::nullopt) << id;
    }
}

TEST(MenuLabels, English) {
    EXPECT_EQ(auto_label(english(), Season::Winter, EffectKind::Frost), "Automatic — Winter (Frost)");
    EXPECT_EQ(auto_label(english(), Season::Autumn, EffectKind::Mist), "Automatic — Autumn (Mist)");
    EXPECT_EQ(special_label(english(), EffectKind::Frost), "Call the Snowplow");
    EXPECT_EQ(special_label(english(), EffectKind::Dandelions), "Call a Butterfly");
    EXPECT_EQ(special_label(english(), EffectKind::Aurora), "Call the Penguin");
    const MenuEntry install = update_entry(english(), "1.2.0", true);
    EXPECT_EQ(install.id, "update:install");
    EXPECT_EQ(install.text, "Restart to update (version 1.2.0)");
    const MenuEntry download = update_entry(english(), "0.2.0", false);
    EXPECT_EQ(download.id, "update:download");
    EXPECT_EQ(download.text, "Download version 0.2.0…");
}

// Pixels are stored row by row, four bytes each, with alpha at offset 3. For example, row 15,
// column 17 of the 36-wide icon is byte (15×36+17)×4+3 = 2231.
std::uint8_t alpha_at(const IconImage& image, std::uint32_t row, std::uint32_t column) {
    return image.rgba[(row * image.width + column) * 4 + 3];
}

TEST(Icon, MaskPixels) {
    const IconImage icon = Tray::icon_image();
    ASSERT_EQ(icon.width, 36u);
    ASSERT_EQ(icon.height, 36u);
    // 36 × 36 pixels × 4 bytes = 5184.
    ASSERT_EQ(icon.rgba.size(), 5184u);
    EXPECT_EQ(alpha_at(icon, 15, 17), 255);  // next to the head's centre
    for (auto [row, column] : {std::pair{0u, 0u}, {0u, 35u}, {35u, 0u}, {35u, 35u}}) {
        EXPECT_EQ(alpha_at(icon, row, column), 0) << row << "," << column;
    }
    EXPECT_EQ(alpha_at(icon, 30, 17), 255);  // the stem
    EXPECT_EQ(alpha_at(icon, 30, 12), 0);    // beside it
    // ORing the three colour bytes is zero only when all three are zero. So the mask lives
    // entirely in alpha, and every pixel is black.
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        ASSERT_EQ(icon.rgba[i] | icon.rgba[i + 1] | icon.rgba[i + 2], 0) << "pixel " << i / 4;
    }
    // The whole mask, pinned: any change in the float arithmetic shows here.
    std::uint64_t sum = 0;
    std::uint64_t weighted = 0;
    for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
        sum += icon.rgba[i];
        weighted += icon.rgba[i] * (i / 4 + 1);
    }
    EXPECT_EQ(sum, 97542u);
    EXPECT_EQ(weighted, 57072375u);
}

TEST(Icon, PanelColoursShowOnLightAndDark) {
    const IconImage mask = Tray::icon_image();
    // The panel icon is drawn from the mask and keeps its size, but it adds colour and an outline.
    const IconImage icon = panel_icon(mask);
    ASSERT_EQ(icon.rgba.size(), mask.rgba.size());
    // Where the mask is solid: opaque white (seen on dark panels).
    const std::uint8_t* centre = &icon.rgba[(15 * 36 + 17) * 4];
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[3], 255);
    // Just beside the stem: a dark outline (seen on light panels).
    const std::uint8_t* beside = &icon.rgba[(30 * 36 + 20) * 4];
    EXPECT_EQ(alpha_at(mask, 30, 20), 0);
    EXPECT_GT(beside[3], 120);
    EXPECT_LT(beside[0], 60);
    // Far from the drawing: transparent.
    EXPECT_EQ(alpha_at(icon, 35, 0), 0);
    EXPECT_EQ(alpha_at(icon, 0, 0), 0);
}

TEST(TrayBuild, ViewFailureLeavesNoTray) {
    // The view is moved into the tray, and the shared ShownMenu lets the test set failures before
    // the build and read what was shown after it.
    auto shown = std::make_shared<testing::ShownMenu>();
    shown->fail_build = "o GTK não conseguiu abrir o ecrã";
    auto tray = Tray::build(english(), {}, false, "auto", std::make_unique<testing::RecordingMenuView>(shown));
    // When the view fails to build, Tray::build gives no tray and passes the view's message
    // through unchanged.
    ASSERT_FALSE(tray);
    EXPECT_EQ(tray.error(), "o GTK não conseguiu abrir o ecrã");
}

// Without the panel item the menu is still made, for the hotkey and for a
// second start, and the item's failure is logged.
TEST(TrayBuild, PanelItemFailureKeepsTheMenu) {
    auto shown = std::make_shared<testing::ShownMenu>();
    // Only the panel item fails. Build still succeeds, the full tree is shown, and the failure is
    // logged with a prefix, not returned.
    shown->fail_item = "ícone: não foi possível criar /run/user/1000/zuvano-app";
    testing::LogCapture log;
    auto tray = Tray::build(english(), {}, true, "Automatic — Winter (Frost)",
                            std::make_unique<testing::RecordingMenuView>(shown));
    ASSERT_TRUE(tray);
    EXPECT_EQ(shown->tree, tree_for({}, true));
    // The popup goes to the view, which counts it, so the menu is usable even without the panel
    // item.
    tray.value()->native_menu()->popup_at_pointer();
    EXPECT_EQ(shown->popups, 1);
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "não foi possível criar o ícone da barra: ícone: não foi possível criar "
                             "/run/user/1000/zuvano-app"))
        << log.text();
}

TEST(TrayBuild, ShowsTheMenuIconAndTooltipThenLabelsTheSpecialEntry) {
    auto shown = std::make_shared<testing::ShownMenu>();
    auto tray = Tray::build(english(), {}, true, "Automatic — Winter (Frost)",
                            std::make_unique<testing::RecordingMenuView>(shown));
    ASSERT_TRUE(tray);
    EXPECT_EQ(shown->tree, tree_for({}, true));
    EXPECT_EQ(shown->tooltip, "Zuvano App");
    EXPECT_EQ(shown->icon.rgba, Tray::icon_image().rgba);

    // The special entry is built disabled (see EnabledFlagsAndTextsAsBuilt). Labelling it for the
    // running effect sets the text and enables it in the shown tree.
    tray.value()->set_special_label(english(), EffectKind::Dandelions);
    const MenuEntry* special = find_entry(shown->tree, "special");
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special->text, "Call a Butterfly");
    EXPECT_TRUE(special->enabled);
}

}  // namespace
}  // namespace zuvano
