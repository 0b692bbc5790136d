// What the renderer and its shaders must draw, checked on pictures rendered
// offscreen through `Renderer::draw`.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu_fixture.hpp"

namespace zuvano {
namespace {

using namespace testing;

TEST_F(OffscreenTest, EmptyFrameOnlyClears) {
    Canvas c(gpu(), 32, 16);
    Frame busy = sprites({Instance{.pos = {16, 8}, .size = 8, .color = {1, 1, 1, 1}, .shape = Shape::Flake}});
    c.draw(busy);
    const Pixels p = c.draw(Frame{});
    ASSERT_EQ(p.rgba.size(), 32u * 16u * 4u);
    EXPECT_TRUE(all_transparent(p, 0, 0, 32, 16));
}

// Later instances are drawn over earlier ones, blending premultiplied colour:
// half-transparent red then blue gives blue/2 + red/2 × (1 − 1/2).
TEST_F(OffscreenTest, InstancesBlendInListOrder) {
    struct Case {
        std::array<float, 4> first, second;
        Rgba want;
    };
    const Case cases[] = {
        {{1, 0, 0, 0.5f}, {0, 0, 1, 0.5f}, {64, 0, 128, 191}},
        {{0, 0, 1, 0.5f}, {1, 0, 0, 0.5f}, {128, 0, 64, 191}},
        {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 255, 0, 255}},
    };
    Canvas c(gpu(), 32, 32);
    for (const Case& k : cases) {
        const Pixels p =
            c.draw(sprites({Instance{.pos = {16, 16}, .size = 12, .color = k.first, .shape = Shape::Droplet},
                            Instance{.pos = {16, 16}, .size = 12, .color = k.second, .shape = Shape::Droplet}}));
        EXPECT_TRUE(near(pixel(p, 16, 16), k.want, 2));
    }
}

// Which occluders hide a sprite depends on its layer: the first `layer` of
// them (truncated), never more than the frame has. Occluder 0 is the all-zero
// place-holder for a missing Dock and hides nothing.
TEST_F(OffscreenTest, LayerChoosesTheOccludersThatHide) {
    Frame f = sprites({Instance{.pos = {32, 32}, .size = 100, .color = {1, 1, 1, 1}, .shape = Shape::Droplet}});
    f.occluders = {Rect{}, Rect{4, 4, 12, 12}, Rect{24, 4, 12, 12}, Rect{44, 4, 12, 12}};
    f.corner_radius = 3.0f;
    struct Case {
        float layer;
        bool a, b, c;  // whether each window hides the sprite
    };
    const Case cases[] = {
        {0.0f, false, false, false}, {-5.0f, false, false, false}, {1.0f, false, false, false},
        {2.0f, true, false, false},  {2.7f, true, false, false},   {3.0f, true, true, false},
        {kBehindEverything, true, true, true},
    };
    Canvas c(gpu(), 64, 64);
    for (const Case& k : cases) {
        f.instances[0].layer = k.layer;
        const Pixels p = c.draw(f);
        EXPECT_EQ(pixel(p, 10, 10).a, k.a ? 0 : 255) << "layer " << k.layer;
        EXPECT_EQ(pixel(p, 30, 10).a, k.b ? 0 : 255) << "layer " << k.layer;
        EXPECT_EQ(pixel(p, 50, 10).a, k.c ? 0 : 255) << "layer " << k.layer;
        EXPECT_EQ(pixel(p, 30, 40).a, 255) << "layer " << k.layer;  // below every window
    }
}

// Frost is drawn only where the grid holds some, never above 0.85 opacity,
// and never inside a window.
TEST_F(OffscreenTest, FrostFollowsTheGridAndStaysOutOfWindows) {
    Frame f = frost_frame(16, 8, [](int c, int) { return std::uint8_t(c < 8 ? 0 : 255); });
    f.occluders = {Rect{}, Rect{100, 10, 20, 20}};
    Canvas c(gpu(), 128, 64);
    const Pixels p = c.draw(f, 1.0f, 1.5f);
    EXPECT_TRUE(all_transparent(p, 0, 0, 60, 64));  // grid 0 (the blend into 1 starts at x 60)
    EXPECT_TRUE(all_transparent(p, 101, 11, 119, 29));  // inside the window
    EXPECT_LE(max_alpha(p), 217);  // 0.85 × 255
    int covered = 0;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 70; x < 128; ++x) covered += pixel(p, x, y).a > 0;
    EXPECT_GE(covered, (58 * 64 - 20 * 20) * 95 / 100);
}

// A scene shorter than its target (a Dock along the bottom): nothing is drawn
// below it, and a draw size beyond the target is clamped without error.
TEST_F(OffscreenTest, DrawSizeLimitsThePicture) {
    const Frame f = frost_frame(4, 4, [](int, int) { return std::uint8_t(255); });
    Canvas c(gpu(), 64, 64);
    const Pixels p = c.draw(f, 1.0f, 0.0f, PixelSize{64u, 40u});
    EXPECT_TRUE(all_transparent(p, 0, 40, 64, 64));
    EXPECT_GT(pixel(p, 32, 20).a, 0);
    const std::string errors = validation_errors(*gpu(), [&] { c.draw(f, 1.0f, 0.0f, PixelSize{200u, 100u}); });
    EXPECT_EQ(errors, "");
}

// Passes that must leave the picture empty.
TEST_F(OffscreenTest, FullScreenPassesDrawNothingBelowTheirThresholds) {
    Frame mist;
    mist.mode = FrameMode::Mist;
    mist.params[0] = 1.0f;
    mist.grid_cols = mist.grid_rows = 4;
    mist.grid.assign(16, 1);  // density 0.004, below 0.01

    Frame tide;
    tide.mode = FrameMode::Tide;
    tide.params = {1.0f, 100.0f, 8.0f};  // band 100 px, columns 8 px apart
    tide.grid_cols = 8;
    tide.grid_rows = 2;
    tide.grid = {2, 2, 2, 2, 2, 2, 2, 2,   // water 0.8 px: below 1.5 px
                 1, 1, 1, 1, 1, 1, 1, 1};  // sand 0.4 px: below 1 px

    Frame aurora;
    aurora.mode = FrameMode::Aurora;
    aurora.params[0] = 1.0f;

    Canvas c(gpu(), 64, 64);
    EXPECT_TRUE(all_transparent(c.draw(mist, 1.0f, 3.0f), 0, 0, 64, 64));
    EXPECT_TRUE(all_transparent(c.draw(tide, 1.0f, 3.0f), 0, 0, 64, 64));
    // Without windows or a cursor the aurora has nothing below 70 % of the height.
    const Pixels sky = c.draw(aurora, 1.0f, 3.0f);
    EXPECT_TRUE(all_transparent(sky, 0, 45, 64, 64));
    EXPECT_GT(max_alpha(sky), 0);
}

// The tide reads water (row 0) and sand (row 1) heights; the mist's opacity
// stays below 0.62.
TEST_F(OffscreenTest, FullScreenPassesReadTheirGrids) {
    Frame tide;
    tide.mode = FrameMode::Tide;
    tide.params = {1.0f, 100.0f, 8.0f};  // band 100 px, columns 8 px apart
    tide.grid_cols = 9;
    tide.grid_rows = 2;
    tide.grid.assign(9, 128);             // water 50 px deep
    tide.grid.insert(tide.grid.end(), 9, 51);  // sand 20 px high
    Canvas c(gpu(), 64, 100);
    const Pixels shore = c.draw(tide, 1.0f, 2.0f);
    EXPECT_TRUE(all_transparent(shore, 0, 0, 64, 44));  // above the water and its foam
    const Rgba water = pixel(shore, 32, 60);  // 10 px under the surface, above the sand
    EXPECT_GT(water.a, 90);
    EXPECT_LT(water.a, 200);
    EXPECT_GT(water.b, water.r);
    EXPECT_EQ(pixel(shore, 32, 97).a, 255);  // water over sand

    std::fill(tide.grid.begin(), tide.grid.begin() + 9, 0);  // no water: dry sand only
    const Pixels beach = c.draw(tide, 1.0f, 2.0f);
    EXPECT_TRUE(all_transparent(beach, 0, 0, 64, 78));
    const Rgba sand = pixel(beach, 32, 97);
    EXPECT_EQ(sand.a, 255);
    EXPECT_GT(sand.r, sand.g);
    EXPECT_GT(sand.g, sand.b);

    Frame mist;
    mist.mode = FrameMode::Mist;
    mist.params[0] = 1.0f;
    mist.grid_cols = mist.grid_rows = 4;
    mist.grid.assign(16, 255);
    const Pixels fog = c.draw(mist, 1.0f, 2.0f);
    EXPECT_GT(max_alpha(fog), 40);
    EXPECT_LE(max_alpha(fog), 159);  // 0.62 × 255
}

// Shapes that face a direction: a negative direction gives the exact mirror.
TEST_F(OffscreenTest, FacingShapesMirror) {
    struct Case {
        const char* name;
        Shape shape;
        float other;      // the field that is not the direction
        bool dir_in_aux;  // the fish reads its direction from aux, the others from seed
    };
    const Case cases[] = {
        {"penguin", Shape::Penguin, 0.2f, false}, {"plow", Shape::Plow, 1.0f, false},
        {"fish", Shape::Fish, 0.2f, true},        {"hedgehog", Shape::Hedgehog, 0.3f, false},
        {"lamb", Shape::Lamb, 0.5f, false},       {"grazing lamb", Shape::Lamb, -1.4f, false},
    };
    Canvas c(gpu(), 64, 64);
    const auto facing = [](const Case& k, float dir) {
        return k.dir_in_aux ? Instance{.pos = {32, 32},
                                       .size = 28,
                                       .color = {1, 1, 1, 1},
                                       .shape = k.shape,
                                       .seed = k.other,
                                       .aux = dir}
                            : Instance{.pos = {32, 32},
                                       .size = 28,
                                       .color = {1, 1, 1, 1},
                                       .shape = k.shape,
                                       .seed = dir,
                                       .aux = k.other};
    };
    for (const Case& k : cases) {
        const Pixels right = c.draw(sprites({facing(k, 1.0f)}));
        const Pixels left = c.draw(sprites({facing(k, -1.0f)}));
        EXPECT_LE(mirror_difference(right, left), 2) << k.name;
        EXPECT_GT(mirror_difference(right, right), 60) << k.name << " is symmetric: the check proves nothing";
        // Direction 0 faces +x like a positive one.
        EXPECT_EQ(c.draw(sprites({facing(k, 0.0f)})).rgba, right.rgba) << k.name;
    }
}

// Tinted shapes multiply or tint by color.rgb (the seed's achene and the
// icicle's highlight keep their own colour, so they are not in the table);
// the shapes with colours of their own ignore it. The web and the flower
// read it as data.
TEST_F(OffscreenTest, TintAppliesOnlyWhereTheShapeUsesIt) {
    struct Case {
        const char* name;
        Shape shape;
        float aux;
        bool tinted;
    };
    const Case cases[] = {
        {"flake", Shape::Flake, 0, true},          {"droplet", Shape::Droplet, 0, true},
        {"crust", Shape::Crust, 1.0f, true},       {"shard", Shape::Shard, 0, true},
        {"shell", Shape::Shell, 0, true},          {"starfish", Shape::Starfish, 0, true},
        {"pebble", Shape::Pebble, 0, true},        {"plow", Shape::Plow, 1.0f, false},
        {"penguin", Shape::Penguin, 0, false},     {"crab", Shape::Crab, 0.4f, false},
        {"boat", Shape::Boat, 0, false},           {"fish", Shape::Fish, 1.0f, false},
        {"mushroom", Shape::Mushroom, 0, false},   {"hedgehog", Shape::Hedgehog, 0.3f, false},
        {"spider", Shape::Spider, 0, false},       {"butterfly", Shape::Butterfly, 0.2f, false},
        {"lamb", Shape::Lamb, 0.5f, false},
    };
    Canvas c(gpu(), 64, 64);
    for (const Case& k : cases) {
        const Pixels white = c.draw(sprites({Instance{
            .pos = {32, 32}, .size = 28, .color = {1, 1, 1, 1}, .shape = k.shape, .seed = 0.5f, .aux = k.aux}}));
        const Pixels black = c.draw(sprites({Instance{
            .pos = {32, 32}, .size = 28, .color = {0, 0, 0, 1}, .shape = k.shape, .seed = 0.5f, .aux = k.aux}}));
        int most_alpha = 0, most_colour = 0;
        bool same = true;
        for (std::size_t i = 0; i < black.rgba.size(); i += 4) {
            most_alpha = std::max(most_alpha, int(black.rgba[i + 3]));
            most_colour = std::max({most_colour, int(black.rgba[i]), int(black.rgba[i + 1]), int(black.rgba[i + 2])});
            same = same && std::equal(&black.rgba[i], &black.rgba[i + 4], &white.rgba[i]);
        }
        EXPECT_GT(most_alpha, 200) << k.name;
        if (k.tinted) {
            // The shard's glint is added after the tint; seed 0.5 has none.
            EXPECT_EQ(most_colour, 0) << k.name << " tinted black must be black";
        } else {
            EXPECT_TRUE(same) << k.name << " must ignore color.rgb";
        }
    }
}

// Sprites that must leave the picture empty.
TEST_F(OffscreenTest, SpritesThatDrawNothing) {
    struct Case {
        const char* name;
        Instance sprite;
    };
    const Case cases[] = {
        {"opacity 0", Instance{.pos = {32, 32}, .size = 20, .color = {1, 1, 1, 0}, .shape = Shape::Flake}},
        {"snow top below its base", Instance{.pos = {32, 32},
                                             .size = 20,
                                             .color = {0.9f, 0.9f, 0.2f, 1},
                                             .shape = Shape::SnowSegment,
                                             .seed = 0.2f,
                                             .aux = 1.0f}},
        {"hidden behind a window",
         Instance{
             .pos = {32, 32}, .size = 8, .color = {1, 1, 1, 1}, .shape = Shape::Flake, .layer = kBehindEverything}},
    };
    Canvas c(gpu(), 64, 64);
    for (const Case& k : cases) {
        Frame f = sprites({k.sprite});
        f.occluders = {Rect{}, Rect{16, 16, 32, 32}};
        EXPECT_TRUE(all_transparent(c.draw(f), 0, 0, 64, 64)) << k.name;
    }
    // A snow band from 20 % to 90 % of the quad's height is drawn.
    const Pixels band = c.draw(sprites({Instance{.pos = {32, 32},
                                                 .size = 20,
                                                 .color = {0.2f, 0.2f, 0.9f, 1},
                                                 .shape = Shape::SnowSegment,
                                                 .seed = 0.9f,
                                                 .aux = 1.0f}}));
    EXPECT_EQ(pixel(band, 32, 14).a, 0);    // 10 % down
    EXPECT_EQ(pixel(band, 32, 32).a, 255);  // the middle
    EXPECT_EQ(pixel(band, 32, 50).a, 0);    // 95 % down
}

// The plow's beacon is bright for the second half of every 0.625 s.
TEST_F(OffscreenTest, PlowBeaconBlinks) {
    Canvas c(gpu(), 128, 64);
    const Frame plow = sprites({Instance{
        .pos = {64, 32}, .size = 28, .color = {1, 1, 1, 1}, .shape = Shape::Plow, .seed = 1.0f, .aux = 1.75f}});
    // The beacon's centre, uv (0.5, 0.8) in units of the half-height.
    const auto beacon = [&](float time) { return pixel(c.draw(plow, 1.0f, time), 64 + 14, 32 - 23); };
    const Rgba dim = beacon(0.1f);
    const Rgba bright = beacon(0.4f);
    EXPECT_TRUE(near(dim, {166, 114, 62, 255}, 3));     // (1, 0.55, 0.1) × 0.45 + 0.2
    EXPECT_TRUE(near(bright, {255, 191, 77, 255}, 3));  // × 1 + 0.2, red capped
    EXPECT_TRUE(near(beacon(0.1f + 0.625f), dim, 3));
}

// Codes without a figure of their own draw the droplet; only the four
// stretched shapes take `aux` as their width.
TEST_F(OffscreenTest, ShapeCodesAndStretching) {
    Canvas c(gpu(), 64, 64);
    const Pixels droplet = c.draw(
        sprites({Instance{.pos = {32, 32}, .size = 20, .color = {0.3f, 0.6f, 0.9f, 1}, .shape = Shape::Droplet}}));
    Instance unknown{.pos = {32, 32}, .size = 20, .color = {0.3f, 0.6f, 0.9f, 1}, .shape = Shape::Droplet};
    unknown.shape = Shape{22};
    EXPECT_EQ(c.draw(sprites({unknown})).rgba, droplet.rgba);
    unknown.shape = Shape{4000};
    EXPECT_EQ(c.draw(sprites({unknown})).rgba, droplet.rgba);

    // A crust 10 px high: 2.5 wide reaches x ± 25, without aux it is square.
    const Pixels wide = c.draw(
        sprites({Instance{.pos = {32, 32}, .size = 10, .color = {1, 1, 1, 1}, .shape = Shape::Crust, .aux = 2.5f}}));
    const Pixels square = c.draw(
        sprites({Instance{.pos = {32, 32}, .size = 10, .color = {1, 1, 1, 1}, .shape = Shape::Crust, .aux = -1.0f}}));
    EXPECT_GT(pixel(wide, 52, 32).a, 200);
    EXPECT_EQ(pixel(square, 52, 32).a, 0);
    EXPECT_GT(pixel(square, 36, 32).a, 200);
    // A flake never widens, whatever its aux.
    const Pixels flake = c.draw(
        sprites({Instance{.pos = {32, 32}, .size = 10, .color = {1, 1, 1, 1}, .shape = Shape::Flake, .aux = 3.0f}}));
    EXPECT_EQ(pixel(flake, 45, 32).a, 0);
}

// The rotation turns the quad clockwise on the screen: an icicle (base up,
// tip down) turned a quarter turn points left.
TEST_F(OffscreenTest, RotationTurnsClockwise) {
    Canvas c(gpu(), 64, 64);
    const Pixels p = c.draw(sprites({Instance{
        .pos = {32, 32}, .size = 24, .rot = 1.5707964f, .color = {1, 1, 1, 1}, .shape = Shape::Icicle, .aux = 1.0f}}));
    // The broad base now lies on the right, the thin tip on the left.
    int right = 0, left = 0;
    for (std::uint32_t y = 8; y < 56; ++y) {
        right += pixel(p, 50, y).a > 100;
        left += pixel(p, 14, y).a > 100;
    }
    EXPECT_GT(right, left + 10);
}

// The upload rules as the GPU sees them: grid textures, instance buffers and
// the pipeline cache.
TEST_F(OffscreenTest, ResourcesAreRemadeOnlyWhenNeeded) {
    Canvas c(gpu(), 16, 16);
    Renderer& r = c.renderer;
    const auto grid = [](std::uint32_t cols, std::uint32_t rows, std::size_t bytes, FrameMode mode) {
        Frame f;
        f.mode = mode;
        f.grid_cols = cols;
        f.grid_rows = rows;
        f.grid.assign(bytes, 128);
        return f;
    };
    EXPECT_EQ(r.counts().grid_textures, 1u);
    c.target.draw(r, grid(10, 4, 39, FrameMode::None));
    EXPECT_EQ(r.grid_size(), (std::array<std::uint32_t, 2>{1, 1}));
    EXPECT_EQ(r.counts().grid_writes, 0u);
    c.target.draw(r, grid(10, 4, 40, FrameMode::None));  // uploaded without a full-screen pass
    c.target.draw(r, grid(10, 4, 40, FrameMode::None));
    EXPECT_EQ(r.counts().grid_textures, 2u);
    EXPECT_EQ(r.counts().grid_writes, 2u);
    c.target.draw(r, grid(12, 4, 48, FrameMode::None));
    EXPECT_EQ(r.counts().grid_textures, 3u);
    EXPECT_EQ(r.grid_size(), (std::array<std::uint32_t, 2>{12, 4}));
    EXPECT_EQ(r.counts().pipelines, 0u);  // sprites have a program per figure
    EXPECT_EQ(r.counts().sprite_programs, 0u);  // clearing frames start no effect

    Frame many;
    many.instances.assign(256, Instance{.pos = {8, 8}, .size = 2, .color = {1, 1, 1, 1}, .shape = Shape::Flake});
    c.target.draw(r, many);
    EXPECT_EQ(r.instance_capacity(), 256u);
    EXPECT_EQ(r.counts().instance_buffers, 1u);
    many.instances.assign(300, Instance{.pos = {8, 8}, .size = 2, .color = {1, 1, 1, 1}, .shape = Shape::Flake});
    c.target.draw(r, many);
    EXPECT_EQ(r.instance_capacity(), 512u);
    many.instances.assign(100, Instance{.pos = {8, 8}, .size = 2, .color = {1, 1, 1, 1}, .shape = Shape::Flake});
    c.target.draw(r, many);
    EXPECT_EQ(r.instance_capacity(), 512u);
    EXPECT_EQ(r.counts().instance_buffers, 2u);
    // The meadow's four figures when sprites first come in mode 255, and the
    // flake drawn there.
    EXPECT_EQ(r.counts().sprite_programs, 5u);

    c.target.draw(r, grid(12, 4, 48, FrameMode::Tide));
    c.target.draw(r, grid(12, 4, 48, FrameMode::Frost));
    c.target.draw(r, grid(12, 4, 48, FrameMode::Tide));
    EXPECT_EQ(r.counts().pipelines, 2u);
    EXPECT_EQ(r.counts().sprite_programs, 5u + 7u + 5u);  // the shore's seven, the snow's five new ones
    EXPECT_TRUE(r.has_pipeline(FrameMode::Frost));
    EXPECT_FALSE(r.has_pipeline(FrameMode::Aurora));
    EXPECT_TRUE(r.has_pipeline(FrameMode::Tide));
    // A mode byte the renderer does not know draws no full-screen pass.
    c.target.draw(r, grid(12, 4, 48, FrameMode(9)));
    EXPECT_EQ(r.counts().pipelines, 2u);
}

}  // namespace
}  // namespace zuvano
