// The application's version, shown in the start line and the user agent and
// compared with offered updates.
#pragma once

namespace zuvano {
inline constexpr const char* kCurrentVersion = "0.1.0";
}
