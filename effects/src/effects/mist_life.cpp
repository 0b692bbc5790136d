// What lives in the mist: webs in ledge corners, mushrooms on ledges, spiders
// under window bottoms, the hedgehog along the floor, and the dew drops,
// spore puffs and falling mushrooms they shed.
#include <algorithm>
#include <array>
#include <cmath>

#include "effects/mist.hpp"
#include "numeric.hpp"

namespace zuvano {

namespace {

// Lengths are × scale and speeds × scale px/s unless they say otherwise; a
// "min" and its "spread" make min + spread × r.

// Fewest particles that make room for a falling mushroom: one below the cap,
// so a burst of dew or spores can still show after it.
constexpr std::size_t kFallRoom = 160;

constexpr float kVariation = 100.0f;  // webs, mushrooms and spiders vary over 0..100

// A rising edge stands within this of a ledge's end, at least kRiseAbove
// above the ledge and reaching down to within kRiseGap of it.
constexpr float kEdgeSnap = 3.0f;
constexpr float kRiseAbove = 30.0f;
constexpr float kRiseGap = 2.0f;
constexpr float kWebKeyStep = 6.0f;  // px, whatever the scale

// Webs.
constexpr float kWebSizeMin = 42.0f;
constexpr float kWebSizeSpread = 20.0f;
constexpr float kWeaveSlowest = 90.0f;  // s to weave a web at intensity 0,
constexpr float kWeaveGain = 40.0f;     // this much less at intensity 1
constexpr float kTearSpeed = 60.0f;     // a cursor faster than this tears a web it crosses
constexpr float kTearRate = 2.5f;       // tear per s
constexpr float kMendAfter = 3.0f;      // s of calm before a torn web mends
constexpr float kMendRate = 0.06f;      // tear per s
constexpr float kTornDewRate = 4.0f;    // chance per s of shaking off dew while tearing
constexpr int kTornWebDew = 6;          // drops from a web whose corner is gone
constexpr int kTearDew = 2;             // drops each time a tearing cursor shakes it
constexpr float kWebDewAt = 0.4f;       // share of its size out from the corner where a torn-away web drops its dew
constexpr float kTornBare = 0.95f;      // a web torn this far has no dew left to shake off

// Mushrooms.
constexpr float kFewestMushrooms = 6.0f;   // at intensity 0,
constexpr float kMushroomsGain = 14.0f;    // this many more at intensity 1
constexpr float kMinLedge = 40.0f;         // ledges longer than this grow mushrooms
constexpr float kLedgeInset = 14.0f;       // from either end
constexpr float kFirstGrowthMin = 0.5f;    // share of its size an initial mushroom has grown
constexpr float kFirstGrowthSpread = 0.5f;
constexpr float kCapSizeMin = 10.0f;
constexpr float kCapSizeSpread = 6.0f;
constexpr float kOldAgeMax = 120.0f;       // s an initial mushroom may have lived already
constexpr float kMushroomLifeMin = 180.0f; // s
constexpr float kMushroomLifeSpread = 180.0f;
constexpr float kMushroomGrow = 50.0f;     // s to full size
constexpr float kMushroomShrink = 6.0f;    // s from full size to gone, after its life
constexpr float kPuffLeft = 0.15f;         // share of its size at which a shrinking mushroom puffs and goes
constexpr float kShakeDecay = 4.0f;        // 1/s
constexpr float kShaken = 0.2f;            // below this shake it can be shaken again
constexpr float kBrushReach = 6.0f;        // plus kBrushGrowth × its growth: where the cursor brushes a cap
constexpr float kBrushGrowth = 1.6f;
constexpr float kBrushSpeed = 40.0f;       // a cursor faster than this shakes out spores
constexpr float kMushroomWaitMin = 6.0f;   // s between new mushrooms, over intensity + 0.5
constexpr float kMushroomWaitSpread = 8.0f;
constexpr float kFallLife = 2.0f;          // s a fallen mushroom tumbles
constexpr float kFallLift = 40.0f;
constexpr float kFallSideways = 30.0f;     // at most, either way
constexpr int kPuffSpores = 6;             // spores from a shaken or dying mushroom
constexpr int kEatenSpores = 4;            // spores from a mushroom the hedgehog eats

// Spiders.
constexpr float kSwingOnMove = 0.9f;       // swing per px the window moves sideways, over the thread length
constexpr float kFleeReach = 70.0f;        // a cursor this close sends a spider up its thread
constexpr float kClimbSpeed = 160.0f;      // fleeing
constexpr float kLowerSpeed = 18.0f;
constexpr float kSwingPull = 900.0f;       // the pendulum's pull, × scale over the thread length
constexpr float kSwingDamping = 1.2f;      // 1/s
constexpr float kMaxSwing = 1.2f;          // rad
constexpr float kRetargetRate = 0.08f;     // chance per s of choosing another length
constexpr float kThreadMin = 20.0f;        // a new length
constexpr float kThreadSpread = 90.0f;
constexpr float kSpiderRate = 0.3f;        // chance per s of a new spider while there are too few
constexpr float kMinBottom = 60.0f;        // bottoms longer than this hold spiders
constexpr float kAnchorInset = 30.0f;      // from either end
constexpr float kFloorGap = 40.0f;         // a first thread stops this far above the floor,
constexpr float kMinRoom = 20.0f;          // but may always be this long
constexpr float kFirstThreadMin = 30.0f;
constexpr float kFirstThreadSpread = 80.0f;
constexpr float kSpiderShare = 0.4f;       // of the bottoms (up to kMaxSpiders) that hold a spider at intensity 0,
constexpr float kSpiderShareGain = 0.6f;   // this much more at intensity 1

// The hedgehog.
constexpr float kHedgehogWaitMin = 120.0f;  // s between visits
constexpr float kHedgehogWaitSpread = 120.0f;
constexpr float kHedgehogMargin = 30.0f;    // off screen where it comes in
constexpr float kHedgehogExit = 40.0f;      // off screen where it leaves
constexpr float kHedgehogSpeed = 38.0f;
constexpr float kHedgehogStepRate = 7.6f;   // walking phase, rad/s
constexpr float kSnout = 14.0f;             // ahead of its centre
constexpr float kEatReach = 6.0f;           // mushrooms this close to the snout are eaten

// Particles: dew drops fall, spores float and slow down. Each starts at a
// speed drawn within its ranges; an "either way" range is -x..x.
constexpr float kDewGravity = 700.0f;
constexpr float kDewScatter = 12.0f;        // either way, on both axes, of where the dew is shaken off
constexpr float kDewThrow = 20.0f;          // sideways, either way
constexpr float kDewDrop = 40.0f;           // downwards, at most
constexpr float kDewLifeMin = 0.8f;         // s
constexpr float kDewLifeSpread = 0.6f;
constexpr float kDewSizeMin = 1.4f;         // and up to 1 more
constexpr std::array<float, 3> kDewColor = {0.85f, 0.93f, 1.0f};
constexpr float kSporeDamping = 0.8f;       // 1/s
constexpr float kSporeDrift = 25.0f;        // sideways, either way
constexpr float kSporeRiseMin = 15.0f;
constexpr float kSporeRiseSpread = 30.0f;
constexpr float kSporeLifeMin = 1.2f;       // s, and up to 1 more
constexpr float kSporeSizeMin = 1.2f;
constexpr float kSporeSizeSpread = 0.8f;
constexpr std::array<float, 3> kSporeColor = {0.95f, 0.92f, 0.7f};
constexpr float kBelowScreen = 20.0f;       // px below the screen's bottom where a particle is dropped, whatever the scale

float norm(float x, float y) { return std::sqrt(x * x + y * y); }

// Keeps the items for which `update` returns true, in their order.
template <typename T, typename F>
void retain(std::vector<T>& items, F update) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (update(items[i])) {
            if (kept != i) items[kept] = items[i];
            ++kept;
        }
    }
    items.resize(kept);
}

// A window (or the Dock) standing up from a ledge at level y, with the edge
// that faces the ledge's end at x: tall enough above the ledge and reaching
// down to it.
bool rising_edge(const Scene& scene, float x, float y, bool left_edge) {
    const float s = scene.scale;
    const auto rises = [&](const Rect& r) {
        const float edge = left_edge ? r.x : r.x + r.w;
        return std::fabs(edge - x) <= kEdgeSnap * s && r.y < y - kRiseAbove * s && r.y + r.h >= y - kRiseGap * s;
    };
    for (const WindowRect& w : scene.windows) {
        if (rises(w.rect())) return true;
    }
    return scene.dock && rises(*scene.dock);
}

// Webs match corners on a kWebKeyStep-pixel grid, whatever the scale.
struct WebKey {
    float kx, ky, dir_x, dir_y;
    friend bool operator==(const WebKey&, const WebKey&) = default;
};
WebKey key_of(float x, float y, float dir_x, float dir_y) {
    return {round_half_away(x / kWebKeyStep), round_half_away(y / kWebKeyStep), dir_x, dir_y};
}

struct Corner {
    float x, y, dir_x;
    WebKey key() const { return key_of(x, y, dir_x, -1.0f); }
};

}  // namespace

// ---- Webs ----

void MistEffect::update_webs(const Scene& scene) {
    // Corners where a ledge meets a rising edge; the screen's bottom corners
    // always count. Each surface gives its right end first, then its left.
    std::vector<Corner> corners;
    for (const Surface& t : scene.tops) {
        if (t.id == kDockSurface) continue;
        const bool floor = t.id == kFloorSurface;
        if ((floor && t.x1 >= scene.width - 1.0f) || rising_edge(scene, t.x1, t.y, true)) {
            corners.push_back({t.x1, t.y, -1.0f});
        }
        if ((floor && t.x0 <= 1.0f) || rising_edge(scene, t.x0, t.y, false)) {
            corners.push_back({t.x0, t.y, 1.0f});
        }
    }

    // A web whose corner is gone tears away and sheds its dew.
    for (Web& web : webs) {
        const WebKey key = key_of(web.x, web.y, web.dir_x, web.dir_y);
        web.kept = std::any_of(corners.begin(), corners.end(), [&](const Corner& c) { return c.key() == key; });
        if (!web.kept) spawn_dew(kTornWebDew, web.x + kWebDewAt * web.size * web.dir_x, web.y + kWebDewAt * web.size * web.dir_y);
    }
    std::erase_if(webs, [](const Web& web) { return !web.kept; });

    for (const Corner& c : corners) {
        const WebKey key = c.key();
        const bool known = std::any_of(webs.begin(), webs.end(), [&](const Web& web) {
            return key_of(web.x, web.y, web.dir_x, web.dir_y) == key;
        });
        if (known) continue;
        Web web;
        web.x = c.x;
        web.y = c.y;
        web.dir_x = c.dir_x;
        web.dir_y = -1.0f;
        web.size = (kWebSizeMin + kWebSizeSpread * rng.next_f32()) * m_scale;
        web.seed = kVariation * rng.next_f32();
        webs.push_back(web);
    }
}

void MistEffect::step_webs(const Scene& scene, float dt) {
    const float speed = norm(scene.cursor_velocity.x, scene.cursor_velocity.y);
    const float weave = kWeaveSlowest - kWeaveGain * intensity;  // s to weave a whole web
    m_dew_spots.clear();
    for (Web& web : webs) {
        web.progress = std::min(web.progress + dt / weave, 1.0f);
        bool torn = false;
        if (scene.cursor && speed > kTearSpeed * m_scale) {
            const float dx = scene.cursor->x - web.x;
            const float dy = scene.cursor->y - web.y;
            torn = dx * web.dir_x > 0.0f && dy * web.dir_y > 0.0f && norm(dx, dy) < web.size;
        }
        if (torn) {
            if (web.tear < kTornBare && rng.next_f32() < kTornDewRate * dt) m_dew_spots.push_back(*scene.cursor);
            web.tear = std::min(web.tear + kTearRate * dt, 1.0f);
            web.calm = 0.0f;
        } else {
            web.calm += dt;
            if (web.calm > kMendAfter) web.tear = std::max(web.tear - kMendRate * dt, 0.0f);
        }
    }
    for (const Vec2& p : m_dew_spots) spawn_dew(kTearDew, p.x, p.y);
}

// ---- Mushrooms ----

void MistEffect::spawn_mushroom(const Scene& scene, bool initial) {
    const float s = m_scale;
    if (static_cast<float>(mushrooms.size()) >= std::floor(kFewestMushrooms + kMushroomsGain * intensity)) return;

    const std::optional<std::size_t> picked =
        rng.pick(scene.tops, [&](const Surface& t) { return t.id != kDockSurface && t.x1 - t.x0 > kMinLedge * s; });
    if (!picked) return;
    const Surface* chosen = &scene.tops[*picked];
    const std::optional<Rect> rect = scene.surface_rect(chosen->id);
    if (!rect) return;

    // Draws in field order; only the first mushrooms draw their growth and age.
    Mushroom m;
    const float x = chosen->x0 + kLedgeInset * s + rng.next_f32() * (chosen->x1 - chosen->x0 - 2.0f * kLedgeInset * s);
    m.size = (kCapSizeMin + kCapSizeSpread * rng.next_f32()) * s;
    m.growth = initial ? (kFirstGrowthMin + kFirstGrowthSpread * rng.next_f32()) * m.size : 0.0f;
    m.seed = kVariation * rng.next_f32();
    m.age = initial ? kOldAgeMax * rng.next_f32() : 0.0f;
    m.life = kMushroomLifeMin + kMushroomLifeSpread * rng.next_f32();
    m.rect = *rect;
    m.surface = chosen->id;
    m.offset = x - rect->x;
    mushrooms.push_back(m);
}

bool Mushroom::update(const Scene& scene, float dt, std::optional<Vec2> cursor, float cursor_speed,
                      std::vector<FallingMushroom>& falls, std::vector<SporeSource>& spores) {
    const float s = scene.scale;
    const float px = x();
    // Its ledge moved, closed or was covered: it falls.
    const std::optional<Rect> now = scene.surface_rect(surface);
    if (!now || !same_rect(*now, rect) || !scene.top_covers(surface, px)) {
        falls.push_back({px, rect.y - growth, growth, seed});
        return false;
    }

    const float layer = scene.surface_layer(surface);
    age += dt;
    if (age > life) {
        growth -= dt * size / kMushroomShrink;
        if (growth <= kPuffLeft * size) {
            spores.push_back({px, rect.y - growth, layer});
            return false;
        }
    } else {
        growth = std::min(growth + dt * size / kMushroomGrow, size);
    }
    shake *= std::exp(-kShakeDecay * dt);

    const Vec2 head{px, rect.y + scene.corner_lowering(rect, px) - growth};
    if (cursor && norm(cursor->x - head.x, cursor->y - head.y) < kBrushReach * s + kBrushGrowth * growth &&
        shake < kShaken && cursor_speed > kBrushSpeed * s) {
        shake = 1.0f;
        spores.push_back({head.x, head.y, layer});
    }
    return true;
}

void MistEffect::step_mushrooms(const Scene& scene, float dt) {
    mushroom_timer -= dt;
    if (mushroom_timer <= 0.0f) {
        mushroom_timer = (kMushroomWaitMin + kMushroomWaitSpread * rng.next_f32()) / (intensity + 0.5f);
        spawn_mushroom(scene, false);
    }

    m_falls.clear();
    m_spores.clear();
    const float speed = norm(scene.cursor_velocity.x, scene.cursor_velocity.y);
    retain(mushrooms, [&](Mushroom& m) { return m.update(scene, dt, scene.cursor, speed, m_falls, m_spores); });

    for (const FallingMushroom& f : m_falls) {
        if (mist_particles.size() >= kFallRoom) break;
        MistParticle p;
        p.shape = Shape::Mushroom;
        p.x = f.x;
        p.y = f.y;
        p.vx = rng.range(-kFallSideways, kFallSideways) * m_scale;
        p.vy = -kFallLift * m_scale;
        p.life = p.max_life = kFallLife;
        p.size = f.growth;
        p.color = {f.seed, 0.0f, 0.0f};
        p.layer = kBehindEverything;
        mist_particles.push_back(p);
    }
    for (const SporeSource& src : m_spores) spawn_spores(kPuffSpores, src.x, src.y, src.layer);
}

// ---- Spiders ----

Vec2 Spider::body() const {
    const Vec2 a = anchor();
    return {a.x + length * std::sin(angle), a.y + length * std::cos(angle)};
}

bool Spider::update(const Scene& scene, std::optional<Vec2> cursor, float dt, Rng& rng) {
    const float s = scene.scale;
    const std::optional<Rect> now = scene.surface_rect(surface);
    if (!now || !(std::fabs(now->w - rect.w) <= 0.5f) || !(std::fabs(now->h - rect.h) <= 0.5f)) return false;

    // A window moved sideways sets its spider swinging.
    if (now->x != rect.x && length > 1.0f) spin += (now->x - rect.x) / length * -kSwingOnMove;
    rect = *now;

    const Vec2 a = anchor();
    if (!(rect.x <= a.x && a.x <= rect.x + rect.w) || !scene.bottom_covers(surface, a.x)) target = 0.0f;

    const Vec2 b = body();
    const bool fleeing = cursor && norm(cursor->x - b.x, cursor->y - b.y) < kFleeReach * s;
    const float goal = fleeing ? 0.0f : target;
    const float speed = (fleeing ? kClimbSpeed : kLowerSpeed) * s;
    length += std::clamp(goal - length, -speed * dt, speed * dt);

    if (length > 1.0f) spin += -kSwingPull * s / length * std::sin(angle) * dt;
    spin *= std::exp(-kSwingDamping * dt);
    angle = std::clamp(angle + spin * dt, -kMaxSwing, kMaxSwing);

    if (!fleeing && rng.next_f32() < kRetargetRate * dt) target = (kThreadMin + kThreadSpread * rng.next_f32()) * s;
    return !(target == 0.0f && length <= 0.5f);
}

void MistEffect::step_spiders(const Scene& scene, float dt) {
    const float s = m_scale;
    const float hanging = static_cast<float>(std::min<std::size_t>(scene.bottoms.size(), kMaxSpiders));
    const auto wanted = static_cast<std::size_t>(round_half_away(hanging * (kSpiderShare + kSpiderShareGain * intensity)));
    if (spiders.size() < wanted) {
        // One draw decides; then the surface, the anchor, the length and the seed.
        const float r = rng.next_f32();
        if (!scene.bottoms.empty() && r < kSpiderRate * dt) {
            const Surface& b = scene.bottoms[rng.below(scene.bottoms.size())];
            const std::optional<Rect> rect = scene.surface_rect(b.id);
            if (rect && b.x1 - b.x0 > kMinBottom * s) {
                Spider sp;
                sp.rect = *rect;
                sp.surface = b.id;
                const float anchor = b.x0 + kAnchorInset * s + rng.next_f32() * (b.x1 - b.x0 - kMinBottom * s);
                sp.offset = anchor - rect->x;
                const float room = std::max(scene.height - (rect->y + rect->h) - kFloorGap * s, kMinRoom * s) / s;
                sp.target = s * std::min(kFirstThreadMin + kFirstThreadSpread * rng.next_f32(), room);
                sp.seed = kVariation * rng.next_f32();
                spiders.push_back(sp);
            }
        }
    }
    retain(spiders, [&](Spider& sp) { return sp.update(scene, scene.cursor, dt, rng); });
}

// ---- Hedgehog ----

void MistEffect::step_hedgehog(const Scene& scene, float dt) {
    const float s = m_scale;
    if (!hedgehog) {
        hedgehog_timer -= dt;
        if (hedgehog_timer > 0.0f && !hedgehog_requested) return;
        hedgehog_requested = false;
        hedgehog_timer = kHedgehogWaitMin + kHedgehogWaitSpread * rng.next_f32();
        if (rng.next_f32() < 0.5f) {
            hedgehog = Hedgehog{-kHedgehogMargin * s, 1.0f, 0.0f};
        } else {
            hedgehog = Hedgehog{scene.width + kHedgehogMargin * s, -1.0f, 0.0f};
        }
    }

    Hedgehog& h = *hedgehog;
    const float x = h.x + h.dir * kHedgehogSpeed * s * dt;
    const float snout = x + h.dir * kSnout * s;
    retain(mushrooms, [&](const Mushroom& m) {
        if (m.surface != kFloorSurface || !(std::fabs(m.x() - snout) <= kEatReach * s)) return true;
        spawn_spores(kEatenSpores, m.x(), scene.height - m.growth, kBehindEverything);
        return false;
    });

    if (-kHedgehogExit * s < x && x < scene.width + kHedgehogExit * s) {
        h.x = x;
        h.phase += kHedgehogStepRate * dt;
    } else {
        hedgehog.reset();
    }
}

// ---- Particles ----

void MistEffect::spawn_dew(int n, float x, float y) {
    const float s = m_scale;
    for (int i = 0; i < n && mist_particles.size() < kMaxParticles; ++i) {
        MistParticle p;
        p.shape = Shape::Droplet;
        p.x = x + rng.range(-kDewScatter, kDewScatter) * s;
        p.y = y + rng.range(-kDewScatter, kDewScatter) * s;
        p.vx = rng.range(-kDewThrow, kDewThrow) * s;
        p.vy = kDewDrop * rng.next_f32() * s;
        p.life = p.max_life = kDewLifeMin + kDewLifeSpread * rng.next_f32();
        p.size = (kDewSizeMin + rng.next_f32()) * s;
        p.color = kDewColor;
        p.layer = kBehindEverything;
        mist_particles.push_back(p);
    }
}

void MistEffect::spawn_spores(int n, float x, float y, float layer) {
    const float s = m_scale;
    for (int i = 0; i < n && mist_particles.size() < kMaxParticles; ++i) {
        MistParticle p;
        p.shape = Shape::Flake;
        p.x = x;
        p.y = y;
        p.vx = rng.range(-kSporeDrift, kSporeDrift) * s;
        p.vy = -(kSporeRiseMin + kSporeRiseSpread * rng.next_f32()) * s;
        p.life = p.max_life = kSporeLifeMin + rng.next_f32();
        p.size = (kSporeSizeMin + kSporeSizeSpread * rng.next_f32()) * s;
        p.color = kSporeColor;
        p.layer = layer;
        mist_particles.push_back(p);
    }
}

void MistEffect::step_particles(const Scene& scene, float dt) {
    const float gravity = kDewGravity * m_scale * dt;
    const float damp = std::exp(-kSporeDamping * dt);
    retain(mist_particles, [&](MistParticle& p) {
        if (p.shape == Shape::Flake) {
            p.vx *= damp;
            p.vy *= damp;
        } else {
            p.vy += gravity;
        }
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        p.life -= dt;
        return p.life > 0.0f && p.y < scene.height + kBelowScreen;
    });
}

}  // namespace zuvano
