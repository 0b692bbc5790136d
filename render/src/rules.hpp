// The renderer's decisions, kept apart from the GPU calls so they are tested
// without a GPU: which surface format and alpha mode to use, how a frame is
// packed into the uniform block, when the instance buffer grows, when a grid is
// uploaded, which shader piece a mode compiles, what an acquisition status
// means, and which limits the device asks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "frame.hpp"
#include "webgpu/webgpu.h"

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

// The first RGBA8 or BGRA8 unorm format of the list, else its first entry;
// nothing for an empty list.
std::optional<WGPUTextureFormat> choose_format(std::span<const WGPUTextureFormat> formats);

struct AlphaChoice {
    WGPUCompositeAlphaMode mode = WGPUCompositeAlphaMode_Auto;
    bool transparent = false;  // false: none of the see-through modes is offered
};

// Premultiplied, else unpremultiplied, else inherit; otherwise the first mode
// listed (Auto for an empty list) with `transparent` false.
AlphaChoice choose_alpha_mode(std::span<const WGPUCompositeAlphaMode> modes);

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

// Index into SHADER_SOURCES for a mode byte: 255 (sprites) wraps to 0,
// modes 0..3 give 1..4.
inline std::size_t shader_index(std::uint8_t mode) { return static_cast<std::uint8_t>(mode + 1); }

// Whether a mode byte has a full-screen pass (0..3). 255 draws sprites only;
// any other byte draws no full-screen pass.
inline bool has_fullscreen_pass(std::uint8_t mode) { return mode <= 3; }

enum class AcquireAction {
    Draw,         // success or suboptimal: draw and present
    Reconfigure,  // outdated or lost: configure again, draw nothing
    Skip,         // timeout, occluded or an error: log at debug, draw nothing
};

AcquireAction acquire_action(WGPUSurfaceGetCurrentTextureStatus status);

// Names for log lines.
const char* status_name(WGPUSurfaceGetCurrentTextureStatus status);
std::string format_name(WGPUTextureFormat format);
std::string alpha_mode_name(WGPUCompositeAlphaMode mode);
std::string alpha_mode_list(std::span<const WGPUCompositeAlphaMode> modes);
const char* backend_name(WGPUBackendType backend);

// The limits the device asks for: the baseline set for older hardware (each
// capped to what the adapter offers), with the texture sizes raised to the
// adapter's own.
WGPULimits device_limits(const WGPULimits& adapter);

}  // namespace zuvano
