// One match frame in world space: background, item layer -1, lit planets,
// particles, item layer 0, the own-planet marker. Items go through one
// triangle batch; labels and 'C' rings break it. The model is only read,
// except the label fields of planets, which draw_paint writes.
//
// Name caches (the previous image, font, 'L' texture) last one pass, so a
// texture the registry evicted is looked up (and reloaded) on the next frame.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "colorblind.h"
#include "kestro_batch.h"
#include "kestro_ui.h"
#include "pixart.h"
#include "zem_font.h"
#include "zem_log.h"

namespace {

struct _PaintData {
    kestro_texture_fn texture = nullptr;
    int prev[9] = {};  // last glGetError() seen at each sys_paint checkpoint
    int batches = 0;
    float xy[KESTRO_PARTS * 12];
    float uv[KESTRO_PARTS * 12];
    float rgba[KESTRO_PARTS * 24];
    uint32_t tex[KESTRO_PARTS];
    // A round particle image drawn as one triangle: 3 vertices per record.
    float tri_xy[KESTRO_PARTS * 6];
    float tri_uv[KESTRO_PARTS * 6];
    float tri_rgba[KESTRO_PARTS * 12];
    int ring[KESTRO_PARTS];  // live record -> its slot in the ring
    // Image name and texture -> the picture lies in the inscribed disc, for
    // one graphics generation. Both make the key: the registry may evict an
    // image and give its texture name to another.
    std::map<std::pair<std::string, uint32_t>, bool> round;
    unsigned round_generation = 0;
    bool triangles = true;
    int tri_records = 0;  // records the last parts_paint drew as one triangle
    GBatch batch;  // the item batch
    std::map<std::string, std::unique_ptr<PixArt>> pixart_map;
    std::map<std::string, int> pixart_used;
    ZemLogAccountRef pixart_log;  // draw_pixart_log_source
    ZemLogAccountRef match_log;   // draw_pixart_log_default, else made on first use
    std::vector<FontQuad> glyphs;  // a label's glyphs
    GBatch marks;                  // the own-planet markers
};

_PaintData g_paint;

// Texture coordinates of the two triangles, matching the corner order.
constexpr float kUV[12] = {0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1};
constexpr float kCorner[12] = {-1, -1, 1, -1, -1, 1, 1, -1, -1, 1, 1, 1};
constexpr char kPlayFont[] = "font-play";
constexpr float kPi = 3.14159265358979f;

uint32_t _registry_texture(char const* image) { return gfx_img_get_tex(gfx_img_load(image)); }

// A fixed text field as a string, never reading past the field.
std::string _field(char const* p, size_t size) { return std::string(p, strnlen(p, size)); }

int _blend_of(Item const& it) { return it.render_blend ? KESTRO_BLEND_ADD : KESTRO_BLEND_NORMAL; }

uint8_t _alpha_of(Item const& it) { return static_cast<uint8_t>(it.render_alpha & 255); }

uint32_t _color_of(Item const& it) {
    uint32_t c = it.render_color & 0xffffff;
    return it.is_unit ? static_cast<uint32_t>(colorblind_map(static_cast<int>(c))) : c;
}

// The picture text of an item drawn as 'P': the text fills the whole style
// block, which such an item does not use for its planet look.
std::string _pixart_key(Item const& it) {
    return _field(reinterpret_cast<char const*>(it.spheres), KESTRO_STYLE_BYTES);
}

// The account of whoever feeds the picture texts.
ZemLogAccountRef _pixart_log() {
    if (g_paint.pixart_log) return g_paint.pixart_log;
    if (!g_paint.match_log) g_paint.match_log = zem_log_account_named("match");
    return g_paint.match_log;
}

void _draw_pixart_do(GBatch& batch, Item const& it) {
    std::string key = _pixart_key(it);
    std::unique_ptr<PixArt>& pic = g_paint.pixart_map[key];
    if (!pic) {
        ZemLogSource source(_pixart_log());  // its texture's upload too
        pic.reset(new PixArt(key.c_str(), 0, 0, 1));
        zem_log("pixart add: %s\n", zem_log_excerpt(key).c_str());
    }
    g_paint.pixart_used[key] = 1;
    if (!pic->texture) return;
    GfxImage img{};
    img.frame_x = pic->U / 28;
    img.frame_y = pic->V / 28;
    img.frame_w = pic->U * 26 / 28;
    img.frame_h = pic->V * 26 / 28;
    GfxTexture tex{};
    tex.gl = pic->texture;
    tex.tex_w = tex.tex_h = 1;
    batch_ext_blit_ra(batch, img, tex, it.position_x, it.position_y, it.image_w, it.image_h,
                      it.image_cx, it.image_cy, it.image_scale, it.image_a, _color_of(it),
                      _alpha_of(it), _blend_of(it));
}

// The owner whose relation to the viewer decides a planet's label.
Item const& _label_owner(Kestro& k, Item const& it) {
    if (it.is_unit) return kestro_item_read(k, kestro_item_read(k, it.unit_fleet).owner_n);
    return kestro_item_read(k, it.owner_n);
}

}  // namespace

int kestro_label_relation(Kestro& k, Item const& it, int user) {
    Item const& o = _label_owner(k, it);
    int reveal = o.user_reveal << 4;
    if (user < 1) return reveal + (o.user_neutral ? 4 : 8);
    Item const& u = kestro_item_read(k, user);
    int low;
    if (o.in_use == 1 && o.n == user)
        low = 1;
    else if (o.user_team_n == u.user_team_n)
        low = 2;
    else if (o.user_neutral)
        low = 4;
    else
        low = (it.planet_mask & 4) ? 0 : 8;
    return reveal | low;
}

int kestro_label_mask(Kestro& k, int user) {
    if (user < 1) return 23;
    return kestro_item_read(k, user).ui_ships_show_mask;
}

void kestro_paint_set_texture_lookup(kestro_texture_fn fn) { g_paint.texture = fn; }

int parts_paint_batches() { return g_paint.batches; }

int parts_paint_triangle_records() { return g_paint.tri_records; }

int parts_build(Kestro const& k, float* xy, float* uv, float* rgba, int max) {
    int out = 0;
    int count = k.parts_count < KESTRO_PARTS ? k.parts_count : KESTRO_PARTS;
    int head = k.parts_head >= 0 && k.parts_head < KESTRO_PARTS ? k.parts_head : 0;
    for (int i = 0; i < count && out < max; i++) {
        Part const& p = k.parts[(head + i) % KESTRO_PARTS];
        if (!p.in_use) continue;
        float t = p.age;
        float alpha = p.a + p.va * t;
        if (alpha > 1) alpha = 1;
        if (!(alpha > 0)) alpha = 0;
        float cx = p.x + p.vx * t, cy = p.y + p.vy * t;
        float s = p.r + p.vr * t;
        float phi = p.q + p.vq * t;
        float c = std::cos(phi), sn = std::sin(phi);
        for (int v = 0; v < 6; v++) {
            float px = kCorner[v * 2] * s, py = kCorner[v * 2 + 1] * s;
            xy[out * 12 + v * 2] = cx + px * c - py * sn;
            xy[out * 12 + v * 2 + 1] = cy + px * sn + py * c;
            uv[out * 12 + v * 2] = kUV[v * 2];
            uv[out * 12 + v * 2 + 1] = kUV[v * 2 + 1];
            for (int ch = 0; ch < 4; ch++) rgba[out * 24 + v * 4 + ch] = alpha;
        }
        out++;
    }
    return out;
}

namespace {

// Whether an image lies within the disc (ellipse) inscribed in its frame,
// the frame given in texture coordinates: every other texel of the whole
// texture (padding and neighbours included) transparent up to 2 of 255 per
// channel, counting each texel's filter reach. Asked once per image name,
// texture and graphics generation.
bool _round_texture(std::string const& image, uint32_t tex, float const frame[4]) {
    if (g_paint.round_generation != gfx_generation() || g_paint.round.size() > 256) {
        g_paint.round.clear();
        g_paint.round_generation = gfx_generation();
    }
    auto key = std::make_pair(image, tex);
    auto it = g_paint.round.find(key);
    if (it != g_paint.round.end()) return it->second;
    bool round = false;
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // The frame in texels: centre and half sides.
    float fx = (frame[0] + frame[2]) / 2 * w, fy = (frame[1] + frame[3]) / 2 * h;
    float hw = (frame[2] - frame[0]) / 2 * w, hh = (frame[3] - frame[1]) / 2 * h;
    if (w >= 1 && h >= 1 && w <= 256 && h <= 256 && hw >= 2 && hh >= 2) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // In the frame's own units (-1..1 across): a texel reaches one
        // texel spacing around its centre.
        float reach = std::sqrt(1 / (hw * hw) + 1 / (hh * hh));
        round = true;
        for (int y = 0; y < h && round; y++) {
            for (int x = 0; x < w; x++) {
                float u = (x + 0.5f - fx) / hw, v = (y + 0.5f - fy) / hh;
                if (std::sqrt(u * u + v * v) + reach <= 1) continue;
                uint8_t const* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                if (p[0] > 2 || p[1] > 2 || p[2] > 2 || p[3] > 2) {
                    round = false;
                    break;
                }
            }
        }
    }
    g_paint.round[key] = round;
    return round;
}

// One particle's quad (parts_build's 6 vertices) as the triangle around the
// disc inscribed in it: the quad's corners (-1,-1), (1,-1), (-1,1) span its
// own frame, and the triangle's corners sit at (0,-2), (+-sqrt 3, 1) there,
// texture coordinates following the same frame.
void _quad_to_triangle(float const* xy, float const* uv, float const* rgba, float* txy, float* tuv,
                       float* trgba) {
    static constexpr float kTri[6] = {0, -2, 1.7320508f, 1, -1.7320508f, 1};
    float ex = (xy[2] - xy[0]) / 2, exy = (xy[3] - xy[1]) / 2;
    float ey = (xy[4] - xy[0]) / 2, eyy = (xy[5] - xy[1]) / 2;
    float cx = xy[0] + ex + ey, cy = xy[1] + exy + eyy;
    float ux = (uv[2] - uv[0]) / 2, uxy = (uv[3] - uv[1]) / 2;
    float uy = (uv[4] - uv[0]) / 2, uyy = (uv[5] - uv[1]) / 2;
    float cu = uv[0] + ux + uy, cv = uv[1] + uxy + uyy;
    for (int v = 0; v < 3; v++) {
        float a = kTri[v * 2], b = kTri[v * 2 + 1];
        txy[v * 2] = cx + a * ex + b * ey;
        txy[v * 2 + 1] = cy + a * exy + b * eyy;
        tuv[v * 2] = cu + a * ux + b * uy;
        tuv[v * 2 + 1] = cv + a * uxy + b * uyy;
        for (int c = 0; c < 4; c++) trgba[v * 4 + c] = rgba[c];
    }
}

}  // namespace

void parts_paint_triangles(bool on) { g_paint.triangles = on; }

void parts_paint(Kestro& k) {
    // Textures are looked up once per record and kept in it.
    kestro_texture_fn lookup = g_paint.texture ? g_paint.texture : _registry_texture;
    int count = k.parts_count < KESTRO_PARTS ? k.parts_count : KESTRO_PARTS;
    int head = k.parts_head >= 0 && k.parts_head < KESTRO_PARTS ? k.parts_head : 0;
    int live = 0;
    for (int i = 0; i < count; i++) {
        Part& p = k.parts[(head + i) % KESTRO_PARTS];
        if (!p.in_use) continue;
        if (p.texture == 0) {
            char name[sizeof(p.type) + 1] = {};
            std::memcpy(name, p.type, sizeof(p.type));
            p.texture = lookup(name);
        }
        g_paint.ring[live] = (head + i) % KESTRO_PARTS;
        g_paint.tex[live++] = p.texture;
    }
    int n = parts_build(k, g_paint.xy, g_paint.uv, g_paint.rgba, KESTRO_PARTS);
    g_paint.batches = 0;
    g_paint.tri_records = 0;
    if (n == 0) return;
    GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ONE);
    // Each record is one colour: no colour to interpolate across it.
    glShadeModel(GL_FLAT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (int start = 0; start < n;) {
        int end = start + 1;
        while (end < n && g_paint.tex[end] == g_paint.tex[start]) end++;
        // The image's rectangle in its texture (the registry pads small
        // images out to a larger texture); a lookup of the caller's own
        // gives whole textures.
        float frame[4] = {0, 0, 1, 1};
        std::string image;
        if (g_paint.tex[start]) {
            Part const& first = k.parts[g_paint.ring[start]];
            image = _field(first.type, sizeof first.type);
            KestroImage img;
            if (!g_paint.texture && kestro_image(image.c_str(), img) && img.tex.gl == g_paint.tex[start])
                kestro_image_frame(img, frame);
            for (int i = start * 6; i < end * 6; i++) {
                float& u = g_paint.uv[i * 2];
                float& v = g_paint.uv[i * 2 + 1];
                u = frame[0] + u * (frame[2] - frame[0]);
                v = frame[1] + v * (frame[3] - frame[1]);
            }
        }
        // A round image (the spark) shows the same through one triangle
        // around its disc as through the quad, at half the triangles; the
        // triangle's corners beyond the quad sample the transparent border.
        bool tri = g_paint.triangles && g_paint.tex[start] && _round_texture(image, g_paint.tex[start], frame);
        if (g_paint.tex[start]) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, g_paint.tex[start]);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        if (tri) {
            for (int i = start; i < end; i++)
                _quad_to_triangle(g_paint.xy + i * 12, g_paint.uv + i * 12, g_paint.rgba + i * 24,
                                  g_paint.tri_xy + i * 6, g_paint.tri_uv + i * 6, g_paint.tri_rgba + i * 12);
            static constexpr float kClear[4] = {0, 0, 0, 0};
            GLint wrap_s = GL_CLAMP_TO_EDGE, wrap_t = GL_CLAMP_TO_EDGE;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
            glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, kClear);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
            glVertexPointer(2, GL_FLOAT, 0, g_paint.tri_xy + start * 6);
            glTexCoordPointer(2, GL_FLOAT, 0, g_paint.tri_uv + start * 6);
            glColorPointer(4, GL_FLOAT, 0, g_paint.tri_rgba + start * 12);
            glDrawArrays(GL_TRIANGLES, 0, (end - start) * 3);
            g_paint.tri_records += end - start;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_s);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_t);
        } else {
            glVertexPointer(2, GL_FLOAT, 0, g_paint.xy + start * 12);
            glTexCoordPointer(2, GL_FLOAT, 0, g_paint.uv + start * 12);
            glColorPointer(4, GL_FLOAT, 0, g_paint.rgba + start * 24);
            glDrawArrays(GL_TRIANGLES, 0, (end - start) * 6);
        }
        g_paint.batches++;
        start = end;
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glShadeModel(GL_SMOOTH);
    if (textured)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void draw_paint_pre() { g_paint.pixart_used.clear(); }
void draw_pixart_pre() { g_paint.pixart_used.clear(); }
void draw_paint_post() { draw_pixart_post(); }

void draw_pixart_post() {
    ZemLogSource source(_pixart_log());
    for (auto it = g_paint.pixart_map.begin(); it != g_paint.pixart_map.end();) {
        if (g_paint.pixart_used.count(it->first)) {
            ++it;
            continue;
        }
        zem_log("pixart remove: %s\n", zem_log_excerpt(it->first).c_str());
        it = g_paint.pixart_map.erase(it);
    }
}

void draw_pixart_clear() {
    g_paint.pixart_map.clear();
    g_paint.pixart_used.clear();
}

void draw_pixart_log_source(ZemLogAccountRef account) { g_paint.pixart_log = std::move(account); }

void draw_pixart_log_default(ZemLogAccountRef account) { g_paint.match_log = std::move(account); }

int draw_pixart_count() { return static_cast<int>(g_paint.pixart_map.size()); }

void draw_pixart_do(GBatch& batch, Item& item) { _draw_pixart_do(batch, item); }

namespace {

void _label_write(Item& it) {
    it.has_label = 1;
    int v = kestro_f2i(it.ships_value);
    std::snprintf(it.label_text, sizeof it.label_text, "%d", v > 0 ? v : 0);
    kestro_text_set(it.label_font, sizeof it.label_font, kPlayFont);
    it.label_size = 24;
    it.render_color = 0xffffff;
    it.render_alpha = 255;
}

struct _LabelFont {
    std::string name;
    int size = -1;
    int id = 0;
};

// The label's glyphs go into the item batch, turned by the view's rotation
// about the item's place: labels in a row share the font's texture and draw
// together.
void _label_draw(GBatch& batch, Item const& it, float rotation, _LabelFont& font) {
    int alpha = it.render_alpha < 0 ? 0 : it.render_alpha > 255 ? 255 : it.render_alpha;
    std::string name = _field(it.label_font, sizeof it.label_font);
    // Sizes from mods and the network are kept to the font registry's range.
    int size = it.label_size ? it.label_size : 20;
    if (size < 1) size = 1;
    if (size > FONT_SIZE_MAX) size = FONT_SIZE_MAX;
    if (name != font.name || size != font.size) {
        font.name = name;
        font.size = size;
        font.id = font_load(name.c_str(), size);
    }
    std::string text = _field(it.label_text, sizeof it.label_text);
    int w = kestro_f2i(font_get_width(font.id, text.c_str()));
    int h = kestro_f2i(font_get_height(font.id, text.c_str(), 0));
    int ax = (it.label_align - 1) * w / 2, ay = (it.label_valign - 1) * h / 2;
    std::vector<FontQuad>& quads = g_paint.glyphs;
    uint32_t tex =
        font_quads(font.id, text.c_str(), static_cast<float>(ax), static_cast<float>(ay), 0, -1, quads);
    if (!tex) return;
    float a = rotation * kPi / 180;
    float co = std::cos(a), si = std::sin(a);
    uint32_t color = it.render_color & 0xffffff;
    for (FontQuad const& q : quads) {
        // Turned corners: top-left, top-right, bottom-left, bottom-right.
        float const rel[8] = {q.x0, q.y0, q.x1, q.y0, q.x0, q.y1, q.x1, q.y1};
        float xy[8];
        for (int i = 0; i < 4; i++) {
            float px = rel[i * 2], py = rel[i * 2 + 1];
            xy[i * 2] = px * co - py * si + it.position_x;
            xy[i * 2 + 1] = px * si + py * co + it.position_y;
        }
        batch_quad(batch, tex, KESTRO_BLEND_NORMAL, xy, q.u0, q.v0, q.u1, q.v1, color,
                   static_cast<uint8_t>(alpha));
    }
}

}  // namespace

void draw_paint(Kestro& k, int user, float rotation, signed char layer) {
    GBatch& batch = g_paint.batch;
    KestroImage line, white;
    kestro_image("line", line);
    kestro_image("white", white);
    if (k.top < 2) {
        batch.flush();
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        return;
    }
    if (!kestro_item(k, user)) user = 0;
    std::string l_name;
    uint32_t l_tex = 0;
    float l_frame[4] = {0, 0, 1, 1};
    std::string img_name;
    KestroImage img;
    _LabelFont font;
    int top = kestro_items_top(k);
    for (int i = 1; i < top; i++) {
        Item& it = k.items[i];
        if (it.in_use != 1 || it.render_zindex != layer) continue;
        int blend = _blend_of(it);
        float x = it.position_x, y = it.position_y;
        if (it.has_draw) {
            switch (it.draw_type) {
                case 'C':
                    batch.flush();
                    glBlendFunc(GL_ONE, GL_ONE);
                    draw_circle(line.tex.gl, it.render_color & 0xffffff, x, y, it.draw_r,
                                kestro_f2i(it.draw_r), 20);
                    break;
                case 'L': {
                    // The line's own image (or "line") over its rectangle of
                    // the padded texture.
                    std::string name = _field(it.image_src, sizeof it.image_src);
                    if (name.empty()) name = "line";
                    if (name != l_name) {
                        l_name = name;
                        KestroImage li;
                        kestro_image(name.c_str(), li);
                        l_tex = li.tex.gl;
                        kestro_image_frame(li, l_frame);
                    }
                    batch_draw_line_frame(batch, l_tex, l_frame, it.render_color & 0xffffff, blend, x, y,
                                          it.draw_x2, it.draw_y2, 20);
                    break;
                }
                case 'T':
                    batch_draw_triangle(batch, white.tex.gl, it.render_color & 0xffffff, blend, x, y,
                                        it.draw_x2, it.draw_y2, it.draw_x3, it.draw_y3);
                    break;
                case 'P': _draw_pixart_do(batch, it); break;
                default: break;
            }
        }
        if (it.has_image) {
            std::string name = _field(it.image_src, sizeof it.image_src);
            if (name != img_name) {
                img_name = name;
                kestro_image(name.c_str(), img);
            }
            if (img.id)
                batch_ext_blit_ra(batch, img.img, img.tex, x, y, it.image_w, it.image_h,
                                  it.image_cx, it.image_cy, it.image_scale, it.image_a,
                                  _color_of(it), _alpha_of(it), blend);
        }
        if (it.has_planet) {
            bool clipped = k.clip[2] > 0 && k.clip[3] > 0 && !kestro_in_clip(k, x, y);
            if (!clipped) {
                int rel = kestro_label_relation(k, it, user);
                if ((rel & kestro_label_mask(k, user)) == 0) {
                    it.has_label = 0;
                    continue;
                }
                _label_write(it);
            }
        }
        if (it.has_label) _label_draw(batch, it, rotation, font);
    }
    batch.flush();
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void you_paint(Kestro& k) {
    float t = k.timer;
    KestroImage you;
    if (t < 3 && kestro_image("you", you)) {
        int level = kestro_f2i(std::fmin(255.0f, (3 - t) * 127.5f));
        uint32_t color = static_cast<uint32_t>((level * 255 >> 8) << 8 | (level * 85 / 256));
        float angle = static_cast<float>(kestro_paint_ticks() * 60 / 1000) * -4 * kPi / 180;
        GBatch& batch = g_paint.marks;
        int top = kestro_items_top(k);
        for (int i = 1; i < top; i++) {
            Item const& it = k.items[i];
            if (it.in_use != 1 || !it.has_planet) continue;
            if (!kestro_item_read(k, it.owner_n).has_player) continue;
            float r = it.fleet_r;
            batch_ext_blit_ra(batch, you.img, you.tex, it.position_x, it.position_y, 4 * r, 4 * r, 2 * r,
                              2 * r, 1, angle, color, 255, KESTRO_BLEND_ADD);
        }
        batch.flush();
    }
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void sys_paint(Kestro& k, KestroUI& ui, int user, int with_background) {
    colorblind_enable(ui_option(ui, UI_COLORBLIND));
    if (!ui.inited) ui_init(k, ui, 0);
    KESTRO_GL_CHECK(g_paint.prev[0]);
    if (with_background) bkgr_paint(k);
    KESTRO_GL_CHECK(g_paint.prev[1]);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(ui.to_screen.tm);
    KESTRO_GL_CHECK(g_paint.prev[2]);
    draw_paint_pre();
    draw_paint(k, user, ui.rotation, -1);
    KESTRO_GL_CHECK(g_paint.prev[3]);
    planets_paint_spheres(k, 1 / (ui.fit * ui.zoom));
    // The background, the first items and the lit spheres are the heavier
    // half of the frame for the driver: handed over now, a threaded
    // rasterizer paints them while the rest of the frame is built.
    glFlush();
    planets_paint_overlays(k);
    KESTRO_GL_CHECK(g_paint.prev[4]);
    parts_paint(k);
    KESTRO_GL_CHECK(g_paint.prev[5]);
    // Only layers -1 and 0 are painted: an item on any other layer is hidden.
    draw_paint(k, user, ui.rotation, 0);
    draw_paint_post();
    KESTRO_GL_CHECK(g_paint.prev[6]);
    you_paint(k);
    KESTRO_GL_CHECK(g_paint.prev[7]);
    gfx_ortho();
    KESTRO_GL_CHECK(g_paint.prev[8]);
}
