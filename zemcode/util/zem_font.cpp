// Bitmap font registry, descriptor parser, measuring, wrapping and drawing.
//
// State: one record `_font` (null until font_init) holding the key map
// "%s:%d" -> font id, the table of FontInfo indexed by id (entry 0 all zero),
// the time of the last reload check and the two fixed glyph vertex buffers. Every number
// read from a descriptor is clamped into a finite range before use, so a
// hostile descriptor cannot produce NaN or out-of-range conversions.
#include "zem_font.h"

#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "zem_clock.h"
#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

constexpr int _FONT_BATCH = 256;       // glyphs per draw call
// A float holds this value exactly, and it lies far inside the range of long and int, so the
// conversions after clamping are well defined.
constexpr float _FONT_NUM_MAX = 1.0e6f; // any metric beyond this is nonsense

struct _FontData {
    // Maps name and size to an id. The value 0 is a remembered miss, which spares the file search
    // the next time the same key is asked for.
    std::map<std::string, int> keys;
    GfxMisses misses;
    // Grows in font_load, which may move the entries, so a FontInfo reference or pointer must not
    // be kept across a call that can load a font.
    std::vector<FontInfo> table;
    // -1 differs from a real clock second, so the first font_reload_auto does its check.
    int64_t last_check = -1;
    char find_buf[FONT_PATH_MAX + 1] = {0};
    // Each glyph is two triangles: 6 vertices of 2 floats, 12 floats per glyph in pos and the same
    // in tex.
    float pos[_FONT_BATCH * 6 * 2];
    float tex[_FONT_BATCH * 6 * 2];
};

std::unique_ptr<_FontData> _font;

// An unknown id gives entry 0, whose zero metrics and scale make text measure as nothing instead
// of failing. The caller must have checked that _font is not null.
FontInfo const& _font_info(int id) {
    static_assert(sizeof(FontGlyphRect) == 16 && sizeof(FontGlyphMetric) == 12, "glyph records");
    if (id <= 0 || id >= (int)_font->table.size()) return _font->table[0];
    return _font->table[(size_t)id];
}

int64_t _font_now() { return zem_wall_seconds(); }

// Integer value of a descriptor field: leading digits as strtol reads them,
// clamped into +-_FONT_NUM_MAX; garbage reads 0.
float _font_int(std::string const& v) {
    // strtol stops at the first character that is not a digit, so "12px" reads 12, and it
    // saturates on overflow, so a very long number still ends at the limit of 1000000.
    long n = strtol(v.c_str(), nullptr, 10);
    if (n > (long)_FONT_NUM_MAX) n = (long)_FONT_NUM_MAX;
    if (n < -(long)_FONT_NUM_MAX) n = -(long)_FONT_NUM_MAX;
    return (float)n;
}

float _font_float(std::string const& v) {
    float f = strtof(v.c_str(), nullptr);
    // strtof accepts "nan" and "inf" and returns infinity for "1e50". These become 0, while a
    // finite value such as 2e6 is clamped to 1000000.
    if (!std::isfinite(f)) return 0.0f;
    return std::max(-_FONT_NUM_MAX, std::min(_FONT_NUM_MAX, f));
}

// Whole pixels of a float width, saturating instead of overflowing.
int _font_to_int(float v) {
    // NaN is the one value unequal to itself. It has to go first, because the range tests below
    // are false for it and the cast would be undefined.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31; the next float up no longer fits an int.
    if (v >= 2147483520.0f) return INT_MAX;
    if (v <= -2147483520.0f) return INT_MIN;
    return (int)v;
}

// Takes the byte as unsigned so that values 128 to 255 index the table instead of going negative.
// Text is handled byte by byte, one glyph per byte.
float _font_adv(FontInfo const& f, unsigned char c) { return f.metric[c].xadvance * f.scale; }

// Caret layout shared by font_crect and font_cnear: for each line the top
// and left (relative to the text origin) of its first caret.
void _font_line_origin(FontInfo const& f, FontWrapLine const& ln, int k, float width, int align, float* left,
                       float* top) {
    float s = f.scale;
    *top = f.margin_top * s + (float)k * f.line_eff;
    // ln.width already contains both side margins, so the difference is the free space. The factor
    // is 0 for align -1 (left), 0.5 for 0 (centre) and 1 for 1 (right): a 120 pixel line in a
    // width of 200 with align 0 is shifted by 40.
    if (width != 0.0f)
        *left = (width - (float)ln.width) * (float)(align + 1) * 0.5f + f.margin_left * s;
    else
        *left = 0.0f;  // unwrapped text: every line's carets start at 0, as the first line's do
}

// Draws the first n glyphs of the buffers. The arrays are client memory that glDrawArrays reads
// before it returns, so the caller may refill them at once. The vertex and texture coordinate
// arrays are not enabled here and must already be on.
void _font_flush(FontInfo const& f, int n) {
    if (n <= 0) return;
    glBindTexture(GL_TEXTURE_2D, gfx_tex_get_id(f.texture));
    glVertexPointer(2, GL_FLOAT, 0, _font->pos);
    glTexCoordPointer(2, GL_FLOAT, 0, _font->tex);
    glDrawArrays(GL_TRIANGLES, 0, n * 6);
}

// The visible glyph quads of one line at (x, top), clipped on the CPU, each
// handed to put.
template <typename Put>
void _font_line_quads(FontInfo const& f, char const* text, int len, float x, float top, Put&& put) {
    float s = f.scale;
    float pen = x;
    for (int i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)text[i];
        FontGlyphRect const& r = f.rect[c];
        FontGlyphMetric const& m = f.metric[c];
        GfxRect dst{pen + m.xoffset * s, top + m.yoffset * s, r.w * s, r.h * s};
        // Turns texel positions into 0..1 coordinates. Callers check first that scale_w and
        // scale_h are above zero, since this divides by both.
        GfxRect src{r.x / f.scale_w, r.y / f.scale_h, r.w / f.scale_w, r.h / f.scale_h};
        // The pen moves before the two skips below, so a space or a clipped glyph still takes up
        // its width.
        pen += m.xadvance * s;
        if (r.w <= 0.0f || r.h <= 0.0f) continue;
        if (!_gfx_clip(&dst, &src)) continue;
        put(FontQuad{dst.x, dst.y, dst.x + dst.w, dst.y + dst.h, src.x, src.y, src.x + src.w,
                     src.y + src.h});
    }
}

// One line of glyphs at (x, top). A line with more visible glyphs than the
// buffer holds is drawn in several batches.
void _font_draw(FontInfo const& f, char const* text, int len, float x, float top) {
    if (f.texture == 0 || f.scale_w <= 0.0f || f.scale_h <= 0.0f) return;
    int n = 0;
    _font_line_quads(f, text, len, x, top, [&](FontQuad const& q) {
        // The corners run top left, top right, bottom left, then bottom left, top right, bottom
        // right. tv must keep the same order or the glyph image is sheared.
        float const pv[12] = {q.x0, q.y0, q.x1, q.y0, q.x0, q.y1, q.x0, q.y1, q.x1, q.y0, q.x1, q.y1};
        float const tv[12] = {q.u0, q.v0, q.u1, q.v0, q.u0, q.v1, q.u0, q.v1, q.u1, q.v0, q.u1, q.v1};
        std::memcpy(&_font->pos[n * 12], pv, sizeof pv);
        std::memcpy(&_font->tex[n * 12], tv, sizeof tv);
        // Flushing as soon as the buffer is full keeps n at 255 or less when the next glyph is
        // copied in.
        if (++n == _FONT_BATCH) {
            _font_flush(f, n);
            n = 0;
        }
    });
    // Draws what remains; with nothing left, _font_flush returns at once.
    _font_flush(f, n);
}

// Calls line(text, len, x, top) for each visible wrapped line of font_draw.
template <typename Line>
void _font_lines(int id, FontInfo const& f, char const* text, float x, float y, float width, int align,
                 Line&& line) {
    FontWrap wrap;
    _font_wrap_calc(id, text, width, &wrap);
    float s = f.scale;
    float top = y + f.margin_top * s;
    for (int k = 0; k < wrap.count; ++k) {
        FontWrapLine const& ln = wrap.lines[k];
        float ly = top + (float)k * f.line_eff;
        float lx = x + f.margin_left * s;
        if (width != 0.0f) lx += (width - (float)ln.width) * (float)(align + 1) * 0.5f;
        // Tests the box of the whole line first, so lines outside the clip area cost no glyph
        // work. The clipped copy is dropped: the glyphs are placed from the unclipped lx and ly.
        GfxRect vis{lx, ly, (float)ln.width, f.line_height * s};
        if (!_gfx_clip(&vis, nullptr)) continue;
        line(text + ln.start, ln.end - ln.start, lx, ly);
    }
}

}  // namespace

// A second call keeps the fonts already loaded. Entry 0 is reserved here, so real ids start at 1
// and 0 can mean "no font".
void font_init() {
    if (_font) return;
    _font = std::make_unique<_FontData>();
    _font->table.resize(1);
    std::memset(&_font->table[0], 0, sizeof(FontInfo));
}

// Drops the whole record, which also ends the life of pointers handed out by _font_get and
// _font_find. It does not release the fonts' textures.
void font_deinit() { _font.reset(); }

FontInfo const* _font_get(int id) { return _font ? &_font_info(id) : nullptr; }

// Includes the reserved entry 0, so the result is 1 right after font_init.
int _font_count() { return _font ? (int)_font->table.size() : 0; }
// Includes remembered misses, so this can exceed the number of loaded fonts.
int _font_keys_count() { return _font ? (int)_font->keys.size() : 0; }

// Tries the name as given, then with ".fnt", then with ".txt", and returns the first that exists.
// The result lies in find_buf and is overwritten by the next call.
char const* _font_find(char const* name) {
    if (!_font || !name) return nullptr;
    static char const* const ext[3] = {"", ".fnt", ".txt"};
    for (char const* e : ext) {
        int n = snprintf(_font->find_buf, sizeof _font->find_buf, "%s%s", name, e);
        // A cut name could match a different file, so a name that does not fit ends the search.
        if (n < 0 || n >= (int)sizeof _font->find_buf) return nullptr;
        if (driver_data_exists(_font->find_buf)) return _font->find_buf;
    }
    return nullptr;
}

// Returns the id for a name and size, loading on first use, or 0 when nothing is found. The size
// is part of the key, so one descriptor at sizes 16 and 24 gives two entries with their own scale.
int font_load(char const* name, int size) {
    if (!_font || !name) return 0;
    char key[FONT_PATH_MAX + 1];
    int kn = snprintf(key, sizeof key, "%s:%d", name, size);
    if (kn < 0 || kn >= (int)sizeof key) {
        zem_log("font_load: name too long, refused\n");
        return 0;
    }
    auto it = _font->keys.find(key);
    if (it != _font->keys.end()) return it->second;
    // Names come from markup: quoted as excerpts, and misses are logged only
    // while the miss table has room.
    if (!_font->misses.full()) zem_log("trying load font %s\n", zem_log_excerpt_c(name).c_str());
    char const* found = _font_find(name);
    if (!found) {
        // The key is stored only when the miss table accepts it, so a stream of bad names cannot
        // grow the key map without bound. A miss that is not stored is searched for again on the
        // next call.
        if (_font->misses.add("font_load")) {
            zem_log("unable to find font %s\n", zem_log_excerpt_c(name).c_str());
            _font->keys[key] = 0;
        }
        return 0;
    }
    // Copied because find_buf is shared and the next _font_find overwrites it.
    std::string rel = found;
    std::string path = driver_data_fname(rel.c_str());
    if (path.empty() || path.size() > (size_t)FONT_PATH_MAX) {
        if (_font->misses.add("font_load")) {
            zem_log("unable to find font %s (path too long)\n", zem_log_excerpt_c(name).c_str());
            _font->keys[key] = 0;
        }
        return 0;
    }
    // The texture is asked for by the caller's name, without the extension that _font_find may
    // have added to find the descriptor.
    int texture = gfx_tex_load(name);
    int id = (int)_font->table.size();
    zem_log("doing load font %s (%d)\n", zem_log_excerpt_c(name).c_str(), id);
    _font->keys[key] = id;
    _font->table.emplace_back();
    // Must be taken after emplace_back, which may move the table.
    FontInfo& f = _font->table.back();
    std::memset(&f, 0, sizeof f);
    f.id = id;
    f.texture = texture;
    f.size = (float)size;
    f.scale = 1.0f;
    std::memcpy(f.path, path.c_str(), path.size() + 1);
    // Needs path, size and scale filled in first, as the parser derives the scale from size. If
    // the descriptor cannot be read the id stays valid, with empty glyphs and scale 1.
    font_reload(id);
    return id;
}

// Fills f from descriptor text and returns how many char records were stored. f->size must be set
// beforehand and is not changed.
int _font_parse(FontInfo* f, char const* data, size_t len, char const* name) {
    if (!f || (!data && len)) return 0;
    if (!name) name = "?";
    // Clearing first makes glyphs that were removed from the descriptor disappear on a reload.
    std::memset(f->rect, 0, sizeof f->rect);
    std::memset(f->metric, 0, sizeof f->metric);
    int chars = 0, skipped = 0;
    size_t pos = 0;
    // The test includes len so that a last line without a newline is parsed too. After a final
    // newline this reads one empty line, which has no known tag and does nothing.
    while (pos <= len) {
        size_t nl = pos;
        while (nl < len && data[nl] != '\n') ++nl;
        // Split the line at single spaces; the first word is the tag.
        std::string tag;
        std::map<std::string, std::string> kv;
        size_t w = pos;
        bool first = true;
        // Two spaces in a row give an empty word, which is harmless. A leading space gives an
        // empty tag, so that line is ignored.
        while (w <= nl) {
            size_t e = w;
            while (e < nl && data[e] != ' ') ++e;
            std::string word(data + w, e - w);
            if (first) tag = word;
            first = false;
            size_t eq = word.find('=');
            if (eq != std::string::npos) {
                // The value ends at a second '=', so "a=b=c" stores "b" under "a".
                size_t eq2 = word.find('=', eq + 1);
                std::string value = word.substr(eq + 1, eq2 == std::string::npos ? std::string::npos : eq2 - eq - 1);
                kv[word.substr(0, eq)] = value;
            }
            w = e + 1;
        }
        if (tag == "common") {
            // A missing field is created as an empty string by the map and so reads 0.
            f->line_height = _font_int(kv["lineHeight"]);
            f->scale_w = _font_int(kv["scaleW"]);
            f->scale_h = _font_int(kv["scaleH"]);
            f->margin_top = f->margin_right = f->margin_bottom = f->margin_left = 0.0f;
            if (f->size != 0.0f && f->line_height > 0.0f) {
                // Scales the line height to the requested size: size 24 with lineHeight 32 gives
                // scale 0.75 and a line_eff of 24. Size 0 means the font's natural size, scale 1.
                f->scale = f->size / f->line_height;
            } else {
                if (f->size != 0.0f) zem_log("font %s: lineHeight %g cannot be scaled, using scale 1\n", name, f->line_height);
                f->scale = 1.0f;
            }
            f->line_eff = std::max(0.0f, f->line_height * f->scale);
        } else if (tag == "char") {
            long id = (long)_font_int(kv["id"]);
            if (id == 0) {
                // id 0 is skipped by rule
            } else if (id < 1 || id > 255) {
                // Ids above 255 have no slot in the byte-indexed tables. They are counted and
                // reported in one log line rather than one each.
                ++skipped;
            } else {
                f->rect[id] = {_font_int(kv["x"]), _font_int(kv["y"]), _font_int(kv["width"]), _font_int(kv["height"])};
                // The advance alone may carry a fraction; the other fields are whole pixels. If an
                // id appears twice, the later record wins and both are counted.
                f->metric[id] = {_font_int(kv["xoffset"]), _font_int(kv["yoffset"]), _font_float(kv["xadvance"])};
                ++chars;
            }
        }
        pos = nl + 1;
    }
    if (skipped) zem_log("font %s: skipped %d char ids outside 1..255\n", name, skipped);
    return chars;
}

void font_reload(int id) {
    if (!_font || id <= 0 || id >= (int)_font->table.size()) return;
    FontInfo& f = _font->table[(size_t)id];
    // Read before the contents, so a write that lands during the load leaves a newer time and is
    // noticed later. It is also stored when the load fails, so the automatic check does not retry
    // until the file changes.
    f.mtime = driver_file_mtime(f.path);
    std::string data = driver_file_load(f.path);
    if (data.empty()) {
        zem_log("font_reload: cannot read %s, keeping the loaded font\n", f.path);
        return;
    }
    _font_parse(&f, data.data(), data.size(), f.path);
}

void font_reload_auto() {
    if (!_font) return;
    int64_t now = _font_now();
    // Limits the file checks to one round per clock second, however often this is called.
    if (now == _font->last_check) return;
    _font->last_check = now;
    for (size_t i = 1; i < _font->table.size(); ++i) {
        FontInfo& f = _font->table[i];
        if (!f.path[0]) continue;
        int64_t m = driver_file_mtime(f.path);
        // Waits until the file has been left alone for two seconds, so one still being written is
        // not read: a file changed at second 100 is reloaded at 102, not 101. A missing file has
        // time 0 and does not trigger a reload.
        if (m > f.mtime && m <= now - 2) font_reload((int)i);
    }
}

// The margins are given as fractions of the line height. The requested size then covers the line
// with its top and bottom margins: lineHeight 32 with 0.25 above and below gives a total of 48, so
// size 24 yields scale 0.5 and a line_eff of 24. The side margins do not affect the scale.
void font_set_margins(int id, float top, float right, float bottom, float left) {
    if (!_font || id <= 0 || id >= (int)_font->table.size()) return;
    FontInfo& f = _font->table[(size_t)id];
    float lh = f.line_height;
    f.margin_top = lh * top;
    f.margin_right = lh * right;
    f.margin_bottom = lh * bottom;
    f.margin_left = lh * left;
    f.scale = 1.0f;
    float total = lh + f.margin_top + f.margin_bottom;
    if (!std::isfinite(total)) total = 0.0f;
    if (f.size == 0.0f) {
        f.line_eff = std::max(0.0f, total);
    } else if (total > 0.0f) {
        f.scale = f.size / total;
        f.line_eff = total * f.scale;
    } else {
        f.line_eff = 0.0f;  // nothing to scale from: keep scale 1
    }
}

// Width of the widest line, breaking at newlines only and counting both side margins. Null text
// measures like empty text.
float font_get_width(int id, char const* text) {
    if (!_font) return 0.0f;
    FontInfo const& f = _font_info(id);
    float s = f.scale;
    float start = f.margin_left * s;
    float widest = start, run = start;
    for (char const* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') {
            run = start;
            continue;
        }
        run += _font_adv(f, (unsigned char)*p);
        widest = std::max(widest, run);
    }
    // The extra 0.01 leaves room for rounding, so an exact 100 becomes 101. The sum is done in
    // double because a large float would swallow so small an amount.
    return (float)std::ceil((double)widest + (double)(f.margin_right * s) + 0.01);
}

// Splits the text into lines given as byte offsets, start included and end excluded, with their
// pixel widths. Drawing, height and caret functions share it, so they agree on where lines break.
// Width 0 breaks at newlines only.
void _font_wrap_calc(int id, char const* text, float width, FontWrap* wrap) {
    if (!wrap) return;
    wrap->count = 0;
    if (!_font) return;
    FontInfo const& f = _font_info(id);
    if (!text) text = "";
    float s = f.scale;
    float base = (f.margin_left + f.margin_right) * s;
    // Returns whether another line may follow. Once FONT_WRAP_LINES lines are stored, the rest of
    // the text is left out.
    auto record = [&](int start, int end, float w) {
        if (wrap->count >= FONT_WRAP_LINES) return false;
        wrap->lines[wrap->count++] = {start, end, _font_to_int(w)};
        return wrap->count < FONT_WRAP_LINES;
    };
    int i = 0, start = 0;
    float w = base;
    if (width == 0.0f) {
        for (;;) {
            unsigned char c = (unsigned char)text[i];
            if (c == 0 || c == '\n') {
                // The end of the text closes a line as well, so "" gives one empty line and "a\n"
                // gives two lines.
                if (!record(start, i, w) || c == 0) return;
                start = ++i;
                w = base;
                continue;
            }
            w += _font_adv(f, c);
            ++i;
        }
    }
    // Offset of the last space on the current line, where 0 means there is none.
    int space = 0;
    float space_w = 0.0f;
    for (;;) {
        unsigned char c = (unsigned char)text[i];
        int end;
        float end_w;
        if (c == 0 || c == '\n') {
            end = i;
            end_w = w;
        } else if (w + _font_adv(f, c) <= width) {
            if (c == ' ') {
                space = i;
                // Taken before the space's own advance is added, so a line broken here does not
                // count its trailing space.
                space_w = w;
            }
            w += _font_adv(f, c);
            ++i;
            continue;
        } else if (space != 0) {
            // Goes back to the last space, and the word after it is measured again on the next
            // line. With advances of 10, no margins and width 70, "hello world" overflows at the
            // 'o' of "world": the first line is 0 to 5, 50 wide, and the next starts at 6.
            end = space;
            end_w = space_w;
        } else if (i == start) {
            // Nothing fits on this line: give the character a line of its own
            // instead of producing empty lines until the limit.
            w += _font_adv(f, c);
            end = i + 1;
            end_w = w;
        } else {
            // A word longer than the line has no space to go back to, so it is cut before the
            // character that does not fit.
            end = i;
            end_w = w;
        }
        bool more = record(start, end, end_w);
        unsigned char at = (unsigned char)text[end];
        if (at == 0 || !more) return;
        // The newline or space at the break belongs to neither line. A cut inside a word drops
        // nothing, so the next line starts at the same offset where this one ended.
        i = (at == '\n' || at == ' ') ? end + 1 : end;
        start = i;
        w = base;
        space = 0;
    }
}

float font_get_height(int id, char const* text, float width) {
    if (!_font) return 0.0f;
    FontInfo const& f = _font_info(id);
    // Without a wrap width the answer is one line height, even if the text holds newlines.
    if (!text || width == 0.0f) return f.line_eff;
    FontWrap wrap;
    _font_wrap_calc(id, text, width, &wrap);
    return (float)wrap.count * f.line_eff;
}

void font_draw(int id, char const* text, float x, float y, float width, int align) {
    if (!_font || !text) return;
    FontInfo const& f = _font_info(id);
    if (f.id == 0) return;
    _font_lines(id, f, text, x, y, width, align,
                [&](char const* line, int len, float lx, float ly) { _font_draw(f, line, len, lx, ly); });
}

// Collects the quads that font_draw would draw, using the same line and glyph walk but no GL
// drawing. Returns the texture to bind, or 0 when there is nothing to draw. out is emptied first,
// also on failure.
unsigned font_quads(int id, char const* text, float x, float y, float width, int align,
                    std::vector<FontQuad>& out) {
    out.clear();
    if (!_font || !text) return 0;
    FontInfo const& f = _font_info(id);
    if (f.id == 0 || f.texture == 0 || f.scale_w <= 0.0f || f.scale_h <= 0.0f) return 0;
    _font_lines(id, f, text, x, y, width, align, [&](char const* line, int len, float lx, float ly) {
        _font_line_quads(f, line, len, lx, ly, [&](FontQuad const& q) { out.push_back(q); });
    });
    return out.empty() ? 0 : gfx_tex_get_id(f.texture);
}

// Caret box for a byte offset, relative to the text origin; its width is the advance of the
// character there.
GfxRect font_crect(int id, char const* text, int index, float width, int align) {
    if (!_font) return GfxRect{0, 0, 0, 0};
    FontInfo const& f = _font_info(id);
    if (!text) text = "";
    FontWrap wrap;
    _font_wrap_calc(id, text, width, &wrap);
    float s = f.scale;
    if (wrap.count == 0) return GfxRect{0, f.margin_top * s - f.line_eff, 0, f.line_eff};
    float left = 0, top = 0, cx = 0;
    for (int k = 0; k < wrap.count; ++k) {
        FontWrapLine const& ln = wrap.lines[k];
        _font_line_origin(f, ln, k, width, align, &left, &top);
        cx = left;
        // Includes ln.end, because the caret can also stand after the last character of a line. In
        // "ab\ncd", offset 2 is the end of the first line and 3 the start of the second.
        for (int p = ln.start; p <= ln.end; ++p) {
            float adv = _font_adv(f, (unsigned char)text[p]);
            // Testing with >= sends a negative index to the first caret. At the end of the text
            // the character is the terminator, whose advance is 0 since the parser skips id 0.
            if (p >= index) return GfxRect{cx, top, adv, f.line_eff};
            if (p < ln.end) cx += adv;
        }
    }
    // The index lies beyond the last line, so the caret stands after that line's last character.
    return GfxRect{cx, top, 0, f.line_eff};
}

// Inverse of font_crect: the byte offset whose caret is nearest to a point relative to the text
// origin.
int font_cnear(int id, char const* text, int px, int py, float width, int align) {
    if (!_font) return 0;
    FontInfo const& f = _font_info(id);
    if (!text) text = "";
    FontWrap wrap;
    _font_wrap_calc(id, text, width, &wrap);
    int best = 0;
    int64_t best_d = -1;
    for (int k = 0; k < wrap.count; ++k) {
        FontWrapLine const& ln = wrap.lines[k];
        float left, top;
        _font_line_origin(f, ln, k, width, align, &left, &top);
        float cx = left;
        // One pixel of vertical distance weighs as much as 65536 horizontal ones, so the nearest
        // line is chosen first and then the nearest caret on it. The sum needs 64 bits.
        int64_t dy = std::llabs((long long)_font_to_int(top + f.line_eff / 2 - (float)py)) * 65536;
        for (int p = ln.start; p <= ln.end; ++p) {
            int64_t d = std::llabs((long long)_font_to_int(cx - (float)px)) + dy;
            // The strict comparison keeps the earlier offset when two carets are equally near.
            if (best_d < 0 || d < best_d) {
                best_d = d;
                best = p;
            }
            if (p < ln.end) cx += _font_adv(f, (unsigned char)text[p]);
        }
    }
    return best;
}

// Returns the caller's own pointer, not a copy.
char const* _font_filter(char const* text) { return text; }

// Same weighting as font_cnear, measured from the left edge and vertical middle of rect. A
// vertical distance of 32768 pixels already exceeds an int, so the result saturates at INT_MAX.
int _font_dist(GfxRect rect, int x, int y) {
    long long dx = std::llabs((long long)_font_to_int(rect.x - (float)x));
    long long dy = std::llabs((long long)_font_to_int(rect.y + rect.h * 0.5f - (float)y));
    long long d = dx + dy * 65536;
    return d > INT_MAX ? INT_MAX : (int)d;
}
