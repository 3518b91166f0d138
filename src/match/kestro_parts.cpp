// The particle ring: 2048 Part records in the model; head is the oldest
// record still counted and count runs from it in ring order (slots modulo
// 2048). A full ring reuses its oldest record. Particles are fixed at birth
// and only aged here; the painter computes where each one is.
#include <cmath>
#include <cstring>

#include "kestro.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// A point uniformly in the disc of radius r around (x, y), by rejection in
// the square (bounded tries; the centre after that).
void _disc_point(Kestro& k, float r, float* px, float* py) {
    for (int tries = 0; tries < 64; tries++) {
        float u = (kestro_rand(k) % 2001 - 1000) / 1000.0f;
        float v = (kestro_rand(k) % 2001 - 1000) / 1000.0f;
        if (u * u + v * v <= 1.0f) {
            *px += u * r;
            *py += v * r;
            return;
        }
    }
}

void _spark(Kestro& k, float x, float y, float r_disc, float size_mul, bool head_start) {
    Part& p = part_init(k);
    std::memcpy(p.type, "spark", 6);
    float px = x, py = y;
    _disc_point(k, r_disc, &px, &py);
    p.r = static_cast<float>((kestro_rand(k) % 5) + 4) * size_mul;
    double dir = (kestro_rand(k) % 360) * kDeg;
    float speed = (kestro_rand(k) % 100) * 40.0f / 100.0f;
    p.vx = static_cast<float>(std::cos(dir) * speed);
    p.vy = static_cast<float>(std::sin(dir) * speed);
    if (head_start) {
        float f = ((kestro_rand(k) % 100) / 100.0f) / 40.0f;
        px += p.vx * f;
        py += p.vy * f;
    }
    p.x = px;
    p.y = py;
    p.life = static_cast<float>(0.5 + 0.2 * (kestro_rand(k) / 2147483648.0));
    p.q = static_cast<float>((kestro_rand(k) % 360) * kDeg);
    p.a = 1.0f;
    p.va = -1.0f / p.life;
}

}  // namespace

Part& part_init(Kestro& k) {
    if (k.parts_head < 0 || k.parts_head >= KESTRO_PARTS) k.parts_head = 0;
    if (k.parts_count < 0) k.parts_count = 0;
    int slot = (k.parts_head + k.parts_count) % KESTRO_PARTS;
    if (k.parts_count < KESTRO_PARTS)
        k.parts_count++;
    else
        k.parts_head = (k.parts_head + 1) % KESTRO_PARTS;
    Part& p = k.parts[slot];
    std::memset(&p, 0, sizeof(Part));
    p.in_use = 1;
    return p;
}

void parts_loop(Kestro& k, float dt) {
    if (k.parts_count < 1) {
        k.parts_count = 0;
        return;
    }
    if (k.parts_count > KESTRO_PARTS) k.parts_count = KESTRO_PARTS;
    if (k.parts_head < 0 || k.parts_head >= KESTRO_PARTS) k.parts_head = 0;
    int first_alive = -1;
    for (int i = 0; i < k.parts_count; i++) {
        Part& p = k.parts[(k.parts_head + i) % KESTRO_PARTS];
        p.age += dt;
        if (p.age >= p.life) p.in_use = 0;
        if (p.in_use && first_alive < 0) first_alive = i;
    }
    if (first_alive < 0) {
        k.parts_count = 0;
        return;
    }
    k.parts_head = (k.parts_head + first_alive) % KESTRO_PARTS;
    k.parts_count -= first_alive;
}

void parts_planet_explode(Kestro& k, float x, float y, float r) {
    // More than the ring holds would only overwrite itself.
    int count = kestro_f2i(static_cast<double>(r) * r / 35.0);
    if (count > KESTRO_PARTS) count = KESTRO_PARTS;
    for (int i = 0; i < count; i++) _spark(k, x, y, r, 3.0f, false);
}

void parts_ship_explode(Kestro& k, float x, float y) {
    for (int i = 0; i < 16; i++) _spark(k, x, y, 1.0f, 1.0f, true);
}
