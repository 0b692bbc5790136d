// Writes a PNG contact sheet of the sprite shapes and the full-screen passes,
// drawn through the offscreen path over a mid-grey backdrop, for looking at.
//
//   render_contact_sheet OUT.png
//
// Row 1: seed, shard, droplet, crust (stretched), icicle, flake, plow, snow
//        segment, penguin.
// Row 2: the same shapes varied: tints, mirror images (plow and penguin facing
//        left), a glinting shard, a rotated seed, a half-transparent flake.
// Below: a frost frame (frost rising from left to right, one window hiding it)
//        and, beside it, an aurora frame.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "offscreen.hpp"

using namespace zuvano;

namespace {

constexpr std::uint32_t kCell = 128;

Instance make(Shape shape, int col, int row, float size, std::array<float, 4> color, float seed = 0, float aux = 0,
              float rot = 0) {
    Instance i;
    i.pos = {(float(col) + 0.5f) * kCell, (float(row) + 0.5f) * kCell};
    i.size = size;
    i.rot = rot;
    i.color = color;
    i.shape = static_cast<std::uint32_t>(shape);
    i.seed = seed;
    i.aux = aux;
    return i;
}

struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Premultiplied pixels over a grey backdrop with a faint cell grid.
void paste(Image& dst, const Pixels& src, std::uint32_t ox, std::uint32_t oy) {
    for (std::uint32_t y = 0; y < src.height; ++y) {
        for (std::uint32_t x = 0; x < src.width; ++x) {
            const std::uint8_t* p = src.at(x, y);
            const bool grid = (x % kCell == 0) || (y % kCell == 0);
            const int bg = grid ? 96 : 110;
            std::uint8_t* d = &dst.rgb[(std::size_t{oy + y} * dst.width + ox + x) * 3];
            for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(std::min(255, p[c] + bg * (255 - p[3]) / 255));
        }
    }
}

bool write_png(const Image& img, const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(&img.rgb[std::size_t{y} * img.width * 3]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    if (!std::getenv("DISPLAY")) setenv("EGL_PLATFORM", "surfaceless", 0);
    auto made = Gpu::create(create_instance(), nullptr);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    const Gpu gpu = std::move(made).value();

    const std::array<float, 4> white{1, 1, 1, 1};
    Frame shapes;
    // Row 1: every winter shape as the effects draw it.
    shapes.instances = {
        make(Shape::Seed, 0, 0, 56, white, 0.3f),
        make(Shape::Shard, 1, 0, 56, {0.85f, 0.93f, 1.0f, 1}, 0.2f),
        make(Shape::Droplet, 2, 0, 40, {0.7f, 0.85f, 1.0f, 1}),
        make(Shape::Crust, 3, 0, 22, white, 0, 2.6f),
        make(Shape::Icicle, 4, 0, 56, {0.9f, 0.96f, 1.0f, 1}, 1.3f, 0.3f),
        make(Shape::Flake, 5, 0, 30, white),
        make(Shape::Plow, 6, 0, 34, white, 1.0f, 1.75f),
        make(Shape::SnowSegment, 7, 0, 40, {0.2f, 0.35f, 0.9f, 1}, 0.8f, 1.5f),
        make(Shape::Penguin, 8, 0, 56, white, 1.0f, 0.1f),
    };
    // Row 2: variations.
    const std::vector<Instance> row2 = {
        make(Shape::Seed, 0, 1, 56, {1.0f, 0.9f, 0.6f, 1}, 2.0f, 0, 0.6f),
        make(Shape::Shard, 1, 1, 56, {0.85f, 0.93f, 1.0f, 1}, 0.95f),
        make(Shape::Droplet, 2, 1, 40, {1, 1, 1, 0.5f}),
        make(Shape::Crust, 3, 1, 22, {0.7f, 0.8f, 1.0f, 1}, 0, 0.6f),
        make(Shape::Icicle, 4, 1, 56, {0.7f, 0.8f, 1.0f, 1}, 4.0f, 0.2f),
        make(Shape::Flake, 5, 1, 30, {0, 0, 0, 1}),
        make(Shape::Plow, 6, 1, 34, white, -1.0f, 1.75f),
        make(Shape::SnowSegment, 7, 1, 40, {0.5f, 0.1f, 0.95f, 1}, 0.7f, 1.5f),
        make(Shape::Penguin, 8, 1, 56, white, -1.0f, 0.3f),
    };
    shapes.instances.insert(shapes.instances.end(), row2.begin(), row2.end());

    const std::uint32_t sheet_w = 9 * kCell;
    const std::uint32_t shapes_h = 2 * kCell;
    Renderer renderer = Renderer::create_offscreen(gpu.device.get(), OffscreenTarget::kFormat);
    OffscreenTarget shape_target(gpu, sheet_w, shapes_h);
    const Pixels shape_pixels = shape_target.render(gpu, renderer, shapes, 1.0f, 0.5f);

    // Frost rising from nothing at the left to full at the right, with one
    // window (an occluder) that hides it and a flake behind that window.
    const std::uint32_t pass_w = 576, pass_h = 320;
    Frame frost;
    frost.mode = FrameMode::Frost;
    frost.grid_cols = 36;
    frost.grid_rows = 20;
    for (std::uint32_t r = 0; r < frost.grid_rows; ++r)
        for (std::uint32_t c = 0; c < frost.grid_cols; ++c)
            frost.grid.push_back(static_cast<std::uint8_t>(std::min(255u, c * 255 / 30)));
    frost.params[0] = 1.0f;
    frost.occluders = {Rect{}, Rect{300, 60, 180, 140}};
    frost.corner_radius = 10.0f;
    OffscreenTarget pass_target(gpu, pass_w, pass_h);
    const Pixels frost_pixels = pass_target.render(gpu, renderer, frost, 1.0f, 2.0f);

    Frame aurora;
    aurora.mode = FrameMode::Aurora;
    aurora.params[0] = 1.0f;
    aurora.rects = {Rect{60, 200, 200, 100}};
    aurora.occluders = {Rect{}, Rect{60, 200, 200, 100}};
    aurora.corner_radius = 10.0f;
    const Pixels aurora_pixels = pass_target.render(gpu, renderer, aurora, 1.0f, 3.0f);

    Image sheet{sheet_w, shapes_h + pass_h, {}};
    sheet.rgb.assign(std::size_t{sheet.width} * sheet.height * 3, 0);
    paste(sheet, shape_pixels, 0, 0);
    paste(sheet, frost_pixels, 0, shapes_h);
    paste(sheet, aurora_pixels, pass_w, shapes_h);
    if (!write_png(sheet, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
