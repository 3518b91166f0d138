// Pixel-art codec, upscale and the picture's texture.
#include "pixart.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zem_base64.h"
#include "zem_gfx.h"
#include "zem_tex.h"

// The index holds two bits each for red, green and blue, and 0x55 spreads a level of 0 to 3 over 0
// to 255. Index 27 has levels 1, 2 and 3 and gives 0x55aaff.
int pixart_color(int i) {
    int r = ((i >> 4) & 3) * 0x55, g = ((i >> 2) & 3) * 0x55, b = (i & 3) * 0x55;
    return r << 16 | g << 8 | b;
}

int int_comp(void const* a, void const* b) {
    int x = *static_cast<int const*>(a), y = *static_cast<int const*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// A first byte above 1 rejects the input with d unchanged. Bytes 1 to 3 are skipped, 4 to 7 are
// palette entries capped at 63, and from 8 on each byte holds four pixels. Input that ends early
// leaves the rest of d as it was.
void pixart_decode(char const* text, size_t len, PixArtData& d) {
    if (!text) return;
    std::string bytes = base64_decode(text, len);
    for (size_t i = 0; i < bytes.size() && i < PIXART_BYTES; i++) {
        int b = static_cast<unsigned char>(bytes[i]);
        if (i == 0) {
            if (b > 1) return;
        } else if (i >= 4 && i < 8) {
            d.palette[i - 4] = b > 63 ? 63 : b;
        } else if (i >= 8) {
            int p = static_cast<int>(i - 8) * 4;
            // The leftmost pixel is in the top two bits, so 0x1b gives 0, 1, 2, 3; pixart_encode
            // packs in the same order.
            for (int k = 0; k < 4; k++) d.pixels[p + k] = (b >> (6 - 2 * k)) & 3;
        }
    }
}

void pixart_decode(std::string const& text, PixArtData& d) {
    pixart_decode(text.data(), text.size(), d);
}

std::string pixart_encode(PixArtData const& d) {
    unsigned char b[PIXART_BYTES] = {1, PIXART_SIDE, PIXART_SIDE, 4};
    for (int i = 0; i < 4; i++) b[4 + i] = static_cast<unsigned char>(d.palette[i] & 255);
    for (int i = 0; i < 49; i++) {
        int const* p = d.pixels + i * 4;
        b[8 + i] = static_cast<unsigned char>((p[0] & 3) << 6 | (p[1] & 3) << 4 | (p[2] & 3) << 2 |
                                              (p[3] & 3));
    }
    return base64_encode(b, PIXART_BYTES);
}

namespace {

// The editor grid's order: greys first by index, then colours by hue, value
// and saturation.
void _palette_order(int const colors[64], int order[64]) {
    int keys[64];
    for (int i = 0; i < 64; i++) {
        int r = (colors[i] >> 16) & 255, g = (colors[i] >> 8) & 255, b = colors[i] & 255;
        int M = r > g ? (r > b ? r : b) : (g > b ? g : b);
        int m = r < g ? (r < b ? r : b) : (g < b ? g : b);
        int v = M, s = M ? (M - m) * 255 / M : 0;
        // Greys and black keep their bare index, at most 63, as key. A colour's key is larger
        // because its brightness sits from bit 15 up, so greys sort first. Skipping them also
        // keeps M - m from being 0 in the divisions below.
        if (s <= 0) {
            keys[i] = i;
            continue;
        }
        int hue;
        if (M == r)
            hue = (g - b) * 43 / (M - m);
        else if (M == g)
            hue = (b - r) * 43 / (M - m) + 85;
        else
            hue = (r - g) * 43 / (M - m) + 171;
        // Red's sector can come out negative and wraps round: red 255, green 0, blue 85 gives -14,
        // which becomes 242.
        hue &= 255;
        // Hue takes bits 23 to 30, so the key stays a positive int; the low 7 bits carry the
        // index, which is read back after sorting.
        keys[i] = (hue << 23) | (v << 15) | (s << 7) | i;
    }
    std::qsort(keys, 64, sizeof(int), int_comp);
    for (int i = 0; i < 64; i++) order[i] = keys[i] & 127;
}

}  // namespace

PixArt::PixArt(char const* text, int editable_, int background_, int border_)
    : editable(editable_), background(background_), border(border_) {
    if (editable) focusable = 1;
    for (int i = 0; i < 64; i++) colors[i] = pixart_color(i);
    _palette_order(colors, order);
    if (text) pixart_decode(text, std::strlen(text), data);
    // This uploads a texture, so a GL context must be current when the widget is constructed.
    rebuild();
}

PixArt::~PixArt() {
    if (texture) glDeleteTextures(1, &texture);
}

var PixArt::get_value() { return var(pixart_encode(data)); }

void PixArt::set_value(var v) {
    pixart_decode(v.__str__(), data);
    rebuild();
}

void PixArt::_rescale_3x(int w, int h, int const* src, int* dst) {
    auto at = [&](int x, int y) {
        x = x < 0 ? 0 : x >= w ? w - 1 : x;
        y = y < 0 ? 0 : y >= h ? h - 1 : y;
        return src[y * w + x];
    };
    int W = 3 * w;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int A = at(x - 1, y - 1), B = at(x, y - 1), C = at(x + 1, y - 1);
            int D = at(x - 1, y), E = at(x, y), F = at(x + 1, y);
            int G = at(x - 1, y + 1), H = at(x, y + 1), I = at(x + 1, y + 1);
            int tl, tr, bl, br;
            // A lone pixel inside a uniform ring of eight loses its corners to the ring, leaving a
            // plus shape.
            if (A == B && B == C && C == D && D == F && F == G && G == H && H == I && A != E) {
                tl = tr = bl = br = A;
            } else {
                // A corner takes its neighbours' value when the two beside it agree and E carries
                // on diagonally past it. With A, B and D at 0 and C and E at 1, the top-left
                // corner becomes 0, which cuts the stair step.
                tl = (B == D && B != E && A != E && (C == E || G == E)) ? B : E;
                tr = (B == F && B != E && C != E && (A == E || I == E)) ? B : E;
                bl = (D == H && D != E && G != E && (A == E || I == E)) ? D : E;
                br = (H == F && H != E && I != E && (C == E || G == E)) ? H : E;
            }
            int* o = dst + (3 * y) * W + 3 * x;
            for (int k = 0; k < 3; k++)
                for (int j = 0; j < 3; j++) o[k * W + j] = E;
            o[0] = tl;
            o[2] = tr;
            o[2 * W] = bl;
            o[2 * W + 2] = br;
        }
    }
}

void PixArt::render() {
    int mid[42 * 42];
    _rescale_3x(PIXART_SIDE, PIXART_SIDE, data.pixels, mid);
    // Two passes take the 14 by 14 grid to 42 and then 126, so one cell covers 9 by 9 pixels, the
    // width of the ring blanked below.
    _rescale_3x(42, 42, mid, big);
    for (int y = 0; y < PIXART_BIG; y++) {
        // Share of white out of 255, from 170 in the top row to 1 in the last. In the top row a
        // channel of 85 becomes (85 * 85 + 255 * 170) / 255 = 198.
        int k = (PIXART_BIG - y) * 85 / 63;
        for (int x = 0; x < PIXART_BIG; x++) {
            int slot = big[y * PIXART_BIG + x] & 3;
            bool ring = border && (x < 9 || y < 9 || x >= PIXART_BIG - 9 || y >= PIXART_BIG - 9);
            unsigned char* px = image + (y * PIXART_BIG + x) * 4;
            if (slot == 0 || ring) {
                if (background < 0) {
                    px[0] = px[1] = px[2] = px[3] = 0;
                } else {
                    int c = colors[background & 63];
                    px[0] = (c >> 16) & 255;
                    px[1] = (c >> 8) & 255;
                    px[2] = c & 255;
                    px[3] = 255;
                }
                continue;
            }
            int c = colors[data.palette[slot] & 63];
            for (int ch = 0; ch < 3; ch++) {
                int v = (c >> (16 - 8 * ch)) & 255;
                int l = (v * (255 - k) + 255 * k) / 255;
                px[ch] = static_cast<unsigned char>(l > 255 ? 255 : l);
            }
            px[3] = 255;
        }
    }
}

void PixArt::rebuild() {
    if (texture) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
    render();
    // The loader premultiplies its buffer in place: hand it a copy.
    std::vector<unsigned char> upload(image, image + sizeof image);
    int iw = 0, ih = 0, tw = 0, th = 0;
    texture = _driver_tex_load_from_data(upload.data(), PIXART_BIG, PIXART_BIG, &iw, &ih, &tw, &th);
    // The texture may be larger than the picture, so U and V record the fraction it fills.
    if (texture && tw > 0 && th > 0) {
        U = static_cast<float>(iw) / tw;
        V = static_cast<float>(ih) / th;
    }
}

namespace {

int _clamp_cell(float v, int hi) {
    // The negated test also sends NaN to 0, and large values are caught before the cast, where
    // they would be undefined.
    if (!(v > 0)) return 0;
    return v >= hi ? hi : static_cast<int>(v);
}

}  // namespace

bool PixArt::_stroke(float x, float y, float dx, float dy) {
    float S = w;
    if (!(S > 0)) return false;
    if (!std::isfinite(dx) || !std::isfinite(dy)) dx = dy = 0;
    // A motion of 3 by 4 gives length 6 with the added 1, so i runs from 0 at the current point to
    // 6 where the move began.
    double len = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) + 1;
    // One sample per unit of motion covers every cell the stroke crosses;
    // beyond the picture's diagonal more samples add nothing.
    int n = len > 4 * S + 2 ? static_cast<int>(4 * S + 2) : static_cast<int>(len);
    bool changed = false;
    for (int i = 0; i <= n; i++) {
        float px = x - dx * i / n, py = y - dy * i / n;
        int cx = _clamp_cell(px * PIXART_SIDE / S, PIXART_SIDE - 1);
        int cy = _clamp_cell(py * PIXART_SIDE / S, PIXART_SIDE - 1);
        int& p = data.pixels[cy * PIXART_SIDE + cx];
        if (p != selected) {
            p = selected;
            changed = true;
        }
    }
    return changed;
}

// Mode 0 paints with the selected slot, mode 1 picks a palette colour for it. A swatch press or a
// finished pick sets latch, and until the next press events go to the base class, so the rest of
// that gesture can't paint.
var PixArt::event(Event* e) {
    if (!editable || !e) return _base_event(e);
    if (e->type == EVT_DOWN)
        latch = 0;
    else if (latch)
        return _base_event(e);
    float S = w;
    float x = e->x, y = e->y;
    bool press = e->type == EVT_DOWN, drag = e->type == EVT_MOTION && e->button != 0;
    bool swatch = press && y > S + 5;
    int n = S > 0 ? _clamp_cell(x * 4 / S, 3) : 0;
    if (mode == 0) {
        if (swatch) {
            // A second press opens the palette, except on slot 0: the
            // background has no palette colour to pick.
            if (n != selected)
                selected = n;
            else if (n >= 1)
                mode = 1;
            latch = 1;
            return var();
        }
        if (press || drag) {
            if (_stroke(x, y, e->dx, e->dy)) rebuild();
            return var();
        }
        return _base_event(e);
    }
    if (swatch) {
        selected = n;
        mode = 0;
        latch = 1;
        return var();
    }
    if (press || drag || e->type == EVT_UP) {
        int gx = S > 0 ? _clamp_cell(x * 8 / S, 7) : 0, gy = S > 0 ? _clamp_cell(y * 8 / S, 7) : 0;
        // The palette follows the pointer while it moves, but the texture is rebuilt only on
        // release. The grid index must match the one paint uses.
        data.palette[selected & 3] = order[gx + 8 * gy];
        if (e->type == EVT_UP) {
            rebuild();
            mode = 0;
            latch = 1;
        }
        return var();
    }
    return _base_event(e);
}

var PixArt::_base_event(Event* e) { return e ? Widget::event(e) : var(); }

void PixArt::paint() {
    float S = std::trunc(w);
    if (!(S > 0)) return;
    if (editable) my_gfx_fill_a(0x222222, 0, 0, S, S, 255);
    int step = static_cast<int>(S) / 8;
    if (mode == 1) {
        int pick = data.palette[selected & 3];
        for (int r = 0; r < 8; r++) {
            for (int c = 0; c < 8; c++) {
                int i = order[c + 8 * r];
                float x = static_cast<float>(c * static_cast<int>(S) / 8);
                float y = static_cast<float>(r * static_cast<int>(S) / 8);
                if (i == pick)
                    my_gfx_fill_a(colors[i], x + 2, y + 2, static_cast<float>(step - 5), static_cast<float>(step - 5), 255);
                else
                    my_gfx_fill_a(colors[i], x, y, static_cast<float>(step - 1), static_cast<float>(step - 1), 255);
            }
        }
    } else if (editable) {
        gfx_tex_blit2(texture, 0, 0, U, V, 0, 0, S, S);
        float cell = S / PIXART_SIDE;
        for (int k = 0; k <= PIXART_SIDE; k++) {
            my_gfx_fill_a(0, k * cell - 0.5f, -0.5f, 1, S, 85);
            my_gfx_fill_a(0, -0.5f, k * cell - 0.5f, S, 1, 85);
        }
        // The four bars shade the outer cells without overlapping, so no corner is darkened twice.
        my_gfx_fill_a(0, 0, 0, S, cell, 85);
        my_gfx_fill_a(0, S - cell, cell, cell, S - cell, 85);
        my_gfx_fill_a(0, 0, S - cell, S - cell, cell, 85);
        my_gfx_fill_a(0, 0, cell, cell, S - 2 * cell, 85);
    } else {
        // One cell is a fourteenth of U, so starting there and taking twelve fourteenths stretches
        // the inner cells over the full width.
        gfx_tex_blit2(texture, U / 14, U / 14, U - 2 * U / 14, V - 2 * U / 14, 0, 0, S, S);
    }
    if (!editable) return;
    float y0 = S + 5, H = std::trunc(h - (S + 5)), q = S / 4;
    for (int n = 0; n < 4; n++) {
        my_gfx_fill_a(n == selected ? 0x888888 : 0x333333, n * q, y0, q, H, 255);
        int c = n == 0 ? 0x222222 : colors[data.palette[n] & 63];
        my_gfx_fill_a(c, n * q + 5, S + 10, q - 10, H - 10, 255);
    }
}

void my_gfx_fill_a(unsigned int rgb, float x, float y, float w, float h, unsigned char alpha) {
    glColor4ub((GLubyte)(rgb >> 16 & 255), (GLubyte)(rgb >> 8 & 255), (GLubyte)(rgb & 255), alpha);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // glVertexPointer keeps only the address of this local array, so the draw must come before the
    // return and later draws need their own pointer. Texturing, its coordinate array and white are
    // set at the end for the textured drawing that follows.
    GLfloat const xy[8] = {x, y, x + w, y, x, y + h, x + w, y + h};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}
