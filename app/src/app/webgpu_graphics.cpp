#include "app/webgpu_graphics.hpp"

#include "log.hpp"
#include "offscreen.hpp"
#include "platform/window_image.hpp"
#include "renderer.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::app"};

// A layer drawn into its window's surface.
class SurfaceLayerRenderer final : public LayerRenderer {
public:
    SurfaceLayerRenderer(std::shared_ptr<OverlayWindow> window, Renderer renderer)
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

// A layer drawn by a software rasteriser: each frame is drawn into a texture
// in main memory, read back and put into the window through its image, which
// sends the server only what changed.
class ImageLayerRenderer final : public LayerRenderer {
public:
    ImageLayerRenderer(std::unique_ptr<WindowImage> image, Renderer renderer, OffscreenTarget target)
        : m_image(std::move(image)), m_renderer(std::move(renderer)), m_target(std::move(target)) {}

    void render(const Frame& frame, std::optional<PixelSize> size, float scale, float time) override {
        m_target.draw_and_read(m_renderer, frame, scale, time, size,
                               [this](const RgbaRows& rows) { m_image->present(rows); });
    }

private:
    // The image holds the window, released last.
    std::unique_ptr<WindowImage> m_image;
    Renderer m_renderer;
    OffscreenTarget m_target;
};

}  // namespace

Result<std::unique_ptr<LayerRenderer>> WebGpuGraphics::make_renderer(std::shared_ptr<OverlayWindow> window,
                                                                     PixelSize size) {
    // The first window brings the context up through its surface, which also
    // picks an adapter able to show it. Whatever fails on the way is
    // released, so the next window starts again from a new instance.
    std::optional<wgpu::Surface> surface;
    std::shared_ptr<const Gpu> gpu = m_gpu;
    if (!gpu) {
        wgpu::Instance instance = create_instance();
        if (!instance) return make_error("sem instância gráfica");
        surface = ZUVANO_TRY(create_xlib_surface(instance, window->display(), window->xid()));
        gpu = std::make_shared<const Gpu>(ZUVANO_TRY(Gpu::create(std::move(instance), surface->get())));
    }

    if (gpu->software) {
        // Frames of a software rasteriser are in main memory already: copy
        // them into the window rather than through a surface.
        auto image = WindowImage::create(window, size.width, size.height);
        if (image) {
            kLog.info("janela {:#x} mostrada por imagem{}", window->xid(),
                      image.value()->shared() ? " em memória partilhada" : "");
            auto layer = std::make_unique<ImageLayerRenderer>(
                std::move(image).value(), Renderer::create_offscreen(gpu, OffscreenTarget::kFormat),
                OffscreenTarget(*gpu, std::max(size.width, 1u), std::max(size.height, 1u)));
            m_gpu = std::move(gpu);
            return std::unique_ptr<LayerRenderer>(std::move(layer));
        }
        kLog.warn("janela {:#x} sem imagem ({}): desenho pela superfície", window->xid(), image.error());
    }

    if (!surface) surface = ZUVANO_TRY(create_xlib_surface(gpu->instance, window->display(), window->xid()));
    auto renderer = ZUVANO_TRY(Renderer::create(gpu, std::move(*surface), size));
    m_gpu = std::move(gpu);
    return std::unique_ptr<LayerRenderer>(
        std::make_unique<SurfaceLayerRenderer>(std::move(window), std::move(renderer)));
}

}  // namespace zuvano
