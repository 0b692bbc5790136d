// The frame driver's arithmetic and the conversions between global points and
// a screen's pixels: pure rules, tested with a fake clock and no display.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/platform.hpp"
#include "scene.hpp"

namespace zuvano {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// Catch-up limits of the frame driver: simulated time per frame and dt.
inline constexpr float kAccumulatorCap = 0.13333334f;  // four steps
inline constexpr float kDtCap = 0.25f;

// Whole seconds from `since` to `now`; an instant after now counts as none.
std::int64_t whole_seconds_since(Instant since, Instant now);

// The duration nearest to the single-precision 1/fps: 33,333,335 ns at 30.
Clock::duration frame_period(std::uint32_t fps);

// The deadline after a frame drawn at `now`: one period after the last one,
// or now when the frame was a whole period or more late.
Instant next_deadline(Instant deadline, Instant now, Clock::duration period);

// Seconds between two instants as f32, at most 0.25.
float frame_dt(Instant last, Instant now);

// Adds dt to a layer's accumulator (capped at four steps) and takes out the
// whole steps it now holds; returns how many to run.
std::uint32_t take_steps(float& accumulator, float dt);

// The windows that overlap the screen strictly, in order, in the screen's
// pixels (not clipped).
std::vector<WindowRect> windows_on(const Monitor& monitor, std::span<const WindowInfo> windows);

// The screen's Dock in its pixels, if it has one.
std::optional<Rect> dock_pixels(const Monitor& monitor);

// The cursor in the screen's pixels when it lies on the screen (right and
// bottom edges excluded).
std::optional<Vec2> cursor_on(const Monitor& monitor, const std::optional<CursorPoint>& cursor);

}  // namespace zuvano
