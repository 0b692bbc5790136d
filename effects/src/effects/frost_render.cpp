// The Frost effect's picture and its small Effect operations.
//
// The frame gets the frost grid as bytes, then the sprites in this order:
// snow segments of the caps, icicles, flakes, clumps, puffs, the snowplow's
// heap and the snowplow, drops, shards.
#include <algorithm>
#include <cmath>

#include "effects/frost.hpp"
#include "numeric.hpp"

namespace zuvano {

void FrostEffect::render(const Scene& scene, Frame& frame) {
    const float s = scene.scale;
    frame.mode = FrameMode::Frost;
    // Maps an intensity of 0..1 onto 0.55..1.0. For example, 0.5 gives 0.45·0.5 + 0.55 = 0.775.
    // Through set_intensity the value is never NaN, so it never drops below 0.55.
    frame.params[0] = 0.45f * intensity + 0.55f;
    frame.params[1] = live.cell;
    render_grid(frame);
    render_caps(scene, frame);

    for (const Icicle& ice : icicles) {
        const float root = ice.owner.x + ice.x_offset;
        // The negated test also skips a NaN length. Icicles shorter than one scale unit, or whose
        // root column scene.bottom_covers rejects, get no sprite.
        if (!(ice.length >= s) || !scene.bottom_covers(ice.id, root)) continue;
        const float half = 0.5f * ice.length;
        // Centred half its length below the owner's bottom edge, so it hangs from there. aux is a
        // ratio to that half: length 20 at scale 1 gives (1.8 + 2.2)/10 = 0.4.
        frame.instances.push_back({.pos = {root, ice.owner.y + ice.owner.h + half},
                                   .size = half,
                                   .color = {0.86f, 0.94f, 1.0f, 0.9f},
                                   .shape = Shape::Icicle,
                                   .seed = ice.seed,
                                   .aux = (0.09f * ice.length + 2.2f * s) / half,
                                   .layer = scene.surface_layer(ice.id)});
    }
    for (const Flake& f : flakes) {
        frame.instances.push_back({.pos = {f.x, f.y},
                                   .size = f.size,
                                   .color = {1.0f, 1.0f, 1.0f, 0.92f},
                                   .shape = Shape::Flake,
                                   .seed = f.phase,
                                   .layer = kBehindEverything});
    }
    // Alpha holds at 0.95 while life ≥ 0.5 and then fades linearly. For example, life 0.25 gives
    // 0.5·0.95 = 0.475.
    for (const Clump& c : clumps) {
        frame.instances.push_back({.pos = {c.x, c.y},
                                   .size = c.size,
                                   .color = {0.98f, 0.99f, 1.0f, std::min(2.0f * c.life, 1.0f) * 0.95f},
                                   .shape = Shape::Flake,
                                   .seed = 31.0f * c.life0,
                                   .layer = c.layer});
    }
    // Puff alpha is life/life0 clamped to 0..1, then scaled to at most 0.45.
    for (const PlowPuff& p : puffs) {
        frame.instances.push_back({.pos = {p.x, p.y},
                                   .size = p.size,
                                   .color = {0.78f, 0.80f, 0.84f, std::clamp(p.life / p.life0, 0.0f, 1.0f) * 0.45f},
                                   .shape = Shape::Flake,
                                   .layer = kBehindEverything});
    }
    // The heap is pushed just before the plow, so it precedes the plow in the instance list.
    if (plow) {
        render_heap(scene, frame);
        frame.instances.push_back({.pos = {plow->x, scene.height - 20.0f * s},
                                   .size = 19.0f * s,
                                   .color = {1.0f, 1.0f, 1.0f, 1.0f},
                                   .shape = Shape::Plow,
                                   .seed = plow->direction,
                                   .aux = 36.0f / 19.0f,
                                   .layer = kBehindEverything});
    }
    for (const Drop& d : drops) {
        frame.instances.push_back({.pos = {d.x, d.y},
                                   .size = d.size,
                                   .color = {0.8f, 0.92f, 1.0f, d.life / d.life0 * 0.8f},
                                   .shape = Shape::Droplet,
                                   .layer = kBehindEverything});
    }
    for (const Shard& sh : shards) {
        frame.instances.push_back({.pos = {sh.x, sh.y},
                                   .size = sh.size,
                                   .rot = sh.rot,
                                   .color = {0.88f, 0.95f, 1.0f, std::clamp(sh.life / sh.life0, 0.0f, 1.0f) * 0.9f},
                                   .shape = Shape::Shard,
                                   .seed = 37.0f * sh.life0,
                                   .layer = sh.layer});
    }
}

// The frost grid as bytes: one per cell, rounded to the nearest of 0..255
// (NaN as 0); written branch-free so the loop vectorises, with unit_to_byte's
// results.
void FrostEffect::render_grid(Frame& frame) const {
    frame.grid_cols = static_cast<std::uint32_t>(live.cols);
    frame.grid_rows = static_cast<std::uint32_t>(live.rows);
    // resize keeps the vector's capacity, so a same-sized grid needs no new allocation each frame.
    frame.grid.resize(live.values.size());
    const float* src = live.values.data();
    std::uint8_t* dst = frame.grid.data();
    for (std::size_t i = 0, n = live.values.size(); i < n; ++i) {
        // For example, 0.5 becomes 127.5 + 0.5 = 128 after truncation, and 1.2 becomes 255.
        const float v = src[i] > 0.0f ? (src[i] < 1.0f ? src[i] : 1.0f) : 0.0f;
        dst[i] = static_cast<std::uint8_t>(v * 255.0f + 0.5f);
    }
}

void FrostEffect::render_caps(const Scene& scene, Frame& frame) {
    const float s = scene.scale;
    const float cr = scene.corner_radius;
    const float sp = caps.spacing;
    for (const auto& [id, cap] : caps.by_id) {
        const std::size_t n = cap.slots.size();
        // A segment joins two neighbouring slots, so a cap with fewer than two has nothing to
        // draw.
        if (n < 2) continue;
        const Rect& o = cap.owner;
        // The visible profile: thinner toward the owner's ends and over its
        // rounded corners, nothing where another window hides the top.
        m_profile.assign(n, 0.0f);
        for (std::size_t k = 0; k < n; ++k) {
            const float xk = o.x + static_cast<float>(k) * sp;
            // Slots past the owner's right end, or where the top is hidden, keep a profile of 0.
            if (!(o.x <= xk && xk <= o.x + o.w) || !scene.top_covers(id, xk)) continue;
            // The taper is the distance to the nearer end over (0.8·corner radius + spacing). With
            // cr 8 and sp 4, a slot 5 in gives 5/10.4 ≈ 0.48 and a factor of 0.85·0.48 + 0.15 ≈
            // 0.56.
            const float taper = std::clamp(std::min(xk - o.x, o.x + o.w - xk) / (0.8f * cr + sp), 0.0f, 1.0f);
            // Over a rounded corner, depth is cut in proportion to the lowering there. max(cr, 1)
            // keeps the divisor at least 1.
            m_profile[k] = (0.85f * taper + 0.15f) * (1.0f - 0.5f * scene.corner_lowering(o, xk) / std::max(cr, 1.0f)) *
                           cap.slots[k];
        }
        if (n >= 3) {
            // Two passes of a 1-2-1 average. Each pass reads a copy, so it sees only the previous
            // pass's values. The end slots and slots at 0 are left as they are, so hidden gaps
            // stay empty.
            for (int pass = 0; pass < 2; ++pass) {
                m_profile_copy = m_profile;
                for (std::size_t k = 1; k + 1 < n; ++k) {
                    if (m_profile_copy[k] > 0.0f) {
                        m_profile[k] =
                            (2.0f * m_profile_copy[k] + m_profile_copy[k - 1] + m_profile_copy[k + 1]) * 0.25f;
                    }
                }
            }
        }
        const float layer = scene.surface_layer(id);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            const float E = m_profile[k];
            const float G = m_profile[k + 1];
            // Pairs whose two ends both hold under half a scale unit of snow are skipped.
            if (E < 0.5f * s && G < 0.5f * s) continue;
            const float xa = o.x + static_cast<float>(k) * sp;
            const float xb = xa + sp;
            const float la = o.y + scene.corner_lowering(o, xa);
            const float lb = o.y + scene.corner_lowering(o, xb);
            // The box reaches from the higher snow surface minus 2.5·s down to the lower base plus
            // 0.5·s.
            const float top = std::min(la - E, lb - G) - 2.5f * s;
            const float bottom = std::max(la, lb) + 0.5f * s;
            const float h = bottom - top;
            // The colour's first three channels and seed carry four heights as fractions of h,
            // measured from the box's top: left surface, right surface, left base and right base.
            frame.instances.push_back({.pos = {(xa + xb) / 2.0f, (top + bottom) / 2.0f},
                                       .size = h / 2.0f,
                                       .color = {(la - E - top) / h, (lb - G - top) / h, (la - top) / h, 0.97f},
                                       .shape = Shape::SnowSegment,
                                       .seed = (lb - top) / h,
                                       .aux = ((xb - xa) / 2.0f + 0.35f * s) / (h / 2.0f),
                                       .layer = layer});
        }
    }
}

void FrostEffect::render_heap(const Scene& scene, Frame& frame) const {
    // The snow pushed so far piles up in front of the blade, highest at it.
    const float s = scene.scale;
    const float T = plow_heap(plow->carried, s);
    // The negated test also returns on a NaN heap height; heaps no taller than one scale unit are
    // not drawn.
    if (!(T > s)) return;
    const float S = plow_size(s);
    const float dir = plow->direction;
    const float reach = 1.8f * T;
    const float sp = caps.spacing;
    // With a spacing of 0 or below, d would stay below reach and the loop would not end.
    if (!(sp > 0.0f)) return;
    for (std::size_t i = 0;; ++i) {
        const float d = static_cast<float>(i) * sp;
        if (!(d < reach)) break;
        // Height falls as a square root towards the far end. For example, T 10 gives reach 18,
        // with a = 5 at d = 0 and about 3.54 at d = 9.
        const float a = std::sqrt(1.0f - d / reach) * T * 0.5f;
        // Mounds start 0.92·S ahead of the plow's centre and continue in its direction, so a
        // negative direction mirrors them.
        frame.instances.push_back({.pos = {plow->x + 0.92f * S * dir + d * dir, scene.height - a},
                                   .size = 0.8f * s + a,
                                   .color = {0.98f, 0.99f, 1.0f, 0.97f},
                                   .shape = Shape::Crust,
                                   .seed = d,
                                   .aux = 1.2f * sp / (0.8f * s + a),
                                   .layer = kBehindEverything});
    }
}

// A NaN intensity becomes 0; any other value is clamped to 0..1.
void FrostEffect::set_intensity(float value) { intensity = std::isnan(value) ? 0.0f : clamp01(value); }

void FrostEffect::set_snow(const SnowSettings& settings) {
    // Only a changed band sets band_dirty; the other settings take effect through the assignment
    // below.
    if (!(settings.band == snow.band)) band_dirty = true;
    // Turning icicles off removes the existing ones at once.
    if (!settings.icicles) icicles.clear();
    snow = settings;
}

// This only records the plow request, and it returns true on every call.
bool FrostEffect::special() {
    plow_requested = true;
    return true;
}

}  // namespace zuvano
