// Which program draws which of a full-screen pass's tiles.
//
// On the software rasteriser a program pays for every part it holds on every
// pixel it covers: a branch or a loop on a per-tile value still runs its body
// once for pixels that do not need it, and an array read at a per-tile index
// is read lane by lane. So the tiles are drawn in groups that need the same
// parts, each group by a program compiled with only those parts (the pass's
// overridable constants fixed when its pipeline is made), the occluders and
// windows it reads at fixed places. A part is left out only where it provably
// changes no bit: the program is the same as the one that decides per tile,
// with dead branches removed.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "frame.hpp"
#include "rules/aurora_tiles.hpp"
#include "rules/tiles.hpp"

namespace zuvano {

// Every bit set: the occluders or windows of a tile read in a loop over all
// of them, as the per-tile program does.
inline constexpr std::uint32_t kEveryOne = 0xffffffffu;
// Occluders and windows read at fixed places: the first eight.
inline constexpr std::uint32_t kFixedPlaces = 8;

// The parts of the aurora's tiled program, as its overridable constants.
// The default runs everything, as the per-tile needs decide.
struct AuroraProgram {
    bool curtains = true;
    bool stars = true;
    std::uint32_t occluders = kEveryOne;  // 0: no occluder's test; else the tile's own in a loop
    std::uint32_t glows = kEveryOne;      // bit k: window k's glow, k < kFixedPlaces
    friend auto operator<=>(const AuroraProgram&, const AuroraProgram&) = default;
};

// The program of a tile with these needs in `frame`: a part whose needs are
// empty for the tile (after the program's own caps by the frame's counts) is
// left out.
AuroraProgram aurora_program(const Frame& frame, const AuroraNeeds& needs);

// A run of tiles drawn by one program.
template <class Program>
struct ProgramRun {
    Program program;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    friend bool operator==(const ProgramRun&, const ProgramRun&) = default;
};
using AuroraRun = ProgramRun<AuroraProgram>;

// Orders the tiles by program, keeping their order within one, and returns
// the runs; those that read the curtains' columns come first. The tiles never
// overlap, so the order they are drawn in changes no pixel.
std::vector<AuroraRun> group_by_program(const Frame& frame, std::vector<NeedsTile>& tiles);

// The occluders the mist's test runs over on `tile`: bit i for each of the
// first eight whose test may not give exactly 1 there (a test that does
// leaves every pixel as it is); every occluder when one past them may, or
// when one cannot be told.
std::uint32_t occluders_tested(const Frame& frame, const PixelRect& tile);

// A run of rectangles whose pixels test the same occluders.
using OccluderRun = ProgramRun<std::uint32_t>;

// Orders the rectangles by the occluders they test, keeping their order
// within a run, and returns the runs.
std::vector<OccluderRun> group_by_occluders(const Frame& frame, std::vector<PixelRect>& rects);

// ---- Keeping the programs ---------------------------------------------------
//
// Each program costs the rasteriser a megabyte or two, and windows that come,
// go and change places ask for new groups all day. So a pass keeps at most
// this many of its group programs: when the runs of a frame ask for more,
// those no run asks for are let go, and a run that still finds no room is
// drawn by the general program (every part, decided per tile), which gives
// the same bytes. The general program is made even when this many are kept,
// so a pass holds at most kKeptPrograms + 1 programs.
inline constexpr std::size_t kKeptPrograms = 32;

// Makes the programs `runs` ask for with `make(program)` into `programs` (a
// map from program to what `make` returns), within `limit`, the general one
// always; a run left without room is changed to the general program. Returns
// whether any program was made.
template <class Programs, class Program, class Make>
bool keep_programs(Programs& programs, std::vector<ProgramRun<Program>>& runs, const Program& general,
                   std::size_t limit, Make make) {
    const auto asked = [&](const Program& program) {
        return program == general ||
               std::any_of(runs.begin(), runs.end(), [&](const ProgramRun<Program>& run) { return run.program == program; });
    };
    const auto missing = std::count_if(runs.begin(), runs.end(),
                                       [&](const ProgramRun<Program>& run) { return !programs.contains(run.program); });
    if (programs.size() + std::size_t(missing) > limit) {
        std::erase_if(programs, [&](const auto& entry) { return !asked(entry.first); });
    }
    bool made = false;
    for (ProgramRun<Program>& run : runs) {
        if (programs.contains(run.program)) continue;
        if (programs.size() >= limit && !(run.program == general)) run.program = general;
        if (programs.contains(run.program)) continue;
        programs.emplace(run.program, make(run.program));
        made = true;
    }
    return made;
}

}  // namespace zuvano
