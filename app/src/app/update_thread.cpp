/*
 * Runs the update check away from the main thread and reports it back through the Poster as one
 * UserEvent.
 */
#include "app/update_thread.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "log.hpp"
#include "update/addresses.hpp"
#include "update/check.hpp"

namespace zuvano {
namespace {

constexpr log::Logger kLog{"zuvano_app::app"};

}  // namespace

void update_check_thread(Poster post) {
    auto result = check_for_update();
    std::string version;
    // An error is logged and an empty version posted; a check that finds nothing newer also leaves
    // the version empty.
    if (!result) {
        kLog.info("atualizações: {}", result.error());
    } else if (*result) {
        version = **result;
    }
    // A loop that has ended drops the event.
    post(UserEvent{UserEvent::UpdateChecked{std::move(version)}});
}

bool start_update_check_thread(Poster post) {
    try {
        // The thread takes ownership of the moved Poster and is never joined; std::thread throws
        // system_error when it cannot start one.
        std::thread(update_check_thread, std::move(post)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool update_checks_configured() { return update_verifying_key().has_value() && update_base_url().has_value(); }

}  // namespace zuvano
