// Tide: life on the beach. Shells, starfish and pebbles wash up on free
// columns and leave at high tide or when a window comes down on them; the
// crab walks, flees and hides from the cursor; the big wave sweeps a nearly
// full beach clean.
#include <algorithm>
#include <cmath>

#include "effects/tide.hpp"
#include "numeric.hpp"

namespace zuvano {

namespace {

constexpr float kHighTide = 0.9f;

// Beach items that are not leaving may number at most this many.
int item_capacity(float intensity) { return saturate_cast<int>(26.0f * intensity + 14.0f); }

bool within(Vec2 a, Vec2 b, float distance) { return std::hypot(a.x - b.x, a.y - b.y) <= distance; }

std::size_t staying_items(const std::vector<BeachItem>& items) {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const BeachItem& i) { return !i.leaving; }));
}

}  // namespace

void TideEffect::update_items(const Scene& scene, float dt) {
    item_timer -= dt;
    if (item_timer <= 0.0f) {
        item_timer = rng.range(5.0f, 12.0f);
        if (staying_items(items) < static_cast<std::size_t>(item_capacity(intensity))) {
            if (const std::optional<float> x = pick_free_column()) {
                BeachItem item;
                item.x = *x;
                const float a = rng.next_f32();
                if (a < 0.45f) {
                    item.shape = Shape::Shell;
                    item.size = rng.range(9.0f, 13.0f) * scale;
                } else if (a < 0.7f) {
                    item.shape = Shape::Starfish;
                    item.size = rng.range(10.0f, 14.0f) * scale;
                } else {
                    item.shape = Shape::Pebble;
                    item.size = rng.range(6.0f, 9.0f) * scale;
                }
                item.rot = rng.range(-0.5f, 0.5f);
                item.seed = rng.range(0.0f, 100.0f);
                items.push_back(item);
            }
        }
    }

    const bool high_tide = tide_fraction() > kHighTide;
    const float cursor_speed = std::hypot(scene.cursor_velocity.x, scene.cursor_velocity.y);
    const bool kicking = scene.cursor && cursor_speed > 60.0f * scale;
    for (BeachItem& item : items) {
        if (item.leaving) {
            item.appear -= 0.8f * dt;
        } else {
            item.appear = std::min(item.appear + 1.5f * dt, 1.0f);
            if (!blocked.empty() && blocked[col(item.x)]) {
                item.leaving = true;
            } else if (high_tide && rng.next_f32() < 0.004f * dt) {
                item.leaving = true;
            }
        }
        if (kicking) {
            const float b = sand_at(item.x);
            const Vec2 centre{item.x, scene.height - b - item.size};
            if (within(*scene.cursor, centre, 2.5f * item.size) && item.hop <= 0.0f) {
                item.hop_velocity = 120.0f * scale;
                item.rot += rng.range(-0.8f, 0.8f);
            }
        }
        item.hop_velocity -= 600.0f * scale * dt;
        item.hop = std::max(item.hop + item.hop_velocity * dt, 0.0f);
        if (item.hop == 0.0f) item.hop_velocity = 0.0f;
    }
    std::erase_if(items, [](const BeachItem& i) { return i.leaving && i.appear <= 0.0f; });
}

void TideEffect::update_crab(const Scene& scene, float dt) {
    if (!crab) {
        if (const std::optional<float> x = pick_free_column()) {
            Crab fresh;
            fresh.x = *x;
            fresh.dir = 1.0f;
            fresh.pause = 2.0f;
            crab = fresh;
        }
        return;
    }

    Crab& c = *crab;
    const Vec2 ground{c.x, scene.height - sand_at(c.x)};
    const bool near = scene.cursor && within(*scene.cursor, ground, 150.0f * scale);

    if (c.hide > 0.0f) {
        c.burrow = std::min(c.burrow + 3.0f * dt, 1.0f);
        c.hide -= dt;
        if (c.hide <= 0.0f) {
            if (const std::optional<float> x = pick_free_column()) c.x = *x;
        }
        return;
    }

    c.burrow = std::max(c.burrow - 2.0f * dt, 0.0f);
    if (near) {
        if (within(*scene.cursor, ground, 45.0f * scale)) {
            c.hide = rng.range(5.0f, 9.0f);
        } else {
            c.pause = 0.0f;
            c.dir = scene.cursor->x > c.x ? -1.0f : 1.0f;
            c.speed = 130.0f * scale;
        }
    } else if (c.pause > 0.0f) {
        c.pause -= dt;
        c.speed = 0.0f;
    } else {
        c.speed = 35.0f * scale;
        if (rng.next_f32() < 0.25f * dt) {
            c.pause = rng.range(1.0f, 4.0f);
            if (rng.next_f32() < 0.5f) c.dir = -c.dir;
        }
    }

    // The crab keeps off the screen edges and off blocked columns. A move is
    // refused only when it would enter such a place (or go further into the
    // edge margin), so a crab that finds itself there can still walk out.
    const float nx = c.x + c.dir * c.speed * dt;
    const float margin = 10.0f * scale;
    const bool off_edge = (nx < margin && nx < c.x) || (nx > scene.width - margin && nx > c.x);
    const bool onto_wall = !blocked.empty() && blocked[col(nx)] && !blocked[col(c.x)];
    if (off_edge || onto_wall) {
        c.dir = -c.dir;
    } else {
        c.x = nx;
    }
    // The leg figure repeats every 2π/3 of phase, so the phase wraps at 2π
    // and keeps its precision however long the crab walks.
    c.walk = std::fmod(c.walk + dt * c.speed / (6.0f * scale), kTau);
}

void TideEffect::update_surge(const Scene& scene, float dt) {
    const float W = scene.width;
    if (!surge) {
        surge_timer -= dt;
        const auto needed = static_cast<std::size_t>(item_capacity(intensity) * 8 / 10);
        if (surge_timer <= 0.0f && staying_items(items) >= needed) {
            surge = rng.next_f32() < 0.5f ? Surge{-150.0f * scale, 1.0f} : Surge{W + 150.0f * scale, -1.0f};
        }
        return;
    }

    Surge& s = *surge;
    s.x += dt * 260.0f * scale * s.dir;
    const float reach = 40.0f * scale;
    for (BeachItem& item : items) {
        if (!item.leaving && std::fabs(item.x - s.x) <= reach && rng.next_f32() < 0.85f) item.leaving = true;
    }
    if (crab && crab->hide <= 0.0f && std::fabs(crab->x - s.x) <= reach) crab->hide = 4.0f;
    if (!heights.empty()) {
        const std::size_t c = col(std::clamp(s.x, 0.0f, W));
        if (!blocked[c] && rng.next_f32() < 0.8f) {
            spawn_spray(3, s.x, scene.height - calm_water_height(c), s.dir, 1.3f);
        }
    }
    if ((s.dir > 0.0f && s.x > W + 200.0f * scale) || (s.dir < 0.0f && s.x < -200.0f * scale)) {
        surge.reset();
        surge_timer = rng.range(120.0f, 240.0f);
    }
}

}  // namespace zuvano
