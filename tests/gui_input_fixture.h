// A driver with SDL video up (so the clipboard is the real X clipboard), the
// 2D layer without drawing, and a temporary data folder holding the fixture
// font "f10": every byte 1..255 advances 10 units, line height 20 (it has no
// texture, so it draws nothing). Log lines are collected. Tests that paint
// call open_gl for a real window with a GL context whose logical units are
// its pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "gl_fixture.h"
#include "zem_driver.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_log.h"
#include "zem_tex.h"
#include "log_capture.h"

namespace gui_input_test {

inline int logged(std::string const& part) { return LogCapture::count(part); }

inline std::string font_f10() {
    std::string s =
        "info face=\"f10\" size=20\n"
        "common lineHeight=20 base=16 scaleW=64 scaleH=64 pages=1 packed=0\n"
        "page id=0 file=\"f10.png\"\n";
    for (int c = 1; c < 256; ++c) {
        if (c == '\n') continue;
        s += "char id=" + std::to_string(c) +
             " x=0 y=0 width=8 height=14 xoffset=1 yoffset=3 xadvance=10 page=0\n";
    }
    return s;
}

class GuiInputFixture : public ::testing::Test {
protected:
    std::string dir;
    GfxHostFacts facts{"desktop", 640, 480, 1.0f};
    int font = 0;

    LogCapture log;

    void SetUp() override {
        driver_init(DRIVER_PART_VIDEO);
        _gfx_host_set_facts(&facts);
        gfx_deinit();
        gfx_init();
        gfx_set_size(640, 480);
        std::string tmpl = std::string(driver_get_tmpdir()) + "/zem_input_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        FILE* f = std::fopen((dir + "/f10.fnt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string text = font_f10();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        driver_set_altdir(dir.c_str());
        font_deinit();
        font_init();
        font = font_load("f10", 0);
        ASSERT_NE(font, 0);
    }

    std::unique_ptr<GlWindow> gl;

    void open_gl(int w, int h) {
        gl = std::make_unique<GlWindow>(w, h);
        ASSERT_TRUE(gl->ok()) << gl->error();
        facts = GfxHostFacts{"desktop", w, h, 1.0f};
        _gfx_host_set_facts(&facts);
        gfx_deinit();
        gfx_init();
        gfx_set_size(w, h);
        gfx_clear();
        gfx_ortho();
    }

    void TearDown() override {
        font_deinit();
        gfx_deinit();
        _gfx_host_set_facts(nullptr);
        gl.reset();
        driver_set_altdir(nullptr);
        std::remove((dir + "/f10.fnt").c_str());
        rmdir(dir.c_str());
        driver_deinit();
    }
};

}  // namespace gui_input_test
