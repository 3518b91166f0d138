// Leaf widgets that show text and pictures.
//
//   Label      a text in a bitmap font, wrapped to the requested width when
//              one is set, drawn in the style's current colour and alpha;
//   DataImage  a picture decoded from encoded bytes held in memory (PNG,
//              JPEG, TGA), shown at half its pixel size; it owns its texture.
#pragma once

#include <string>

#include "zem_gui.h"
#include "zem_tex.h"
#include "zem_gui_input.h"  // ZemGuiFont

class Label : public Widget {
public:
    ZemGuiFont font;
    std::string text;

    Label(ZemGuiFont font, char const* text);  // null text is empty
    void set_value_s(char const* v) override;
    var event(Event* e) override;
    void paint() override;
    using Widget::resize;
    void resize() override;
};

// Pictures of more pixels than this are refused before decoding.
constexpr int64_t DATA_IMAGE_MAX_PIXELS = PICTURE_MAX_PIXELS;
// Pixels all living pictures of markup may hold together (a few bytes of
// header can claim a huge picture, and a page can hold many); a picture
// past the budget is refused like one too large.
constexpr int64_t DATA_IMAGE_PIXELS_MAX = int64_t(64) << 20;

class DataImage : public Widget {
public:
    unsigned int tex = 0;  // GL texture name, 0 = none
    float u = 0, v = 0;    // used fraction of the texture's width and height
    // Half the decoded pixel size (the size the picture is shown at); 0 x 0
    // when the bytes were refused or did not decode.
    float natural_w = 0, natural_h = 0;
    int64_t pixels = 0;  // counted against DATA_IMAGE_PIXELS_MAX while alive

    // Bytes that do not decode, or a picture over DATA_IMAGE_MAX_PIXELS, give
    // tex 0 and size 0 x 0 (logged); without a GL context tex stays 0 but the
    // size is still taken from the picture.
    DataImage(unsigned char const* bytes, int length);
    DataImage(DataImage const&) = delete;
    DataImage& operator=(DataImage const&) = delete;
    void paint() override;
    ~DataImage() override;
    // Pixels all living pictures hold.
    static int64_t pixels_alive();
};
