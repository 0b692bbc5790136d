// Readable failure messages for the platform records, and a short way to
// write a screen.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "platform/platform.hpp"

namespace zuvano {
inline void PrintTo(const GRect& r, std::ostream* os) { *os << debug_text(r); }
inline void PrintTo(const std::optional<GRect>& r, std::ostream* os) { *os << debug_text(r); }
inline void PrintTo(const Monitor& m, std::ostream* os) { *os << debug_text(m); }
inline void PrintTo(const WindowInfo& w, std::ostream* os) { *os << debug_text(w); }
inline void PrintTo(const PowerState& p, std::ostream* os) { *os << debug_text(p); }

inline Monitor screen(std::string name, double x, double y, double w, double h) {
    Monitor m;
    m.name = std::move(name);
    m.x = x;
    m.y = y;
    m.w = w;
    m.h = h;
    return m;
}
}  // namespace zuvano
