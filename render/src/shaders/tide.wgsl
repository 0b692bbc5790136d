// Tide: sand and water along the bottom, heights from a two-row grid.

@fragment
fn fs_main(f: FsIn) -> @location(0) vec4f {
    let px = f.pos.xy;
    let band = g.params[0].y;
    let spacing = g.params[0].z;
    let columns = f32(textureDimensions(grid_tex).x);
    // Column k is read at x = k × spacing, blended linearly in between.
    let u = (px.x / spacing + 0.5) / columns;
    let h = textureSample(grid_tex, grid_samp, vec2f(u, 0.25)).r * band;
    let sand = textureSample(grid_tex, grid_samp, vec2f(u, 0.75)).r * band;

    let vis = visibility(px, 1000000.0);
    if (vis <= 0.0) {
        return vec4f(0.0);
    }
    let s = g.scale;
    let t = g.time;
    let floor_y = g.size.y;
    let depth = px.y - (floor_y - h);
    let sand_depth = px.y - (floor_y - sand);
    if (sand_depth < -TIDE_SAND_EDGE && (h < 1.5 * s || depth < -TIDE_FOAM_REACH * s)) {
        return vec4f(0.0);
    }

    var acc = vec4f(0.0);
    if (sand > 1.0 * s) {
        let a_s = smoothstep(-0.8, 0.8, sand_depth);
        let grain = vnoise(px / (1.4 * s));
        let speck = step(0.93, hash21(floor(px / (2.0 * s))));
        var colour = mix(vec3f(0.97, 0.89, 0.72), vec3f(0.90, 0.78, 0.58), smoothstep(0.0, 18.0 * s, sand_depth));
        colour *= 0.94 + 0.08 * grain;
        colour = mix(colour, vec3f(0.72, 0.60, 0.46), 0.5 * speck);
        let wet = smoothstep(-1.0 * s, 2.0 * s, depth) * step(1.5 * s, h);
        colour = mix(colour, colour * vec3f(0.78, 0.80, 0.84), wet);
        acc = vec4f(colour * a_s, a_s);
    }

    if (h >= 1.5 * s && depth > -TIDE_FOAM_REACH * s) {
        let foam_line = 1.0 - smoothstep(0.0, 3.5 * s, abs(depth));
        let n = fbm(vec2f(px.x / (18.0 * s) - 0.6 * t, px.y / (9.0 * s)));
        let foam_body = smoothstep(0.55, 0.8, n) * (1.0 - smoothstep(0.0, 12.0 * s, depth)) * step(0.0, depth);
        let wt = clamp(depth / max(h, 1.0), 0.0, 1.0);
        var colour = mix(vec3f(0.42, 0.84, 0.92), vec3f(0.10, 0.46, 0.66), wt);
        let caustic = smoothstep(0.6, 0.9, fbm(vec2f(px.x / (30.0 * s) + 0.15 * t, px.y / (14.0 * s) - 0.25 * t))) * 0.25;
        colour += vec3f(caustic);
        let a_w = step(0.0, depth) * (0.38 + 0.22 * wt);
        let foam = clamp(0.9 * foam_line + 0.7 * foam_body, 0.0, 1.0);
        colour = mix(colour, vec3f(1.0), foam);
        let a = clamp(max(a_w, 0.9 * foam), 0.0, 1.0) * g.intensity;
        // Water over sand.
        acc = vec4f(colour * a, a) + acc * (1.0 - a);
    }
    return acc * vis;
}
