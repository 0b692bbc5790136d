// What the GPU context asks of the adapter: whether it draws with the
// processor, and the limits the device is made with.
#pragma once

#include <string_view>

#include "webgpu/webgpu.h"

namespace zuvano {

// A name for log lines.
const char* backend_name(WGPUBackendType backend);

// Whether an adapter draws with the processor: of the CPU type, or named as
// one of Mesa's software rasterisers (which report no type of their own
// through the OpenGL ES backend). Its pictures already live in main memory,
// so a window is shown by copying them there rather than through a surface.
bool is_software_adapter(WGPUAdapterType type, std::string_view device_name);

// The limits the device asks for: the baseline set for older hardware (each
// capped to what the adapter offers), with the texture sizes raised to the
// adapter's own.
WGPULimits device_limits(const WGPULimits& adapter);

}  // namespace zuvano
