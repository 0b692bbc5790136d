// Scene geometry and the draw list.
//
// A `Scene` is one screen as an effect sees it: the other applications'
// windows as rectangles in device pixels (origin top left, y down), the
// horizontal edges they leave visible, the window changes since the last
// step, the cursor and the simulated clock. A `Frame` is what an effect
// hands the renderer each frame: sprite instances, an optional byte grid for
// a full-screen pass, parameters and the occluders that hide the picture.
//
// Nothing here fails: out-of-screen, empty, negative or NaN rectangles only
// give fewer surfaces or change records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zuvano {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// An axis-aligned rectangle in pixels: top-left corner, width and height.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Two rectangles count as the same when no coordinate differs by more than
// half a pixel; a NaN coordinate always counts as different.
bool same_rect(const Rect& a, const Rect& b);

// One window of another application, as seen on this screen.
struct WindowRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    std::uint64_t id = 0;

    Rect rect() const { return {x, y, w, h}; }
};

// Surface ids that are not window numbers.
inline constexpr std::int64_t kDockSurface = -1;
inline constexpr std::int64_t kFloorSurface = -2;

// One visible piece of a horizontal edge.
struct Surface {
    std::int64_t id = 0;  // window number, kDockSurface or kFloorSurface
    float x0 = 0.0f;
    float x1 = 0.0f;
    float y = 0.0f;
};

enum class ChangeKind : std::uint32_t { Gone = 0, Moved = 1 };

// What happened to a window that was listed before a `set_windows` call.
struct WindowChange {
    std::uint64_t id = 0;
    Rect old_rect;
    ChangeKind kind = ChangeKind::Gone;
    Rect new_rect;  // meaningful only for ChangeKind::Moved
};

// A list of half-open (x0, x1) spans.
using Intervals = std::vector<std::pair<float, float>>;

// Removes the span a..b from every interval of the list, in place, keeping the
// pieces left to right. Touching spans do not cut.
void subtract_interval(Intervals& list, float a, float b);

// The fixed simulation step, s; the scene's clock advances by it widened to f64.
inline constexpr float kStepSeconds = 1.0f / 30.0f;

struct Scene {
    std::vector<WindowRect> windows;    // front to back
    std::vector<Surface> tops;          // window tops, then the Dock top, then the floor
    std::vector<Surface> bottoms;       // window bottoms
    std::vector<WindowChange> changes;  // since the last step, in the order made
    float width = 0.0f;
    float height = 0.0f;
    Vec2 cursor_velocity;
    double time = 0.0;
    std::optional<Rect> dock;
    std::optional<Vec2> cursor;
    std::optional<Vec2> prev_cursor;
    float scale = 1.0f;
    float corner_radius = 0.0f;
    float motion = 0.0f;
    bool dirty = true;

    // Replaces the window list and the Dock when they changed (beyond half a
    // pixel), recording what happened to the old windows, and rebuilds the
    // surfaces. An unchanged list leaves the scene untouched, so small moves
    // accumulate against the stored values.
    void set_windows(std::vector<WindowRect> new_windows, std::optional<Rect> new_dock);

    // Recomputes `tops` and `bottoms` from the windows, the Dock and the size.
    void rebuild_surfaces();

    // The cursor moved to p (none: off this screen) over a frame of dt
    // seconds: the velocity is smoothed from the previous position, and is 0
    // on the first frame or when dt is 0.
    void move_cursor(std::optional<Vec2> p, float dt);

    // The bookkeeping after one fixed step: the clock advances, the change
    // records and the dirty flag are cleared, the motion timer runs down.
    void finish_step();

private:
    // Scratch storage reused across rebuilds.
    std::vector<Surface> m_tops_scratch;
    std::vector<Surface> m_bottoms_scratch;
    Intervals m_spans;
};

enum class FrameMode : std::uint8_t { Frost = 0, Aurora = 1, Tide = 2, Mist = 3, None = 255 };

// Sprite codes drawn by the sprite shader. A code above Lamb draws as Droplet.
enum class Shape : std::uint32_t {
    Seed = 0,
    Shard = 1,
    Droplet = 2,
    Crust = 3,
    Icicle = 4,
    Flake = 5,
    Plow = 6,
    SnowSegment = 7,
    Shell = 8,
    Starfish = 9,
    Pebble = 10,
    Crab = 11,
    Boat = 12,
    Fish = 13,
    Web = 14,
    Mushroom = 15,
    Hedgehog = 16,
    Spider = 17,
    Penguin = 18,
    Butterfly = 19,
    Flower = 20,
    Lamb = 21,
};
inline constexpr std::uint32_t kLastShape = 21;

// `layer` value that puts a sprite behind the Dock and every window.
inline constexpr float kBehindEverything = 1000000.0f;

// One sprite, copied byte for byte into the GPU's per-instance buffer.
struct Instance {
    std::array<float, 2> pos{};    // centre, px
    float size = 0.0f;             // half the quad's height, px
    float rot = 0.0f;              // radians, positive turns clockwise on screen
    std::array<float, 4> color{};  // straight alpha
    std::uint32_t shape = 0;       // a Shape code
    float seed = 0.0f;
    float aux = 0.0f;
    float layer = 0.0f;  // occluders, counted from the front, that may hide it
};
// An instance from its fields in record order, the shape by its name.
inline Instance make_instance(float x, float y, float size, float rot, std::array<float, 4> color, Shape shape,
                              float seed, float aux, float layer) {
    return Instance{{x, y}, size, rot, color, static_cast<std::uint32_t>(shape), seed, aux, layer};
}

static_assert(sizeof(Instance) == 48, "Instance must match the shader's 48-byte input");
static_assert(offsetof(Instance, size) == 8);
static_assert(offsetof(Instance, rot) == 12);
static_assert(offsetof(Instance, color) == 16);
static_assert(offsetof(Instance, shape) == 32);
static_assert(offsetof(Instance, seed) == 36);
static_assert(offsetof(Instance, aux) == 40);
static_assert(offsetof(Instance, layer) == 44);

inline constexpr std::size_t kMaxOccluders = 32;

struct Frame {
    std::vector<Instance> instances;  // drawn in order, later ones on top
    std::vector<std::uint8_t> grid;   // row-major, grid_cols × grid_rows
    std::vector<Rect> rects;          // tops lit by the aurora
    std::vector<Rect> occluders;      // the Dock (or zeros), then windows front to back
    std::array<float, 8> params{};    // params[0] is the intensity factor
    std::uint32_t grid_cols = 0;
    std::uint32_t grid_rows = 0;
    float corner_radius = 0.0f;
    FrameMode mode = FrameMode::None;

    // Empties the lists (keeping their storage) and zeroes the parameters,
    // grid size and mode, ready for an effect's render. The corner radius keeps
    // its last value.
    void reset();

    // Fills `occluders` and `corner_radius` from the scene: the Dock or zeros
    // first, then at most the 31 front-most windows.
    void set_occluders(const Scene& scene);
};

}  // namespace zuvano
