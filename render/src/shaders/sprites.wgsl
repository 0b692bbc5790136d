// Sprites: one quad per instance, a small figure drawn inside it by shape code.
//
// Index: instance input and quad; drawing helpers; winter figures (seed,
// shard, droplet, crust, icicle, flake, plow, snow segment, penguin);
// fragment dispatch.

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
    let stretched = inst.shape == 3u || inst.shape == 4u || inst.shape == 6u || inst.shape == 7u;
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

// ---- Winter figures -----------------------------------------------------------

// A flying dandelion seed: filaments on top, a thin stem, a brown achene.
fn seed_shape(uv: vec2f, seed: f32, aa: f32, tint: vec3f) -> vec4f {
    let head = vec2f(0.0, 0.16);
    let d = uv - head;
    let r = length(d);
    let ang = atan2(d.x, d.y);  // 0 straight up, positive toward +x
    let k = clamp(round(ang / 0.21), -6.0, 6.0);
    let reach = 0.70 + 0.07 * sin(3.1 * k + seed);
    let w = 0.010 + 0.6 * aa;
    var filament = 1.0 - smoothstep(w, w + aa, abs(r * sin(ang - 0.21 * k)));
    if (r > reach || abs(ang) > 1.45) {
        filament = 0.0;
    }
    filament *= 0.55 + 0.45 * r / reach;
    let tip_at = head + reach * vec2f(sin(0.21 * k), cos(0.21 * k));
    let tip = 1.0 - smoothstep(0.03, 0.03 + aa, length(uv - tip_at));
    let rf = max(r - 0.15, 0.0);
    let fluff = select(0.0, exp(-9.0 * rf * rf) * 0.16, d.y >= -0.35);
    let stem = 1.0 - smoothstep(0.014, 0.014 + aa, seg_dist(uv, head, vec2f(0.0, -0.74)));
    let e = length((uv - vec2f(0.0, -0.80)) / vec2f(0.045, 0.085));
    let achene = 1.0 - smoothstep(1.0, 1.0 + 12.0 * aa, e);
    let white = max(filament, max(0.9 * tip, fluff));
    let alpha = max(white, max(0.85 * stem, achene));
    return vec4f(mix(tint, vec3f(0.58, 0.45, 0.33), achene * (1.0 - white)), alpha);
}

// An ice shard: a long rhombus in two facets, some with a glint.
fn shard_shape(uv: vec2f, seed: f32, aa: f32, tint: vec3f) -> vec4f {
    let d = abs(uv.x) / 0.38 + abs(uv.y);
    let cov = 1.0 - smoothstep(1.0 - 2.0 * aa, 1.0, d);
    let facet = select(0.72, 1.0, 0.6 * uv.x + 0.3 * uv.y > 0.0);
    let glint = smoothstep(0.85, 1.0, fract(seed)) * 0.3;
    return vec4f(tint * facet + glint, cov * 0.9);
}

fn droplet_shape(uv: vec2f) -> vec4f {
    return vec4f(1.0, 1.0, 1.0, 1.0 - smoothstep(0.55, 1.0, length(uv)));
}

// A piece of the snow layer: a capsule, white above and faintly blue below.
fn crust_shape(uv: vec2f, seed: f32, aa: f32, aspect: f32, tint: vec3f) -> vec4f {
    let p = vec2f(uv.x * aspect, uv.y);
    let d = sd_box(p, vec2f(0.0), vec2f(aspect, 1.0), 0.95 * min(aspect, 1.0));
    let alpha = 1.0 - smoothstep(-2.0 * aa, 0.0, d);
    let shade = mix(vec3f(0.82, 0.88, 0.97), vec3f(1.0), smoothstep(-1.0, 0.4, uv.y));
    return vec4f(tint * shade, alpha);
}

// A cone pointing down with a vertical highlight; edge is in units of the
// quad's half-width.
fn icicle_shape(uv: vec2f, seed: f32, edge: f32, tint: vec3f) -> vec4f {
    let t = (uv.y + 1.0) * 0.5;
    let width = t * (0.9 + 0.06 * sin(9.0 * uv.y + seed)) + 0.04;
    let cov = 1.0 - smoothstep(width - 1.5 * edge, width, abs(uv.x));
    let highlight = 0.45 * (1.0 - smoothstep(0.0, 0.15, abs(uv.x + 0.35 * width)));
    return vec4f(tint * (0.82 + 0.18 * t) + highlight, cov * (0.7 + 0.3 * t));
}

fn flake_shape(uv: vec2f) -> vec4f {
    return vec4f(1.0, 1.0, 1.0, 1.0 - smoothstep(0.35, 1.0, length(uv)));
}

// An orange snowplow: body, cab, steel blade in front, wheels, a beacon.
fn plow_shape(uv: vec2f, dir: f32, aspect: f32, edge: f32) -> vec4f {
    let sx = select(-1.0, 1.0, dir + 0.0001 >= 0.0);
    let p = vec2f(uv.x * aspect * sx, uv.y);
    let orange = vec3f(0.98, 0.62, 0.16);
    let dark_orange = vec3f(0.86, 0.48, 0.10);
    let steel = vec3f(0.62, 0.66, 0.72);
    let tyre = vec3f(0.16, 0.16, 0.18);
    let hub = vec3f(0.7, 0.7, 0.74);
    var acc = vec4f(0.0);
    acc = layer_on(acc, sd_box(p, vec2f(-0.62, -0.18), vec2f(0.95, 0.36), 0.12), edge, orange);
    acc = layer_on(acc, sd_box(p, vec2f(-0.62, 0.22), vec2f(0.85, 0.06), 0.03), edge, dark_orange);
    acc = layer_on(acc, sd_box(p, vec2f(0.55, 0.12), vec2f(0.45, 0.62), 0.16), edge, orange);
    acc = layer_on(acc, sd_box(p, vec2f(0.62, 0.32), vec2f(0.28, 0.24), 0.07), edge, vec3f(0.72, 0.88, 1.0));
    acc = layer_on(acc, sd_box(p, vec2f(1.12, -0.42), vec2f(0.18, 0.06), 0.02), edge, steel * 0.8);
    let blade = max(sd_box(p, vec2f(1.48, -0.5), vec2f(0.2, 0.5), 0.05), -sd_disc(p, vec2f(1.95, -0.25), 0.42));
    acc = layer_on(acc, blade, edge, steel);
    acc = layer_on(acc, sd_disc(p, vec2f(-1.15, -0.62), 0.36), edge, tyre);
    acc = layer_on(acc, sd_disc(p, vec2f(-1.15, -0.62), 0.15), edge, hub);
    acc = layer_on(acc, sd_disc(p, vec2f(0.55, -0.62), 0.36), edge, tyre);
    acc = layer_on(acc, sd_disc(p, vec2f(0.55, -0.62), 0.15), edge, hub);
    let blink = 0.45 + 0.55 * step(0.5, fract(g.time * 1.6));
    acc = layer_on(acc, sd_box(p, vec2f(0.5, 0.8), vec2f(0.13, 0.09), 0.05), edge,
                   vec3f(1.0, 0.55, 0.1) * blink + vec3f(0.2));
    acc = layer_on(acc, sd_box(p, vec2f(-0.05, 0.55), vec2f(0.05, 0.3), 0.02), edge, vec3f(0.35, 0.35, 0.38));
    return acc;
}

// One stretch of the snow layer between straight top and base lines (color.r,
// color.g: top at the left and right edge; color.b, seed: base), as fractions
// of the quad's height from its top edge. The fluffy top follows the target's
// x so neighbouring stretches meet seamlessly.
fn snow_segment(v: VOut) -> vec4f {
    let t = (v.uv.x + 1.0) * 0.5;
    let ny = (1.0 - v.uv.y) * 0.5;
    let unit = 2.0 * v.size_px;
    let s = g.scale;
    let x = v.pos.x;
    let fluff = (vnoise(vec2f(x / (9.0 * s), 3.7)) - 0.5) * 2.2 * s + (vnoise(vec2f(x / (3.0 * s), 9.1)) - 0.5) * 0.8 * s;
    let top = mix(v.color.r, v.color.g, t) - fluff / unit;
    let base = mix(v.color.b, v.seed, t);
    let edge = 0.8 / unit;
    if (top >= base - edge) {
        return vec4f(0.0);
    }
    let alpha = smoothstep(top - edge, top + edge, ny) * (1.0 - smoothstep(base - edge, base + edge, ny));
    let depth = (ny - top) * unit;
    let rgb = mix(vec3f(1.0), vec3f(0.80, 0.87, 0.97), smoothstep(1.5 * s, 14.0 * s, depth));
    return vec4f(rgb, alpha);
}

// A penguin sliding on its belly, feet kicking with time.
fn penguin_shape(uv: vec2f, dir: f32, time: f32, aa: f32) -> vec4f {
    let p = facing(uv, dir);
    let ink = vec3f(0.16, 0.18, 0.26);
    let orange = vec3f(1.0, 0.62, 0.22);
    let white = vec3f(0.97, 0.97, 1.0);
    let kick = 0.08 * sin(14.0 * time);
    var acc = vec4f(0.0);
    acc = layer_on(acc, sd_ellipse(p, vec2f(-0.92, -0.35 + kick), vec2f(0.16, 0.09)), 3.0 * aa, orange);
    acc = layer_on(acc, sd_ellipse(p, vec2f(-0.9, -0.2 - kick), vec2f(0.16, 0.09)), 3.0 * aa, orange);
    acc = layer_on(acc, sd_ellipse(p, vec2f(-0.1, -0.25), vec2f(0.85, 0.42)) * 0.6, aa, ink);
    acc = layer_on(acc, sd_ellipse(p, vec2f(-0.05, -0.38), vec2f(0.72, 0.26)) * 0.5, aa, white);
    acc = layer_on(acc, seg_dist(p, vec2f(-0.1, -0.05), vec2f(-0.55, 0.05)) - 0.07, aa, ink);
    acc = layer_on(acc, sd_disc(p, vec2f(0.72, -0.08), 0.3), aa, ink);
    acc = layer_on(acc, sd_ellipse(p, vec2f(0.78, -0.16), vec2f(0.17, 0.13)), 3.0 * aa, white);
    let beak = max(abs(p.y + 0.1) - 0.35 * (1.15 - p.x), max(p.x - 1.15, 0.95 - p.x));
    acc = layer_on(acc, beak, aa, orange);
    acc = layer_on(acc, sd_disc(p, vec2f(0.8, -0.02), 0.05), aa, vec3f(0.05));
    return soft_spot(acc, p, vec2f(0.72, -0.2), 0.08, 0.7, vec3f(1.0, 0.7, 0.72));
}

// ---- Fragment dispatch --------------------------------------------------------

@fragment
fn fs_main(v: VOut) -> @location(0) vec4f {
    let vis = visibility(v.pos.xy, v.layer);
    if (vis <= 0.0) {
        discard;
    }
    let aa = 1.5 / max(v.size_px, 1.0);
    var fig: vec4f;
    switch v.shape {
        case 0u: {
            fig = seed_shape(v.uv, v.seed, aa, v.color.rgb);
        }
        case 1u: {
            fig = shard_shape(v.uv, v.seed, aa, v.color.rgb);
        }
        case 3u: {
            fig = crust_shape(v.uv, v.seed, aa, v.aspect, v.color.rgb);
        }
        case 4u: {
            fig = icicle_shape(v.uv, v.seed, 1.5 / max(v.size_px * v.aspect, 1.0), v.color.rgb);
        }
        case 5u: {
            let f = flake_shape(v.uv);
            fig = vec4f(f.rgb * v.color.rgb, f.a);
        }
        case 6u: {
            fig = plow_shape(v.uv, v.seed, v.aspect, 2.0 / max(v.size_px, 1.0));
        }
        case 7u: {
            fig = snow_segment(v);
            if (fig.a <= 0.0) {
                discard;
            }
        }
        case 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 19u, 20u, 21u: {
            // Shapes of the later seasons: not drawn yet.
            fig = vec4f(0.0);
        }
        case 18u: {
            fig = penguin_shape(v.uv, v.seed, v.aspect_raw, aa);
        }
        default: {
            let f = droplet_shape(v.uv);
            fig = vec4f(f.rgb * v.color.rgb, f.a);
        }
    }
    return premul(fig.rgb, fig.a * v.color.a * vis);
}
