// Readable failure messages for the platform records.
#pragma once

#include <ostream>

#include "platform/platform.hpp"

namespace zuvano {
// GoogleTest finds these PrintTo overloads by argument-dependent lookup in namespace zuvano, so a
// failed expectation prints each record through debug_text rather than as raw bytes.
inline void PrintTo(const GRect& r, std::ostream* os) { *os << debug_text(r); }
inline void PrintTo(const std::optional<GRect>& r, std::ostream* os) { *os << debug_text(r); }
inline void PrintTo(const Monitor& m, std::ostream* os) { *os << debug_text(m); }
inline void PrintTo(const WindowInfo& w, std::ostream* os) { *os << debug_text(w); }
inline void PrintTo(const PowerState& p, std::ostream* os) { *os << debug_text(p); }
}  // namespace zuvano
