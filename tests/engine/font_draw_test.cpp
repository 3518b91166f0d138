// Text drawn through the real graphics layer into a real window (under Xvfb
// in CI) with the generated fonts of the data folder, read back before the
// swap. Also saves a screenshot of every font and a sample of the GUI
// images to <build>/screenshots/font_screen.png for people to look at.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "zem_driver.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_tex.h"

namespace {

// Each test calls open() first, since the window size decides which pixels can be read back. Fonts
// are then drawn through the graphics layer, and the helpers compare lit pixels with glyph boxes
// computed from the font's own metrics.
class FontDraw : public ::testing::Test {
protected:
    int W = 256, H = 64;
    GlWindow* win = nullptr;
    // A member rather than a local, because its address is handed to the graphics layer; TearDown
    // withdraws that pointer before the fixture goes away.
    GfxHostFacts facts{};

    void open(int w, int h) {
        W = w;
        H = h;
        win = new GlWindow(w, h);
        ASSERT_TRUE(win->ok()) << win->error();
        facts = {"desktop", w, h, 1.0f};
        _gfx_host_set_facts(&facts);
        driver_set_altdir(nullptr);
        // Both layers are shut down before they are started, so each test begins with fresh state.
        // Fonts come up after graphics and go down before it.
        gfx_deinit();
        gfx_init();
        gfx_set_size(w, h);  // logical units = window pixels
        gfx_clear();
        gfx_ortho();
        font_deinit();
        font_init();
    }
    void TearDown() override {
        font_deinit();
        gfx_deinit();
        _gfx_host_set_facts(nullptr);
        // The window is deleted last, after both layers have been shut down while it still
        // existed.
        delete win;
    }
    // A pixel packs red in the top byte, then green, then blue. One channel above 40 of 255 is
    // enough, so tinted text counts as lit while a faint edge does not; the low byte is ignored.
    bool lit(int x, int y) const {
        uint32_t p = win->pixel(x, y);
        return ((p >> 24) & 255) > 40 || ((p >> 16) & 255) > 40 || ((p >> 8) & 255) > 40;
    }
    // The screen boxes of the glyphs of one unwrapped, left-aligned line.
    std::vector<GfxRect> boxes(int id, std::string const& text, float x, float y) const {
        // Repeats the layout arithmetic independently of the drawing code: the pen starts at the
        // left margin and moves by each scaled advance. A character with a zero-width rectangle
        // adds no box but still moves the pen. The loop uses unsigned char so that bytes above 127
        // index the tables correctly.
        FontInfo const* f = _font_get(id);
        std::vector<GfxRect> out;
        float s = f->scale, pen = x + f->margin_left * s, top = y + f->margin_top * s;
        for (unsigned char c : text) {
            if (f->rect[c].w > 0)
                out.push_back({pen + f->metric[c].xoffset * s, top + f->metric[c].yoffset * s, f->rect[c].w * s,
                               f->rect[c].h * s});
            pen += f->metric[c].xadvance * s;
        }
        return out;
    }
    // Tests the pixel's centre against each box widened by slack on all sides. With slack 1.5, a
    // box at x = 10 that is 5 wide accepts pixels 8 to 16, whose centres run from 8.5 to 16.5.
    static bool inside(std::vector<GfxRect> const& bs, int x, int y, float slack) {
        for (auto const& b : bs)
            if (x + 0.5f >= b.x - slack && x + 0.5f <= b.x + b.w + slack && y + 0.5f >= b.y - slack &&
                y + 0.5f <= b.y + b.h + slack)
                return true;
        return false;
    }
    // The bounds are truncated to whole pixels and the far edge is excluded: a box from 10.6 to
    // 14.6 counts columns 10 to 13. It must lie within the window, as pixels are read without a
    // bounds check here.
    int lit_in(GfxRect const& b) const {
        int n = 0;
        for (int y = (int)b.y; y < (int)(b.y + b.h); ++y)
            for (int x = (int)b.x; x < (int)(b.x + b.w); ++x) n += lit(x, y) ? 1 : 0;
        return n;
    }
};

}  // namespace

TEST_F(FontDraw, GuiFontLightsExactlyItsGlyphBoxes) {
    open(256, 64);
    int id = font_load("font-gui", 40);
    ASSERT_GT(id, 0);
    ASSERT_GT(_font_get(id)->texture, 0);
    // The arguments are top, right, bottom and left, as fractions of the line height. Opposite
    // values cancel, so the line stays 40 pixels high while the text moves 2.5 down and 2.5 left:
    // drawn at (10, 10), it starts at (7.5, 12.5). Set this before calling boxes(), which reads
    // the margins from the font.
    font_set_margins(id, 0.0625f, 0.0625f, -0.0625f, -0.0625f);
    font_draw(id, "HIW", 10, 10, 0, -1);
    auto bs = boxes(id, "HIW", 10, 10);
    ASSERT_EQ(bs.size(), 3u);
    // Strokes fill just part of a box, so 15 percent coverage is enough to show that the glyph was
    // drawn.
    for (auto const& b : bs) EXPECT_GT(lit_in(b), (int)(b.w * b.h * 0.15f)) << "glyph at " << b.x;
    // The opposite check: a lit pixel outside the boxes means a misplaced glyph or a wrong part of
    // the texture. The 1.5 pixel slack tolerates rounding at the edges.
    int stray = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (lit(x, y) && !inside(bs, x, y, 1.5f)) ++stray;
    EXPECT_EQ(stray, 0);
}

TEST_F(FontDraw, ColourAlignmentAndClip) {
    open(256, 64);
    int id = font_load("font-gui", 40);
    ASSERT_GT(id, 0);
    // Right-aligned in a 200-wide box: the glyph ends near x = 10 + 200.
    glColor4f(1, 0, 0, 1);
    font_draw(id, "I", 10, 10, 200, 1);
    glColor4f(1, 1, 1, 1);
    int minx = W, maxx = -1;
    bool only_red = true;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (lit(x, y)) {
                minx = std::min(minx, x);
                maxx = std::max(maxx, x);
                uint32_t p = win->pixel(x, y);
                if (((p >> 16) & 255) > 8 || ((p >> 8) & 255) > 8) only_red = false;
            }
    EXPECT_TRUE(only_red);
    // The caret after the last character is relative to the text box, so the box's x of 10 is
    // added before comparing. The tolerance of 8 covers the gap between the end of the advance and
    // the last lit column.
    GfxRect caret = font_crect(id, "I", 1, 200, 1);
    EXPECT_NEAR(maxx, 10 + caret.x, 8);
    EXPECT_GT(minx, 150);

    // A clip cuts glyphs on the CPU: nothing right of x = 40 is drawn.
    gfx_clear();
    // The clear above removes the red glyph of the first half, which would otherwise count as lit
    // to the right of the clip.
    gfx_clip(0, 0, 40, 64);
    font_draw(id, "WWWW", 10, 10, 0, -1);
    gfx_unclip();
    // Both sides are counted, because a clip that dropped the whole text would also leave the
    // right side empty.
    int right = 0, left = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (lit(x, y)) (x >= 40 ? right : left)++;
    EXPECT_EQ(right, 0);
    EXPECT_GT(left, 50);
}

TEST_F(FontDraw, LongLineIsDrawnInSeveralBatches) {
    open(1024, 32);
    int id = font_load("font-console", 6);
    ASSERT_GT(id, 0);
    // 300 glyphs cross the 256 mark, and size 6 keeps them all in the window: from x = 2 there are
    // about 3.4 pixels per glyph before 1024. The checks below look at both sides of the mark, 255
    // and 256, and at both ends of the line.
    std::string line(300, '#');
    font_draw(id, line.c_str(), 2, 4, 0, -1);
    auto bs = boxes(id, line, 2, 4);
    ASSERT_EQ(bs.size(), 300u);
    ASSERT_LT(bs.back().x + bs.back().w, 1024);
    // The glyphs past the first 256 are there too.
    for (size_t i : {0u, 255u, 256u, 299u}) EXPECT_GT(lit_in(bs[i]), 0) << "glyph " << i;
}

// Every printable ASCII glyph of every generated font lies inside its line
// as fields, the chat and labels show it: from the line's top down one line
// height, without margins and with the margins the program sets (a
// sixteenth of the line at top and bottom for fields and the chat, and
// three thirty-seconds for the play font's labels). A glyph reaching below
// is cut by a field's or the chat's clip.
TEST_F(FontDraw, EveryAsciiGlyphLiesInsideItsLine) {
    open(64, 64);
    namespace fs = std::filesystem;
    int fonts = 0;
    for (auto const& e : fs::directory_iterator(ZEM_BINARY_DIR "/data")) {
        if (e.path().extension() != ".fnt") continue;
        std::string name = e.path().stem().string();
        ++fonts;
        // Each value is used as +m at the top and -m at the bottom, so the line height stays the
        // same and the glyphs move down. At size 24, 0.09375 shifts them by 2.25 pixels, which is
        // room a descender loses.
        std::vector<float> margins = {0.0f, 0.0625f};
        if (name == "font-play") margins.push_back(0.09375f);
        for (int size : {0, 20, 24})
            for (float m : margins) {
                // The same name and size give the same id again, so the margins set next replace
                // those of the previous round. Size 0 keeps the descriptor's own line height.
                int id = font_load(name.c_str(), size);
                ASSERT_GT(id, 0) << name;
                font_set_margins(id, m, m, -m, -m);
                // Width 0 asks for the height of a single line, whatever the text.
                float line = font_get_height(id, nullptr, 0);
                // Runs from '!' to '~'. The space is left out because each character here must
                // yield exactly one quad.
                for (int c = 33; c < 127; ++c) {
                    char text[2] = {(char)c, 0};
                    // A fresh vector for each character, so its size counts the quads of this
                    // glyph alone.
                    std::vector<FontQuad> q;
                    font_quads(id, text, 0, 0, 0, -1, q);
                    ASSERT_EQ(q.size(), 1u) << name << " has no glyph '" << text << "'";
                    SCOPED_TRACE(name + " size " + std::to_string(size) + " margin " + std::to_string(m) + " '" +
                                 text + "'");
                    // The text is laid out at y = 0, so the quad's edges compare directly with the
                    // line's top and height; 0.001 absorbs float rounding.
                    EXPECT_GE(q[0].y0, -0.001f);
                    EXPECT_LE(q[0].y1, line + 0.001f);
                }
            }
    }
    // Without a minimum count, a data folder with no fonts would pass with nothing checked.
    EXPECT_GE(fonts, 6);
}

// Most of this test is for the eye. The checks are that the sample fonts load, the PNG is written
// and the first line left bright pixels, so a wrong image or layout further down shows just in the
// picture.
TEST_F(FontDraw, ScreenshotOfEveryFontAndSampleChrome) {
    open(1024, 768);
    // The square background is taller than the window: starting at -128, it loses 128 rows at the
    // top and 128 at the bottom.
    gfx_img_blit(gfx_img_load("background01"), 0, -128, 1024, 1024);
    struct Sample {
        char const* font;
        int size;
        char const* text;
    } const fonts[] = {
        {"font", 20, "font 20: The quick brown fox jumps over the lazy dog 0123456789"},
        {"font-gui", 28, "font-gui 28: Play  Settings  Store  Mods"},
        {"font-gui", 16, "font-gui 16: small print, ÀÉÎÕÜ àéîõü ß ç ñ £ © ±"},
        {"font-gui2", 20, "FONT-GUI2 20: ACCOUNT  AUDIO  VIDEO  CONTROL  MORE"},
        {"font-play", 24, "font-play 24: 12  345  +25  100%"},
        {"font-outline", 20, "font-outline 20: Player One - Admiral   75%"},
        {"font-console", 20, "font-console 20: > k2_send(1, 50, 3, 7) -- ok"},
    };
    float y = 10;
    for (auto const& s : fonts) {
        int id = font_load(s.font, s.size);
        ASSERT_GT(id, 0) << s.font;
        font_set_margins(id, 0.0625f, 0.0625f, -0.0625f, -0.0625f);
        // Latin-1 bytes: the source text is UTF-8, the fonts take single bytes.
        std::string latin1;
        for (size_t i = 0; s.text[i]; ++i) {
            unsigned char c = (unsigned char)s.text[i];
            // Joins a two-byte sequence into one byte: é is C3 A9, giving (3 << 6) | 0x29 = 0xE9.
            // Sample texts must stay at or below U+00FF, since larger values do not fit one byte.
            // Checking the next byte keeps a cut-off sequence from stepping over the terminator.
            if ((c & 0xE0) == 0xC0 && s.text[i + 1]) {
                latin1 += (char)(((c & 0x1F) << 6) | ((unsigned char)s.text[i + 1] & 0x3F));
                ++i;
            } else {
                latin1 += (char)c;
            }
        }
        font_draw(id, latin1.c_str(), 16, y, 0, -1);
        y += font_get_height(id, nullptr, 0) + 6;
    }
    int label = font_load("font-gui", 28);
    font_set_margins(label, 0.0625f, 0.0625f, -0.0625f, -0.0625f);
    // Draws the image, then for hover a second image, named with a trailing "o", over the same
    // rectangle. Alignment 0 centres the text across the width; the height is centred by hand: (44
    // - 28) / 2 = 8 pixels down.
    auto button = [&](char const* img, int x, int yy, int w, int h, char const* text, bool hover) {
        gfx_img_box(gfx_img_load(img), x, yy, w, h, 15);
        if (hover) gfx_img_box(gfx_img_load((std::string(img) + "o").c_str()), x, yy, w, h, 15);
        float th = font_get_height(label, nullptr, 0);
        font_draw(label, text, (float)x, yy + (h - th) / 2, (float)w, 0);
    };
    // The seven samples add up to 148 pixels of line height and 42 of gaps, so y is 200 here and
    // the buttons start at 210. Everything below hangs on by, so adding a sample pushes the rest
    // towards the bottom edge at 768.
    float by = y + 10;
    char const* buttons[] = {"gui-button1", "gui-button2", "gui-button3", "gui-toggle0", "gui-toggle1", "gui-xicon1"};
    char const* texts[] = {"Play", "Join", "Quit", "NO", "YES", "Invite"};
    // A step of 166 leaves 6 pixels between buttons, and the sixth ends at 846 + 160 = 1006,
    // inside the window.
    for (int i = 0; i < 6; ++i) button(buttons[i], 16 + i * 166, (int)by, 160, 44, texts[i], i == 0);
    by += 54;
    char const* more[] = {"gui-ibutton1", "gui-sector1", "gui-icon2", "gui-tiny3", "gui-list3", "gui-option1"};
    char const* more_t[] = {"Practice", "Sector", "Ready", "Kick", "Row", "Picked"};
    for (int i = 0; i < 6; ++i) button(more[i], 16 + i * 166, (int)by, 160, 44, more_t[i], i == 1);
    by += 60;
    // A page box with a paragraph, an input field and a slider.
    gfx_img_box(gfx_img_load("gui-box1"), 16, (int)by, 480, 200, 10);
    gfx_img_box(gfx_img_load("gui-header"), 24, (int)by + 8, 464, 34, 10);
    int p = font_load("font-gui", 20);
    font_set_margins(p, 0.0625f, 0.0625f, -0.0625f, -0.0625f);
    font_draw(p, "SETTINGS", 34, by + 14, 0, -1);
    font_draw(p, "Paragraph text in font-gui 20 wraps greedily at the box width, breaking at spaces.", 30,
              by + 50, 450, -1);
    gfx_img_box(gfx_img_load("gui-input1"), 30, (int)by + 120, 200, 44, 15);
    font_draw(p, "Commander_7", 40, by + 131, 0, -1);
    gfx_img_box(gfx_img_load("gui-slider1"), 250, (int)by + 128, 170, 29, 15);
    gfx_img_box(gfx_img_load("gui-slider2"), 320, (int)by + 128, 29, 29, 15);
    gfx_img_blit(gfx_img_load("gui-input1"), 424, by + 128, 60, 29);
    font_draw(p, "42", 424, by + 132, 60, 0);
    gfx_img_box(gfx_img_load("gui-error"), 520, (int)by, 240, 90, 15);
    font_draw(p, "Something went wrong.", 532, by + 12, 216, 0);
    gfx_img_box(gfx_img_load("gui-box2"), 520, (int)by + 100, 240, 100, 10);
    gfx_img_box(gfx_img_load("gui-scroll1"), 744, (int)by + 104, 12, 92, 5);
    gfx_img_box(gfx_img_load("gui-scroll2"), 744, (int)by + 110, 12, 40, 5);
    gfx_img_box(gfx_img_load("gui-tab0"), 780, (int)by, 110, 44, 15);
    gfx_img_box(gfx_img_load("gui-tab1"), 892, (int)by, 110, 44, 15);
    int tab = font_load("font-gui2", 20);
    font_draw(tab, "AUDIO", 780, by + 12, 110, 0);
    font_draw(tab, "VIDEO", 892, by + 12, 110, 0);
    gfx_img_box(gfx_img_load("gui-alert"), 960, (int)by + 2, 36, 12, 4);
    // Icons, ranks, planets and sprites.
    float iy = by + 60;
    char const* icons[] = {"icon-menu", "icon-help", "icon-account", "icon-audio", "icon-video", "icon-clans",
                           "icon-controls", "icon-more", "icon-review", "icon-play", "icon-news", "icon-practice",
                           "icon-mods", "icon-settings", "icon-forums", "icon-quit", "icon-about", "icon-cancel",
                           "icon-pause", "icon-zoom", "chat-icon", "icon-buy", "coin"};
    // Six icons per row at a step of 40, so the 23 names fill four rows. The loop bound is written
    // out and must match the array.
    for (int i = 0; i < 23; ++i) gfx_img_blit(gfx_img_load(icons[i]), 780 + (i % 6) * 40, iy + (i / 6) * 40, 32, 32);
    float ry = by + 220;
    // Flag, wings and stars share one rectangle and are drawn in that order, so later images lie
    // over earlier ones. Flags and stars take odd numbers from 1 to 15, wings even ones from 0 to
    // 14.
    for (int i = 0; i < 8; ++i) {
        float rx = 16 + i * 70;
        gfx_img_blit(gfx_img_load(("flag" + std::to_string(i * 2 + 1)).c_str()), rx, ry, 66, 44);
        gfx_img_blit(gfx_img_load(("wings" + std::to_string(i * 2)).c_str()), rx, ry, 66, 44);
        gfx_img_blit(gfx_img_load(("stars" + std::to_string(i * 2 + 1)).c_str()), rx, ry, 66, 44);
    }
    for (int i = 0; i < 5; ++i) {
        float px = 600 + i * 84, py = ry - 10;
        gfx_img_blit(gfx_img_load(("planet-tex" + std::to_string(i)).c_str()), px, py + 10, 80, 40);
    }
    // The colour is GL state that lasts until it is changed, so the aura and the ship are both
    // drawn with this green. It must return to white before the logo.
    glColor4f(0.3f, 1.0f, 0.5f, 1.0f);
    gfx_img_blit(gfx_img_load("planet-aura"), 560, ry + 40, 100, 100);
    gfx_img_blit(gfx_img_load("ship"), 680, ry + 70, 32, 32);
    glColor4f(1, 1, 1, 1);
    gfx_img_blit(gfx_img_load("logo"), 720, ry + 50, 288, 72);
    // All three images go to the same rectangle at x = 96, each with its own colour, so they stack
    // into one picture.
    for (int i = 1; i <= 3; ++i) {
        glColor4f(i == 1 ? 1.0f : 0.8f, i == 2 ? 0.3f : 0.85f, 0.2f, 1.0f);
        gfx_img_blit(gfx_img_load(("trophy-cup" + std::to_string(i)).c_str()), 16 + 80.0f, ry + 60, 64, 64);
    }
    glColor4f(1, 1, 1, 1);

    std::vector<unsigned char> px = win->pixels();
    std::string dir = std::string(ZEM_BINARY_DIR) + "/screenshots";
    // The result is not checked because the folder often exists already; if it cannot be created,
    // the PNG write returns 0 and the expectation below reports the path.
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/font_screen.png";
    EXPECT_NE(stbi_write_png(path.c_str(), W, H, 4, px.data(), W * 4), 0) << path;
    // The first font line must have drawn something bright.
    int bright = 0;
    // Rows 10 to 33 and columns 16 to 399 cover the start of the first sample, drawn at (16, 10)
    // with a 20 pixel line.
    for (int yy = 10; yy < 34; ++yy)
        for (int x = 16; x < 400; ++x) {
            uint32_t c = win->pixel(x, yy);
            if (((c >> 24) & 255) > 200 && ((c >> 16) & 255) > 200) ++bright;
        }
    EXPECT_GT(bright, 100);
}
