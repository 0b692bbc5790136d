#include "app/webgpu_graphics.hpp"

#include "renderer.hpp"

namespace zuvano {

namespace {

class WebGpuLayerRenderer final : public LayerRenderer {
public:
    WebGpuLayerRenderer(std::shared_ptr<OverlayWindow> window, Renderer renderer)
        : m_window(std::move(window)), m_renderer(std::move(renderer)) {}

    void render(const Frame& frame, std::optional<PixelSize> size, float scale, float time) override {
        m_renderer.render(frame, size, scale, time);
    }

private:
    // Released in reverse: the renderer (its surface, then its hold on the
    // shared context) first, and the window it draws into last.
    std::shared_ptr<OverlayWindow> m_window;
    Renderer m_renderer;
};

}  // namespace

Result<std::unique_ptr<LayerRenderer>> WebGpuGraphics::make_renderer(std::shared_ptr<OverlayWindow> window,
                                                                     PixelSize size) {
    if (m_gpu) {
        auto surface = ZUVANO_TRY(create_xlib_surface(m_gpu->instance, window->display(), window->xid()));
        auto renderer = ZUVANO_TRY(Renderer::create(m_gpu, std::move(surface), size));
        return std::unique_ptr<LayerRenderer>(
            std::make_unique<WebGpuLayerRenderer>(std::move(window), std::move(renderer)));
    }

    // No context yet: this window's surface brings one up. Whatever fails on
    // the way is released, so the next window starts again from a new instance.
    wgpu::Instance instance = create_instance();
    if (!instance) return make_error("sem instância gráfica");
    auto surface = ZUVANO_TRY(create_xlib_surface(instance, window->display(), window->xid()));
    auto shared = std::make_shared<const Gpu>(ZUVANO_TRY(Gpu::create(std::move(instance), surface.get())));
    auto renderer = ZUVANO_TRY(Renderer::create(shared, std::move(surface), size));
    m_gpu = std::move(shared);
    return std::unique_ptr<LayerRenderer>(
        std::make_unique<WebGpuLayerRenderer>(std::move(window), std::move(renderer)));
}

}  // namespace zuvano
