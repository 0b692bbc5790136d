// Frost: ice crystals growing where the grid holds frost.

// Three families of wavy parallel lines 60° apart, with fine branches across
// them near each main line.
fn crystals(p: vec2f, width: f32) -> f32 {
    var best = 0.0;
    for (var k = 0; k < 3; k++) {
        let kf = f32(k);
        let angle = kf * 1.0472 + 0.35;
        let dir = vec2f(cos(angle), sin(angle));
        let warp = fbm(p * 0.9 + 7.0 * kf) * 1.6;
        let line = abs(fract(dot(p * 1.8, dir) + warp) - 0.5);
        let side = vec2f(-dir.y, dir.x);
        let b = abs(fract(dot(p * 7.0, side) + 3.0 * warp) - 0.5);
        let branch = (1.0 - smoothstep(0.0, 1.6 * width, b)) * (1.0 - smoothstep(0.0, 0.32, line)) * 0.55;
        best = max(best, max(1.0 - smoothstep(0.0, width, line), branch));
    }
    return best;
}

// What a pixel of the pass is made of, but for the clock: the parts of its
// picture and how much of it shows behind the occluders (0: transparent).
struct FrostTerms {
    cover: f32,
    c: f32,
    haze: f32,
    vis: f32,
};

fn frost_terms(px: vec2f) -> FrostTerms {
    // Sampled before any early return: implicit derivatives need uniform flow.
    let ice = textureSample(grid_tex, grid_samp, px / g.size).r;
    // Below FROST_ICE_FLOOR of ice the pixel is transparent whatever the noise: fbm is
    // at most 1, so front stays under 0.28, where cover is 0 and the pixel
    // would leave below. Leaving before the occluder loop lets the software
    // rasteriser stop that loop after one pass for groups of such pixels.
    if (ice < FROST_ICE_FLOOR) {
        return FrostTerms(0.0, 0.0, 0.0, 0.0);
    }
    let vis = visibility(px, 1000000.0);
    if (vis <= 0.0) {
        return FrostTerms(0.0, 0.0, 0.0, 0.0);
    }
    let s = g.scale;
    let p = px / (18.0 * s);
    let n = fbm(p * 0.5);
    let front = ice + (n - 0.5) * 0.5;
    let cover = smoothstep(0.28, 0.5, front);
    if (cover <= 0.001) {
        return FrostTerms(cover, 0.0, 0.0, vis);
    }
    let dense = smoothstep(0.45, 1.0, front);
    let width = mix(0.035, 0.16, dense);
    let c = crystals(p, width);
    let grain = vnoise(px / (2.0 * s));
    let haze = dense * dense * (0.10 + 0.12 * grain);
    return FrostTerms(cover, c, haze, vis);
}

// The pixel at the pass's clock: only the cells that twinkle change with it.
fn frost_colour(px: vec2f, t: FrostTerms) -> vec4f {
    if (t.vis <= 0.0 || t.cover <= 0.001) {
        return vec4f(0.0);
    }
    let tw = hash21(floor(px / (TWINKLE_CELL * g.scale)));
    let sparkle = step(TWINKLE_THRESHOLD, tw) * (0.5 + 0.5 * sin(3.0 * g.time + 40.0 * tw)) * t.cover;
    let a = (t.cover * (0.55 * t.c + t.haze + 0.03) + 0.7 * sparkle) * g.intensity;
    let colour = mix(vec3f(0.78, 0.89, 1.0), vec3f(1.0), clamp(0.6 * t.c + sparkle, 0.0, 1.0));
    return premul(colour, min(a, 0.85)) * t.vis;
}

@fragment
fn fs_main(f: FsIn) -> @location(0) vec4f {
    return frost_colour(f.pos.xy, frost_terms(f.pos.xy));
}

// ---- The twinkling cells over the still picture -----------------------------
//
// While the still picture holds, the terms of the cells that twinkle are kept
// in a texture of their own, the cells packed side by side; each frame then
// only puts the clock in. Each quad carries the offset from the pixels it
// covers to the pixels it stands for.

@group(1) @binding(0) var terms_tex: texture_2d<f32>;

struct OffsetIn {
    @builtin(position) pos: vec4f,
    @location(0) @interpolate(flat, either) offset: vec2f,
};

@vertex
fn vs_offset(@builtin(vertex_index) v: u32, @location(0) tile: vec4f, @location(1) offset: vec2f) -> OffsetIn {
    var o: OffsetIn;
    o.pos = tile_corner(v, tile);
    o.offset = offset;
    return o;
}

// Drawn into the kept terms: the terms of the screen pixel `offset` away.
@fragment
fn fs_store(f: OffsetIn) -> @location(0) vec4f {
    let t = frost_terms(f.pos.xy + f.offset);
    return vec4f(t.cover, t.c, t.haze, t.vis);
}

// Drawn on the screen: the pixel from the terms kept `offset` away.
@fragment
fn fs_twinkle(f: OffsetIn) -> @location(0) vec4f {
    let t = textureLoad(terms_tex, vec2i(f.pos.xy + f.offset), 0);
    return frost_colour(f.pos.xy, FrostTerms(t.x, t.y, t.z, t.w));
}
