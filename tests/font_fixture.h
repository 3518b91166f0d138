// A temporary data folder holding handwritten font descriptors, made the
// driver's alternative data folder for the life of the fixture, with a fresh
// font registry. Fonts found there have no texture unless a GL window and
// the graphics layer are up.
//
// The "fx" font: lineHeight 32, texture 64 x 64; advances: space 5, 'a' 10,
// 'b' 10, 'c' 12.5, 'W' 40; every other byte has no glyph.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "zem_driver.h"
#include "zem_font.h"
#include "zem_log.h"

inline char const* font_fixture_fx() {
    return "info face=\"fx\" size=32 bold=0\n"
           "common lineHeight=32 base=26 scaleW=64 scaleH=64 pages=1 packed=0\n"
           "page id=0 file=\"fx.png\"\n"
           "chars count=5\n"
           "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0\n"
           "char id=97 x=0 y=0 width=8 height=16 xoffset=1 yoffset=10 xadvance=10 page=0\n"
           "char id=98 x=10 y=0 width=8 height=24 xoffset=1 yoffset=2 xadvance=10 page=0\n"
           "char id=99 x=20 y=0 width=10 height=16 xoffset=1 yoffset=10 xadvance=12.5 page=0\n"
           "char id=87 x=0 y=32 width=38 height=24 xoffset=1 yoffset=2 xadvance=40 page=0\n";
}

class FontFixture : public ::testing::Test {
protected:
    std::string dir;
    std::vector<std::string> files;

    void SetUp() override {
        std::string tmpl = std::string(driver_get_tmpdir()) + "/zem_font_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        write("fx.fnt", font_fixture_fx());
        driver_set_altdir(dir.c_str());
        font_deinit();
        font_init();
    }

    void TearDown() override {
        font_deinit();
        driver_set_altdir(nullptr);
        for (auto const& f : files) std::remove((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }

    void write(std::string const& name, std::string const& text) {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        files.push_back(name);
    }
};
