// Shared by every program, after the shared numbers: the uniform block, the grid bindings, noise, the
// occluder test, premultiplied output, the full-screen triangle and the tile
// quads that stand in for it.

struct Globals {
    size: vec2f,              // draw width and height, px
    time: f32,                // the layer's simulated clock, s
    scale: f32,               // device pixels per point
    intensity: f32,
    rect_count: u32,
    occluder_count: u32,
    occluder_radius: f32,
    params: array<vec4f, 2>,
    rects: array<vec4f, MAX_OCCLUDERS>,      // x, y, w, h in px, origin top left
    occluders: array<vec4f, MAX_OCCLUDERS>,  // the Dock (or zeros), then windows front to back
};

@group(0) @binding(0) var<uniform> g: Globals;
@group(0) @binding(1) var grid_tex: texture_2d<f32>;
@group(0) @binding(2) var grid_samp: sampler;

fn hash21(p: vec2f) -> f32 {
    var q = fract(vec3f(p.x, p.y, p.x) * HASH_SCALE);
    let d = q.x * (q.y + HASH_OFFSET) + q.y * (q.z + HASH_OFFSET) + q.z * (q.x + HASH_OFFSET);
    q = q + d;
    return fract((q.x + q.y) * q.z);
}

// Value noise on the integer lattice.
fn vnoise(p: vec2f) -> f32 {
    let i = floor(p);
    let f = fract(p);
    let u = f * f * (3.0 - 2.0 * f);
    let a = hash21(i);
    let b = hash21(i + vec2f(1.0, 0.0));
    let c = hash21(i + vec2f(0.0, 1.0));
    let d = hash21(i + vec2f(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

fn fbm(p: vec2f) -> f32 {
    var sum = 0.0;
    var amp = 0.5;
    var q = p;
    for (var i = 0; i < 4; i++) {
        sum += amp * vnoise(q);
        q = q * 2.03 + vec2f(17.1, 9.2);
        amp *= 0.5;
    }
    return sum / 0.9375;
}

// The Hermite ramp for either order of its edges: with a > b it falls from 1
// to 0 as x rises from b to a (the built-in leaves that order undefined).
fn ramp(a: f32, b: f32, x: f32) -> f32 {
    let k = clamp((x - a) / (b - a), 0.0, 1.0);
    return k * k * (3.0 - 2.0 * k);
}

// Signed distance from px to the rectangle r (x, y, w, h) with its corners
// rounded by radius (cut to half the shorter side); negative inside.
fn sd_round_rect(px: vec2f, r: vec4f, radius: f32) -> f32 {
    let hs = r.zw * 0.5;
    let rad = min(radius, min(hs.x, hs.y));
    let q = abs(px - (r.xy + hs)) - (hs - rad);
    return length(max(q, vec2f(0.0))) + min(max(q.x, q.y), 0.0) - rad;
}

// How much of pixel px shows behind the first `layer` occluders.
fn visibility(px: vec2f, layer: f32) -> f32 {
    let n = min(g.occluder_count, u32(clamp(layer, 0.0, f32(MAX_OCCLUDERS))));
    var vis = 1.0;
    for (var i = 0u; i < n; i++) {
        vis = min(vis, smoothstep(-OCCLUDER_EDGE, OCCLUDER_EDGE, sd_round_rect(px, g.occluders[i], g.occluder_radius)));
    }
    return vis;
}

// The occluder test over the occluders of `tested`, bit i for the i-th of the
// first eight, in the loop's order: the same bits as `visibility` where the
// others give exactly 1. Once the compiler has unrolled the loop of known
// length each occluder is read at a fixed place, and with `tested` fixed when
// the program is made the others are left out of it.
fn visibility_of_fixed(px: vec2f, tested: u32) -> f32 {
    var vis = 1.0;
    for (var i = 0u; i < 8u; i++) {
        if (((tested >> i) & 1u) != 0u) {
            vis = min(vis, smoothstep(-OCCLUDER_EDGE, OCCLUDER_EDGE, sd_round_rect(px, g.occluders[i], g.occluder_radius)));
        }
    }
    return vis;
}

fn premul(colour: vec3f, a: f32) -> vec4f {
    let k = clamp(a, 0.0, 1.0);
    return vec4f(colour * k, k);
}

struct FsIn {
    @builtin(position) pos: vec4f,
};

// One triangle that covers the whole target.
@vertex
fn vs_full(@builtin(vertex_index) v: u32) -> FsIn {
    let uv = vec2f(f32((v << 1u) & 2u), f32(v & 2u));
    var o: FsIn;
    o.pos = vec4f(uv * 2.0 - 1.0, 0.0, 1.0);
    return o;
}

// Corner v of a tile quad drawn as a strip of two triangles, from its corners
// in clip space (left, top, right, bottom).
fn tile_corner(v: u32, tile: vec4f) -> vec4f {
    return vec4f(select(tile.x, tile.z, (v & 1u) != 0u), select(tile.y, tile.w, (v & 2u) != 0u), 0.0, 1.0);
}

// A quad over one tile, its corners in clip space (left, top, right, bottom),
// one instance per tile: the full-screen programs drawn only where they can
// show something. Fragments see the same pixel positions as under vs_full.
@vertex
fn vs_tile(@builtin(vertex_index) v: u32, @location(0) tile: vec4f) -> FsIn {
    var o: FsIn;
    o.pos = tile_corner(v, tile);
    return o;
}
