// Which program draws which tiles, without a GPU.
#include "rules/tile_programs.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

namespace zuvano {
namespace {

// Two occluders and ten lit windows: the programs' own caps by these counts.
Frame two_occluders_ten_rects() {
    Frame f;
    f.mode = FrameMode::Aurora;
    f.occluders = {Rect{}, Rect{10, 10, 50, 50}};
    f.rects.assign(10, Rect{0, 0, 1, 1});
    return f;
}

TEST(AuroraProgram, LeavesOutWhatTheTileDoesNotNeed) {
    const Frame f = two_occluders_ten_rects();
    struct Case {
        const char* name;
        AuroraNeeds needs;
        AuroraProgram program;
    };
    const Case cases[] = {
        // Everything a tile can need, the windows at fixed places.
        {"all", {~0u, 0xffu, 1, 1}, {true, true, kEveryOne, 0xffu}},
        {"nothing", {0, 0, 0, 0}, {false, false, 0, 0}},
        {"curtains only", {0, 0, 1, 0}, {true, false, 0, 0}},
        {"stars only", {0, 0, 0, 1}, {false, true, 0, 0}},
        // Occluders and windows past the frame's counts are not tested.
        {"occluder past the count", {0x4u, 0, 0, 0}, {false, false, 0, 0}},
        {"second occluder", {0x2u, 0, 0, 0}, {false, false, kEveryOne, 0}},
        {"glows past the count", {0, 0xc00u, 0, 0}, {false, false, 0, 0}},
        {"glows of the first eight", {0, 0x85u, 0, 0}, {false, false, 0, 0x85u}},
        // The ninth window's glow sends every glow through the loop.
        {"ninth window", {0, 0x101u, 0, 0}, {false, false, 0, kEveryOne}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aurora_program(f, c.needs), c.program) << c.name;
    }
}

TEST(GroupByProgram, TilesOrderedByProgramKeepingTheirOrderWithinOne) {
    const Frame f = two_occluders_ten_rects();
    const auto tile = [](std::uint32_t x, AuroraNeeds needs) { return NeedsTile{PixelRect{x, 0, 16, 16}, needs}; };
    std::vector<NeedsTile> tiles = {tile(0, {0, 1, 1, 0}), tile(16, {0, 1, 0, 0}), tile(32, {0, 1, 1, 0}),
                                    tile(48, {0, 1, 0, 0}), tile(64, {0, 1, 1, 1})};
    const std::vector<AuroraRun> runs = group_by_program(f, tiles);
    ASSERT_EQ(runs.size(), 3u);
    std::uint32_t next = 0;
    for (const AuroraRun& run : runs) {
        EXPECT_EQ(run.first, next);
        next += run.count;
        for (std::uint32_t i = run.first; i < run.first + run.count; ++i) {
            EXPECT_EQ(aurora_program(f, tiles[i].needs), run.program);
            if (i > run.first) {
                EXPECT_LT(tiles[i - 1].rect.x, tiles[i].rect.x);
            }
        }
    }
    EXPECT_EQ(next, tiles.size());
    // Programs that read the curtains' columns come first.
    EXPECT_TRUE(runs.front().program.curtains);
    EXPECT_FALSE(runs.back().program.curtains);
}

TEST(OccludersTested, OnlyThoseWhoseEdgeReachesTheTile) {
    Frame f;
    f.mode = FrameMode::Mist;
    f.corner_radius = 8.0f;
    // The Dock's place-holder, then windows.
    f.occluders = {Rect{}, Rect{100, 100, 200, 100}, Rect{250, 150, 100, 100}};
    struct Case {
        const char* name;
        PixelRect tile;
        std::uint32_t tested;
    };
    const Case cases[] = {
        {"clear of all", {400, 400, 16, 16}, 0u},
        {"the place-holder's corner", {0, 0, 8, 8}, 0x1u},
        {"one window's edge", {96, 120, 8, 8}, 0x2u},
        {"where two windows meet", {248, 144, 8, 8}, 0x6u},
        // Half a pixel from the edge, with slack, counts as reaching it.
        {"next to an edge", {300, 100, 8, 8}, 0x2u},
        {"two pixels off an edge", {302, 120, 8, 8}, 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(occluders_tested(f, c.tile), c.tested) << c.name;
    }
    // Past the first eight, or not finite: every occluder in the loop.
    Frame many = f;
    many.occluders.resize(9, Rect{600, 600, 10, 10});
    many.occluders[8] = Rect{96, 120, 40, 40};
    EXPECT_EQ(occluders_tested(many, PixelRect{96, 120, 8, 8}), kEveryOne);
    EXPECT_EQ(occluders_tested(many, PixelRect{400, 400, 8, 8}), 0u);
    Frame unknown = f;
    unknown.occluders[2].w = std::numeric_limits<float>::infinity();
    EXPECT_EQ(occluders_tested(unknown, PixelRect{400, 400, 16, 16}), kEveryOne);
}

TEST(GroupByOccluders, RectanglesOrderedByTheOccludersTheyTest) {
    Frame f;
    f.occluders = {Rect{}, Rect{100, 100, 200, 100}};
    std::vector<PixelRect> rects = {{96, 120, 8, 8}, {400, 400, 8, 8}, {96, 136, 8, 8}, {0, 0, 8, 8}};
    const std::vector<OccluderRun> runs = group_by_occluders(f, rects);
    const std::vector<OccluderRun> expected = {{0x0u, 0, 1}, {0x1u, 1, 1}, {0x2u, 2, 2}};
    EXPECT_EQ(runs, expected);
    const std::vector<PixelRect> ordered = {{400, 400, 8, 8}, {0, 0, 8, 8}, {96, 120, 8, 8}, {96, 136, 8, 8}};
    EXPECT_EQ(rects, ordered);
}

// The kept programs stay within their limit as groups come and go, and a run
// without room is drawn by the general program.
TEST(KeepPrograms, WithinTheLimitTheGeneralProgramTakingWhatFindsNoRoom) {
    constexpr std::uint32_t general = kEveryOne;
    const auto runs_of = [](std::vector<std::uint32_t> programs) {
        std::vector<OccluderRun> runs;
        for (std::uint32_t p : programs) runs.push_back({p, 0, 1});
        return runs;
    };
    const auto keys = [](const std::map<std::uint32_t, int>& programs) {
        std::vector<std::uint32_t> out;
        for (const auto& [key, made] : programs) out.push_back(key);
        return out;
    };
    std::map<std::uint32_t, int> programs;
    int made = 0;
    const auto make = [&](std::uint32_t) { return ++made; };

    // Room for all: each made once, the runs as they were.
    std::vector<OccluderRun> runs = runs_of({1, 2, 1});
    EXPECT_TRUE(keep_programs(programs, runs, general, 3, make));
    EXPECT_EQ(keys(programs), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_FALSE(keep_programs(programs, runs, general, 3, make));
    EXPECT_EQ(made, 2);

    // Past the limit those no run asks for go first.
    runs = runs_of({2, 3, 4});
    EXPECT_TRUE(keep_programs(programs, runs, general, 3, make));
    EXPECT_EQ(keys(programs), (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_EQ(runs, runs_of({2, 3, 4}));

    // Still no room: the general program, made even at the limit, draws the
    // rest.
    runs = runs_of({5, 6, 2, 7});
    EXPECT_TRUE(keep_programs(programs, runs, general, 3, make));
    EXPECT_EQ(runs, runs_of({5, 6, 2, general}));
    EXPECT_EQ(keys(programs), (std::vector<std::uint32_t>{2, 5, 6, general}));
    EXPECT_EQ(made, 7);
}

}  // namespace
}  // namespace zuvano
