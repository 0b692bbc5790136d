// Sprites: one quad per instance, a small figure drawn inside it by shape code.
//
// The sprites piece is this file, then winter_figures.wgsl (seed, shard,
// droplet, crust, icicle, flake, plow, snow segment, penguin), then
// shore_figures.wgsl (shell, starfish, pebble, crab, boat, fish, web,
// mushroom, hedgehog, spider, butterfly, flower, lamb). Each figure is
// `figure_<name>`, for the figure number SHAPE_<NAME> among the shared
// numbers at the head of the program (numbers.table). A program's `figure`,
// which picks one of them by the instance's shape, is written by the renderer
// with only the figures that program draws.
//
// Index: instance input and quad; fragment entry; drawing helpers.

struct Inst {
    @location(0) pos: vec2f,     // quad centre, px
    @location(1) size: f32,      // half the quad's height, px
    @location(2) rot: f32,       // radians, clockwise on screen
    @location(3) color: vec4f,   // straight alpha
    @location(4) shape: u32,
    @location(5) seed: f32,
    @location(6) aux: f32,
    @location(7) layer: f32,     // occluders from the front that may hide it
};

struct VOut {
    @builtin(position) pos: vec4f,
    @location(0) uv: vec2f,      // -1..1 across the quad, y up
    @location(1) color: vec4f,
    @location(2) @interpolate(flat, either) shape: u32,
    @location(3) seed: f32,
    @location(4) size_px: f32,
    @location(5) aspect: f32,
    @location(6) @interpolate(flat, either) layer: f32,
    @location(7) @interpolate(flat, either) aspect_raw: f32,
};

@vertex
fn vs_main(@builtin(vertex_index) vi: u32, inst: Inst) -> VOut {
    let c = vec2f(select(-1.0, 1.0, (vi & 1u) != 0u), select(-1.0, 1.0, (vi & 2u) != 0u));
    // Crust, icicle, plow and snow segment are stretched to `aux` wide.
    let stretched = inst.shape == SHAPE_CRUST || inst.shape == SHAPE_ICICLE || inst.shape == SHAPE_PLOW ||
                    inst.shape == SHAPE_SNOW_SEGMENT;
    var aspect = 1.0;
    if (stretched && inst.aux > 0.0) {
        aspect = inst.aux;
    }
    let off = vec2f(c.x * aspect * inst.size, c.y * inst.size);
    let cs = cos(inst.rot);
    let sn = sin(inst.rot);
    let p = inst.pos + vec2f(off.x * cs - off.y * sn, off.x * sn + off.y * cs);
    var o: VOut;
    o.pos = vec4f(p.x / g.size.x * 2.0 - 1.0, 1.0 - p.y / g.size.y * 2.0, 0.0, 1.0);
    o.uv = vec2f(c.x, -c.y);
    o.color = inst.color;
    o.shape = inst.shape;
    o.seed = inst.seed;
    o.size_px = inst.size;
    o.aspect = aspect;
    o.layer = inst.layer;
    o.aspect_raw = inst.aux;
    return o;
}

// ---- Fragment entry -----------------------------------------------------------

@fragment
fn fs_main(v: VOut) -> @location(0) vec4f {
    let vis = visibility(v.pos.xy, v.layer);
    if (vis <= 0.0) {
        discard;
    }
    let aa = 1.5 / max(v.size_px, 1.0);
    let fig = figure(v, aa);
    return premul(fig.rgb, fig.a * v.color.a * vis);
}

// ---- Drawing helpers --------------------------------------------------------

fn seg_dist(p: vec2f, a: vec2f, b: vec2f) -> f32 {
    let pa = p - a;
    let ba = b - a;
    let h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-12), 0.0, 1.0);
    return length(pa - ba * h);
}

fn sd_seg(p: vec2f, a: vec2f, b: vec2f) -> f32 {
    return seg_dist(p, a, b);
}

// Box centred at c with half extents hs, corners rounded by r inside them.
fn sd_box(p: vec2f, c: vec2f, hs: vec2f, r: f32) -> f32 {
    let q = abs(p - c) - hs + r;
    return length(max(q, vec2f(0.0))) + min(max(q.x, q.y), 0.0) - r;
}

fn sd_disc(p: vec2f, c: vec2f, r: f32) -> f32 {
    return length(p - c) - r;
}

// In units of the ellipse: 0 on its outline.
fn sd_ellipse(p: vec2f, c: vec2f, ab: vec2f) -> f32 {
    return length((p - c) / ab) - 1.0;
}

// The loop count n, read through the uniform block so that the shader compiler
// cannot unroll the loop. The software rasteriser runs every branch of this
// program for every pixel, pixels of other shapes masked off, and leaves a loop
// once no pixel of the group still runs it: a rolled loop then costs those
// pixels one pass instead of every unrolled copy. The occluder count is at most
// 32, so the shift always gives 0 and the count is exactly n.
fn rolled(n: i32) -> i32 {
    return n + i32(g.occluder_count >> 8u);
}

fn coverage(d: f32, w: f32) -> f32 {
    return 1.0 - smoothstep(-w, w, d);
}

// Paints the part of signed distance d over acc.
fn layer_on(acc: vec4f, d: f32, w: f32, col: vec3f) -> vec4f {
    let k = coverage(d, w);
    return vec4f(mix(acc.rgb, col, k), max(acc.a, k));
}

// Tints the colour toward col round c, leaving the alpha as it is.
fn soft_spot(acc: vec4f, p: vec2f, c: vec2f, r: f32, strength: f32, col: vec3f) -> vec4f {
    let k = strength * (1.0 - smoothstep(0.0, r, length(p - c)));
    return vec4f(mix(acc.rgb, col, k), acc.a);
}

fn rot2(p: vec2f, a: f32) -> vec2f {
    let c = cos(a);
    let s = sin(a);
    return vec2f(p.x * c - p.y * s, p.x * s + p.y * c);
}

fn pastel(seed: f32) -> vec3f {
    let k = fract(seed * 0.618);
    if (k < 0.25) {
        return vec3f(0.98, 0.78, 0.80);
    }
    if (k < 0.5) {
        return vec3f(0.99, 0.88, 0.74);
    }
    if (k < 0.75) {
        return vec3f(0.96, 0.94, 0.88);
    }
    return vec3f(0.92, 0.80, 0.92);
}

// x mirrored for a negative direction, so the figure's head lies at +x.
fn facing(uv: vec2f, dir: f32) -> vec2f {
    return vec2f(uv.x * select(1.0, -1.0, dir < 0.0), uv.y);
}

// A figure drawn white, in the instance's colour.
fn tinted(f: vec4f, tint: vec3f) -> vec4f {
    return vec4f(f.rgb * tint, f.a);
}
