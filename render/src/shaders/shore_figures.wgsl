// Sprites: the figures of the shore, the mist and the meadow, after
// winter_figures.wgsl.

// A fan shell with ribs and a scalloped rim, in a soft pastel.
fn shell_shape(uv: vec2f, seed: f32, aa: f32) -> vec4f {
    let d = uv - vec2f(0.0, -0.75);
    let r = length(d);
    let ang = atan2(d.x, d.y);
    let fan = max(r - (1.45 + 0.07 * cos(16.0 * ang)), abs(ang) - 0.95);
    var acc = layer_on(vec4f(0.0), fan, aa, pastel(seed));
    let rib = abs(fract(16.0 * ang / 6.2832 + 0.5) - 0.5);
    if (fan < 0.0) {
        let k = (1.0 - smoothstep(0.05, 0.12, rib)) * smoothstep(0.2, 0.6, r);
        acc = vec4f(mix(acc.rgb, 0.78 * acc.rgb, k), acc.a);
    }
    return layer_on(acc, sd_box(uv, vec2f(0.0, -0.78), vec2f(0.32, 0.12), 0.05), aa, 0.85 * pastel(seed));
}

// A five-armed star, one arm up, with light speckles.
fn starfish_shape(uv: vec2f, seed: f32, aa: f32) -> vec4f {
    let k1 = vec2f(0.809016994, -0.587785252);
    let k2 = vec2f(-0.809016994, -0.587785252);
    var p = vec2f(abs(uv.x), uv.y);
    p -= 2.0 * max(dot(p, k1), 0.0) * k1;
    p -= 2.0 * max(dot(p, k2), 0.0) * k2;
    p.x = abs(p.x);
    p.y -= 0.95;
    let e = vec2f(0.323, -0.5225);
    let t = clamp(dot(p, e) / dot(e, e), 0.0, 1.0);
    let d = length(p - t * e) * sign(p.y * e.x - p.x * e.y) - 0.08;
    let col = mix(vec3f(0.98, 0.55, 0.42), vec3f(0.99, 0.70, 0.45), fract(0.37 * seed));
    var acc = layer_on(vec4f(0.0), d, aa, col);
    if (hash21(floor(6.0 * uv) + seed) >= 0.82 && d <= -0.05) {
        acc = vec4f(mix(acc.rgb, vec3f(1.0, 0.92, 0.85), 0.8), acc.a);
    }
    return acc;
}

// A polished stone with a highlight.
fn pebble_shape(uv: vec2f, seed: f32, aa: f32) -> vec4f {
    let d = length(uv / vec2f(1.0, 0.62)) - 0.9;
    let col = mix(vec3f(0.62, 0.66, 0.72), vec3f(0.80, 0.72, 0.62), fract(0.71 * seed));
    let acc = layer_on(vec4f(0.0), d * 0.62, aa, col);
    let shine = 0.25 * acc.a * (1.0 - smoothstep(0.0, 0.35, length(uv - vec2f(-0.3, 0.22))));
    return vec4f(acc.rgb + shine, acc.a);
}

// A crab: legs stepping with the walk phase, claws, body, eyes on stalks.
fn crab_shape(uv: vec2f, walk: f32, aa: f32) -> vec4f {
    let red = vec3f(0.95, 0.42, 0.30);
    let dark = vec3f(0.78, 0.30, 0.22);
    var acc = vec4f(0.0);
    for (var k = 0; k < rolled(3); k++) {
        let kf = f32(k);
        for (var side = 0; side < rolled(2); side++) {
            let s = f32(side) * 2.0 - 1.0;
            let foot = vec2f(s * (0.72 + 0.12 * kf), -0.75 + s * 0.08 * sin(3.0 * walk + 2.1 * kf));
            acc = layer_on(acc, seg_dist(uv, vec2f(s * (0.35 + 0.12 * kf), -0.25), foot) - 0.05, aa, dark);
        }
    }
    for (var side = 0; side < rolled(2); side++) {
        let s = f32(side) * 2.0 - 1.0;
        acc = layer_on(acc, seg_dist(uv, vec2f(s * 0.45, 0.0), vec2f(s * 0.75, 0.28)) - 0.06, aa, dark);
        let pincer = max(sd_disc(uv, vec2f(s * 0.8, 0.38), 0.2), -sd_disc(uv, vec2f(s * 0.86, 0.55), 0.11));
        acc = layer_on(acc, pincer, aa, red);
    }
    acc = layer_on(acc, sd_ellipse(uv, vec2f(0.0, -0.08), vec2f(0.62, 0.42)), 2.0 * aa, red);
    for (var side = 0; side < rolled(2); side++) {
        let s = f32(side) * 2.0 - 1.0;
        acc = layer_on(acc, seg_dist(uv, vec2f(s * 0.18, 0.2), vec2f(s * 0.22, 0.48)) - 0.035, aa, dark);
        acc = layer_on(acc, sd_disc(uv, vec2f(s * 0.22, 0.52), 0.11), aa, vec3f(1.0));
        acc = layer_on(acc, sd_disc(uv, vec2f(s * 0.24, 0.53), 0.055), aa, vec3f(0.1));
    }
    for (var side = 0; side < rolled(2); side++) {
        let s = f32(side) * 2.0 - 1.0;
        acc = soft_spot(acc, uv, vec2f(s * 0.32, -0.08), 0.1, 0.8, vec3f(1.0, 0.65, 0.62));
    }
    return acc;
}

// A paper boat: a folded sail over a trapezoid hull.
fn boat_shape(uv: vec2f, aa: f32) -> vec4f {
    let sail = max(1.4 * abs(uv.x) + uv.y - 0.85, -uv.y - 0.05);
    var acc = layer_on(vec4f(0.0), sail * 0.7, aa, select(vec3f(0.94, 0.95, 0.97), vec3f(0.84, 0.86, 0.90), uv.x >= 0.0));
    let wh = mix(0.62, 1.0, clamp((uv.y + 0.6) / 0.55, 0.0, 1.0));
    let hull = max(abs(uv.x) - wh, max(uv.y + 0.05, -0.6 - uv.y));
    acc = layer_on(acc, hull * 0.7, aa, vec3f(1.0));
    if (hull < 0.0) {
        acc = vec4f(mix(acc.rgb, vec3f(0.80, 0.84, 0.92), 1.0 - smoothstep(0.0, 0.04, abs(uv.y + 0.25))), acc.a);
    }
    return acc;
}

// A fish facing by dir, orange or blue by seed.
fn fish_shape(uv: vec2f, dir: f32, seed: f32, aa: f32) -> vec4f {
    let p = facing(uv, dir);
    let col = select(vec3f(0.40, 0.75, 0.95), vec3f(0.99, 0.60, 0.25), fract(0.43 * seed) < 0.5);
    let tail = max(abs(p.y) + 0.9 * (p.x + 0.45), max(p.x + 0.45, -(p.x + 1.0)));
    var acc = layer_on(vec4f(0.0), tail * 0.7, aa, 0.85 * col);
    let body = sd_ellipse(p, vec2f(0.1, 0.0), vec2f(0.62, 0.34));
    acc = layer_on(acc, body, 2.0 * aa, col);
    if (body < 0.0) {
        acc = vec4f(mix(acc.rgb, vec3f(1.0), 0.8 * (1.0 - smoothstep(0.0, 0.05, abs(p.x + 0.05)))), acc.a);
    }
    return layer_on(acc, sd_disc(p, vec2f(0.45, 0.08), 0.07), aa, vec3f(0.1));
}

// A dewy web spun into one corner of the quad: spokes, wall threads, then the
// spiral. color.r and color.g pick the corner, color.b is how torn it is.
fn web_shape(v: VOut, progress: f32) -> vec4f {
    let pi = 3.14159265;
    let dx = select(1.0, -1.0, v.color.r > 0.5);
    let dy = select(1.0, -1.0, v.color.g > 0.5);
    let corner = vec2f(-dx, dy);
    let w = (v.uv - corner) * vec2f(dx, -dy) * 0.5;
    let r = length(w);
    let ang = atan2(w.y, w.x);
    let px = 1.0 / (2.0 * max(v.size_px, 1.0));
    let tear = v.color.b;
    let seed = v.seed;
    let sector = ang / (pi / 12.0);

    var threads = 0.0;
    let reach = 0.98 * clamp(2.0 * progress, 0.0, 1.0);
    let k = clamp(round(sector), 1.0, 5.0);
    let spoke_len = select(reach, 0.3, hash21(vec2f(k, seed)) < 0.8 * tear);
    if (spoke_len > 0.0) {
        let tip = spoke_len * vec2f(cos(k * pi / 12.0), sin(k * pi / 12.0));
        threads = max(threads, 1.0 - smoothstep(0.7 * px, 1.7 * px, seg_dist(w, vec2f(0.0), tip)));
    }
    if (reach > 0.0) {
        let wall_x = seg_dist(w, vec2f(0.0), vec2f(reach, 0.0));
        let wall_y = seg_dist(w, vec2f(0.0), vec2f(0.0, reach));
        threads = max(threads, 0.6 * (1.0 - smoothstep(0.7 * px, 1.7 * px, min(wall_x, wall_y))));
    }

    var dew = 0.0;
    let rings = 8.0 * clamp((progress - 0.4) / 0.6, 0.0, 1.0);
    let sag = 1.0 - 0.06 * sin(pi * fract(sector));
    for (var j = 0; j < rolled(8); j++) {
        let jf = f32(j);
        if (jf >= rings) {
            break;
        }
        let radius = (0.16 + 0.105 * jf) * sag;
        let torn = hash21(vec2f(7.0 * jf + floor(sector), seed)) < tear;
        if (ang > 0.0 && ang < pi / 2.0 && !torn) {
            threads = max(threads, 1.0 - smoothstep(0.7 * px, 1.7 * px, abs(r - radius)));
            let along = fract(3.0 * sector + 0.37 * jf);
            if (hash21(vec2f(jf, floor(3.0 * sector)) + seed) > 0.55) {
                let dd = length(vec2f((along - 0.5) * radius * (pi / 2.0) / 18.0, r - radius));
                dew = max(dew, 1.0 - smoothstep(1.2 * px, 2.4 * px, dd));
            }
        }
    }
    let rgb = mix(vec3f(0.88, 0.90, 0.95), vec3f(1.0), dew);
    return vec4f(rgb, max(0.6 * threads, dew * (0.75 + 0.25 * sin(2.5 * g.time + seed + 20.0 * r))));
}

// A mushroom: pale stem, round cap, red with white spots or brown with a
// light rim.
fn mushroom_shape(uv: vec2f, seed: f32, aa: f32) -> vec4f {
    let red = fract(0.37 * seed) < 0.55;
    let cap_col = select(vec3f(0.78, 0.50, 0.30), vec3f(0.92, 0.28, 0.25), red);
    var acc = layer_on(vec4f(0.0), sd_box(uv, vec2f(0.0, -0.55), vec2f(0.24, 0.45), 0.12), aa, vec3f(0.97, 0.93, 0.84));
    let cap = max(sd_ellipse(uv, vec2f(0.0, -0.12), vec2f(0.95, 0.82)), -(uv.y + 0.12));
    acc = layer_on(acc, cap * 0.8, aa, cap_col);
    acc = layer_on(acc, sd_box(uv, vec2f(0.0, -0.14), vec2f(0.8, 0.05), 0.04), aa, 0.7 * cap_col);
    if (red) {
        for (var k = 0; k < rolled(4); k++) {
            let kf = f32(k);
            let c = vec2f(-0.5 + 0.34 * kf + 0.08 * sin(seed + kf), 0.15 + 0.3 * fract(0.7 * seed + 0.41 * kf));
            acc = layer_on(acc, max(sd_disc(uv, c, 0.11), cap), aa, vec3f(1.0, 0.97, 0.94));
        }
    } else {
        acc = layer_on(acc, max(cap, -(cap + 0.12)), aa, 1.25 * cap_col);
    }
    return acc;
}

// A hedgehog facing by dir, its feet stepping with the walk phase.
fn hedgehog_shape(uv: vec2f, dir: f32, walk: f32, aa: f32) -> vec4f {
    let p = facing(uv, dir);
    var acc = vec4f(0.0);
    for (var k = 0; k < rolled(2); k++) {
        let kf = f32(k);
        let c = vec2f(-0.35 + 0.55 * kf + 0.06 * sin(3.0 * walk + 3.14 * kf), -0.62);
        acc = layer_on(acc, sd_box(p, c, vec2f(0.09, 0.1), 0.04), aa, vec3f(0.42, 0.30, 0.22));
    }
    let d = p - vec2f(-0.12, -0.18);
    let spikes = select(0.0, 0.1 * abs(sin(11.0 * atan2(d.y, d.x))), d.y >= -0.25);
    acc = layer_on(acc, (length(d / vec2f(0.82, 0.55)) - 1.0 - spikes) * 0.6, aa, vec3f(0.50, 0.34, 0.24));
    if (d.y > -0.1) {
        acc = layer_on(acc, (length(d / vec2f(0.68, 0.42)) - 1.0) * 0.6, aa, vec3f(0.60, 0.43, 0.30));
    }
    acc = layer_on(acc, sd_ellipse(p, vec2f(0.55, -0.32), vec2f(0.38, 0.27)), 2.0 * aa, vec3f(0.96, 0.86, 0.72));
    acc = layer_on(acc, sd_disc(p, vec2f(0.92, -0.3), 0.07), aa, vec3f(0.18, 0.12, 0.1));
    acc = layer_on(acc, sd_disc(p, vec2f(0.55, -0.2), 0.055), aa, vec3f(0.12, 0.1, 0.1));
    return soft_spot(acc, p, vec2f(0.5, -0.4), 0.09, 0.7, vec3f(1.0, 0.68, 0.66));
}

// A round spider with eight bent legs and big eyes.
fn spider_shape(uv: vec2f, aa: f32) -> vec4f {
    let ink = vec3f(0.18, 0.17, 0.22);
    var acc = vec4f(0.0);
    for (var k = 0; k < rolled(4); k++) {
        let y = 0.25 - 0.22 * f32(k);
        for (var side = 0; side < rolled(2); side++) {
            let s = f32(side) * 2.0 - 1.0;
            let knee = vec2f(s * 0.62, y + 0.28);
            acc = layer_on(acc, seg_dist(uv, vec2f(s * 0.25, 0.6 * y), knee) - 0.045, aa, ink);
            acc = layer_on(acc, seg_dist(uv, knee, vec2f(s * 0.9, y - 0.25)) - 0.04, aa, ink);
        }
    }
    acc = layer_on(acc, sd_ellipse(uv, vec2f(0.0), vec2f(0.45, 0.5)), 2.0 * aa, ink);
    for (var side = 0; side < rolled(2); side++) {
        let s = f32(side) * 2.0 - 1.0;
        acc = layer_on(acc, sd_disc(uv, vec2f(s * 0.16, 0.05), 0.13), aa, vec3f(1.0));
        acc = layer_on(acc, sd_disc(uv, vec2f(s * 0.16, 0.02), 0.065), aa, vec3f(0.05));
    }
    return acc;
}

// A butterfly whose four wings narrow as they flap.
fn butterfly_shape(uv: vec2f, seed: f32, flap: f32, aa: f32) -> vec4f {
    let k = fract(0.29 * seed);
    var wing = vec3f(0.98, 0.62, 0.78);
    if (k > 0.75) {
        wing = vec3f(1.0, 0.85, 0.35);
    } else if (k > 0.5) {
        wing = vec3f(0.55, 0.82, 1.0);
    } else if (k > 0.25) {
        wing = vec3f(0.70, 0.62, 0.98);
    }
    let open = 0.25 + 0.75 * abs(cos(flap));
    let q = vec2f(abs(uv.x) / max(open, 0.05), uv.y);
    let upper = sd_ellipse(q, vec2f(0.48, 0.3), vec2f(0.5, 0.55));
    var acc = layer_on(vec4f(0.0), upper * 0.4, aa, wing);
    acc = layer_on(acc, sd_ellipse(q, vec2f(0.38, -0.38), vec2f(0.36, 0.38)) * 0.3, aa, 0.9 * wing);
    acc = layer_on(acc, max(sd_disc(q, vec2f(0.55, 0.38), 0.14), upper), aa, vec3f(1.0));
    let body_col = vec3f(0.22, 0.2, 0.26);
    acc = layer_on(acc, sd_ellipse(uv, vec2f(0.0), vec2f(0.08, 0.55)), 6.0 * aa, body_col);
    acc = layer_on(acc, seg_dist(uv, vec2f(0.0, 0.5), vec2f(-0.18, 0.85)) - 0.025, aa, body_col);
    return layer_on(acc, seg_dist(uv, vec2f(0.0, 0.5), vec2f(0.18, 0.85)) - 0.025, aa, body_col);
}

// A meadow plant: kind = floor(seed / 100) (0 daisy, 1 tulip, 2 clover,
// 3 dandelion, 4 grass tuft), growth from state, bent by sway.
fn flower_shape(uv: vec2f, seed: f32, state: f32, sway: f32, aa: f32) -> vec4f {
    let kind = floor(seed / 100.0);
    let v = fract(0.0137 * seed);
    let growth = min(state, 1.0);
    let green = vec3f(0.45, 0.72, 0.38);
    let b = 0.8 * sway;
    let hy = (uv.y + 1.0) * 0.5;
    let stem_x = b * hy * hy;
    var acc = vec4f(0.0);

    if (kind == 4.0) {
        let half_width = 0.1 * (1.0 - 0.4 * (uv.y + 1.0));
        for (var i = -1; i <= rolled(1); i++) {
            let f = f32(i);
            let knee = vec2f(0.12 * f + 0.4 * sway, 0.0);
            let tip = vec2f(0.45 * f + 1.2 * sway, 0.95 - 0.3 * abs(f));
            let d = min(seg_dist(uv, vec2f(0.15 * f, -1.0), knee), seg_dist(uv, knee, tip)) - half_width;
            acc = layer_on(acc, d, aa, mix(vec3f(0.40, 0.68, 0.34), vec3f(0.55, 0.80, 0.42), v + 0.1 * f));
        }
        return acc;
    }

    if (kind == 2.0) {
        acc = layer_on(acc, abs(uv.x - 0.5 * stem_x) - 0.05, aa, 0.9 * green);
        let centre = vec2f(0.5 * b * 0.105625, -0.35);  // half the stem's x at y = -0.35
        for (var k = 0; k < 3; k++) {
            let kf = f32(k);
            let a = 1.5707963 + (kf - 1.0) * 2.0943951;
            let c = centre + 0.3 * growth * vec2f(cos(a), sin(a));
            acc = layer_on(acc, sd_disc(uv, c, 0.3 * growth), aa, mix(green, vec3f(0.55, 0.82, 0.45), 0.3 * kf));
        }
        return acc;
    }

    acc = layer_on(acc, max(abs(uv.x - stem_x) - 0.05, max(uv.y - 0.55, -1.0 - uv.y)), aa, green);
    let leaf_at = vec2f(b * 0.075625 + 0.18, -0.45);  // beside the stem at y = -0.45
    acc = layer_on(acc, sd_ellipse(rot2(uv - leaf_at, -0.6), vec2f(0.0), vec2f(0.24, 0.09)), 3.0 * aa, 1.05 * green);
    let head = vec2f(b * 0.600625, 0.55);
    let radius = 0.36 * (0.35 + 0.65 * growth);
    let d = uv - head;
    let len = length(d);
    let ang = atan2(d.y, d.x);
    if (kind == 0.0) {
        acc = layer_on(acc, len - radius * (0.75 + 0.25 * abs(cos(4.0 * ang))), aa, vec3f(1.0, 0.99, 0.97));
        return layer_on(acc, len - 0.38 * radius, aa, vec3f(1.0, 0.82, 0.25));
    }
    if (kind == 1.0) {
        var col = vec3f(0.78, 0.58, 0.95);
        if (v <= 0.33) {
            col = vec3f(0.98, 0.55, 0.65);
        } else if (v <= 0.66) {
            col = vec3f(0.95, 0.40, 0.40);
        }
        let e = d / vec2f(0.8 * radius, radius);
        let cup = max(length(e) - 1.0, e.y - 0.6 - 0.25 * abs(sin(4.7 * e.x)));
        acc = layer_on(acc, cup * radius, aa, col);
        if (cup < 0.0) {
            let sheen = 0.35 * (1.0 - smoothstep(0.0, 0.2, length(e - vec2f(-0.35, 0.1))));
            acc = vec4f(mix(acc.rgb, vec3f(1.0), sheen), acc.a);
        }
        return acc;
    }
    if (state >= 2.0) {
        // A seed ball: fine rays with tip dots.
        let k = round(ang / 0.3);
        let reach = 1.25 * radius;
        var thread = 1.0 - smoothstep(0.015, 0.015 + aa, abs(len * sin(ang - 0.3 * k)));
        if (len > reach) {
            thread = 0.0;
        }
        let tip_at = head + reach * vec2f(cos(0.3 * k), sin(0.3 * k));
        let tip = 1.0 - smoothstep(0.04, 0.04 + aa, length(uv - tip_at));
        let ball = max(thread, tip);
        acc = vec4f(mix(acc.rgb, vec3f(1.0), ball), max(acc.a, 0.95 * ball));
        return layer_on(acc, len - 0.15 * radius, aa, vec3f(0.85, 0.82, 0.7));
    }
    acc = layer_on(acc, len - radius * (0.85 + 0.15 * abs(sin(9.0 * ang))), aa, vec3f(1.0, 0.85, 0.2));
    return layer_on(acc, len - 0.45 * radius, aa, vec3f(1.0, 0.75, 0.15));
}

// A lamb: woolly body, dark face, ear, tuft and legs; a negative phase means
// grazing, head down and legs still.
fn lamb_shape(uv: vec2f, dir: f32, phase: f32, aa: f32) -> vec4f {
    let p = facing(uv, dir);
    let grazing = phase < 0.0;
    let dark = vec3f(0.25, 0.22, 0.24);
    let wool = vec3f(0.98, 0.97, 0.95);
    var acc = vec4f(0.0);
    for (var k = 0; k < rolled(2); k++) {
        let kf = f32(k);
        let swing = select(0.07 * sin(3.0 * phase + 3.14 * kf), 0.0, grazing);
        acc = layer_on(acc, sd_box(p, vec2f(-0.35 + 0.55 * kf + swing, -0.62), vec2f(0.07, 0.2), 0.04), aa, dark);
    }
    var fleece = 1e9;
    for (var k = 0; k < 7; k++) {
        let kf = f32(k);
        fleece = min(fleece, sd_disc(p, vec2f(-0.1 + 0.42 * cos(0.9 * kf), -0.05 + 0.22 * sin(0.9 * kf)), 0.3));
    }
    acc = layer_on(acc, fleece, aa, wool);
    let h = select(vec2f(0.62, 0.12), vec2f(0.68, -0.32), grazing);
    acc = layer_on(acc, sd_ellipse(p, h, vec2f(0.24, 0.3)), 4.0 * aa, dark);
    acc = layer_on(acc, sd_ellipse(p, h + vec2f(-0.18, 0.2), vec2f(0.16, 0.08)), 6.0 * aa, 1.3 * dark);
    acc = layer_on(acc, sd_disc(p, h + vec2f(-0.02, 0.24), 0.15), aa, wool);
    acc = layer_on(acc, sd_disc(p, h + vec2f(0.08, 0.04), 0.05), aa, vec3f(1.0));
    return soft_spot(acc, p, h + vec2f(0.1, -0.12), 0.07, 0.8, vec3f(1.0, 0.62, 0.68));
}

// ---- The figures by number ----------------------------------------------------

fn figure_shell(v: VOut, aa: f32) -> vec4f {
    return tinted(shell_shape(v.uv, v.seed, aa), v.color.rgb);
}

fn figure_starfish(v: VOut, aa: f32) -> vec4f {
    return tinted(starfish_shape(v.uv, v.seed, aa), v.color.rgb);
}

fn figure_pebble(v: VOut, aa: f32) -> vec4f {
    return tinted(pebble_shape(v.uv, v.seed, aa), v.color.rgb);
}

fn figure_crab(v: VOut, aa: f32) -> vec4f {
    return crab_shape(v.uv, v.aspect_raw, aa);
}

fn figure_boat(v: VOut, aa: f32) -> vec4f {
    return boat_shape(v.uv, aa);
}

fn figure_fish(v: VOut, aa: f32) -> vec4f {
    return fish_shape(v.uv, v.aspect_raw, v.seed, aa);
}

fn figure_web(v: VOut, aa: f32) -> vec4f {
    return web_shape(v, v.aspect_raw);
}

fn figure_mushroom(v: VOut, aa: f32) -> vec4f {
    return mushroom_shape(v.uv, v.seed, aa);
}

fn figure_hedgehog(v: VOut, aa: f32) -> vec4f {
    return hedgehog_shape(v.uv, v.seed, v.aspect_raw, aa);
}

fn figure_spider(v: VOut, aa: f32) -> vec4f {
    return spider_shape(v.uv, aa);
}

fn figure_butterfly(v: VOut, aa: f32) -> vec4f {
    return butterfly_shape(v.uv, v.seed, v.aspect_raw, aa);
}

fn figure_flower(v: VOut, aa: f32) -> vec4f {
    return flower_shape(v.uv, v.seed, v.aspect_raw, v.color.r, aa);
}

fn figure_lamb(v: VOut, aa: f32) -> vec4f {
    return lamb_shape(v.uv, v.seed, v.aspect_raw, aa);
}
