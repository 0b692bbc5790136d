// The menu of the panel item as plain data: which entries it has, in which
// order, with which ids, texts, check marks and enabled flags, and the rules
// that compute them from the preferences and the application's state. Pure:
// no toolkit, no display, no logging. The toolkit side (gtk_menu.hpp) only
// mirrors what is computed here.
//
// Ids are the texts a chosen entry carries to the dispatcher ("effect:frost",
// "set:corners:large", "pause", ...), written and read by menu_command.hpp;
// the entries of the settings come from the settings table (settings.hpp).
// Submenus and separators have no id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "effect.hpp"
#include "i18n.hpp"
#include "menu/menu_command.hpp"
#include "prefs.hpp"
#include "season.hpp"

namespace zuvano {

enum class EntryKind : std::uint8_t { Plain, Check, Submenu, Separator };

struct MenuEntry {
    EntryKind kind = EntryKind::Plain;
    std::string id;  // empty for submenus and separators
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuEntry> children;  // a submenu's entries
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// The root menu's entries, top to bottom.
using MenuTree = std::vector<MenuEntry>;

// "Automatic — Winter (Frost)" in English.
std::string auto_label(const I18n& i18n, Season season, EffectKind auto_effect);

// The special entry's text for the running effect ("Call the Snowplow").
std::string special_label(const I18n& i18n, EffectKind kind);

// The menu as first built: labels from the catalogues, marks from the
// preferences, the special entry disabled until it is labelled, the Open at
// Login entry only when `autostart` holds the platform's answer.
MenuTree build_menu_tree(const I18n& i18n, const Prefs& prefs, std::optional<bool> autostart,
                         std::string_view auto_text);

// The first entry with the id, searched depth first; null when none.
MenuEntry* find_entry(MenuTree& tree, std::string_view id);
const MenuEntry* find_entry(const MenuTree& tree, std::string_view id);

// A version ready to be offered, and whether it can be installed in place.
struct UpdateOffer {
    std::string version;
    bool installable = false;
};

// What the menu shows: the core gathers it, a sync brings the menu in line.
struct MenuState {
    Prefs prefs{};
    std::optional<bool> autostart{};  // absent: open at login unsupported
    std::string auto_text{};          // the Automatic entry's label
    EffectKind current_effect = EffectKind::Frost;
    std::optional<UpdateOffer> update{};
};

// The mark of the check entry that gives the command; none when the state
// does not say (no open-at-login answer) or the entry has no mark. A fixed
// corner_radius unchecks every corner size.
std::optional<bool> check_mark(const MenuCommand& command, const MenuState& state);

// Sets the texts, marks and enabled flags of the entries already in the tree
// (the update entry aside); adds and removes nothing.
void apply_state(MenuTree& tree, const I18n& i18n, const MenuState& state);

// Labels the special entry for the running effect and enables it.
void label_special(MenuTree& tree, const I18n& i18n, EffectKind kind);

// The update entry a sync shows for an available version: "update:install"
// ("Restart to update (version 1.2.0)") when the install location is
// writable, else "update:download" ("Download version 1.2.0…").
MenuEntry update_entry(const I18n& i18n, const std::string& version, bool installable);

// The icon: 36 × 36 RGBA pixels, rows from the top, R = G = B = 0; only the
// alpha carries the drawing (a dandelion seed head on a stem).
struct IconImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
IconImage icon_mask();

// The mask coloured for a panel of unknown colour: white where the mask is,
// on a one-pixel dark outline, so it stands out on light and dark panels.
IconImage panel_icon(const IconImage& mask);

}  // namespace zuvano
