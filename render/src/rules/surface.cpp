/*
 * Picks the surface's texture format and compositing alpha mode from what the surface offers, and
 * turns each acquisition status into draw, reconfigure or skip. It also names these values for log
 * lines. Both choosers scan in a fixed order of preference and fall back to the first offered
 * entry. The alpha chooser reports through `transparent` whether it found a see-through mode.
 */
#include "rules/surface.hpp"

#include <algorithm>

namespace zuvano {

std::optional<WGPUTextureFormat> choose_format(std::span<const WGPUTextureFormat> formats) {
    // With nothing offered there is no format to configure, so the caller gets an empty optional.
    if (formats.empty()) return std::nullopt;
    for (const WGPUTextureFormat f : formats) {
        // The first of the two unorm formats in list order wins. For example, [BGRA8UnormSrgb,
        // BGRA8Unorm] gives BGRA8Unorm.
        if (f == WGPUTextureFormat_RGBA8Unorm || f == WGPUTextureFormat_BGRA8Unorm) return f;
    }
    return formats.front();
}

AlphaChoice choose_alpha_mode(std::span<const WGPUCompositeAlphaMode> modes) {
    // Preference order wins over list order: [Inherit, Premultiplied] gives Premultiplied.
    for (const WGPUCompositeAlphaMode wanted :
         {WGPUCompositeAlphaMode_Premultiplied, WGPUCompositeAlphaMode_Unpremultiplied,
          WGPUCompositeAlphaMode_Inherit}) {
        if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) return {wanted, true};
    }
    // No see-through mode is offered, so the first listed mode is used as it is.
    return {modes.empty() ? WGPUCompositeAlphaMode_Auto : modes.front(), false};
}

AcquireAction acquire_action(WGPUSurfaceGetCurrentTextureStatus status) {
    switch (status) {
        case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal:
        case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
            return AcquireAction::Draw;
        case WGPUSurfaceGetCurrentTextureStatus_Outdated:
        case WGPUSurfaceGetCurrentTextureStatus_Lost:
            return AcquireAction::Reconfigure;
        // Timeout, Error and any status not named above draw nothing this frame and keep the
        // configuration.
        default:
            return AcquireAction::Skip;
    }
}

const char* status_name(WGPUSurfaceGetCurrentTextureStatus status) {
    switch (status) {
        case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal: return "Success";
        case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal: return "Suboptimal";
        case WGPUSurfaceGetCurrentTextureStatus_Timeout: return "Timeout";
        case WGPUSurfaceGetCurrentTextureStatus_Outdated: return "Outdated";
        case WGPUSurfaceGetCurrentTextureStatus_Lost: return "Lost";
        // The error status is logged under the name "Validation".
        case WGPUSurfaceGetCurrentTextureStatus_Error: return "Validation";
        default: return "Unknown";
    }
}

std::string format_name(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_R8Unorm: return "R8Unorm";
        case WGPUTextureFormat_RGBA8Unorm: return "Rgba8Unorm";
        case WGPUTextureFormat_RGBA8UnormSrgb: return "Rgba8UnormSrgb";
        case WGPUTextureFormat_BGRA8Unorm: return "Bgra8Unorm";
        case WGPUTextureFormat_BGRA8UnormSrgb: return "Bgra8UnormSrgb";
        case WGPUTextureFormat_RGB10A2Unorm: return "Rgb10a2Unorm";
        case WGPUTextureFormat_RGBA16Float: return "Rgba16Float";
        // Formats without a name are shown by their number, so the log line still identifies them.
        default: return "TextureFormat(" + std::to_string(static_cast<unsigned>(format)) + ")";
    }
}

std::string alpha_mode_name(WGPUCompositeAlphaMode mode) {
    switch (mode) {
        case WGPUCompositeAlphaMode_Auto: return "Auto";
        case WGPUCompositeAlphaMode_Opaque: return "Opaque";
        case WGPUCompositeAlphaMode_Premultiplied: return "PreMultiplied";
        case WGPUCompositeAlphaMode_Unpremultiplied: return "PostMultiplied";
        case WGPUCompositeAlphaMode_Inherit: return "Inherit";
        default: return "CompositeAlphaMode(" + std::to_string(static_cast<unsigned>(mode)) + ")";
    }
}

std::string alpha_mode_list(std::span<const WGPUCompositeAlphaMode> modes) {
    std::string out = "[";
    for (std::size_t i = 0; i < modes.size(); ++i) {
        // A separator goes before every entry but the first; an empty list gives "[]".
        if (i) out += ", ";
        out += alpha_mode_name(modes[i]);
    }
    return out + "]";
}

}  // namespace zuvano
