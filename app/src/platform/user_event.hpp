// Values posted to the main thread through the event-loop proxy: menu
// choices, the end of an update check, and requests to show the menu.
#pragma once

#include <functional>
#include <string>
#include <variant>

namespace zuvano {

struct UserEvent {
    struct Menu {
        std::string id;  // the chosen entry's id
        friend bool operator==(const Menu&, const Menu&) = default;
    };
    struct UpdateChecked {
        std::string version;  // empty: nothing to offer, or the check failed
        friend bool operator==(const UpdateChecked&, const UpdateChecked&) = default;
    };
    struct ShowMenu {
        friend bool operator==(const ShowMenu&, const ShowMenu&) = default;
    };

    std::variant<Menu, UpdateChecked, ShowMenu> value;
    friend bool operator==(const UserEvent&, const UserEvent&) = default;
};

// Posts a user event to the main thread from any thread; false once the loop
// has ended (the event is then dropped).
using Poster = std::function<bool(UserEvent)>;

}  // namespace zuvano
