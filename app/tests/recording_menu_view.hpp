// A `MenuView` for tests without a display: it keeps the menu it was last
// given as the menu "on screen", records insertions, removals and pop-ups, and can be
// told to fail. Its record outlives the view, so a test can look at it after
// handing the view to a `Tray`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "menu/menu_view.hpp"

namespace zuvano::testing {

struct ShownMenu {
    MenuTree tree;  // as last built or mirrored
    std::string tooltip;
    IconImage icon;
    std::vector<std::pair<std::string, std::size_t>> inserts;  // id, index
    std::vector<std::size_t> removals;                          // index
    int mirrors = 0;
    int popups = 0;
    std::optional<std::string> fail_build;
    std::optional<std::string> fail_item;  // the panel item's failure
    std::optional<std::string> fail_insert;
    MenuView::Chosen chosen;
};

class RecordingMenuView final : public MenuView, public NativeMenu {
public:
    explicit RecordingMenuView(std::shared_ptr<ShownMenu> shown) : m_shown(std::move(shown)) {}

    Result<void> build(const MenuTree& tree) override {
        if (m_shown->fail_build) return make_error(*m_shown->fail_build);
        m_shown->tree = tree;
        return {};
    }
    Result<void> show_item(const IconImage& icon, const std::string& tooltip) override {
        if (m_shown->fail_item) return make_error(*m_shown->fail_item);
        m_shown->icon = icon;
        m_shown->tooltip = tooltip;
        return {};
    }
    void mirror(const MenuTree& tree) override {
        ++m_shown->mirrors;
        m_shown->tree = tree;
    }
    Result<void> insert(const MenuEntry& entry, std::size_t index) override {
        if (m_shown->fail_insert) return make_error(*m_shown->fail_insert);
        m_shown->inserts.emplace_back(entry.id, index);
        return {};
    }
    Result<void> remove(std::size_t index) override {
        m_shown->removals.push_back(index);
        return {};
    }
    void set_chosen(Chosen chosen) override { m_shown->chosen = std::move(chosen); }
    NativeMenu* native_menu() override { return this; }
    void popup_at_pointer() override { ++m_shown->popups; }

private:
    std::shared_ptr<ShownMenu> m_shown;
};

// The ids of a menu level's entries, "-" for a separator and the text of a
// submenu in brackets.
inline std::vector<std::string> outline(const MenuTree& tree) {
    std::vector<std::string> out;
    for (const MenuEntry& e : tree) {
        if (e.kind == EntryKind::Separator) {
            out.push_back("-");
        } else if (e.kind == EntryKind::Submenu) {
            out.push_back("[" + e.text + "]");
        } else {
            out.push_back(e.id);
        }
    }
    return out;
}

// The ids of the checked entries anywhere in the menu, top to bottom.
inline std::vector<std::string> checked_ids(const MenuTree& tree) {
    std::vector<std::string> out;
    for (const MenuEntry& e : tree) {
        if (e.kind == EntryKind::Check && e.checked) out.push_back(e.id);
        for (std::string& id : checked_ids(e.children)) out.push_back(std::move(id));
    }
    return out;
}

}  // namespace zuvano::testing
