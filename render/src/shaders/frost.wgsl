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

@fragment
fn fs_main(f: FsIn) -> @location(0) vec4f {
    let px = f.pos.xy;
    // Sampled before any early return: implicit derivatives need uniform flow.
    let ice = textureSample(grid_tex, grid_samp, px / g.size).r;
    // Below 0.03 of ice the pixel is transparent whatever the noise: fbm is
    // at most 1, so front stays under 0.28, where cover is 0 and the pixel
    // would leave below. Leaving before the occluder loop lets the software
    // rasteriser stop that loop after one pass for groups of such pixels.
    if (ice < 0.03) {
        return vec4f(0.0);
    }
    let vis = visibility(px, 1000000.0);
    if (vis <= 0.0) {
        return vec4f(0.0);
    }
    let s = g.scale;
    let t = g.time;
    let p = px / (18.0 * s);
    let n = fbm(p * 0.5);
    let front = ice + (n - 0.5) * 0.5;
    let cover = smoothstep(0.28, 0.5, front);
    if (cover <= 0.001) {
        return vec4f(0.0);
    }
    let dense = smoothstep(0.45, 1.0, front);
    let width = mix(0.035, 0.16, dense);
    let c = crystals(p, width);
    let grain = vnoise(px / (2.0 * s));
    let tw = hash21(floor(px / (3.0 * s)));
    let sparkle = step(0.992, tw) * (0.5 + 0.5 * sin(3.0 * t + 40.0 * tw)) * cover;
    let haze = dense * dense * (0.10 + 0.12 * grain);
    let a = (cover * (0.55 * c + haze + 0.03) + 0.7 * sparkle) * g.intensity;
    let colour = mix(vec3f(0.78, 0.89, 1.0), vec3f(1.0), clamp(0.6 * c + sparkle, 0.0, 1.0));
    return premul(colour, min(a, 0.85)) * vis;
}
