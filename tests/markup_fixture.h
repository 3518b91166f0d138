// Shared by the markup tests: the image and font registries over the
// generated data folder (no window unless a test opens one) and PNG bytes
// made on the spot.
#pragma once

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <string>
#include <vector>

#include "html2gui_display.h"
#include "zem_gui_label.h"
#include "zem_driver.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_tex.h"

class MarkupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        driver_set_altdir(nullptr);
        gfx_deinit();
        gfx_init();
        font_deinit();
        font_init();
        // Pictures of markup start from a full decoding budget and no cache.
        DataImage::budget_refill();
        DataImage::cache_clear();
    }
    void TearDown() override {
        font_deinit();
        gfx_deinit();
    }
};

// File bytes of a w x h picture of one colour: PNG, or "tga" / "bmp".
inline std::string markup_png(int w, int h, uint32_t rgba, std::string const& kind = "png") {
    std::vector<unsigned char> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = uint8_t(rgba >> 24);
        px[i + 1] = uint8_t(rgba >> 16);
        px[i + 2] = uint8_t(rgba >> 8);
        px[i + 3] = uint8_t(rgba);
    }
    std::string out;
    auto append = [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
    };
    if (kind == "tga")
        stbi_write_tga_to_func(append, &out, w, h, 4, px.data());
    else if (kind == "bmp")
        stbi_write_bmp_to_func(append, &out, w, h, 4, px.data());
    else
        stbi_write_png_to_func(append, &out, w, h, 4, px.data(), w * 4);
    return out;
}
