// Pixel art: a 14 x 14 picture in four colours out of a fixed 64-colour
// palette, carried as a short base64 text, shown as a 126 x 126 texture made
// smooth by two 3x pixel-art upscales.
//
// Text form: base64 of 57 bytes:
//   0       version (written 1; a text whose byte 0 is above 1 is refused)
//   1, 2    width, height (written 14, ignored when read)
//   3       colour count (written 4, ignored when read)
//   4..7    palette slots 0..3, indices 0..63 (above 63 read as 63)
//   8..56   the 196 pixels, four per byte, first pixel in the top two bits
// Palette colour i = (((i >> 4) & 3) * 0x55, ((i >> 2) & 3) * 0x55, (i & 3) * 0x55).
#pragma once

#include <string>

#include "zem_driver.h"
#include "zem_gui.h"
#include "zem_var.h"

enum { PIXART_SIDE = 14, PIXART_PIXELS = 196, PIXART_BIG = 126, PIXART_BYTES = 57 };

struct PixArtData {
    int version = 0;
    int palette[4] = {0, 3, 48, 63};  // slot 0 is the background slot
    int pixels[PIXART_PIXELS] = {};   // row by row, each a palette slot 0..3
};

// Decodes text into d; an empty or refused text leaves d as it was, a short
// one fills only what it covers. Never reads past len.
void pixart_decode(char const* text, size_t len, PixArtData& d);
void pixart_decode(std::string const& text, PixArtData& d);
std::string pixart_encode(PixArtData const& d);
// qsort comparator, ascending signed order.
int int_comp(void const* a, void const* b);
// 0xRRGGBB of palette index i (0..63).
int pixart_color(int i);

// The picture element. Its value is the picture text; set_value shows the new
// picture at once. An editable one is focusable and paints the picture as
// an S x S square (S its width) above a row of four swatches.
class PixArt : public Widget {
public:
    PixArt(char const* text, int editable, int background, int border);
    ~PixArt() override;
    PixArt(PixArt const&) = delete;
    PixArt& operator=(PixArt const&) = delete;

    var get_value() override;
    void set_value(var v) override;
    // The editor: swatch row below the picture, palette grid, painting. A
    // handled event returns None; others go to the base element.
    var event(Event* e) override;
    void paint() override;

    // Upscales the picture, colours it and uploads the texture.
    void rebuild();
    // Fills image (and big) from the picture without touching GL.
    void render();
    static void _rescale_3x(int w, int h, int const* src, int* dst);
    // Paints the selected slot along the event's motion; true when a pixel
    // changed.
    bool _stroke(float x, float y, float dx, float dy);
    var _base_event(Event* e);

    PixArtData data;
    int colors[64];
    int order[64];  // palette indices in the editor grid's order
    int big[PIXART_BIG * PIXART_BIG];
    unsigned char image[PIXART_BIG * PIXART_BIG * 4];
    int editable;
    int mode = 0;      // 0 painting, 1 palette grid open
    int selected = 3;  // palette slot being painted with
    int latch = 0;
    int background;  // palette index; negative = transparent
    int border;      // non-zero: the outer ring of source pixels is background
    unsigned int texture = 0;
    float U = 1, V = 1;
};

// A solid rectangle in the 0xRRGGBB colour at the alpha (0-255); the
// colour is opaque white again afterwards.
void my_gfx_fill_a(unsigned int rgb, float x, float y, float w, float h, unsigned char alpha);
