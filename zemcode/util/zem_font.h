// Bitmap fonts.
//
// A font is a text descriptor in the BMFont text layout plus a texture image
// of the same name (found by the image registry). Fonts are named by
// (name, wanted pixel size) and referred to by a font id; id 0 is an
// all-zero entry meaning none, and drawing or measuring with it shows and
// takes nothing. Text is single bytes: each byte selects one of 256 glyphs.
//
// Descriptor lines used (others are ignored):
//   common lineHeight=L scaleW=W scaleH=H
//   char id=C x= y= width= height= xoffset= yoffset= xadvance=
// Ids outside 1..255 are skipped with one log line per descriptor.
//
// Metrics: every glyph metric is multiplied by the font's scale, which is
// size / (line height + top and bottom margins) when a size is given, else 1.
// The distance between lines is the effective line height (that total times
// the scale). Margins are set as fractions of the line height.
//
// Main thread only. Every function accepts any id: unknown ids act as id 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zem_gfx.h"

struct FontGlyphRect {
    float x, y, w, h;  // texture pixels
};

struct FontGlyphMetric {
    float xoffset, yoffset, xadvance;  // pixels, before scaling
};

constexpr int FONT_PATH_MAX = 511;
// The largest size callers ask for: every size is a font of its own in the
// registry, so sizes from markup, mods and the network are kept to this.
constexpr int FONT_SIZE_MAX = 256;
constexpr int FONT_WRAP_LINES = 255;  // a wrap records at most this many lines

struct FontInfo {
    int id;
    int texture;                   // texture index of the image registry
    FontGlyphRect rect[256];
    FontGlyphMetric metric[256];
    float line_height;             // descriptor lineHeight
    float size;                    // wanted line height in pixels, 0 = own
    float scale;
    float scale_w, scale_h;        // descriptor texture size
    char path[FONT_PATH_MAX + 1];  // full path of the descriptor
    int64_t mtime;                 // descriptor modification time (seconds)
    float margin_top, margin_right, margin_bottom, margin_left;  // pixels, unscaled
    float line_eff;                // (line height + top + bottom margins) * scale
};

struct FontWrapLine {
    int start, end;  // byte indexes, end exclusive
    int width;       // whole pixels, margins included
};

struct FontWrap {
    int count;
    FontWrapLine lines[256];
};

// Creates the registry with its empty entry 0 (only when none exists) /
// frees it. Both may be called any number of times.
void font_init();
void font_deinit();

// Font id of (name, size), loading the descriptor on first use; 0 when it is
// not found. A key that failed stays 0 for the rest of the run. Needs
// font_init; without it returns 0.
int font_load(char const* name, int size);
// The relative descriptor name found for a font name (the name, then ".fnt",
// then ".txt"), or null. The buffer is reused by the next call.
char const* _font_find(char const* name);
// Rereads and parses the descriptor of a font. A descriptor that cannot be
// read leaves the font as it was.
void font_reload(int id);
// Reloads fonts whose descriptor changed and has been untouched for 2
// seconds; runs at most once per wall-clock second.
void font_reload_auto();

// Parses descriptor text into a font record (glyph tables, line height,
// texture size, scale from f->size; margins reset to 0). `name` is for log
// lines only. Returns the number of char lines taken.
int _font_parse(FontInfo* f, char const* data, size_t len, char const* name);
// The record of a font id (entry 0 for unknown ids), null before font_init.
FontInfo const* _font_get(int id);
int _font_count();
// Keys the registry maps, found or not.
int _font_keys_count();

void font_set_margins(int id, float top, float right, float bottom, float left);
// ceil(widest line + margins + 0.01): a whole width comes out one larger.
float font_get_width(int id, char const* text);
// Wrapped lines * effective line height; one line when text is null or
// width is 0.
float font_get_height(int id, char const* text, float width);
// Draws text with its top-left at (x, y), wrapped at width (0: lines only at
// "\n"), align -1 left, 0 centre, 1 right within the width. Current GL colour.
void font_draw(int id, char const* text, float x, float y, float width, int align);
// The glyph quads font_draw draws for the same arguments, in its order, for
// painters that put text into a batch of their own: corners (x0, y0) and
// (x1, y1), texture coordinates (u0, v0) and (u1, v1). Returns the GL
// texture name of the font, 0 when it draws nothing.
struct FontQuad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};
unsigned font_quads(int id, char const* text, float x, float y, float width, int align,
                    std::vector<FontQuad>& out);
// Caret rectangle at a byte index, relative to the text's origin.
GfxRect font_crect(int id, char const* text, int index, float width, int align);
// Byte index whose caret is nearest to (px, py); lines weigh over columns.
int font_cnear(int id, char const* text, int px, int py, float width, int align);

// Greedy wrap of text at width (0: only at "\n"). Never records more than
// FONT_WRAP_LINES lines; a character wider than the width gets a line of its
// own rather than being dropped.
void _font_wrap_calc(int id, char const* text, float width, FontWrap* wrap);
char const* _font_filter(char const* text);
int _font_dist(GfxRect rect, int x, int y);
