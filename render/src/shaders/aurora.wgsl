// Aurora: three curtains of light, stars, and a glow over the highest windows.

fn smooth1(x: f32, seed: f32) -> f32 {
    return vnoise(vec2f(x, 13.7 * seed));
}

// A curtain's shape at one column: its lower edge (a fraction of the height
// from the top, waving slowly), its rays and its breathing. Nothing of it
// depends on the row.
struct Column {
    base: f32,
    rays: f32,
    breathe: f32,
};

fn curtain_column(uv_x: f32, aspect: f32, i: f32, t: f32) -> Column {
    let fx = uv_x * aspect * (0.8 + 0.3 * i) + 3.7 * i;
    let base = 0.16 + 0.05 * i + 0.08 * (smooth1(0.9 * fx + 0.03 * t * (1.0 + 0.4 * i), i) - 0.5)
        + 0.03 * sin(1.6 * fx + 0.18 * t + 2.0 * i);
    let warp = 1.8 * sin(2.3 * fx + 0.15 * t + i) + 0.9 * sin(5.1 * fx - 0.11 * t);
    let r1 = 0.5 + 0.5 * sin(14.0 * fx + warp + 0.2 * t);
    let r2 = 0.5 + 0.5 * sin(37.0 * fx + 2.0 * warp - 0.13 * t);
    let rr = 0.65 * r1 + 0.35 * r2;
    let rays = 0.3 + 0.7 * rr * rr;
    let breathe = 0.75 + 0.25 * sin(0.3 * t + 0.7 * fx + 2.1 * i);
    return Column(base, rays, breathe);
}

// The light of curtain i at a pixel of its column, uv_y down the screen.
fn curtain(col: Column, uv_y: f32, i: f32, ripple: f32) -> vec3f {
    let d = uv_y - col.base + ripple;
    // Below the edge the light falls off fast, above it slowly.
    let v = exp(select(d / (0.10 + 0.04 * i), -d * d / 0.0006, d > 0.0));
    var colour = mix(vec3f(0.22, 1.0, 0.58), vec3f(0.15, 0.8, 0.95), 0.45 * i);
    colour = mix(colour, vec3f(0.80, 0.40, 1.0), ramp(-0.02, -0.16, d) * 0.8);
    return colour * v * col.rays * col.breathe;
}

// The three curtains' columns at pixel px, computed here.
fn columns_at(px: vec2f) -> array<Column, CURTAINS> {
    let uv = px / g.size;
    let aspect = g.size.x / g.size.y;
    var columns: array<Column, CURTAINS>;
    for (var i = 0; i < i32(CURTAINS); i++) {
        columns[i] = curtain_column(uv.x, aspect, f32(i), g.time);
    }
    return columns;
}

// What a pixel's program runs, the same over a tile: the occluders and the
// windows whose terms can change it there (bit i for the i-th), and whether
// curtains and stars can reach it (1 or 0). A left-out occluder shows the
// tile whole and a left-out window's glow is exactly 0 there, so leaving them
// out moves no bit. Loops over these cost only the passes they take, where a
// branch would cost its body on every pixel.
struct Needs {
    occluders: u32,
    glows: u32,
    curtains: u32,
    stars: u32,
};

const EVERYTHING = Needs(0xffffffffu, 0xffffffffu, 1u, 1u);

// What a tiled program runs, fixed when its pipeline is made, for a group of
// tiles that all need the same: a part the group does not need is left out
// of its program, and the occluders and windows it does need are read at
// fixed places (bit i for the i-th of the first eight). Every bit set: each
// tile's own occluders or glows in a loop. The defaults run everything, as
// the per-tile needs decide.
override tile_curtains: bool = true;
override tile_stars: bool = true;
override tile_occluders: u32 = 0xffffffffu;
override tile_glows: u32 = 0xffffffffu;

// The first n bits.
fn first_bits(n: u32) -> u32 {
    return select((1u << n) - 1u, 0xffffffffu, n >= 32u);
}

// How much of px shows behind the occluders of `mask`.
fn visibility_of(px: vec2f, mask: u32) -> f32 {
    var vis = 1.0;
    var m = mask & first_bits(g.occluder_count);
    loop {
        if (m == 0u) {
            break;
        }
        let i = firstTrailingBit(m);
        m &= m - 1u;
        vis = min(vis, smoothstep(-OCCLUDER_EDGE, OCCLUDER_EDGE, sd_round_rect(px, g.occluders[i], g.occluder_radius)));
    }
    return vis;
}

// The glow of window r over px: it follows the rounded corners and fades
// GLOW_SIDES points down the sides.
fn window_glow(px: vec2f, r: vec4f) -> f32 {
    let s = g.scale;
    let rad = min(g.occluder_radius, min(r.z * 0.5, r.w * 0.5));
    let dist_r = max(sd_round_rect(px, r, g.occluder_radius), 0.0);
    let sides = 1.0 - smoothstep(r.y + rad, r.y + rad + GLOW_SIDES * s, px.y);
    return exp(-dist_r / (GLOW_LENGTH * s)) * sides * (0.75 + 0.25 * sin(0.6 * g.time + 0.01 * r.x));
}

fn aurora(px: vec2f, columns: array<Column, CURTAINS>, needs: Needs) -> vec4f {
    var vis = 1.0;
    if (tile_occluders == 0xffffffffu) {
        vis = visibility_of(px, needs.occluders);
    } else {
        vis = visibility_of_fixed(px, tile_occluders);
    }
    if (vis <= 0.0) {
        return vec4f(0.0);
    }
    let uv = px / g.size;
    let s = g.scale;
    let t = g.time;

    // Near the cursor the curtains ripple outward and brighten.
    let cur = g.params[0].zw;
    let present = g.params[1].y;
    let dist = length(px - cur) / s;
    let near = present * exp(-dist / 200.0);
    let ripple = near * 0.018 * sin(dist / 16.0 - 5.0 * t);
    let boost = 1.0 + near * (0.6 + 1.2 * g.params[1].x);

    var c = vec3f(0.0);
    if (tile_curtains) {
        for (var once = 0u; once < needs.curtains; once++) {
            if (uv.y < CURTAINS_END) {
                for (var i = 0; i < i32(CURTAINS); i++) {
                    let fi = f32(i);
                    c += curtain(columns[i], uv.y, fi, ripple) * (0.85 - 0.2 * fi);
                }
                c *= (1.0 - smoothstep(0.30, CURTAINS_FADE_END, uv.y)) * boost;
            }
        }
    }

    if (tile_stars) {
        for (var once = 0u; once < needs.stars; once++) {
            if (uv.y < STARS_END) {
                let cell = floor(px / (STAR_CELL * s));
                let h = hash21(cell);
                if (h > STAR_THRESHOLD) {
                    let centre = (cell + vec2f(hash21(cell + STAR_X_SHIFT), hash21(cell + STAR_Y_SHIFT))) * STAR_CELL * s;
                    let r = length(px - centre) / s;
                    let size = STAR_SIZE_MIN + fract(13.0 * h);
                    let twinkle = 0.55 + 0.45 * sin(t * (1.0 + 2.0 * fract(7.0 * h)) + 40.0 * h);
                    let star = (1.0 - smoothstep(0.4 * size, size, r)) * twinkle * (1.0 - smoothstep(0.45, STARS_END, uv.y));
                    c += vec3f(0.95, 0.97, 1.0) * 0.9 * star;
                }
            }
        }
    }

    // Glow over the top edges of the highest windows, in the windows' order.
    var glow = 0.0;
    if (tile_glows == 0xffffffffu) {
        var lit = needs.glows & first_bits(g.rect_count);
        loop {
            if (lit == 0u) {
                break;
            }
            let k = firstTrailingBit(lit);
            lit &= lit - 1u;
            glow += window_glow(px, g.rects[k]);
        }
    } else {
        for (var k = 0u; k < 8u; k++) {
            if (((tile_glows >> k) & 1u) != 0u) {
                glow += window_glow(px, g.rects[k]);
            }
        }
    }
    c += vec3f(0.3, 0.95, 0.78) * min(glow, 1.2) * 0.5;

    // Light whose brightness is its own opacity, already premultiplied.
    let colour = min(1.25 * c, vec3f(1.0)) * g.intensity * 0.9;
    let a = max(colour.r, max(colour.g, colour.b));
    return vec4f(colour, a) * vis;
}

// Every pixel computes its own columns.
@fragment
fn fs_main(f: FsIn) -> @location(0) vec4f {
    return aurora(f.pos.xy, columns_at(f.pos.xy), EVERYTHING);
}

// The columns computed once for the whole screen: a target one pixel high per
// curtain and as wide as the screen, each texel the bits of its column's
// three values. The same operations as columns_at, so the same bits.
@fragment
fn fs_columns(f: FsIn) -> @location(0) vec4u {
    let columns = columns_at(f.pos.xy);
    let col = columns[min(u32(f.pos.y), CURTAINS - 1u)];
    return vec4u(bitcast<u32>(col.base), bitcast<u32>(col.rays), bitcast<u32>(col.breathe), 0u);
}

@group(1) @binding(0) var columns_tex: texture_2d<u32>;

struct TileIn {
    @builtin(position) pos: vec4f,
    @location(0) @interpolate(flat, either) needs: vec4u,
};

// A tile quad as vs_tile draws it, with what its pixels need.
@vertex
fn vs_needs(@builtin(vertex_index) v: u32, @location(0) tile: vec4f, @location(1) needs: vec4u) -> TileIn {
    var o: TileIn;
    o.pos = tile_corner(v, tile);
    o.needs = needs;
    return o;
}

// The pixels read their columns from that target.
@fragment
fn fs_tiled(f: TileIn) -> @location(0) vec4f {
    var columns: array<Column, CURTAINS>;
    for (var i = 0; i < i32(CURTAINS); i++) {
        let bits = textureLoad(columns_tex, vec2i(i32(f.pos.x), i), 0);
        columns[i] = Column(bitcast<f32>(bits.x), bitcast<f32>(bits.y), bitcast<f32>(bits.z));
    }
    return aurora(f.pos.xy, columns, Needs(f.needs.x, f.needs.y, f.needs.z, f.needs.w));
}
