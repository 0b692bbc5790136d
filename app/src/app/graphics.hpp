// The GPU side of the overlay layers, as the core sees it: something that
// makes a renderer for a layer's window (bringing up the shared GPU context
// the first time it can) and the renderer that draws a layer's frames. The
// WebGPU implementation is the real one; tests plug in a recording fake.
#pragma once

#include <memory>
#include <optional>

#include "app/layer_rules.hpp"
#include "geom.hpp"
#include "platform/window.hpp"
#include "result.hpp"

namespace zuvano {

class LayerRenderer {
public:
    virtual ~LayerRenderer() = default;
    // Draws one frame and presents it; `size` is the draw size in pixels
    // (none: the whole surface). Failures skip the frame.
    virtual void render(const Frame& frame, std::optional<PixelSize> size, float scale, float time) = 0;
};

class Graphics {
public:
    virtual ~Graphics() = default;
    // The shared GPU context exists.
    virtual bool has_gpu() const = 0;
    // A renderer for the window's surface of `size` pixels. The renderer
    // holds the window too, so the window outlives the surface drawing into
    // it whichever holder lets go first. Without a GPU context yet, this
    // one's surface brings it up; it is kept only when the renderer could be
    // made. Errors carry the GPU layer's or renderer's text.
    virtual Result<std::unique_ptr<LayerRenderer>> make_renderer(std::shared_ptr<OverlayWindow> window,
                                                                 PixelSize size) = 0;
};

}  // namespace zuvano
