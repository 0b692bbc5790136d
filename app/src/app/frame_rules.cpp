/*
 * Turns steady-clock instants into the frame driver's elapsed seconds, frame periods, deadlines,
 * dt values and fixed-step counts, and maps global window, Dock and cursor coordinates into one
 * monitor's pixels by subtracting the monitor's origin and multiplying by its scale. frame_dt
 * feeds take_steps, whose accumulator the caller keeps from frame to frame, and next_deadline
 * advances by the period frame_period gives.
 */
#include "app/frame_rules.hpp"

#include <algorithm>
#include <cmath>

namespace zuvano {

std::int64_t whole_seconds_since(Instant since, Instant now) {
    if (since > now) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

Clock::duration frame_period(std::uint32_t fps) {
    const double seconds = static_cast<double>(1.0f / static_cast<float>(fps));
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9))));
}

Instant next_deadline(Instant deadline, Instant now, Clock::duration period) {
    const Instant candidate = deadline + period;
    // Example with a 33 ms period and deadline at 100 ms: drawn at 120 ms gives 133 ms, drawn at
    // 140 ms gives 140 ms, so a late frame never queues a run of catch-up deadlines.
    return now < candidate ? candidate : now;
}

float frame_dt(Instant last, Instant now) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
    // Whole seconds and the remainder are converted apart, so a large nanosecond count does not
    // lose its fraction in one float conversion: 1,500,000,000 ns gives 1 + 0.5.
    const float dt = static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9f;
    return std::min(dt, kDtCap);
}

std::uint32_t take_steps(float& accumulator, float dt) {
    // A negative dt counts as zero; the cast below truncates, so n is the floor of whole steps
    // held.
    accumulator = std::min(accumulator + std::max(dt, 0.0f), kAccumulatorCap);
    const auto n = static_cast<std::uint32_t>(accumulator / kStepSeconds);
    // Only the fraction below one step is left for the next call.
    accumulator -= static_cast<float>(n) * kStepSeconds;
    return n;
}

std::vector<WindowRect> windows_on(const Monitor& m, std::span<const WindowInfo> windows) {
    std::vector<WindowRect> out;
    const double s = m.scale;
    for (const WindowInfo& w : windows) {
        // Strict comparisons: a window that only touches the screen's edge, such as x 1440 beside
        // a screen at x 0 of width 1440, is not on it.
        const bool overlaps = m.x + m.w > w.x && w.x + w.w > m.x && m.y + m.h > w.y && w.y + w.h > m.y;
        if (!overlaps) continue;
        // Example on a screen at x 1440 with scale 2: a window at x 1500 lands at 120 px; windows
        // starting left of or above the screen get negative coordinates.
        out.push_back({static_cast<float>((w.x - m.x) * s), static_cast<float>((w.y - m.y) * s),
                       static_cast<float>(w.w * s), static_cast<float>(w.h * s),
                       static_cast<std::uint64_t>(w.number)});
    }
    return out;
}

std::optional<Rect> dock_pixels(const Monitor& m) {
    if (!m.dock) return std::nullopt;
    const double s = m.scale;
    return Rect{static_cast<float>((m.dock->x - m.x) * s), static_cast<float>((m.dock->y - m.y) * s),
                static_cast<float>(m.dock->w * s), static_cast<float>(m.dock->h * s)};
}

std::optional<Vec2> cursor_on(const Monitor& m, const std::optional<CursorPoint>& cursor) {
    if (!cursor) return std::nullopt;
    if (!(cursor->x >= m.x && cursor->x < m.x + m.w && cursor->y >= m.y && cursor->y < m.y + m.h)) {
        return std::nullopt;
    }
    return Vec2{static_cast<float>((cursor->x - m.x) * m.scale), static_cast<float>((cursor->y - m.y) * m.scale)};
}

}  // namespace zuvano
