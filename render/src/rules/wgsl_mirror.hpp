// C++ mirrors of the prelude's functions that the rules must agree with bit
// for bit: a rule that picks pixels by them draws exactly the GPU's pixels
// only while both compute the same. The pixel identity tests hold them to
// the GPU.
#pragma once

namespace zuvano {

// The shaders' hash of a cell, in 32-bit float as the software rasteriser
// computes it: one rounding per operation in the prelude's order (this build
// turns contraction off). The frost's cells twinkle at 0.992 and above; the
// aurora's hold a star above 0.86.
float hash21(float cx, float cy);

}  // namespace zuvano
