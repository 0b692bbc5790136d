// What a frame puts on the GPU: the uniform block packed from it, when the
// instance buffer grows and when its grid is uploaded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame.hpp"

namespace zuvano {

// The uniform block at binding 0, byte for byte as the WGSL `Globals` of the
// prelude lays it out.
struct Globals {
    std::array<float, 2> size{};
    float time = 0.0f;
    float scale = 0.0f;
    float intensity = 0.0f;
    std::uint32_t rect_count = 0;
    std::uint32_t occluder_count = 0;
    float occluder_radius = 0.0f;
    std::array<float, 8> params{};
    std::array<Rect, kMaxOccluders> rects{};
    std::array<Rect, kMaxOccluders> occluders{};
};
static_assert(sizeof(Globals) == 1088, "Globals must match the shader's uniform block");
static_assert(offsetof(Globals, params) == 32);
static_assert(offsetof(Globals, rects) == 64);
static_assert(offsetof(Globals, occluders) == 576);

// Fills the block for one draw of `frame` at w × h pixels.
Globals pack_globals(const Frame& frame, std::uint32_t w, std::uint32_t h, float scale, float time);

// Instance slots made at creation and the size of one record.
inline constexpr std::uint32_t kInitialInstanceCapacity = 256;
inline constexpr std::size_t kInstanceStride = sizeof(Instance);

// The capacity needed for n instances: unchanged when they fit, else the
// smallest power of two that holds them. Never shrinks.
std::uint32_t grown_capacity(std::uint32_t capacity, std::size_t n);

enum class GridUpload {
    Keep,    // no valid grid: the texture and its contents stay
    Write,   // same size: write the bytes into the current texture
    Resize,  // new size: make a texture and bind group, then write
};

// What a frame's grid does to a grid texture of `current` (columns, rows).
GridUpload grid_upload(const Frame& frame, std::array<std::uint32_t, 2> current);

}  // namespace zuvano
