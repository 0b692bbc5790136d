/*
 * Computes what each frame sends to the GPU: pack_globals copies frame fields into the uniform
 * block, grown_capacity sizes the instance buffer, and grid_upload chooses how the grid texture is
 * updated.
 */
#include "rules/uploads.hpp"

#include <algorithm>
#include <bit>

namespace zuvano {

Globals pack_globals(const Frame& frame, std::uint32_t w, std::uint32_t h, float scale, float time) {
    Globals g;
    g.size = {static_cast<float>(w), static_cast<float>(h)};
    g.time = time;
    g.scale = scale;
    g.intensity = frame.params[0];
    // Rects and occluders beyond kMaxOccluders are dropped, and the counts report only what was
    // copied.
    const std::size_t rects = std::min(frame.rects.size(), kMaxOccluders);
    const std::size_t occluders = std::min(frame.occluders.size(), kMaxOccluders);
    g.rect_count = static_cast<std::uint32_t>(rects);
    g.occluder_count = static_cast<std::uint32_t>(occluders);
    g.occluder_radius = frame.corner_radius;
    g.params = frame.params;
    std::copy_n(frame.rects.begin(), rects, g.rects.begin());
    std::copy_n(frame.occluders.begin(), occluders, g.occluders.begin());
    return g;
}

std::uint32_t grown_capacity(std::uint32_t capacity, std::size_t n) {
    if (n <= capacity) return capacity;
    // E.g. capacity 256 and 300 instances gives 512, since std::bit_ceil rounds up to a power of
    // two.
    return static_cast<std::uint32_t>(std::bit_ceil(n));
}

GridUpload grid_upload(const Frame& frame, std::array<std::uint32_t, 2> current) {
    const std::uint64_t cols = frame.grid_cols;
    const std::uint64_t rows = frame.grid_rows;
    if (cols == 0 || rows == 0 || frame.grid.size() != cols * rows) return GridUpload::Keep;
    if (current[0] != cols || current[1] != rows) return GridUpload::Resize;
    return GridUpload::Write;
}

}  // namespace zuvano
