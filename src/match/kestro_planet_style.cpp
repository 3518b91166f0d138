// Default planet looks by style name, written into an item's two sphere
// layers and two overlays (overlay 1 is the aura, overlay 0 the optional
// extra image).
#include <cstring>

#include "kestro.h"

namespace {

struct LayerStyle {
    bool on;
    bool own_color;  // layer colour = the given colour, else `color`
    uint32_t color;
    char const* image;
    uint32_t flags;
    float alpha;
};

struct PlanetStyle {
    char const* name;
    LayerStyle layer[2];
};

// The last row is the default (any other name, or none).
constexpr PlanetStyle kStyles[] = {
    {"neutral", {{true, true, 0, "planet-tex1", 0x1805, 0.5f}, {false, true, 0, "", 0, 0}}},
    {"gas", {{true, true, 0, "planet-tex2", 0xc09, 0.65f}, {false, true, 0, "", 0, 0}}},
    {"ice", {{false, true, 0, "", 0, 0}, {true, true, 0, "planet-tex3", 0xe09, 0.65f}}},
    {"lava",
     {{true, true, 0, "planet-tex0", 0x805, 1.0f}, {true, false, 0xffaa00, "planet-tex4", 0xa09, 1.0f}}},
    {nullptr, {{true, true, 0, "planet-tex0", 0x805, 1.0f}, {false, true, 0, "", 0, 0}}},
};

PlanetStyle const& _style_by_name(char const* name) {
    int last = static_cast<int>(sizeof(kStyles) / sizeof(kStyles[0])) - 1;
    for (int i = 0; name && i < last; i++)
        if (std::strcmp(kStyles[i].name, name) == 0) return kStyles[i];
    return kStyles[last];
}

}  // namespace

void planet_style_init(Kestro& k, int n, int color, int color2, char const* style,
                       char const* aura, char const* overlay) {
    Item* it = kestro_item(k, n);
    if (!it) return;
    for (auto& s : it->spheres) s.flags = 0;
    for (auto& o : it->overlays) o.on = 0;

    PlanetStyleOverlay& au = it->overlays[1];
    au.color = static_cast<uint32_t>(color2);
    kestro_text_set(au.image, sizeof(au.image), aura ? aura : "planet-aura");
    au.on = 1;

    PlanetStyle const& ps = _style_by_name(style);
    for (int l = 0; l < 2; l++) {
        LayerStyle const& ls = ps.layer[l];
        if (!ls.on) continue;
        PlanetStyleSphere& s = it->spheres[l];
        s.color = ls.own_color ? static_cast<uint32_t>(color) : ls.color;
        kestro_text_set(s.image, sizeof(s.image), ls.image);
        s.core = 0;
        s.flags = ls.flags;
        s.alpha = ls.alpha;
    }

    // The extra image goes into the record's own second overlay slot, the
    // one the painter reads; nothing is written past the style block.
    if (overlay) {
        PlanetStyleOverlay& ov = it->overlays[0];
        ov.color = static_cast<uint32_t>(color2);
        kestro_text_set(ov.image, sizeof(ov.image), overlay);
        ov.on = 1;
    }
}
