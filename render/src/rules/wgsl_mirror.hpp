// C++ mirrors of the prelude's functions that the rules must agree with bit
// for bit: a rule that picks pixels by them draws exactly the GPU's pixels
// only while both compute the same. Their numbers come from numbers.table,
// as the prelude's do; the pixel identity tests hold them to the GPU.
#pragma once

namespace zuvano {

// The shaders' hash of a cell, in 32-bit float as the software rasteriser
// computes it: one rounding per operation in the prelude's order (this build
// turns contraction off). The frost's cells twinkle at TWINKLE_THRESHOLD and
// above; the aurora's hold a star above STAR_THRESHOLD.
float hash21(float cx, float cy);

}  // namespace zuvano
