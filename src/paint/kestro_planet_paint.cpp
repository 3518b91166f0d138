// Planets as textured, lit spheres under the orthographic world view, and
// their flat overlay images (an aura and a second overlay).
//
// Meshes: [shape 0 smooth, 1 faceted][quality 0 low, 1 high][size 0..15],
// built once per run. A mesh of f faces has n = sqrt(f / 2) rings (smooth) or
// sqrt(f) rings (faceted) and 4 n (n - 1) triangles; the pole axis is y and
// every position is pushed out by 1 / cos(2 pi / 3.5 n) so the flat facets
// cover the unit circle.
//
// Lights: 0..2 fixed around the visible planets (diffuse per layer), 3 the
// layer's ambient tint, 4..7 the four fleets nearest in strength (only with
// video quality above 2).
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "colorblind.h"
#include "kestro_batch.h"
#include "kestro_ui.h"
#include "zem_log.h"

namespace {

// Draws visible planets as up to two lit, textured sphere layers each, then their flat images on
// top. planet_style_apply writes a style's layers and aura into the item, and the paint functions
// read them back from there. The sphere pass makes sure the meshes exist, gathers visible fleets,
// places the lights common to all planets, then sets light colours and culling again for each
// layer. Meshes, light list and overlay batch live in one global record, g_planet.
constexpr float kPi = 3.14159265358979f;

// Each distinct corner once, and the triangles as indices into them: the
// lit corners are computed once instead of once per triangle.
struct _Mesh {
    std::vector<float> pos, uv, nrm;
    // Sixteen bits are enough: the largest mesh built here, faceted with 128 faces, has n = 11 and
    // so 4 * 11 * 10 * 3 = 1320 corners even before sharing.
    std::vector<uint16_t> index;
    int count = 0;
};

// One visible fleet as a light source. Strength and key are worked out anew for each planet; n is
// the fleet's index in the item table, so its colour can still be found after sorting.
struct _Light {
    int key;
    float strength;
    float x, y;
    float weight;
    int n;
};

struct _PlanetPaintData {
    bool built = false;
    _Mesh meshes[2][2][16];
    std::vector<_Light> lights;
    GBatch batch;  // the overlay batch
    int prev[8] = {};
};

_PlanetPaintData g_planet;

// The world matrix scales depth by the view's scale, so a big planet close up
// reaches far beyond the screen projection's depth range. Depth is not
// tested, so it is squeezed while the spheres draw; lighting works in eye
// space and is not affected.
constexpr float kDepthSqueeze = 1.0f / 1024;

// Keeps the first of equal corners (position, texture coordinate and
// normal, bit for bit) and indexes the triangles into them.
void _mesh_share_corners(_Mesh& m, int corners) {
    std::map<std::array<uint32_t, 8>, uint16_t> seen;
    std::vector<float> pos, uv, nrm;
    m.index.clear();
    for (int v = 0; v < corners; v++) {
        float const f[8] = {m.pos[v * 3], m.pos[v * 3 + 1], m.pos[v * 3 + 2], m.uv[v * 2], m.uv[v * 2 + 1],
                            m.nrm[v * 3], m.nrm[v * 3 + 1], m.nrm[v * 3 + 2]};
        std::array<uint32_t, 8> key;
        std::memcpy(key.data(), f, sizeof f);
        // seen.size() is taken before the insertion, so a new corner gets the next free index; for
        // a known corner emplace returns the existing entry unchanged.
        auto found = seen.emplace(key, static_cast<uint16_t>(seen.size()));
        if (found.second) {
            pos.insert(pos.end(), f, f + 3);
            uv.insert(uv.end(), f + 3, f + 5);
            nrm.insert(nrm.end(), f + 5, f + 8);
        }
        m.index.push_back(found.first->second);
    }
    m.pos.swap(pos);
    m.uv.swap(uv);
    m.nrm.swap(nrm);
}

// Walks n rings from pole to pole, 2 n quads each, and writes separate triangles that
// _mesh_share_corners then turns into an indexed mesh. For 50 faces a smooth mesh gets n = 5 and
// 80 triangles, a faceted one n = 7 and 168.
void _mesh_build(_Mesh& m, int faces, bool faceted) {
    int n = static_cast<int>(std::sqrt(faceted ? static_cast<float>(faces) : faces / 2.0f));
    if (n < 2) n = 2;
    float k = 1 / std::cos(2 * kPi / (3.5f * n));
    int cap = 4 * n * n;
    m.pos.assign(cap * 9, 0);
    m.uv.assign(cap * 6, 0);
    m.nrm.assign(cap * 9, 0);
    int t = 0;
    // Writes corner t; th is the angle from the +y pole, ph the angle around it. Only the position
    // is scaled by k, the normal stays a unit vector.
    auto put = [&](float th, float ph, float u, float v) {
        float x = std::cos(ph) * std::sin(th), y = std::cos(th), z = std::sin(ph) * std::sin(th);
        float* p = &m.pos[t * 3];
        p[0] = k * x;
        p[1] = k * y;
        p[2] = k * z;
        float* q = &m.nrm[t * 3];
        q[0] = x;
        q[1] = y;
        q[2] = z;
        m.uv[t * 2] = u;
        m.uv[t * 2 + 1] = v;
        t++;
    };
    for (int i = 0; i < n; i++) {
        // Neighbouring quads compute their common edge with the same expressions, so the bits
        // match and smooth corners merge. At the seam u is 0 on one side and 1 on the other, which
        // keeps those corners apart for the texture.
        float t1 = i * kPi / n, t2 = (i + 1) * kPi / n;
        for (int j = 0; j < 2 * n; j++) {
            float p1 = 2 * kPi * j / (2 * n), p2 = 2 * kPi * (j + 1) / (2 * n);
            float u1 = static_cast<float>(j) / (2 * n), u2 = static_cast<float>(j + 1) / (2 * n);
            float v1 = static_cast<float>(i) / n, v2 = static_cast<float>(i + 1) / n;
            int first = t;
            // In the first row t1 is the pole, so this triangle would have two corners in one
            // point; the last row drops the other triangle for the same reason.
            if (i > 0) {
                put(t2, p1, u1, v2);
                put(t1, p1, u1, v1);
                put(t1, p2, u2, v1);
            }
            if (i < n - 1) {
                put(t1, p2, u2, v1);
                put(t2, p2, u2, v2);
                put(t2, p1, u1, v2);
            }
            // Only full quads get here, so first..t is six corners and the sum divided by 6 is
            // their mean normal. Pole triangles keep smooth normals.
            if (faceted && i > 0 && i < n - 1) {
                float s[3] = {0, 0, 0};
                for (int v = first; v < t; v++)
                    for (int c = 0; c < 3; c++) s[c] += m.nrm[v * 3 + c];
                // A random value from 0 to 2^31 becomes an offset between -0.15 and 0.15 on each
                // axis, tilting this facet's normal a little.
                for (int c = 0; c < 3; c++)
                    s[c] = s[c] / 6 + kestro_paint_rand() / 2147483648.0f * 0.3f - 0.15f;
                float l = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
                if (l > 0)
                    for (float& c : s) c /= l;
                for (int v = first; v < t; v++)
                    for (int c = 0; c < 3; c++) m.nrm[v * 3 + c] = s[c];
            }
        }
    }
    m.count = t / 3;
    _mesh_share_corners(m, t);
}

// Rejects non-finite positions outright. A clip rectangle without a positive size means no
// clipping, so every other item then counts as visible.
bool _visible(Kestro const& k, Item const& it) {
    if (!std::isfinite(it.position_x) || !std::isfinite(it.position_y)) return false;
    if (!(k.clip[2] > 0) || !(k.clip[3] > 0)) return true;
    return kestro_in_clip(k, it.position_x, it.position_y);
}

void _light4(GLenum light, GLenum what, float a, float b, float c, float d) {
    float const v[4] = {a, b, c, d};
    glLightfv(light, what, v);
}

void _light_color(GLenum light, GLenum what, uint32_t c, float f) {
    _light4(light, what, ((c >> 16) & 255) * f / 255, ((c >> 8) & 255) * f / 255, (c & 255) * f / 255,
            1);
}

// Fleet lights of one planet: strongest four, the rest black.
void _fleet_lights(Kestro& k, Item const& planet) {
    std::vector<_Light>& L = g_planet.lights;
    for (_Light& l : L) {
        float dx = l.x - planet.position_x, dy = l.y - planet.position_y;
        // The floor of 1 avoids dividing by zero for a fleet right at the planet. Weight 10 at
        // distance 100 gives 10 * 1000 / 10000 = 1, which is half brightness below.
        float d2 = std::fmax(dx * dx + dy * dy, 1.0f);
        l.strength = l.weight * 1000 / d2;
        if (!std::isfinite(l.strength)) l.strength = 0;
        l.key = kestro_f2i(static_cast<double>(l.strength) * 1000);
    }
    std::sort(L.begin(), L.end(), [](_Light const& a, _Light const& b) { return a.key > b.key; });
    for (int i = 0; i < 4; i++) {
        GLenum gl = GL_LIGHT4 + i;
        if (i < static_cast<int>(L.size())) {
            _Light const& l = L[i];
            uint32_t c = kestro_item_read(k, l.n).render_color & 0xffffff;
            _light_color(gl, GL_DIFFUSE, c, std::fmin(1.0f, l.strength / 2));
            // GL transforms a light position by the modelview matrix in force at this call, so
            // this has to run under the world matrix, before the planet's own translation and
            // scale are applied.
            _light4(gl, GL_POSITION, l.x, l.y, 32, 1);
        } else {
            _light4(gl, GL_DIFFUSE, 0, 0, 0, 1);
            _light4(gl, GL_POSITION, 0, 0, 32, 1);
        }
    }
}

// Picks the mesh by the sphere's surface, 4 pi r^2, scaled by detail: r = 20 with detail 1 gives
// 9.8, so size 9. Zero and NaN take size 0, and large values are capped before the cast could
// overflow.
int _size_index(float r, float detail) {
    double a = 4 * 3.14159265358979 * static_cast<double>(r) * r * detail * 16 / 8192;
    if (!(a > 0)) return 0;
    return a >= 15 ? 15 : static_cast<int>(a);
}

}  // namespace

void planet_paint_init() {
    if (g_planet.built) return;
    g_planet.built = true;
    for (int s = 0; s < 16; s++) {
        // Integer steps from 50 faces at size 0 to 128 at size 15; size 7 gets 546 / 15 + 50 = 86.
        // Low quality uses 32 faces at every size.
        int f = 78 * s / 15 + 50;
        zem_log("planet_paint_init: (hq) %d = %d faces\n", s, f);
        _mesh_build(g_planet.meshes[0][1][s], f, false);
        _mesh_build(g_planet.meshes[1][1][s], f, true);
        zem_log("planet_paint_init: (lq) %d = %d faces\n", s, 32);
        _mesh_build(g_planet.meshes[0][0][s], 32, false);
        _mesh_build(g_planet.meshes[1][0][s], 32, true);
    }
}

int planet_mesh_triangles(int faceted, int quality, int size) {
    if (faceted < 0 || faceted > 1 || quality < 0 || quality > 1 || size < 0 || size > 15) return 0;
    return g_planet.meshes[faceted][quality][size].count;
}

// Goes over the items twice, because the lights need the fleets and the planets' centre before the
// first sphere is drawn. Expects the world matrix as modelview, and texturing, blending and the
// vertex and texture coordinate arrays already enabled: only the normal array is switched on here.
void planets_paint_spheres(Kestro& k, float detail) {
    planet_paint_init();
    int vq = kestro_paint_vquality();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glScalef(1, 1, kDepthSqueeze);
    glMatrixMode(GL_MODELVIEW);
    glEnableClientState(GL_NORMAL_ARRAY);
    // Scaling by planet_r also changes the length of the normals; without renormalising,
    // brightness would depend on the planet's size.
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glEnable(GL_COLOR_MATERIAL);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glColorMaterial(GL_FRONT, GL_AMBIENT);
    KESTRO_GL_CHECK(g_planet.prev[0]);

    g_planet.lights.clear();
    int top = kestro_items_top(k);
    int planets = 0;
    double sx = 0, sy = 0;
    for (int i = 1; i < top; i++) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || !_visible(k, it)) continue;
        if (it.has_planet) {
            planets++;
            sx += it.position_x;
            sy += it.position_y;
        }
        if (it.has_fleet)
            g_planet.lights.push_back(
                _Light{0, 0, it.position_x, it.position_y, static_cast<float>(it.unit_count), i});
    }
    float mx = planets ? static_cast<float>(sx / planets) : 0;
    float my = planets ? static_cast<float>(sy / planets) : 0;
    float const zero[4] = {0, 0, 0, 1};
    // With w = 1 these are positional lights that follow the mean planet position: planets at x
    // 100 and 300 give mx = 200 and put light 0 at x = 1640.
    float const fixed[3][4] = {{mx + 1440, my - 720, -720, 1},
                               {mx + 1440, my - 720, 720, 1},
                               {mx - 1440, my + 720, -360, 1}};
    for (int l = 0; l < 3; l++) {
        GLenum gl = GL_LIGHT0 + l;
        glLightfv(gl, GL_POSITION, fixed[l]);
        glLightfv(gl, GL_AMBIENT, zero);
        glLightfv(gl, GL_DIFFUSE, zero);
        glLightfv(gl, GL_SPECULAR, zero);
        glEnable(gl);
    }
    glLightfv(GL_LIGHT3, GL_DIFFUSE, zero);
    glLightfv(GL_LIGHT3, GL_SPECULAR, zero);
    glEnable(GL_LIGHT3);
    // GL's default model ambient is a 0.2 grey, which would brighten every layer whatever its
    // light flags say.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    // These lights stay enabled in the GL state between calls, so they are switched off first in
    // case the quality has dropped.
    for (int l = 4; l < 8; l++) glDisable(GL_LIGHT0 + l);
    if (vq > 2) {
        for (int l = 4; l < 8; l++) {
            glLightfv(GL_LIGHT0 + l, GL_AMBIENT, zero);
            glLightfv(GL_LIGHT0 + l, GL_DIFFUSE, zero);
            glLightfv(GL_LIGHT0 + l, GL_SPECULAR, zero);
            glEnable(GL_LIGHT0 + l);
        }
    }
    KESTRO_GL_CHECK(g_planet.prev[1]);
    int quality = vq > 1 ? 1 : 0;
    float T = k.clock * 60 / 3;
    std::string tex_name;
    uint32_t tex = 0;
    for (int i = 1; i < top; i++) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || !it.has_planet || !_visible(k, it)) continue;
        for (int layer = 0; layer < 2; layer++) {
            PlanetStyleSphere const& sp = it.spheres[layer];
            uint32_t flags = sp.flags;
            if (!flags) continue;
            glColor4f(1, 1, 1, 1);
            uint32_t c = static_cast<uint32_t>(colorblind_map(static_cast<int>(sp.color & 0xffffff)));
            float alpha = std::isfinite(sp.alpha) ? sp.alpha : 0;
            if (flags & 0x200)
                _light_color(GL_LIGHT3, GL_AMBIENT, c, alpha);
            else
                glLightfv(GL_LIGHT3, GL_AMBIENT, zero);
            if (flags & 0x800) {
                _light_color(GL_LIGHT0, GL_DIFFUSE, c, alpha);
                _light_color(GL_LIGHT1, GL_DIFFUSE, 0xaaaaaa, alpha);
                _light_color(GL_LIGHT2, GL_DIFFUSE, c, alpha);
            } else {
                for (int l = 0; l < 3; l++) glLightfv(GL_LIGHT0 + l, GL_DIFFUSE, zero);
            }
            if (vq > 2) {
                if (flags & 0x1000) {
                    _fleet_lights(k, it);
                } else {
                    for (int l = 4; l < 8; l++) glLightfv(GL_LIGHT0 + l, GL_DIFFUSE, zero);
                }
            }
            if (flags & 0x4) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            // Tested second, so additive blending wins when both bits are set.
            if (flags & 0x8) glBlendFunc(GL_ONE, GL_ONE);
            // Set either way for each layer, as the previous one may have left culling off.
            // Without culling the far half of the sphere is drawn too.
            if (flags & 0x400)
                glDisable(GL_CULL_FACE);
            else
                glEnable(GL_CULL_FACE);
            double s = it.planet_seed;
            if (flags & 0x2000) s *= 3;
            long long si = static_cast<long long>(s);
            glPushMatrix();
            glTranslatef(it.position_x, it.position_y, 0);
            glScalef(it.planet_r, it.planet_r, it.planet_r);
            // The seed fixes a planet's tilt and speed, so they hold from frame to frame. Seed 50
            // gives 50 degrees about y, 250 about x, and about z a start at 50 turning backwards
            // by 1.07 * T, as 50 % 43 = 7 and 50 is even. GL applies the last rotation first, so
            // the spin happens inside the tilt.
            if (!(flags & 0x20000)) {
                glRotatef(static_cast<float>(std::fmod(s * 37, 360)), 0, 1, 0);
                glRotatef(static_cast<float>(std::fmod(s * 113, 360)), 1, 0, 0);
                float spin = static_cast<float>(si % 43) / 100 + 1;
                float dir = (si % 2) ? 1.0f : -1.0f;
                glRotatef(static_cast<float>(std::fmod(spin * dir * T + s * 73, 360)), 0, 0, 1);
            } else {
                glRotatef(static_cast<float>(std::fmod(s * 36 + T, 360)), 0, 1, 0);
            }
            std::string name(sp.image, strnlen(sp.image, sizeof sp.image));
            if (name != tex_name) {
                tex_name = name;
                KestroImage img;
                tex = kestro_image(name.c_str(), img) ? img.tex.gl : 0;
            }
            glBindTexture(GL_TEXTURE_2D, tex);
            _Mesh const& m =
                g_planet.meshes[(flags & 0x200000) ? 1 : 0][quality][_size_index(it.planet_r, detail)];
            glNormalPointer(GL_FLOAT, 0, m.nrm.data());
            glTexCoordPointer(2, GL_FLOAT, 0, m.uv.data());
            glVertexPointer(3, GL_FLOAT, 0, m.pos.data());
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m.index.size()), GL_UNSIGNED_SHORT,
                           m.index.data());
            glPopMatrix();
        }
    }
    KESTRO_GL_CHECK(g_planet.prev[2]);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisableClientState(GL_NORMAL_ARRAY);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    KESTRO_GL_CHECK(g_planet.prev[3]);
}

void planets_paint_overlays(Kestro& k) {
    GBatch& batch = g_planet.batch;
    if (k.top < 2) {
        batch.flush();
        return;
    }
    std::string name;
    KestroImage img;
    int top = kestro_items_top(k);
    for (int i = 1; i < top; i++) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || !it.has_planet || !_visible(k, it)) continue;
        // Half the side of the square image: r = 16 gives h = 31, a square of 62 centred on the
        // planet.
        float h = it.planet_r * 1.9375f, side = 2 * h;
        for (PlanetStyleOverlay const& ov : it.overlays) {
            if (!ov.on) continue;
            std::string n(ov.image, strnlen(ov.image, sizeof ov.image));
            if (n != name) {
                name = n;
                kestro_image(n.c_str(), img);
            }
            if (!img.id) continue;
            uint32_t c = static_cast<uint32_t>(colorblind_map(static_cast<int>(ov.color & 0xffffff)));
            batch_ext_blit(batch, img.img, img.tex, it.position_x - h, it.position_y - h, side, side,
                           c, 255, KESTRO_BLEND_NORMAL);
        }
    }
    batch.flush();
}

void planets_paint(Kestro& k, float detail) {
    planets_paint_spheres(k, detail);
    planets_paint_overlays(k);
}

// ---- the look of a planet from a style description ----

namespace {

planet_style_decode_fn g_planet_style_decode = nullptr;

// A style that is not a dict counts as having no keys and so ends in the default look.
bool _style_has(var const& d, char const* key) {
    return d.__type__() == VAR_DICT && d.__has__(var(key));
}

var _style_get(var const& d, char const* key) {
    if (!_style_has(d, key)) return var();
    var copy = d;
    return copy[key];
}

}  // namespace

// The first layer reads the top level of the style, the second its overdraw entry. With no keys at
// all the result is one layer of planet-tex0 with alpha 1, plus the default aura.
void planet_style_apply(Kestro& k, Item& item, var const& style) {
    uint32_t color = item.planet_color;
    // Cleared first, so a layer the loop does not reach is off whatever an earlier style left
    // there.
    item.spheres[0].flags = item.spheres[1].flags = 0;
    struct FlagKey {
        char const* key;
        uint32_t bit;
    };
    static constexpr FlagKey kFlagKeys[] = {
        {"normal", 0x4},       {"addition", 0x8},  {"ambient", 0x200},   {"drawback", 0x400},
        {"lighting", 0x800},   {"reflection", 0x1000}, {"core", 0x4000}, {"yaxis", 0x20000},
        {"disco", 0x200000},
    };
    var c = style;
    for (int layer = 0; layer < 2; layer++) {
        // At the top level this leaves both layers off; inside overdraw it drops only the second.
        if (_style_has(c, "hidden")) break;
        std::string image = "planet-tex0";
        if (_style_has(c, "texture")) image = "planet-" + _style_get(c, "texture").__str__().substr(0, 31);
        // Bit 1 marks the layer as present; a style without flag keys would otherwise give 0,
        // which the sphere pass skips.
        uint32_t flags = 1;
        // A key's presence sets its bit, whatever its value ("normal": false too).
        for (auto const& fk : kFlagKeys)
            if (_style_has(c, fk.key)) flags |= fk.bit;
        PlanetStyleSphere& s = item.spheres[layer];
        s.color = color;
        kestro_text_set(s.image, sizeof(s.image), image.c_str());
        s.core = _style_has(c, "core") ? static_cast<int>(_style_get(c, "core")) : 0;
        s.flags = flags;
        s.alpha = _style_has(c, "alpha") ? static_cast<float>(_style_get(c, "alpha")) : 1.0f;
        // The second layer always comes from the top level's "overdraw", not
        // from one nested in the first: there are only two layers.
        if (!_style_has(style, "overdraw")) break;
        c = _style_get(style, "overdraw");
    }
    // The aura is written even when "hidden" left both layers off.
    Item* team = kestro_item(k, item.user_team_n);
    PlanetStyleOverlay& aura = item.overlays[1];
    aura.color = team ? team->render_color : 0;
    std::string aura_image = _style_has(style, "aura") ? _style_get(style, "aura").__str__() : "planet-aura";
    kestro_text_set(aura.image, sizeof(aura.image), aura_image.c_str());
    aura.on = 1;
}

void planet_style_decoder_set(planet_style_decode_fn fn) { g_planet_style_decode = fn; }

void planet_style_set(Kestro& k, Item& item, std::string const& json) {
    var style;
    if (g_planet_style_decode) style = g_planet_style_decode(json);
    planet_style_apply(k, item, style);
}
