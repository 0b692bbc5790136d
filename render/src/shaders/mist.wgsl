// Mist: drifting fog whose density comes from the grid.

// The occluders a group of tiles tests, fixed when its pipeline is made: bit
// i for the i-th of the first eight, read at fixed places (none for the tiles
// no occluder's edge reaches, where the test would give exactly 1); every bit
// set: all of them in the prelude's loop.
override tile_occluders: u32 = 0xffffffffu;

@fragment
fn fs_main(f: FsIn) -> @location(0) vec4f {
    let px = f.pos.xy;
    let d = textureSample(grid_tex, grid_samp, px / g.size).r;
    var vis = 1.0;
    if (tile_occluders == 0xffffffffu) {
        vis = visibility(px, 1000000.0);
    } else {
        vis = visibility_of_fixed(px, tile_occluders);
    }
    if (vis <= 0.0 || d < MIST_DENSITY_FLOOR) {
        return vec4f(0.0);
    }
    let s = g.scale;
    let t = g.time;
    let p = px / (260.0 * s);
    let drift = fbm(vec2f(p.x - 0.02 * t, 2.4 * p.y));
    // A finer layer, displaced by the first; both drift slowly to the right.
    let detail = fbm(vec2f(3.1 * p.x - 0.045 * t, 5.0 * p.y) + drift);
    let fog = d * (0.6 + 0.9 * (drift - 0.5) + 0.45 * (detail - 0.5));
    let a = clamp(fog, 0.0, 1.0) * 0.62 * g.intensity;
    let colour = mix(vec3f(0.80, 0.80, 0.86), vec3f(0.96, 0.95, 0.98), detail);
    return premul(colour, a) * vis;
}
