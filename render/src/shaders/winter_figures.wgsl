// Sprites: the winter figures, after sprites.wgsl.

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

// ---- The figures by number ----------------------------------------------------

fn figure_seed(v: VOut, aa: f32) -> vec4f {
    return seed_shape(v.uv, v.seed, aa, v.color.rgb);
}

fn figure_shard(v: VOut, aa: f32) -> vec4f {
    return shard_shape(v.uv, v.seed, aa, v.color.rgb);
}

fn figure_droplet(v: VOut, aa: f32) -> vec4f {
    return tinted(droplet_shape(v.uv), v.color.rgb);
}

fn figure_crust(v: VOut, aa: f32) -> vec4f {
    return crust_shape(v.uv, v.seed, aa, v.aspect, v.color.rgb);
}

fn figure_icicle(v: VOut, aa: f32) -> vec4f {
    return icicle_shape(v.uv, v.seed, 1.5 / max(v.size_px * v.aspect, 1.0), v.color.rgb);
}

fn figure_flake(v: VOut, aa: f32) -> vec4f {
    return tinted(flake_shape(v.uv), v.color.rgb);
}

fn figure_plow(v: VOut, aa: f32) -> vec4f {
    return plow_shape(v.uv, v.seed, v.aspect, 2.0 / max(v.size_px, 1.0));
}

fn figure_snow_segment(v: VOut, aa: f32) -> vec4f {
    let fig = snow_segment(v);
    if (fig.a <= 0.0) {
        discard;
    }
    return fig;
}

fn figure_penguin(v: VOut, aa: f32) -> vec4f {
    return penguin_shape(v.uv, v.seed, v.aspect_raw, aa);
}
