// A real window (under Xvfb in CI) over the generated data folder, with the
// logical area equal to the window's pixels, for markup tests that draw.
#pragma once

#include <memory>
#include <string>

#include "gl_fixture.h"
#include "markup_fixture.h"
#include "zem_base64.h"

class MarkupDraw : public MarkupFixture {
protected:
    int W = 128, H = 128;
    std::unique_ptr<GlWindow> win;
    GfxHostFacts facts{};

    void open(int w, int h) {
        W = w;
        H = h;
        win = std::make_unique<GlWindow>(w, h);
        ASSERT_TRUE(win->ok()) << win->error();
        facts = {"desktop", w, h, 1.0f};
        _gfx_host_set_facts(&facts);
        MarkupFixture::SetUp();
        gfx_set_size(w, h);  // logical units = window pixels
        gfx_clear();
        gfx_ortho();
    }
    void SetUp() override {}
    void TearDown() override {
        MarkupFixture::TearDown();
        _gfx_host_set_facts(nullptr);
        win.reset();
    }
    // Lays the tree out and paints it as a screen does.
    void frame(Container& root) {
        root.loop();
        root.resize();
        root.paint();
    }
};

inline std::string markup_b64(std::string const& bytes) {
    return base64_encode(reinterpret_cast<unsigned char const*>(bytes.data()), unsigned(bytes.size()));
}
