// One simulation step. Order: units move, arrive and fight, then free motion;
// the collision pass; fleet centres; then shown angles, production, physics
// and ageing; then particles. Both item passes read top afresh after each
// item, so items made during a pass are visited and freed ones skipped.
#include "kestro.h"

void sys_loop(Kestro& k, float dt, int particles) {
    if (!(dt > 0)) return;  // NaN too
    k.clock += dt;
    if (k.timer != 0) k.timer += dt;

    for (int i = 1; i < k.top; i++) {
        Item& it = k.items[i];
        if (it.in_use != 1) continue;
        if (it.is_unit) unit_loop(k, it, dt);
        if (it.in_use == 1 && it.has_motion) {
            it.position_x += it.motion_vx * dt;
            it.position_y += it.motion_vy * dt;
        }
    }

    collide_loop(k);
    fleets_loop(k);
    unit_plan_flush();

    for (int i = 1; i < k.top; i++) {
        Item& it = k.items[i];
        if (it.in_use != 1) continue;
        if (it.is_unit) unit_rotate(k, it, dt);
        if (it.has_planet) planet_loop(k, it, dt);
        if (it.has_physics) collide_physics(k, it);
        kestro_count_up(it.age);
        if (it.is_unit) unit_plan_steer(k, it);
    }
    unit_plan_flush();

    if (particles) parts_loop(k, dt);
}

void sys_loop0(Kestro& k) {
    for (int i = 1; i < k.top; i++) {
        Item& it = k.items[i];
        if (it.in_use == 1 && it.has_planet) planet_loop(k, it, 0);
    }
}
