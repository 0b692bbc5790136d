#include "app/webgpu_graphics.hpp"

#include "renderer.hpp"

namespace zuvano {

namespace {

class WebGpuLayerRenderer final : public LayerRenderer {
public:
    WebGpuLayerRenderer(std::shared_ptr<OverlayWindow> window, std::shared_ptr<const Gpu> gpu, Renderer renderer)
        : m_window(std::move(window)), m_gpu(std::move(gpu)), m_renderer(std::move(renderer)) {}

    void render(const Frame& frame, std::optional<PixelSize> size, float scale, float time) override {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> draw_size;
        if (size) draw_size = std::pair{size->width, size->height};
        m_renderer.render(m_gpu->device.get(), m_gpu->queue.get(), frame, draw_size, scale, time);
    }

private:
    // Released in reverse: the surface first, then the context it was made
    // with, and the window it draws into last.
    std::shared_ptr<OverlayWindow> m_window;
    std::shared_ptr<const Gpu> m_gpu;
    Renderer m_renderer;
};

}  // namespace

Result<std::unique_ptr<LayerRenderer>> WebGpuGraphics::make_renderer(std::shared_ptr<OverlayWindow> window,
                                                                     PixelSize size) {
    if (m_gpu) {
        const Gpu& gpu = **m_gpu;
        auto surface = ZUVANO_TRY(create_xlib_surface(gpu.instance, window->display(), window->xid()));
        auto renderer =
            ZUVANO_TRY(Renderer::create(gpu.adapter.get(), gpu.device.get(), std::move(surface), size.width, size.height));
        return std::unique_ptr<LayerRenderer>(
            std::make_unique<WebGpuLayerRenderer>(std::move(window), *m_gpu, std::move(renderer)));
    }

    // No context yet: this window's surface brings one up. Whatever fails on
    // the way is released, so the next window starts again from a new instance.
    wgpu::Instance instance = create_instance();
    if (!instance) return make_error("sem instância gráfica");
    auto surface = ZUVANO_TRY(create_xlib_surface(instance, window->display(), window->xid()));
    auto shared = std::make_shared<const Gpu>(ZUVANO_TRY(Gpu::create(std::move(instance), surface.get())));
    auto renderer = ZUVANO_TRY(
        Renderer::create(shared->adapter.get(), shared->device.get(), std::move(surface), size.width, size.height));
    m_gpu = shared;
    return std::unique_ptr<LayerRenderer>(
        std::make_unique<WebGpuLayerRenderer>(std::move(window), shared, std::move(renderer)));
}

}  // namespace zuvano
