// The layers' GPU side on the WebGPU library: one shared `Gpu`, made with the
// first window surface that can make it, and one `Renderer` per layer.
#pragma once

#include <memory>
#include <optional>

#include "app/graphics.hpp"
#include "gpu.hpp"

namespace zuvano {

class WebGpuGraphics final : public Graphics {
public:
    bool has_gpu() const override { return m_gpu.has_value(); }
    Result<std::unique_ptr<LayerRenderer>> make_renderer(std::shared_ptr<OverlayWindow> window,
                                                         PixelSize size) override;

private:
    // Kept in a shared owner so the renderers, which draw with its device and
    // queue, never outlive it.
    std::optional<std::shared_ptr<const Gpu>> m_gpu;
};

}  // namespace zuvano
