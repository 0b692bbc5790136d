// Snow lying on the top surfaces (window tops, the Dock, the floor) and the
// things that fall onto it: flakes and clumps.
//
// A cap keeps the snow depth at evenly spaced slots along its owner's whole
// top edge, hidden parts included, and follows the owner rectangle. The
// helpers here are the rules everything that lands on or reads a cap shares:
// the owner lookup, the snow line over rounded window corners and the splat.
// This module does not draw anything and takes no random draws itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "geom.hpp"

namespace zuvano {

// The snow on one top surface.
struct Cap {
    std::vector<float> slots;  // depth, px, at owner.x + k × spacing
    Rect owner;                // the owner's rectangle when made or last followed

    // Depth at screen x, interpolated between slots; 0 left of the first slot
    // or without slots, the last slot's depth right of it.
    float depth_at(float x, float spacing) const;

    friend bool operator==(const Cap&, const Cap&) = default;
};

// Every cap by surface id. The map is ordered by id so that the passes which
// take random draws while walking it repeat bit for bit from the same seed.
struct Caps {
    std::map<std::int64_t, Cap> by_id;
    float spacing = 6.0f;  // px between two slots of every cap

    // The cap of `id`, made from `owner` (bare, spanning its whole width) when
    // there is none. An existing cap is returned unchanged.
    Cap& entry(std::int64_t id, const Rect& owner);
    Cap* find(std::int64_t id);
    const Cap* find(std::int64_t id) const;

    friend bool operator==(const Caps&, const Caps&) = default;
};

inline constexpr std::size_t kMaxFlakes = 480;
inline constexpr std::size_t kMaxClumps = 500;

// The rectangle of a surface's owner in the scene: the floor as a flat
// rectangle on the bottom edge, the Dock, or the listed window with that id.
std::optional<Rect> owner_rect(const Scene& scene, std::int64_t id);

// The `Instance.layer` of things lying on or hanging from surface `id`: 0 for
// the Dock, the window's position counted from 1, else behind everything
// (always so for the floor).
float owner_layer(const Scene& scene, std::int64_t id);

// How far the top edge of a rectangle with rounded corners of radius
// `corner_radius` lies below its straight top at x (0 away from the corners).
float corner_lowering(const Rect& owner, float corner_radius, float x);

// Effective corner radius of a rectangle: at most half its width or height.
float clamp_radius(float corner_radius, float w, float h);

// The deepest snow a slot of a window or Dock cap may hold; a floor slot may
// hold kFloorDepthFactor times as much.
float max_cap_depth(float intensity, float scale, float thickness);
inline constexpr float kFloorDepthFactor = 1.8f;

// A surface and what belongs to it, looked up once per step for the landing
// tests of flakes and clumps.
struct TopInfo {
    const Surface* surface = nullptr;
    std::optional<Rect> owner;
    const Cap* cap = nullptr;
};

// Where things land on a top surface at x: the owner's top edge (following
// its rounded corners down) minus the snow lying there.
float snow_line(const TopInfo& top, float corner_radius, float spacing, float x);

// Deposits `amount` at x on surface `id` (owner rectangle `owner`): half into
// the nearest slot and a quarter into each neighbour, each slot limited to
// `limit`. Nothing is deposited without an owner or when x lies more than half
// a spacing left of the cap.
void splat(Caps& caps, std::int64_t id, const std::optional<Rect>& owner, float x, float amount,
           float limit);

// Per-step values that flakes and clumps read while moving.
struct FallContext {
    const Scene* scene = nullptr;
    const std::vector<TopInfo>* tops = nullptr;
    Caps* caps = nullptr;
    float drift = 0.0f;      // 0.7 × the effect clock, modulo 2π: the drift's phase
    float max_depth = 0.0f;  // M
    float speed = 1.0f;      // snow speed factor
};

struct Flake {
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float size = 0.0f;   // half-height of its sprite, px
    float phase = 0.0f;  // 0..100, phase of the sideways drift

    // One step; false when the flake landed or left the screen.
    bool update(const FallContext& ctx, float dt);

    friend bool operator==(const Flake&, const Flake&) = default;
};

struct Clump {
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float size = 0.0f;
    float life = 0.0f;
    float life0 = 0.0f;
    float layer = 0.0f;

    // One step; false when the clump landed, its life ended or it fell below
    // the screen.
    bool update(const FallContext& ctx, float dt);

    friend bool operator==(const Clump&, const Clump&) = default;
};

}  // namespace zuvano
