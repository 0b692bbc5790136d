// The two service addresses of the updater: the update server, from which the
// signed manifest and the packages are fetched, and the service website, which
// the menu opens when the user asks where to get the program.
//
// Each has a built-in https value that an environment variable replaces:
//   ZUVANO_UPDATE_URL  replaces the update server; set but empty or blank
//                      switches update checks off
//   ZUVANO_SERVER      replaces the website when not blank
// Both functions only read the environment and may be called on any thread.
// A value that is not valid UTF-8 counts as unset.
#pragma once

#include <optional>
#include <string>

namespace zuvano {

inline constexpr const char* kBuiltInUpdateUrl = "https://updates.zuvano.app";
inline constexpr const char* kBuiltInServiceUrl = "https://zuvano.app";

// ZUVANO_UPDATE_URL when set (even empty), else the built-in address; then
// without surrounding white space and without any trailing "/". None when
// nothing is left.
std::optional<std::string> update_base_url();

// ZUVANO_SERVER as given when it is not blank, else the built-in address;
// then without any trailing "/" (a value ending in white space keeps it and
// the "/" before it). Empty for a value made only of "/".
std::string service_base_url();

}  // namespace zuvano
