// Writes PNG contact sheets of the sprite shapes and the full-screen passes,
// drawn through the offscreen path over a mid-grey backdrop, for looking at.
//
//   render_contact_sheet OUT_DIR
//
// winter.png
//   Row 1: seed, shard, droplet, crust (stretched), icicle, flake, plow, snow
//          segment, penguin.
//   Row 2: the same shapes varied: tints, mirror images (plow and penguin
//          facing left), a glinting shard, a rotated seed, a half-transparent
//          droplet, a black flake.
//   Below: a hand-made frost frame (frost rising from left to right, one window
//          hiding it) and an aurora frame.
// shore-mist-meadow.png
//   Row 1: shell, starfish, pebble, crab, boat, fish (right, orange), fish
//          (left, blue), finished web, web at progress 0.3.
//   Row 2: torn web spun from the bottom-right corner, red mushroom, brown
//          mushroom, hedgehog right, hedgehog left, spider, butterfly open,
//          butterfly nearly closed, lamb walking.
//   Row 3: lamb grazing, daisy, tulip, clover, yellow dandelion, seed ball,
//          grass tuft, swaying daisy, shell tinted black.
// effects.png: real frames of the Frost, Aurora, Tide, Mist and Dandelions
//   effects over two windows, after some seconds of simulation, two by two.
//
//   render_contact_sheet OUT_DIR --raw
//
// also writes every frame drawn for the sheets, and each effect at 1440x900
// over four windows after 20 s and 90 s, as NAME.rgba (the premultiplied bytes
// as read back, no header): `cmp` of two such folders shows whether a change
// to the shaders or the renderer moved any pixel.
#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/aurora.hpp"
#include "effects/frost.hpp"
#include "frames.hpp"
#include "effects/meadow.hpp"
#include "effects/mist.hpp"
#include "effects/tide.hpp"
#include "harness.hpp"
#include "offscreen.hpp"

using namespace zuvano;

namespace {

constexpr std::uint32_t kCell = 128;

// A sprite centred in cell (col, row) of the sheet.
Instance make(Shape shape, int col, int row, float size, std::array<float, 4> color, float seed = 0, float aux = 0,
              float rot = 0) {
    return {.pos = {(float(col) + 0.5f) * kCell, (float(row) + 0.5f) * kCell},
            .size = size,
            .rot = rot,
            .color = color,
            .shape = shape,
            .seed = seed,
            .aux = aux};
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

Frame winter_shapes() {
    const std::array<float, 4> white{1, 1, 1, 1};
    Frame shapes;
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
    return shapes;
}

Frame season_shapes() {
    const std::array<float, 4> white{1, 1, 1, 1};
    Frame shapes;
    shapes.instances = {
        make(Shape::Shell, 0, 0, 50, white, 0.3f),
        make(Shape::Starfish, 1, 0, 50, white, 1.7f),
        make(Shape::Pebble, 2, 0, 50, white, 0.4f),
        make(Shape::Crab, 3, 0, 50, white, 0, 0.5f),
        make(Shape::Boat, 4, 0, 50, white),
        make(Shape::Fish, 5, 0, 50, white, 0.2f, 1.0f),
        make(Shape::Fish, 6, 0, 50, white, 1.5f, -1.0f),
        make(Shape::Web, 7, 0, 60, {0, 0, 0, 1}, 0.37f, 1.0f),
        make(Shape::Web, 8, 0, 60, {0, 0, 0, 1}, 0.37f, 0.3f),
        make(Shape::Web, 0, 1, 60, {1, 1, 0.5f, 1}, 0.61f, 1.0f),
        make(Shape::Mushroom, 1, 1, 50, white, 0.5f),
        make(Shape::Mushroom, 2, 1, 50, white, 2.0f),
        make(Shape::Hedgehog, 3, 1, 50, white, 1.0f, 0.3f),
        make(Shape::Hedgehog, 4, 1, 50, white, -1.0f, 0.3f),
        make(Shape::Spider, 5, 1, 50, white),
        make(Shape::Butterfly, 6, 1, 50, white, 1.0f, 0.0f),
        make(Shape::Butterfly, 7, 1, 50, white, 2.0f, 1.3f),
        make(Shape::Lamb, 8, 1, 50, white, 1.0f, 0.5f),
        make(Shape::Lamb, 0, 2, 50, white, 1.0f, -1.4f),
        make(Shape::Flower, 1, 2, 56, {0, 0, 0, 1}, 12.0f, 1.0f),
        make(Shape::Flower, 2, 2, 56, {0, 0, 0, 1}, 120.0f, 1.0f),
        make(Shape::Flower, 3, 2, 56, {0, 0, 0, 1}, 230.0f, 1.0f),
        make(Shape::Flower, 4, 2, 56, {0, 0, 0, 1}, 300.0f, 0.5f),
        make(Shape::Flower, 5, 2, 56, {0, 0, 0, 1}, 300.0f, 2.0f),
        make(Shape::Flower, 6, 2, 56, {0.3f, 0, 0, 1}, 412.5f, 1.0f),
        make(Shape::Flower, 7, 2, 56, {0.4f, 0, 0, 1}, 50.0f, 1.0f),
        make(Shape::Shell, 8, 2, 50, {0, 0, 0, 1}, 0.3f),
    };
    return shapes;
}

// The five effects, freshly seeded, in the order of the sheet.
struct EffectSet {
    FrostEffect frost{0x1234567ull, 11};
    AuroraEffect aurora{0x1234567ull, 11, 0x99ull};
    TideEffect tide{Rng{0x2345678ull}};
    MistEffect mist{0x3456789ull, 13};
    MeadowEffect meadow = MeadowEffect::from_core_seed(0x456789Aull);

    std::array<Effect*, 5> all() { return {&frost, &aurora, &tide, &mist, &meadow}; }
};

// Runs an effect as the core would over a scene with the given windows (two
// small ones when absent) and renders its frame.
Frame effect_frame(Effect& effect, float width, float height, int steps, std::vector<WindowRect> windows = {}) {
    zuvano::testing::Harness h;
    h.scene = zuvano::testing::make_scene(width, height, 1.0f);
    h.effect = &effect;
    if (windows.empty()) windows = {{60, 90, 220, 150, 1}, {330, 150, 200, 120, 2}};
    h.windows(std::move(windows));
    effect.set_intensity(1.0f);
    effect.reset(h.scene);
    h.cursor(Vec2{300, 60});
    h.steps(steps);
    Frame frame;
    h.render(frame);
    return frame;
}

// Where the raw bytes of the frames go; empty when they are not wanted.
std::string g_raw_dir;

// The pixels as read back, when raw bytes are wanted.
bool write_raw(const Pixels& pixels, const std::string& name) {
    if (g_raw_dir.empty()) return true;
    FILE* f = std::fopen((g_raw_dir + "/" + name + ".rgba").c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(pixels.rgba.data(), 1, pixels.rgba.size(), f) == pixels.rgba.size();
    return std::fclose(f) == 0 && written;
}

bool write_sheet(const Gpu& gpu, Renderer& renderer, const Frame& shapes, std::uint32_t rows,
                 const std::string& path, const std::string& raw_name) {
    OffscreenTarget target(gpu, 9 * kCell, rows * kCell);
    const Pixels pixels = target.render(renderer, shapes, 1.0f, 0.5f);
    if (!write_raw(pixels, raw_name)) return false;
    Image img{9 * kCell, rows * kCell, {}};
    img.rgb.assign(std::size_t{img.width} * img.height * 3, 0);
    paste(img, pixels, 0, 0);
    return write_png(img, path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const bool raw = argc == 3 && std::string(argv[2]) == "--raw";
    if (argc != 2 && !raw) {
        std::fprintf(stderr, "usage: %s OUT_DIR [--raw]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    if (raw) g_raw_dir = dir;
    if (!std::getenv("DISPLAY")) setenv("EGL_PLATFORM", "surfaceless", 0);
    auto made = Gpu::create(create_instance(), nullptr);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    const auto shared = std::make_shared<const Gpu>(std::move(made).value());
    const Gpu& gpu = *shared;
    Renderer renderer = Renderer::create_offscreen(shared, OffscreenTarget::kFormat);
    bool ok = true;

    // Winter shapes, then a frost and an aurora frame built by hand.
    const std::uint32_t sheet_w = 9 * kCell;
    const std::uint32_t shapes_h = 2 * kCell;
    OffscreenTarget shape_target(gpu, sheet_w, shapes_h);
    const Pixels shape_pixels = shape_target.render(renderer, winter_shapes(), 1.0f, 0.5f);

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
    const Pixels frost_pixels = pass_target.render(renderer, frost, 1.0f, 2.0f);

    Frame aurora;
    aurora.mode = FrameMode::Aurora;
    aurora.params[0] = 1.0f;
    aurora.rects = {Rect{60, 200, 200, 100}};
    aurora.occluders = {Rect{}, Rect{60, 200, 200, 100}};
    aurora.corner_radius = 10.0f;
    const Pixels aurora_pixels = pass_target.render(renderer, aurora, 1.0f, 3.0f);

    Image winter{sheet_w, shapes_h + pass_h, {}};
    winter.rgb.assign(std::size_t{winter.width} * winter.height * 3, 0);
    paste(winter, shape_pixels, 0, 0);
    paste(winter, frost_pixels, 0, shapes_h);
    paste(winter, aurora_pixels, pass_w, shapes_h);
    ok = write_png(winter, (dir + "/winter.png").c_str()) && ok;
    ok = write_raw(shape_pixels, "winter-shapes") && write_raw(frost_pixels, "frost-by-hand") &&
         write_raw(aurora_pixels, "aurora-by-hand") && ok;

    ok = write_sheet(gpu, renderer, season_shapes(), 3, dir + "/shore-mist-meadow.png", "season-shapes") && ok;

    // Real frames of the effects, two by two.
    EffectSet sheet_effects;
    const auto effects = sheet_effects.all();
    const int steps[] = {30 * 40, 30 * 40, 30 * 40, 30 * 40, 30 * 90};
    Image real{2 * pass_w, 3 * pass_h, {}};
    real.rgb.assign(std::size_t{real.width} * real.height * 3, 0);
    for (std::uint32_t i = 0; i < 5; ++i) {
        const Frame f = effect_frame(*effects[i], float(pass_w), float(pass_h), steps[i]);
        const Pixels p = pass_target.render(renderer, f, 1.0f, float(steps[i]) / 30.0f);
        paste(real, p, (i % 2) * pass_w, (i / 2) * pass_h);
        ok = write_raw(p, "effect-" + std::string(effect_name(effects[i]->kind()))) && ok;
    }
    ok = write_png(real, (dir + "/effects.png").c_str()) && ok;

    // Full-screen frames of every effect over four windows, fresh effects
    // each time, only for the byte comparison.
    if (raw) {
        OffscreenTarget screen(gpu, 1440, 900);
        const std::vector<WindowRect> four = {{80, 120, 520, 380, 1},
                                              {520, 260, 600, 420, 2},
                                              {980, 90, 380, 300, 3},
                                              {200, 560, 460, 260, 4}};
        for (const int seconds : {20, 90}) {
            EffectSet fresh;
            const auto full = fresh.all();
            for (std::size_t i = 0; i < 5; ++i) {
                const Frame f = effect_frame(*full[i], 1440.0f, 900.0f, 30 * seconds, four);
                const Pixels p = screen.render(renderer, f, 1.0f, float(seconds));
                const std::string name(effect_name(full[i]->kind()));
                ok = write_raw(p, "screen-" + name + "-" + std::to_string(seconds) + "s") && ok;
            }
        }
    }

    if (!ok) {
        std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
