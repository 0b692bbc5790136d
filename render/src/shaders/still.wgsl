// Frost's still picture: the frost pass drawn once into a texture of its own
// while nothing it depends on changes but the clock. Each frame copies it
// back where it holds and clears it over the cells that twinkle, which the
// frost pass draws anew.

@group(1) @binding(0) var still_tex: texture_2d<f32>;

// The kept picture, pixel for pixel.
@fragment
fn fs_copy(f: FsIn) -> @location(0) vec4f {
    return textureLoad(still_tex, vec2i(f.pos.xy), 0);
}

// Transparent, drawn without blending: cuts the twinkling cells out of it.
@fragment
fn fs_clear(f: FsIn) -> @location(0) vec4f {
    return vec4f(0.0);
}
