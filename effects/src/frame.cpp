/*
 * Empties the draw list between renders and loads the occluders each frame, with the Dock slot
 * first and then the windows.
 */
#include "frame.hpp"

namespace zuvano {

void Frame::reset() {
    instances.clear();
    grid.clear();
    rects.clear();
    occluders.clear();
    params.fill(0.0f);
    grid_cols = 0;
    grid_rows = 0;
    mode = FrameMode::None;
}

void Frame::set_occluders(const Scene& scene) {
    occluders.clear();
    corner_radius = scene.corner_radius;
    // The Dock slot is always present (a zero rectangle when there is no Dock), so window i sits
    // at index i + 1.
    occluders.push_back(scene.dock.value_or(Rect{}));
    for (const WindowRect& w : scene.windows) {
        if (occluders.size() >= kMaxOccluders) break;
        occluders.push_back(w.rect());
    }
}

}  // namespace zuvano
