// Trophies, vector art and planet previews. Each paints in its content box
// and leaves the GL state as the 2D layer expects it: blending (one, one
// minus source alpha), all colour channels written, opaque white, the
// matrix it found.
#include "html2gui_display.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "game.h"
#include "kestro_batch.h"
#include "kestro_ui.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A blank match model that planet previews made without a Game style their
// planet against (made on first use, kept for the run).
struct DisplayState {
    std::unique_ptr<Kestro> blank_model;
};
DisplayState g_display;
constexpr double kPi = 3.14159265358979323846;

void _trophy_layer(char* field, size_t size, char const* name, char const* suffix) {
    std::string text = std::string(name ? name : "") + suffix;
    // The name comes from markup: a page built every frame must not write
    // its whole name three times a build.
    if (!kestro_text_set(field, size, text.c_str()))
        zem_log("trophy image name cut to %d bytes: %s (%zu bytes)\n",
                int(size) - 1, zem_log_excerpt(text).c_str(), text.size());
}

void _trophy_blit(char const* image, float x, float y, float w, float h) {
    gfx_img_blit(gfx_img_load(image), x, y, w, h);
}

}  // namespace

TrophyWidget::TrophyWidget(char const* name, int c1, int c2, int c3)
    : color1(c1), color2(c2), color3(c3) {
    _trophy_layer(layer1, sizeof layer1, name, "1");
    _trophy_layer(layer2, sizeof layer2, name, "2");
    _trophy_layer(layer3, sizeof layer3, name, "3");
    for (Star& s : stars) s = Star{0, 0, 1.0f, 0};
    clock1 = float(rand() % 10000) / 100.0f;
    clock2 = float(rand() % 10000) / 100.0f;
}

void TrophyWidget::paint() {
    clock1 += kFrame;
    clock2 += kFrame;
    if (!_gfx_is_ready()) return;
    float w = content_w, h = content_h;

    draw_color(0xFFFFFF, int(std::sin(clock1 * 2.5f) * 16 + 170));
    float q = std::trunc(w / 4);
    _trophy_blit("trophy-shineglow", -q, -q, w + 2 * q, h + 2 * q);

    glPushMatrix();
    glTranslatef(w / 2, h / 2, 0);
    glRotatef(clock1 * 5, 0, 0, 1);
    glTranslatef(-w / 2, -h / 2, 0);
    float e = std::trunc(w / 8);
    _trophy_blit("trophy-shineburst", -e, -e, w + 2 * e, h + 2 * e);
    glPopMatrix();

    // Only the alpha channel: clear it under the trophy, so the layers below
    // mark where the shine line may show.
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glBlendFunc(GL_ONE, GL_ZERO);
    _trophy_blit("blank", 0, 0, w, h);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    draw_color(uint32_t(color1), 255);
    _trophy_blit(layer1, 0, 0, w, h);
    draw_color(uint32_t(color2), 255);
    _trophy_blit(layer2, 0, 0, w, h);

    // The sweep takes a remainder by the height: a trophy under one unit
    // high has no line.
    double th = std::trunc(double(h));
    if (color3 > 0 && th >= 1) {
        gfx_clip(0, 0, w, h);
        draw_color(0xFFFFFF, 255);
        glBlendFunc(GL_DST_ALPHA, GL_ONE);
        double sweep = std::fmod(std::trunc(double(clock2) * h * 8), 48 * th);
        _trophy_blit("trophy-shineline", 0, float(std::trunc(sweep - h)), w, h);
        gfx_unclip();
    }

    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    draw_color(uint32_t(color3), 255);
    _trophy_blit(layer3, 0, 0, w, h);
    draw_color(0xFFFFFF, int(std::sin(clock1 * 3.5f) * 32 + 32));
    _trophy_blit(layer3, 0, 0, w, h);
    draw_color(0xFFFFFF, 255);

    if (color3 < 1) return;
    int radius = int(std::trunc(w / 2));  // stars need a trophy 2 units wide
    for (Star& s : stars) {
        if (s.t < 1) {
            float half = s.size * (w * std::sin(s.t * float(kPi)) * 0.1f) + 0.1f;
            _trophy_blit("trophy-shinestar", s.x - half, s.y - half, 2 * half, 2 * half);
        }
        s.t += kFrame;
        if (s.t >= 1 && radius >= 1 && rand() % 30 == 0) {
            double angle = (rand() % 360) * kPi / 180;
            float r = float(rand() % radius);
            s.t = 0;
            s.x = w / 2 + r * float(std::cos(angle));
            s.y = h / 2 + r * float(std::sin(angle));
            s.size = float(50 + rand() % 75) / 100.0f;
        }
    }
}

void VectorArt::append(char const* text) {
    if (!text) return;
    uint32_t color = 0xFFFFFF;
    long x = 0, y = 0;
    _VectorVertex white = {0, 0, 255, 255, 255, 255};
    _VectorVertex pending[3] = {white, white, white};
    int k = 0;
    std::string reversed;  // the token, last character first
    auto token = [&reversed]() { return std::string(reversed.rbegin(), reversed.rend()); };
    auto to_int = [](long v) { return v > 1000000000 ? 1000000000 : v < -1000000000 ? -1000000000 : v; };
    for (size_t i = std::strlen(text); i-- > 0;) {
        char c = text[i];
        switch (c) {
            case ' ': break;
            case 'C': color = uint32_t(std::strtoul(token().c_str(), nullptr, 16)); reversed.clear(); break;
            case 'X': x = to_int(std::strtol(token().c_str(), nullptr, 10)); reversed.clear(); break;
            case 'Y': y = to_int(std::strtol(token().c_str(), nullptr, 10)); reversed.clear(); break;
            case 'P':
                pending[k] = {float(x), float(y), uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), 255};
                k = (k + 1) % 3;
                reversed.clear();
                break;
            case 'T': tris.push_back({{pending[0], pending[1], pending[2]}}); reversed.clear(); break;
            default: reversed += c; break;
        }
    }
}

void VectorArt::paint() {
    if (tris.empty() || !_gfx_is_ready()) return;
    glColor4f(1, 1, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    char const* base = reinterpret_cast<char const*>(tris.data());
    glVertexPointer(2, GL_FLOAT, sizeof(_VectorVertex), base);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(_VectorVertex), base + offsetof(_VectorVertex, r));
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(tris.size() * 3));
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1, 1, 1, 1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
}

PlanetArt::PlanetArt(char const* data, int color, int team_color) : clock(0) {
    std::memset(items, 0, sizeof items);
    std::memset(saved, 0, sizeof saved);
    planet = &items[1];
    Item& p = *planet;
    p.in_use = 1;
    p.render_color = uint32_t(team_color);
    p.planet_color = uint32_t(color);
    p.has_position = p.has_ships = p.has_owner = p.has_title = 1;
    p.has_planet = p.has_collide = p.has_style = p.is_pickable = 1;
    p.ships_value = p.ships_production = 100;
    kestro_text_set(p.title_value, sizeof p.title_value, "planet");
    p.owner_n = 1;
    p.user_team_n = 1;
    p.planet_r = p.fleet_r = p.collide_r = 24;
    p.mass = 1809.5574f;
    p.collide_group = 1;
    p.collide_mask = 0;
    p.push_group = 1;
    p.planet_seed = rand() % 9999;
    // The style reads the team's colour from a model; without a Game a blank
    // one stands in (the aura colour is set from team_color right after).
    Game* game = game_this();
    if (!game && !g_display.blank_model) g_display.blank_model = std::make_unique<Kestro>();
    planet_style_set(game ? game->data.kestro : *g_display.blank_model, p, data ? data : "");
    p.overlays[1].color = uint32_t(team_color);
}

void PlanetArt::paint() {
    clock += kFrame;
    Game* game = game_this();
    if (game && _gfx_is_ready()) paint_on(game->data.kestro);
}

void PlanetArt::paint_on(Kestro& k) {
    planet->planet_r = std::fmin(content_w, content_h) * 0.5f * 0.93f;
    std::memcpy(static_cast<void*>(saved), k.items, sizeof saved);
    std::memcpy(static_cast<void*>(k.items), items, sizeof items);
    int32_t top = k.top;
    float model_clock = k.clock;
    float model_clip[4];
    std::memcpy(model_clip, k.clip, sizeof model_clip);
    k.top = 2;
    k.clock = clock;
    // The match's clip rectangle is in its own world; the preview is not.
    std::memset(k.clip, 0, sizeof k.clip);

    // The planet painter lights and depth-tests its spheres; whatever it
    // leaves on must not leak into the rest of the page.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    gfx_translate(content_w / 2, content_h / 2);
    planets_paint(k, 1.0f);
    gfx_translate(-content_w / 2, -content_h / 2);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();

    std::memcpy(static_cast<void*>(k.items), saved, sizeof saved);
    k.top = top;
    k.clock = model_clock;
    std::memcpy(k.clip, model_clip, sizeof model_clip);
}

