// Tide: visitors on the water. The paper boat crosses from one edge to the
// other, riding the surface and shying away from the cursor; the fish leaps
// out of a free column and splashes back in.
#include <algorithm>
#include <cmath>

#include "effects/tide.hpp"
#include "numeric.hpp"

namespace zuvano {

// With no boat out, the timer runs down. A new boat starts 20 × scale outside a random edge,
// moving inward at cruise speed.
void TideEffect::update_boat(const Scene& scene, float dt) {
    const float W = scene.width;
    const float cruise = 28.0f * scale;
    if (!boat) {
        boat_timer -= dt;
        // A request made while a boat is out is kept until it has gone.
        if (boat_timer <= 0.0f || boat_requested) {
            boat_requested = false;
            // The timer restarts even when a request launched the boat, so a requested boat also
            // delays the next timed one.
            boat_timer = rng.range(90.0f, 200.0f);
            Boat fresh;
            if (rng.next_f32() < 0.5f) {
                fresh.x = -20.0f * scale;
                fresh.vx = cruise;
            } else {
                fresh.x = W + 20.0f * scale;
                fresh.vx = -cruise;
            }
            // The boat starts on the still-water line. Its y then eases toward the actual surface.
            fresh.y = scene.height - level;
            boat = fresh;
        }
        return;
    }

    Boat& b = *boat;
    if (scene.cursor && std::hypot(scene.cursor->x - b.x, scene.cursor->y - b.y) <= 90.0f * scale) {
        // A cursor within 90 × scale pushes the boat horizontally away from itself at 220 × scale
        // px/s²; `sign` gives +1 when x is exactly equal.
        b.vx += sign(b.x - scene.cursor->x) * 220.0f * scale * dt;
    }
    // The speed relaxes toward cruise speed in the current direction, independent of frame rate.
    // At dt = 1/30 about 2% of the gap closes per step, and a boat pushed into reverse then
    // cruises the other way.
    b.vx += (sign(b.vx) * cruise - b.vx) * (1.0f - std::exp(-0.6f * dt));
    b.x += b.vx * dt;

    float target = b.y;
    // Over a blocked column or without columns, the target is the boat's own y, so it holds its
    // height.
    if (!heights.empty() && !blocked[col(b.x)]) target = scene.height - water_height(col(b.x));
    b.y += (target - b.y) * (1.0f - std::exp(-8.0f * dt));
    b.tilt = 0.0f;
    if (!heights.empty()) {
        const float reach = 8.0f * scale;
        const float slope = (water_height(col(b.x - reach)) - water_height(col(b.x + reach))) / (2.0f * reach);
        // The slope comes from the surface heights 8 × scale on either side. `col` clamps those
        // positions, so near an edge both samples can fall on one column and give zero tilt.
        b.tilt = std::clamp(std::atan(slope), -0.5f, 0.5f);
    }
    // The negated test also clears a boat whose x became NaN.
    if (!(b.x > -60.0f * scale && b.x < W + 60.0f * scale)) boat.reset();
}

void TideEffect::update_fish(const Scene& scene, float dt) {
    const float H = scene.height;
    if (!fish) {
        fish_timer -= dt;
        if (fish_timer > 0.0f) return;
        // The timer restarts before a column is picked, so when every column is blocked the fish
        // waits a full new interval.
        fish_timer = rng.range(25.0f, 60.0f);
        const std::optional<float> x = pick_free_column();
        if (!x) return;
        Fish leap;
        leap.x = *x;
        // The fish starts 4 × scale below the surface (y grows downward), and the negative vy
        // below sends it up.
        leap.y = H - water_at(*x) + 4.0f * scale;
        const float dir = rng.next_f32() < 0.5f ? 1.0f : -1.0f;
        leap.vx = dir * rng.range(50.0f, 90.0f) * scale;
        leap.vy = -rng.range(220.0f, 300.0f) * scale;
        leap.seed = rng.range(0.0f, 100.0f);
        fish = leap;
        spawn_spray(4, leap.x, leap.y, dir, 0.6f);
        return;
    }

    Fish& f = *fish;
    f.vy += 600.0f * scale * dt;
    f.x += f.vx * dt;
    f.y += f.vy * dt;
    // The fish only splashes while falling through the surface. Without columns `water_at` is 0,
    // so the surface is the screen bottom.
    if (f.vy > 0.0f && f.y > H - water_at(f.x)) {
        spawn_spray(8, f.x, f.y, sign(f.vx), 0.8f);
        // This dips the wave field at the entry column, which then spreads through the damped
        // waves.
        if (!velocities.empty()) velocities[col(f.x)] -= 120.0f * scale;
        fish.reset();
    } else if (!(f.y < H + 20.0f * scale)) {
        fish.reset();
    }
}

}  // namespace zuvano
