// Label and DataImage. Both size themselves from their content in resize()
// or at construction and paint inside their content box.
#include "zem_gui_label.h"

#include <GL/gl.h>
#include <stb_image.h>

#include <cmath>

#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_log.h"
#include "zem_tex.h"

Label::Label(ZemGuiFont f, char const* t) : font(f), text(t ? t : "") {}

void Label::set_value_s(char const* v) { text = v ? v : ""; }

var Label::event(Event* e) { return Widget::event(e); }

void Label::resize() {
    StyleBlock const& cur = style.cur();
    float width = style_set(cur.w) ? cur.w : std::ceil(font_get_width(font, text.c_str()));
    content_w = width;
    content_h = std::trunc(font_get_height(font, text.c_str(), width));
}

void Label::paint() {
    StyleBlock const& cur = style.cur();
    unsigned c = style_set(cur.color) ? unsigned(cur.color) : 0xFFFFFFu;
    unsigned a = style_set(cur.alpha) ? unsigned(cur.alpha) & 0xFF : 255;
    if (_gfx_is_ready())
        glColor4ub(GLubyte(((c >> 16) & 0xFF) * a / 255), GLubyte(((c >> 8) & 0xFF) * a / 255),
                   GLubyte((c & 0xFF) * a / 255), GLubyte(a));
    font_draw(font, text.c_str(), 0, 0, content_w, style_set(cur.align) ? cur.align : -1);
    if (_gfx_is_ready()) glColor4ub(255, 255, 255, 255);
}

namespace {
int64_t g_data_image_pixels = 0;
}

int64_t DataImage::pixels_alive() { return g_data_image_pixels; }

DataImage::DataImage(unsigned char const* bytes, int length) {
    int pw = 0, ph = 0;
    switch (driver_picture_check(bytes, length, DATA_IMAGE_MAX_PIXELS, &pw, &ph)) {
        case PICTURE_OK: break;
        case PICTURE_TOO_LARGE:
            zem_log("DataImage: %d x %d picture refused (at most %lld pixels)\n", pw, ph,
                    (long long)DATA_IMAGE_MAX_PIXELS);
            return;
        case PICTURE_UNKNOWN:
            zem_log("DataImage: %d bytes are not a picture\n", length);
            return;
        case PICTURE_BAD_TABLES:
            zem_log("DataImage: picture refused - %s\n", driver_picture_check_text(PICTURE_BAD_TABLES));
            return;
    }
    if (g_data_image_pixels + int64_t(pw) * ph > DATA_IMAGE_PIXELS_MAX) {
        zem_log("DataImage: %d x %d picture refused (pictures of markup hold %lld pixels already)\n", pw, ph,
                (long long)g_data_image_pixels);
        return;
    }
    int channels = 0;  // checked above: straight to the decoder
    unsigned char* decoded = stbi_load_from_memory(bytes, length, &pw, &ph, &channels, 4);
    if (!decoded) {
        char const* why = stbi_failure_reason();
        zem_log("DataImage: picture does not decode - %s\n", why ? why : "unknown format");
        return;
    }
    pixels = int64_t(pw) * ph;
    g_data_image_pixels += pixels;
    int iw = 0, ih = 0, tw = 0, th = 0;
    tex = _driver_tex_load_from_data(decoded, pw, ph, &iw, &ih, &tw, &th);
    natural_w = pw * 0.5f;
    natural_h = ph * 0.5f;
    style.base().w = natural_w;
    style.base().h = natural_h;
    if (tex) {
        u = float(iw) / float(tw);
        v = float(ih) / float(th);
    }
    stbi_image_free(decoded);
}

void DataImage::paint() {
    if (tex) gfx_tex_blit2(tex, 0, 0, u, v, 0, 0, content_w, content_h);
}

DataImage::~DataImage() {
    if (tex && _gfx_is_ready()) glDeleteTextures(1, &tex);
    g_data_image_pixels -= pixels;
}
