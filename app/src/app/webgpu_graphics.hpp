// The layers' GPU side on the WebGPU library: one shared `Gpu`, made with the
// first window surface that can make it, and one `Renderer` per layer.
#pragma once

#include <memory>

#include "app/graphics.hpp"
#include "gpu.hpp"

namespace zuvano {

class WebGpuGraphics final : public Graphics {
public:
    bool has_gpu() const override { return m_gpu != nullptr; }
    Result<std::unique_ptr<LayerRenderer>> make_renderer(std::shared_ptr<OverlayWindow> window,
                                                         PixelSize size) override;

private:
    // Shared with every renderer made, each of which holds it while it draws.
    std::shared_ptr<const Gpu> m_gpu;
};

}  // namespace zuvano
