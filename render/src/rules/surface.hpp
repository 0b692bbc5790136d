// What a surface is configured with and what its acquisitions mean: the
// format and alpha mode chosen from what it offers, the action for each
// acquisition status, and the names of these for log lines.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "webgpu/webgpu.h"

namespace zuvano {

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

}  // namespace zuvano
