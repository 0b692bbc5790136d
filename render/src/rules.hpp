// The renderer's decisions, kept apart from the GPU calls so they are tested
// without a GPU, one header a topic under rules/:
//
//   surface.hpp       the surface's format and alpha mode, what an
//                     acquisition status means, names for log lines
//   device.hpp        whether an adapter is a software rasteriser, the
//                     limits the device asks for
//   uploads.hpp       the uniform block, when the instance buffer grows and
//                     when a grid is uploaded
//   tiles.hpp         the grid and area a full-screen pass reads, tile quads
//   pass_tiles.hpp    on which tiles a pass is drawn, which need its
//                     occluder test
//   aurora_tiles.hpp  what the aurora's program runs on each tile
//   frost_still.hpp   frost's still picture and its twinkling cells
//   sprite_runs.hpp   which sprite program draws which instances
//   wgsl_mirror.hpp   the prelude's functions the rules must mirror exactly
#pragma once

#include "rules/aurora_tiles.hpp"
#include "rules/device.hpp"
#include "rules/frost_still.hpp"
#include "rules/pass_tiles.hpp"
#include "rules/sprite_runs.hpp"
#include "rules/surface.hpp"
#include "rules/tiles.hpp"
#include "rules/uploads.hpp"
#include "rules/wgsl_mirror.hpp"
