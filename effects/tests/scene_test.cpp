/*
 * Table-driven checks of the zuvano scene model: interval subtraction, how set_windows turns a new
 * window and Dock list into change records, the dirty flag and motion, how the surfaces are
 * rebuilt, and the per-id lookups and corner geometry. Surfaces are window tops and bottoms, the
 * Dock and the floor. Most tests seed a scene from make_scene with one set_windows call. They then
 * clear changes, dirty and motion, and make a second call, so only that call's effects are
 * checked. Windows earlier in the list are in front: they cut or hide the edges of later ones, and
 * the Dock cuts both windows and the floor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene.hpp"
#include "harness.hpp"

namespace zuvano {
namespace {

using testing::make_scene;

// Keeps only the fields of a Surface that these tests compare, so expected values can be written
// as short brace lists.
struct Span {
    std::int64_t id;
    float x0, x1, y;
};

// Copies in list order, so an expected list must match the order the surfaces are stored in, not
// just their contents.
std::vector<Span> spans(const std::vector<Surface>& list) {
    std::vector<Span> out;
    for (const Surface& s : list) out.push_back({s.id, s.x0, s.x1, s.y});
    return out;
}

// Exact float comparison with no tolerance, so each expected coordinate must equal the computed
// one exactly.
bool operator==(const Span& a, const Span& b) {
    return a.id == b.id && a.x0 == b.x0 && a.x1 == b.x1 && a.y == b.y;
}

// gtest finds this through argument-dependent lookup in this namespace, so a failing EXPECT_EQ on
// Span vectors prints each span as {id, x0..x1 @y}.
void PrintTo(const Span& s, std::ostream* os) {
    *os << "{" << s.id << ", " << s.x0 << ".." << s.x1 << " @" << s.y << "}";
}

TEST(SubtractInterval, Cases) {
    struct Case {
        const char* name;
        Intervals in;
        float a, b;
        Intervals out;
    };
    // Touching endpoints leave an interval whole, and a cut inside one leaves the left piece
    // before the right. A cut spanning several intervals trims the outer ones and drops those in
    // between, e.g. 5..45 over {0..10, 20..30, 40..50} gives {0..5, 45..50}.
    const Case cases[] = {
        {"touching left does not cut", {{10, 20}}, 0, 10, {{10, 20}}},
        {"touching right does not cut", {{10, 20}}, 20, 30, {{10, 20}}},
        {"middle splits, left first", {{0, 100}}, 40, 60, {{0, 40}, {60, 100}}},
        {"covering removes", {{10, 20}}, 0, 30, {}},
        {"exact cover removes", {{10, 20}}, 10, 20, {}},
        {"clips the left end", {{10, 20}}, 0, 15, {{15, 20}}},
        {"clips the right end", {{10, 20}}, 15, 30, {{10, 15}}},
        {"several intervals keep order", {{0, 10}, {20, 30}, {40, 50}}, 5, 45, {{0, 5}, {45, 50}}},
    };
    for (const Case& c : cases) {
        Intervals list = c.in;
        subtract_interval(list, c.a, c.b);
        EXPECT_EQ(list, c.out) << c.name;
    }
}

// A move counts only when it is more than a threshold between 0.4 and 0.6 px from the stored
// coordinates. An ignored input does not overwrite them, so small steps add up: 100 → 100.4 (kept
// at 100) → 100.6 is a 0.6 px move.
TEST(SetWindows, SmallMovesAccumulateAgainstStoredValues) {
    Scene scene = make_scene(1000, 800);
    scene.set_windows({{100, 100, 300, 200, 7}}, std::nullopt);
    // Clearing the seed call's output isolates what the next call records.
    scene.changes.clear();
    scene.dirty = false;
    scene.motion = 0;

    // 0.4 px: unchanged, stored coordinates kept.
    scene.set_windows({{100.4f, 100, 300, 200, 7}}, std::nullopt);
    EXPECT_TRUE(scene.changes.empty());
    EXPECT_FALSE(scene.dirty);
    // The ignored input leaves the stored x at 100, which the next step is measured against.
    EXPECT_EQ(scene.windows[0].x, 100.0f);
    // 0.6 px from the stored value: a move.
    scene.set_windows({{100.6f, 100, 300, 200, 7}}, std::nullopt);
    ASSERT_EQ(scene.changes.size(), 1u);
    EXPECT_EQ(scene.changes[0].kind, ChangeKind::Moved);
    EXPECT_EQ(scene.changes[0].old_rect, (Rect{100, 100, 300, 200}));
    EXPECT_EQ(scene.changes[0].new_rect, (Rect{100.6f, 100, 300, 200}));
    EXPECT_TRUE(scene.dirty);
    EXPECT_FLOAT_EQ(scene.motion, 0.6f);
}

// Each case seeds before and dock_before, clears the outputs, then applies after and dock_after. A
// record is made only for a listed window that moved or resized (Moved) or whose id vanished
// (Gone); reordering, new ids and Dock changes make none but still set dirty. A window reusing a
// rectangle under a new id gives a Gone for the old id and nothing for the new one.
TEST(SetWindows, ChangeRecords) {
    const WindowRect a{100, 100, 300, 200, 1};
    const WindowRect b{500, 300, 200, 200, 2};
    struct Case {
        const char* name;
        std::vector<WindowRect> before;
        std::optional<Rect> dock_before;
        std::vector<WindowRect> after;
        std::optional<Rect> dock_after;
        std::vector<ChangeKind> kinds;
        bool dirty;
        float motion;
    };
    // The Dock follows the same sub-pixel rule as windows: a 0.4 px shift leaves dirty false, a
    // 0.6 px shift sets it.
    const Rect dock{100, 700, 800, 100};
    const Case cases[] = {
        {"order swap: no record but replaced", {a, b}, {}, {b, a}, {}, {}, true, 0.0f},
        {"resize in place", {a}, {}, {{100, 100, 320, 200, 1}}, {}, {ChangeKind::Moved}, true, 0.6f},
        {"closed window", {a, b}, {}, {b}, {}, {ChangeKind::Gone}, true, 0.0f},
        {"new window", {a}, {}, {a, b}, {}, {}, true, 0.0f},
        {"one closes as another opens in its place", {a}, {}, {{100, 100, 300, 200, 3}}, {},
         {ChangeKind::Gone}, true, 0.0f},
        {"dock comes", {a}, {}, {a}, dock, {}, true, 0.0f},
        {"dock goes", {a}, dock, {a}, {}, {}, true, 0.0f},
        {"dock moves 0.4 px", {a}, dock, {a}, Rect{100.4f, 700, 800, 100}, {}, false, 0.0f},
        {"dock moves 0.6 px", {a}, dock, {a}, Rect{100.6f, 700, 800, 100}, {}, true, 0.0f},
        {"NaN coordinate counts as moved", {a}, {}, {{NAN, 100, 300, 200, 1}}, {}, {ChangeKind::Moved}, true, 0.6f},
    };
    for (const Case& c : cases) {
        Scene scene = make_scene(1000, 800);
        scene.set_windows(c.before, c.dock_before);
        scene.changes.clear();
        scene.dirty = false;
        scene.motion = 0;
        scene.set_windows(c.after, c.dock_after);
        std::vector<ChangeKind> kinds;
        for (const auto& ch : scene.changes) kinds.push_back(ch.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(scene.dirty, c.dirty) << c.name;
        EXPECT_FLOAT_EQ(scene.motion, c.motion) << c.name;
        // When dirty, the stored list is replaced by after in its new order, so even the swap case
        // starts with b.
        if (c.dirty) {
            EXPECT_EQ(scene.windows.size(), c.after.size()) << c.name;
            EXPECT_EQ(scene.windows[0].id, c.after[0].id) << c.name;
        }
    }
}

// Changes are not cleared between the calls. The first call records nothing, because a new window
// makes no record, so the one record is the Gone of id 9 with its last rectangle.
TEST(SetWindows, GoneRecordKeepsLastRectangle) {
    Scene scene = make_scene(1000, 800);
    scene.set_windows({{1, 2, 300, 400, 9}}, std::nullopt);
    scene.set_windows({}, std::nullopt);
    ASSERT_EQ(scene.changes.size(), 1u);
    EXPECT_EQ(scene.changes[0].id, 9u);
    EXPECT_EQ(scene.changes[0].kind, ChangeKind::Gone);
    EXPECT_EQ(scene.changes[0].old_rect, (Rect{1, 2, 300, 400}));
}

// Matching uses the first entry with a given id: a second copy of a known id counts as a new
// window. When the old list holds two id-5 entries, each is compared with the first new one,
// giving two records, from x 100 and from x 600 to x 300.
TEST(SetWindows, DuplicateIdsMatchTheFirstEntry) {
    Scene scene = make_scene(1000, 800);
    scene.set_windows({{100, 100, 200, 200, 5}}, std::nullopt);
    scene.changes.clear();
    // The first entry with id 5 is unchanged; the second copy is a new window.
    scene.set_windows({{100, 100, 200, 200, 5}, {600, 100, 200, 200, 5}}, std::nullopt);
    EXPECT_TRUE(scene.changes.empty());
    // The old list now has two entries with id 5; both match the first new one.
    scene.set_windows({{300, 100, 200, 200, 5}}, std::nullopt);
    ASSERT_EQ(scene.changes.size(), 2u);
    EXPECT_EQ(scene.changes[0].new_rect.x, 300.0f);
    EXPECT_EQ(scene.changes[1].old_rect.x, 600.0f);
    EXPECT_EQ(scene.changes[1].new_rect.x, 300.0f);
}

// Tops list windows front first, then the Dock (id -1), then the floor (id -2) at y = H; bottoms
// hold window bottoms only. Edges are clipped to the screen and cut by the Dock and by windows in
// front.
TEST(RebuildSurfaces, Cases) {
    const float W = 1000, H = 800;
    struct Case {
        const char* name;
        float scale;
        std::vector<WindowRect> windows;
        std::optional<Rect> dock;
        std::vector<Span> tops;
        std::vector<Span> bottoms;
    };
    // A top at y 0 or H is dropped; a bottom 1 px above the floor is dropped, while one 1.5 px
    // above stays. At scale 2 the clipped window spans 0..20, which is under 12 × 2 = 24, so it is
    // dropped. A front top 3 px below a bottom hides it, but 5 px does not. A Dock ending at 799.5
    // splits the floor, while one ending at 798 leaves it whole.
    const Case cases[] = {
        {"empty scene: the floor only", 1, {}, {}, {{-2, 0, W, H}}, {}},
        {"one window",
         1,
         {{100, 100, 300, 200, 1}},
         {},
         {{1, 100, 400, 100}, {-2, 0, W, H}},
         {{1, 100, 400, 300}}},
        {"top at 0 and bottom at the floor: no edges", 1, {{100, 0, 300, 799, 1}}, {}, {{-2, 0, W, H}}, {}},
        {"top at height: no top", 1, {{100, H, 300, 10, 1}}, {}, {{-2, 0, W, H}}, {}},
        {"bottom 1.5 px above the floor stays",
         1,
         {{100, 10, 300, 788.5f, 1}},
         {},
         {{1, 100, 400, 10}, {-2, 0, W, H}},
         {{1, 100, 400, 798.5f}}},
        {"half off the left edge starts at 0",
         1,
         {{-150, 100, 300, 200, 1}},
         {},
         {{1, 0, 150, 100}, {-2, 0, W, H}},
         {{1, 0, 150, 300}}},
        {"visible piece narrower than 12 × scale dropped",
         2,
         {{-280, 100, 300, 200, 1}},
         {},
         {{-2, 0, W, H}},
         {}},
        {"front window splits a top, left piece first",
         1,
         {{200, 50, 100, 200, 1}, {100, 100, 400, 300, 2}},
         {},
         {{1, 200, 300, 50}, {2, 100, 200, 100}, {2, 300, 500, 100}, {-2, 0, W, H}},
         {{1, 200, 300, 250}, {2, 100, 500, 400}}},
        {"front window 3 px below a bottom hides it",
         1,
         {{100, 303, 300, 100, 1}, {100, 100, 300, 200, 2}},
         {},
         {{1, 100, 400, 303}, {2, 100, 400, 100}, {-2, 0, W, H}},
         {{1, 100, 400, 403}}},
        {"front window 5 px below a bottom does not",
         1,
         {{100, 305, 300, 100, 1}, {100, 100, 300, 200, 2}},
         {},
         {{1, 100, 400, 305}, {2, 100, 400, 100}, {-2, 0, W, H}},
         {{1, 100, 400, 405}, {2, 100, 400, 300}}},
        {"bottom dock splits the floor",
         1,
         {},
         Rect{100, 700, 800, 99.5f},
         {{-1, 100, 900, 700}, {-2, 0, 100, H}, {-2, 900, W, H}},
         {}},
        {"dock ending 2 px above the bottom leaves the floor whole",
         1,
         {},
         Rect{100, 700, 800, 98},
         {{-1, 100, 900, 700}, {-2, 0, W, H}},
         {}},
        {"dock hides the window top it overlaps",
         1,
         {{0, 720, 1000, 40, 1}},
         Rect{100, 700, 800, 100},
         {{1, 0, 100, 720}, {1, 900, 1000, 720}, {-1, 100, 900, 700}, {-2, 0, 100, H}, {-2, 900, W, H}},
         {{1, 0, 100, 760}, {1, 900, 1000, 760}}},
    };
    // Each case builds a fresh scene at its own scale, so the surfaces come from a single
    // set_windows call.
    for (const Case& c : cases) {
        Scene scene = make_scene(W, H, c.scale);
        scene.set_windows(c.windows, c.dock);
        EXPECT_EQ(spans(scene.tops), c.tops) << c.name;
        EXPECT_EQ(spans(scene.bottoms), c.bottoms) << c.name;
    }
}

// Surfaces looked up by id: the object's rectangle, the layer of what rests
// on it, and which visible pieces span x.
TEST(SurfaceLookups, ByIdForWindowsDockAndFloor) {
    Scene scene = make_scene(1000, 800);
    // Window 8 hides the middle of window 3's top; the Dock sits on the floor.
    scene.set_windows({{400, 50, 100, 100, 8}, {300, 100, 400, 200, 3}}, Rect{100, 760, 800, 40});
    struct Case {
        const char* name;
        std::int64_t id;
        std::optional<Rect> rect;
        float layer;
        float x;
        bool top_covers, bottom_covers;
    };
    // Layers count windows from 1 in list order, the Dock is 0, and the floor and unknown ids get
    // kBehindEverything. The floor's rect is a zero-height strip along y = 800.
    const Case cases[] = {
        {"front window", 8, Rect{400, 50, 100, 100}, 1, 450, true, true},
        {"window behind, left of the one in front", 3, Rect{300, 100, 400, 200}, 2, 350, true, true},
        {"window behind, its top hidden", 3, Rect{300, 100, 400, 200}, 2, 450, false, true},
        {"window edge counts", 3, Rect{300, 100, 400, 200}, 2, 700, true, true},
        {"Dock", kDockSurface, Rect{100, 760, 800, 40}, 0, 500, true, false},
        {"floor beside the Dock", kFloorSurface, Rect{0, 800, 1000, 0}, kBehindEverything, 50, true, false},
        {"floor under the Dock", kFloorSurface, Rect{0, 800, 1000, 0}, kBehindEverything, 500, false, false},
        {"window not listed", 42, std::nullopt, kBehindEverything, 450, false, false},
    };
    // SCOPED_TRACE labels every failure in the loop body with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scene.surface_rect(c.id), c.rect);
        EXPECT_EQ(scene.surface_layer(c.id), c.layer);
        // The covers checks are true only where a visible piece spans x, endpoints included, as x
        // = 700 shows at window 3's right edge. The Dock ends on the floor, so it has no bottom,
        // and the floor has none either.
        EXPECT_EQ(scene.top_covers(c.id, c.x), c.top_covers);
        EXPECT_EQ(scene.bottom_covers(c.id, c.x), c.bottom_covers);
    }
}

// A rounded corner lowers the top edge by r - sqrt(r² - e²), e the depth into
// the corner; the radius is at most half the width or height.
TEST(SurfaceLookups, CornerLowering) {
    // corner_lowering and corner_lowering_from_side must agree at every point. With r = 10, x =
    // 105 is 5 px in from the left edge, so e = 10 - 5 = 5 and the lowering is 10 - sqrt(100 - 25)
    // = 10 - sqrt(75). At x = 110 the curve has ended and the lowering is 0.
    Scene scene = make_scene(1000, 800);
    scene.corner_radius = 10;
    const Rect wide{100, 50, 200, 100};
    const Rect thin{100, 50, 200, 8};  // radius 4
    struct Case {
        const Rect* rect;
        float x, lowering;
    };
    // The thin rect is 8 high, so the radius is capped at 4: x = 100 lowers by the full 4 and x =
    // 104 by 0.
    const Case cases[] = {
        {&wide, 100, 10}, {&wide, 105, 10 - std::sqrt(75.0f)}, {&wide, 110, 0}, {&wide, 200, 0},
        {&wide, 295, 10 - std::sqrt(75.0f)}, {&wide, 300, 10}, {&thin, 100, 4}, {&thin, 104, 0},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(scene.corner_lowering(*c.rect, c.x), c.lowering) << c.x;
        EXPECT_FLOAT_EQ(scene.corner_lowering_from_side(*c.rect, c.x), c.lowering) << c.x;
    }
    EXPECT_EQ(scene.corner_radius_of(thin), 4.0f);
    // A NaN x gives 0 from both functions rather than a NaN lowering.
    EXPECT_EQ(scene.corner_lowering(wide, NAN), 0.0f);
    EXPECT_EQ(scene.corner_lowering_from_side(wide, NAN), 0.0f);
    // A negative configured radius is treated as 0, so nothing is lowered.
    scene.corner_radius = -3;
    EXPECT_EQ(scene.corner_radius_of(wide), 0.0f);
    EXPECT_EQ(scene.corner_lowering(wide, 100), 0.0f);
}

}  // namespace
}  // namespace zuvano
