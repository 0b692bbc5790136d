// Drawing the full-screen passes on tiles only and the sprites by programs
// that know only their figure must not move a single byte: every frame here is
// drawn twice, by the tiled, specialised renderer and by the plain one (one
// full-screen triangle, one all-figure sprite program), and compared whole.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "effects/aurora.hpp"
#include "effects/frost.hpp"
#include "effects/meadow.hpp"
#include "effects/mist.hpp"
#include "effects/tide.hpp"
#include "gpu_fixture.hpp"
#include "harness.hpp"

namespace zuvano {
namespace {

using namespace testing;

// Both renderers draw the same frame into targets of one size.
struct Pair {
    Renderer fast;
    Renderer plain;
    OffscreenTarget target;

    Pair(const std::shared_ptr<const Gpu>& gpu, std::uint32_t w, std::uint32_t h)
        : fast(Renderer::create_offscreen(gpu, OffscreenTarget::kFormat)),
          plain(Renderer::create_offscreen(gpu, OffscreenTarget::kFormat)),
          target(*gpu, w, h) {
        plain.set_plain(true);
    }

    // Empty when the pictures are byte for byte the same, else where they differ.
    std::string differences(const Frame& f, float scale, float time,
                            std::optional<PixelSize> size = std::nullopt) {
        const Pixels a = target.render(fast, f, scale, time, size);
        const Pixels b = target.render(plain, f, scale, time, size);
        std::size_t count = 0, first = 0;
        for (std::size_t i = 0; i < a.rgba.size(); ++i) {
            if (a.rgba[i] != b.rgba[i] && count++ == 0) first = i / 4;
        }
        if (count == 0) return {};
        return std::to_string(count) + " bytes differ, the first at pixel (" + std::to_string(first % a.width) +
               ", " + std::to_string(first / a.width) + ")";
    }
};

// An effect run as the core runs it over a desktop with four windows.
Frame effect_frame(Effect& effect, float width, float height, int seconds, std::optional<Rect> dock = std::nullopt) {
    Harness h;
    h.scene = make_scene(width, height, 1.0f, dock);
    h.effect = &effect;
    h.windows({{80, 120, 520, 380, 1}, {520, 260, 600, 420, 2}, {980, 90, 380, 300, 3}, {200, 560, 460, 260, 4}},
              dock);
    effect.set_intensity(1.0f);
    effect.reset(h.scene);
    h.cursor(Vec2{700, 300});
    h.steps(30 * seconds);
    Frame frame;
    h.render(frame);
    return frame;
}

TEST_F(OffscreenTest, EveryEffectDrawsTheSameBytesAsThePlainPath) {
    FrostEffect frost(0x1234567ull, 11);
    AuroraEffect aurora(0x1234567ull, 11, 0x99ull);
    TideEffect tide(Rng{0x2345678ull});
    MistEffect mist(0x3456789ull, 13);
    MeadowEffect meadow = MeadowEffect::from_core_seed(0x456789Aull);
    const std::pair<const char*, Effect*> effects[] = {
        {"frost", &frost}, {"aurora", &aurora}, {"tide", &tide}, {"mist", &mist}, {"dandelions", &meadow}};
    Pair pair(gpu(), 1440, 900);
    for (const auto& [name, effect] : effects) {
        const Frame f = effect_frame(*effect, 1440, 900, 25);
        EXPECT_FALSE(f.instances.empty()) << name;
        EXPECT_EQ(pair.differences(f, 1.0f, 25.0f), "") << name;
    }
}

// Frost's still picture: drawn again and again at other times, a frame whose
// frost reads nothing new is copied from the kept picture with only the
// twinkling cells drawn anew from their kept terms, and must still match the
// plain pass; a moved window or another scale make the picture anew.
TEST_F(OffscreenTest, FrostsStillPictureDrawsTheSameBytes) {
    FrostEffect frost(0x1234567ull, 11);
    Frame f = effect_frame(frost, 1440, 900, 50);
    Pair pair(gpu(), 1440, 900);
    for (const float time : {50.0f, 50.1f, 50.2f, 50.3f, 50.4f, 51.7f, 63.2f}) {
        EXPECT_EQ(pair.differences(f, 1.0f, time), "") << "at " << time << " s";
    }
    EXPECT_EQ(pair.fast.counts().still_pictures, 1u);
    EXPECT_GT(pair.fast.counts().still_copies, 0u);  // the target can be copied into
    // The twinkling cells' terms were kept with the picture, once.
    const std::uint32_t stored = pair.fast.counts().terms_stored;
    EXPECT_GT(stored, 0u);
    EXPECT_EQ(pair.differences(f, 1.0f, 64.0f), "");
    EXPECT_EQ(pair.fast.counts().terms_stored, stored);
    f.occluders[2].x += 40.0f;
    for (const float time : {70.0f, 70.1f, 70.2f, 70.3f, 70.4f, 71.1f}) {
        EXPECT_EQ(pair.differences(f, 1.0f, time), "") << "moved window, at " << time << " s";
    }
    for (const float scale : {2.0f, 1.25f}) {
        for (const float time : {72.0f, 72.1f, 72.2f, 72.3f, 72.5f, 73.5f}) {
            EXPECT_EQ(pair.differences(f, scale, time), "") << "scale " << scale << ", at " << time << " s";
        }
    }
    EXPECT_EQ(pair.fast.counts().still_pictures, 4u);
}

// Frost while it grows: its grid changes every other frame along the growing
// front, and the still picture is mended where it changed. Frame after frame
// of the first second, of a stretch later on and of the frost shed by a
// moved window growing back, both renderers draw the same bytes.
TEST_F(OffscreenTest, GrowingFrostDrawsTheSameBytesFrameAfterFrame) {
    FrostEffect frost(0x1234567ull, 11);
    Harness h;
    h.scene = make_scene(720, 450);
    h.effect = &frost;
    std::vector<WindowRect> windows = {{40, 60, 260, 190, 1}, {260, 130, 300, 210, 2}, {490, 45, 190, 150, 3}};
    h.windows(windows);
    frost.set_intensity(1.0f);
    frost.reset(h.scene);
    Pair pair(gpu(), 720, 450);
    Frame f;
    float time = 0.0f;
    const auto frames = [&](int n, const char* stage) {
        for (int i = 0; i < n; ++i) {
            h.step();
            h.render(f);
            time += kStep;
            ASSERT_EQ(pair.differences(f, 1.0f, time), "") << stage << ", frame " << i;
        }
    };
    frames(40, "starting");
    h.steps(30 * 8);
    frames(40, "growing");
    windows[1].x += 90.0f;
    h.windows(windows);
    frames(40, "after a window moved");
    EXPECT_GT(pair.fast.counts().still_mends, 40u);
    EXPECT_LE(pair.fast.counts().still_pictures, 4u);
}

// A scene shorter than its surface (a Dock along the bottom), and a draw size
// beyond the target, where the viewport is clipped.
TEST_F(OffscreenTest, ShortScenesAndClippedViewportsDrawTheSameBytes) {
    Pair pair(gpu(), 720, 450);
    const Rect dock{100, 410, 520, 40};
    {
        TideEffect tide(Rng{0x2345678ull});
        const Frame f = effect_frame(tide, 720, 410, 12, dock);
        EXPECT_EQ(pair.differences(f, 1.0f, 12.0f, PixelSize{720u, 410u}), "");
    }
    {
        FrostEffect frost(0x1234567ull, 11);
        const Frame f = effect_frame(frost, 900, 600, 40);
        EXPECT_EQ(pair.differences(f, 1.0f, 40.0f, PixelSize{900u, 600u}), "");
    }
    {
        AuroraEffect aurora(0x1234567ull, 11, 0x99ull);
        const Frame f = effect_frame(aurora, 720, 450, 10);
        EXPECT_EQ(pair.differences(f, 2.0f, 10.0f), "");
    }
}

// The aurora, whose tiles each run only some of its program and whose
// curtains' columns are computed once a frame: at several clocks and scales,
// the cursor rippling the curtains and at a corner, a Dock below the windows,
// windows lit and rounded, and without a cursor.
TEST_F(OffscreenTest, AuroraDrawsTheSameBytesAtAnyClockAndCursor) {
    AuroraEffect aurora(0x1234567ull, 11, 0x99ull);
    const Rect dock{300, 860, 840, 40};
    Frame f = effect_frame(aurora, 1440, 900, 20, dock);
    ASSERT_FALSE(f.rects.empty());
    ASSERT_EQ(f.params[5], 1.0f);
    Pair pair(gpu(), 1440, 900);
    struct Case {
        float x, y;  // the cursor
        float present;
        float scale;
        float time;
    };
    const Case cases[] = {
        {700, 200, 1, 1, 20.0f},   {700, 200, 1, 1, 83.4f}, {260, 110, 1, 2, 7.7f},
        {0, 0, 1, 1, 1000.25f},    {1430, 460, 1, 1.25f, 3.1f}, {700, 200, 0, 1, 45.0f},
    };
    for (const Case& k : cases) {
        f.params[2] = k.x;
        f.params[3] = k.y;
        f.params[5] = k.present;
        EXPECT_EQ(pair.differences(f, k.scale, k.time), "")
            << "cursor (" << k.x << ", " << k.y << ") " << k.present << ", scale " << k.scale << ", at " << k.time;
    }
    // The tiles are kept while the windows stay; a moved window makes them anew.
    for (Rect& r : f.rects) r.x += 40.0f;
    for (Rect& r : f.occluders) r.y += 24.0f;
    EXPECT_EQ(pair.differences(f, 1.0f, 21.0f), "") << "moved windows";
}

// One layer taking frost and the aurora in turns, over the same windows: the
// frost's kept picture and the aurora's kept tiles each stand only for their
// own mode's frames.
TEST_F(OffscreenTest, FrostAndAuroraInTurnsDrawTheSameBytes) {
    FrostEffect frost(0x1234567ull, 11);
    AuroraEffect aurora(0x1234567ull, 11, 0x99ull);
    const Frame frosty = effect_frame(frost, 1440, 900, 30);
    const Frame aurora_frame = effect_frame(aurora, 1440, 900, 30);
    Pair pair(gpu(), 1440, 900);
    float time = 30.0f;
    for (int turn = 0; turn < 2; ++turn) {
        for (int i = 0; i < 6; ++i, time += 0.1f) {
            EXPECT_EQ(pair.differences(frosty, 1.0f, time), "") << "frost, turn " << turn << ", frame " << i;
        }
        for (int i = 0; i < 2; ++i, time += 0.1f) {
            EXPECT_EQ(pair.differences(aurora_frame, 1.0f, time), "") << "aurora, turn " << turn << ", frame " << i;
        }
    }
    EXPECT_EQ(pair.fast.counts().still_pictures, 2u);
}

// The aurora's tiles are drawn in groups, each by a program holding only the
// parts its tiles need, some without the curtains' columns; the layer takes
// other modes in turn with it, and one frame lights ten windows, two more
// than the programs read at fixed places.
TEST_F(OffscreenTest, AuroraProgramsDrawTheSameBytesBetweenOtherModes) {
    AuroraEffect aurora(0x1234567ull, 11, 0x99ull);
    MistEffect mist(0x3456789ull, 13);
    TideEffect tide(Rng{0x2345678ull});
    const Frame aurora_frame = effect_frame(aurora, 1440, 900, 30);
    Frame lit = aurora_frame;
    lit.rects = {Rect{80, 120, 520, 380}, Rect{980, 90, 380, 300}, Rect{520, 260, 600, 420}, Rect{200, 560, 460, 260},
                 Rect{1200, 430, 200, 150}, Rect{40, 330, 120, 90},  Rect{700, 40, 96, 64},   Rect{16, 32, 160, 96},
                 Rect{400, 8, 8, 200},      Rect{255, 47, 129, 81}};
    lit.occluders.insert(lit.occluders.end(), lit.rects.begin() + 4, lit.rects.end());
    const Frame others[] = {effect_frame(mist, 1440, 900, 30), effect_frame(tide, 1440, 900, 30)};
    Pair pair(gpu(), 1440, 900);
    float time = 30.0f;
    for (const Frame& other : others) {
        for (const Frame* f : std::initializer_list<const Frame*>{&aurora_frame, &other, &aurora_frame, &lit, &other, &lit}) {
            EXPECT_EQ(pair.differences(*f, 1.0f, time), "") << "mode " << int(f->mode) << " at " << time;
            time += 0.1f;
        }
    }
}

// The mist drifting frame after frame, its grid's bytes changing each time
// while its tiles are kept, over windows whose edges lie on the tiles' edges
// and a pixel off them, more than the programs test at fixed places.
TEST_F(OffscreenTest, DriftingMistOverManyWindowsDrawsTheSameBytes) {
    MistEffect mist(0x3456789ull, 13);
    Harness h;
    h.scene = make_scene(1440, 900);
    h.effect = &mist;
    h.windows({{16, 32, 160, 96, 1},    {176, 128, 64, 64, 2},  {255, 47, 129, 81, 3},  {400, 8, 8, 200, 4},
               {600, 300, 401, 223, 5}, {1000, 600, 440, 300, 6}, {8, 700, 300, 199.5f, 7}, {80, 120, 520, 380, 8},
               {520, 260, 600, 420, 9}, {980, 90, 380, 300, 10}});
    mist.set_intensity(1.0f);
    mist.reset(h.scene);
    h.steps(30 * 30);
    Pair pair(gpu(), 1440, 900);
    Frame f;
    float time = 30.0f;
    for (int i = 0; i < 4; ++i) {
        h.step();
        h.render(f);
        time += kStep;
        ASSERT_EQ(pair.differences(f, 1.0f, time), "") << "frame " << i;
    }
}

// Grids rising slowly from nothing, so that every tile near a threshold is
// drawn, with windows whose rounded corners hide part of the pass.
TEST_F(OffscreenTest, GridGradientsDrawTheSameBytes) {
    Pair pair(gpu(), 576, 320);
    for (const FrameMode mode : {FrameMode::Frost, FrameMode::Mist}) {
        for (const int slope : {30, 90}) {
            const float scale = slope == 30 ? 1.0f : 2.0f;
            Frame f = frost_frame(36, 20, [slope](int c, int) { return std::uint8_t(std::min(255, c * 255 / slope)); });
            f.mode = mode;
            f.occluders = {Rect{}, Rect{300, 60, 180, 140}, Rect{20, 200, 140, 96}};
            f.corner_radius = 10.0f * scale;
            EXPECT_EQ(pair.differences(f, scale, 2.0f), "") << int(mode) << " at scale " << scale;
        }
    }
}

// Mist over windows at fractional positions, overlapping, reaching past the
// screen's edges, with rounded corners: its tiles along their edges are cut
// finer and those clear of every window drawn without the occluder test.
TEST_F(OffscreenTest, MistAlongWindowEdgesDrawsTheSameBytes) {
    Pair pair(gpu(), 576, 320);
    Frame f = frost_frame(36, 20, [](int c, int r) { return std::uint8_t(40 + (c * 7 + r * 13) % 200); });
    f.mode = FrameMode::Mist;
    f.params[0] = 1.0f;
    f.occluders = {Rect{}, Rect{100.25f, 40.5f, 150.5f, 90.75f}, Rect{200.5f, 100.0f, 120.0f, 80.25f},
                   Rect{-30.5f, 250.0f, 90.0f, 100.0f}, Rect{500.0f, -20.0f, 120.0f, 64.5f}};
    for (const float scale : {1.0f, 1.5f}) {
        f.corner_radius = 7.5f * scale;
        EXPECT_EQ(pair.differences(f, scale, 4.0f), "") << "scale " << scale;
    }
    EXPECT_EQ(pair.differences(f, 1.0f, 4.0f, PixelSize{600u, 300u}), "") << "clipped";
}

// Every figure, in runs of one and of several, with shape numbers past the
// last (drawn as droplets) between them.
TEST_F(OffscreenTest, MixedFiguresDrawTheSameBytes) {
    Frame f;
    float x = 20;
    float y = 20;
    const auto add = [&](std::uint32_t shape, float aux) {
        f.instances.push_back(Instance{.pos = {x, y}, .size = 18, .color = {0.9f, 0.8f, 0.7f, 0.9f}, .shape = Shape(shape), .seed = 1.3f, .aux = aux});
        x += 26;
        if (x > 500) {
            x = 20;
            y += 40;
        }
    };
    for (std::uint32_t shape = 0; shape <= kLastShape + 2; ++shape) {
        for (std::uint32_t k = 0; k <= shape % 3; ++k) add(shape, 0.4f + 0.3f * float(k));
        add(kLastShape - shape % (kLastShape + 1), 1.0f);
    }
    f.occluders = {Rect{}, Rect{200, 60, 120, 90}};
    f.corner_radius = 8.0f;
    for (Instance& i : f.instances) i.layer = (i.pos[0] > 250) ? kBehindEverything : 0.0f;
    Pair pair(gpu(), 520, 300);
    EXPECT_GT(sprite_runs(f.instances).size(), 20u);
    EXPECT_EQ(pair.differences(f, 1.0f, 3.0f), "");
    // So finely mixed that one program of all these figures draws them.
    Frame mixed = f;
    for (Instance& i : mixed.instances) i.shape = Shape((&i - mixed.instances.data()) % 2 ? 5 : 14);
    ASSERT_EQ(sprite_runs(mixed.instances).size(), 1u);
    EXPECT_EQ(pair.differences(mixed, 1.0f, 3.0f), "");
}

}  // namespace
}  // namespace zuvano
