// Teams, users and planets, and planet production.
//
// A planet copies its look (the 112 style bytes), production switch and mask
// from its owner, so the owner item must exist first; an owner index that is
// out of range or unused reads as an all-zero record.
#include <cstring>

#include "kestro.h"
#include "zem_log.h"

float planet_radius(float production) {
    float p = production - 15.0f;
    if (!(p > 0)) p = 0;  // NaN too
    return p * 12.0f / 85.0f + 12.0f;
}

Item& team_init(Kestro& k, char const* name, int color) {
    Item& it = item_init(k);
    if (it.n == 0) {
        // Mods name them, and may go on adding to a full table.
        zem_log("team_init: item table full, team \"%s\" not made\n", zem_log_excerpt_c(name ? name : "").c_str());
        return it;
    }
    it.has_style = 1;
    it.has_title = 1;
    it.render_color = static_cast<uint32_t>(color);
    kestro_text_set(it.title_value, sizeof(it.title_value), name);
    bool neutral = name && std::strcmp(name, "neutral") == 0;
    planet_style_init(k, it.n, color, color, neutral ? "neutral" : nullptr, nullptr, nullptr);
    return it;
}

Item& user_init(Kestro& k, char const* name, int color, int team) {
    Item& it = item_init(k);
    if (it.n == 0) {
        // Mods name them, and may go on adding to a full table.
        zem_log("user_init: item table full, user \"%s\" not made\n", zem_log_excerpt_c(name ? name : "").c_str());
        return it;
    }
    bool neutral = name && std::strcmp(name, "neutral") == 0;
    it.has_user = 1;
    it.has_style = 1;
    it.has_title = 1;
    it.render_color = it.fleet_color = it.planet_color = static_cast<uint32_t>(color);
    it.ships_production_enabled = 1;
    kestro_text_set(it.title_value, sizeof(it.title_value), name);
    it.user_neutral = neutral ? 1 : 0;
    it.user_team_n = team ? team : it.n;
    it.ui_ships_show_mask = 0x17;
    it.ui_to_mask = 0x0F;
    it.ui_fleet_redirect = 1;
    it.fleet_v_factor = 1.0f;
    it.ships_production_factor = 1.0f;
    it.ships_value_factor = 1.0f;
    kestro_text_set(it.fleet_image, sizeof(it.fleet_image), "ship");
    it.parts_style = 0;
    // A user without a team is its own team; its aura then takes its colour.
    uint32_t team_color = it.user_team_n == it.n
                              ? it.render_color
                              : kestro_item_read(k, it.user_team_n).render_color;
    planet_style_init(k, it.n, color, static_cast<int>(team_color),
                      neutral ? "neutral" : nullptr, nullptr, nullptr);
    return it;
}

Item& planet_init(Kestro& k, int owner, float x, float y, float production, float ships) {
    Item& it = item_init(k);
    if (it.n == 0) {
        zem_log("planet_init: item table full, planet not made");
        return it;
    }
    Item const& o = kestro_item_read(k, owner);
    it.has_planet = 1;
    it.has_style = 1;
    it.has_ships = 1;
    it.has_owner = 1;
    it.has_position = 1;
    it.has_title = 1;
    it.has_collide = 1;
    it.is_pickable = 1;
    it.ships_value = ships * o.ships_value_factor;
    it.ships_production = production;
    it.ships_production_enabled = o.ships_production_enabled;
    it.planet_mask = o.planet_mask;
    it.owner_n = owner;
    it.position_x = x;
    it.position_y = y;
    gc_gen_name(it);
    float r = planet_radius(production);
    it.planet_r = it.collide_r = it.fleet_r = r;
    it.mass = static_cast<float>(M_PI * static_cast<double>(r) * r);
    it.planet_seed = kestro_rand(k) % 9999;
    kestro_style_copy(it, o);
    // Planets push ship units; they only push each other while settling.
    it.collide_group = 1;
    it.collide_mask = 0;
    it.push_group = 0;
    return it;
}

void planet_loop(Kestro& k, Item& planet, float dt) {
    if (!planet.ships_production_enabled) return;
    Item const& o = kestro_item_read(k, planet.owner_n);
    double add = static_cast<double>(dt) * o.ships_production_factor * planet.ships_production / 50.0;
    planet.ships_value = static_cast<float>(planet.ships_value + add);
}
