// Font registry, descriptor parsing, widths, heights, wrapping and carets,
// on the handwritten "fx" descriptor (see font_fixture.h). No GL needed.
#include <gtest/gtest.h>

#include <utime.h>

#include <cmath>
#include <string>
#include <vector>

#include "font_fixture.h"
#include "test_clock.h"
#include "log_capture.h"

namespace {

struct Line {
    int start, end, width;
};

std::vector<Line> wrap_of(int id, char const* text, float width) {
    FontWrap w;
    _font_wrap_calc(id, text, width, &w);
    std::vector<Line> out;
    for (int i = 0; i < w.count; ++i) out.push_back({w.lines[i].start, w.lines[i].end, w.lines[i].width});
    return out;
}

std::string show(std::vector<Line> const& v) {
    std::string s;
    for (auto const& l : v) s += "(" + std::to_string(l.start) + "," + std::to_string(l.end) + "," + std::to_string(l.width) + ")";
    return s;
}

int64_t g_clock = 0;
int64_t test_clock() { return g_clock * TEST_US_PER_SECOND; }

}  // namespace

using FontRegistry = FontFixture;

TEST_F(FontRegistry, SameKeyOnceNewSizeSharesTheDescriptor) {
    LogCapture log;
    int a = font_load("fx", 20);
    ASSERT_GT(a, 0);
    EXPECT_EQ(font_load("fx", 20), a);
    int b = font_load("fx", 24);
    EXPECT_GT(b, a);
    EXPECT_EQ(_font_get(a)->texture, _font_get(b)->texture);
    EXPECT_EQ(log.count("trying load font fx"), 2);
    EXPECT_EQ(log.count("doing load font fx"), 2);

    // A missing name is searched once and stays 0.
    EXPECT_EQ(font_load("nope", 20), 0);
    EXPECT_EQ(font_load("nope", 20), 0);
    EXPECT_EQ(log.count("unable to find font nope"), 1);
    EXPECT_EQ(log.count("trying load font nope"), 1);

    // Only up to a limit: past it a missing key is searched for again at
    // each use, without log lines, and the registry stops growing.
    int const keys = _font_keys_count();
    for (int i = 0; i < GFX_MISSES_MAX + 200; i++) EXPECT_EQ(font_load("nope", 100 + i), 0);
    EXPECT_LE(_font_keys_count(), keys + GFX_MISSES_MAX);
    EXPECT_EQ(log.count("font_load: 1024 names not found"), 1);
    EXPECT_EQ(log.count("unable to find font nope"), GFX_MISSES_MAX);
    EXPECT_EQ(font_load("nope", 20), 0);
    EXPECT_EQ(log.count("trying load font nope"), GFX_MISSES_MAX);
    EXPECT_EQ(font_load("fx", 20), a);
}

TEST_F(FontRegistry, SearchTriesNameThenFntThenTxt) {
    write("plain", font_fixture_fx());
    write("other.txt", font_fixture_fx());
    ASSERT_NE(_font_find("plain"), nullptr);
    EXPECT_STREQ(_font_find("plain"), "plain");
    EXPECT_STREQ(_font_find("fx"), "fx.fnt");
    EXPECT_STREQ(_font_find("other"), "other.txt");
    EXPECT_EQ(_font_find("none"), nullptr);
    EXPECT_GT(font_load("other", 0), 0);
}

TEST_F(FontRegistry, ParsesTheDescriptor) {
    int id = font_load("fx", 0);
    FontInfo const* f = _font_get(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->line_height, 32);
    EXPECT_EQ(f->scale_w, 64);
    EXPECT_EQ(f->scale_h, 64);
    EXPECT_EQ(f->scale, 1.0f);
    EXPECT_EQ(f->line_eff, 32.0f);
    EXPECT_EQ(f->rect['b'].x, 10);
    EXPECT_EQ(f->rect['b'].h, 24);
    EXPECT_EQ(f->metric['b'].yoffset, 2);
    EXPECT_EQ(f->metric['c'].xadvance, 12.5f);  // xadvance is read as a float
    EXPECT_EQ(f->metric['z'].xadvance, 0.0f);   // no glyph: no room
    EXPECT_NE(std::string(f->path).find("fx.fnt"), std::string::npos);
    // Unknown ids read the empty entry.
    EXPECT_EQ(_font_get(999)->id, 0);
    EXPECT_EQ(_font_get(-3)->id, 0);
}

TEST_F(FontRegistry, OutOfRangeGlyphIdsAreSkippedWithOneLogLine) {
    write("odd.fnt",
          "common lineHeight=10 scaleW=16 scaleH=16\n"
          "char id=256 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0 xadvance=7\n"
          "char id=-1 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0 xadvance=7\n"
          "char id=99999999999999 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0 xadvance=7\n"
          "char id=0 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0 xadvance=7\n"
          "char id=255 x=2 y=3 width=4 height=5 xoffset=0 yoffset=0 xadvance=6\n"
          "char id=1 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=3\n");
    LogCapture log;
    int id = font_load("odd", 0);
    FontInfo const* f = _font_get(id);
    EXPECT_EQ(f->metric[255].xadvance, 6);
    EXPECT_EQ(f->rect[255].y, 3);
    EXPECT_EQ(f->metric[1].xadvance, 3);
    EXPECT_EQ(f->metric[0].xadvance, 0);  // id 0 is skipped by rule
    EXPECT_EQ(log.count("skipped 3 char ids"), 1);
}

TEST_F(FontRegistry, HostileNumbersStayFinite) {
    write("bad.fnt",
          "common lineHeight=0 scaleW=0 scaleH=-5\n"
          "char id=97 x=nan y=1e99 width=-4 height=1 xoffset=0 yoffset=0 xadvance=nan\n"
          "char id=98 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1e39\n"
          "char id=99 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=-inf\n"
          "char\n=\n\n  \n");
    int id = font_load("bad", 20);
    ASSERT_GT(id, 0);
    FontInfo const* f = _font_get(id);
    // A zero line height cannot be scaled to 20 pixels: scale stays 1.
    EXPECT_EQ(f->scale, 1.0f);
    EXPECT_EQ(f->line_eff, 0.0f);
    EXPECT_TRUE(std::isfinite(f->metric['a'].xadvance));
    EXPECT_TRUE(std::isfinite(f->metric['b'].xadvance));
    EXPECT_TRUE(std::isfinite(f->metric['c'].xadvance));
    font_set_margins(id, 0.0625f, 0.0625f, -0.0625f, -0.0625f);
    EXPECT_TRUE(std::isfinite(_font_get(id)->scale));
    EXPECT_TRUE(std::isfinite(font_get_width(id, "abcabc")));
    EXPECT_EQ(font_get_height(id, "abc", 50), 0.0f);
    FontWrap w;
    _font_wrap_calc(id, "abc abc", 3, &w);
    EXPECT_LE(w.count, FONT_WRAP_LINES);
    font_draw(id, "abc", 0, 0, 0, -1);  // no texture, no GL: must simply return
}

TEST_F(FontRegistry, ScaleAndMarginsKeepTheLineDistance) {
    int id = font_load("fx", 16);
    FontInfo const* f = _font_get(id);
    EXPECT_FLOAT_EQ(f->scale, 0.5f);
    EXPECT_FLOAT_EQ(f->line_eff, 16.0f);
    font_set_margins(id, 0.25f, 0, 0.25f, 0);
    EXPECT_FLOAT_EQ(f->margin_top, 8.0f);
    EXPECT_FLOAT_EQ(f->scale, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(f->line_eff, 16.0f);
    // Without a size the total is the distance and scale stays 1.
    int own = font_load("fx", 0);
    font_set_margins(own, 0.25f, 0, 0.25f, 0);
    EXPECT_FLOAT_EQ(_font_get(own)->scale, 1.0f);
    EXPECT_FLOAT_EQ(_font_get(own)->line_eff, 48.0f);
    // A reload resets the margins.
    font_reload(own);
    EXPECT_FLOAT_EQ(_font_get(own)->margin_top, 0.0f);
    EXPECT_FLOAT_EQ(_font_get(own)->line_eff, 32.0f);
}

TEST_F(FontRegistry, Widths) {
    int id = font_load("fx", 0);
    struct Case {
        char const* text;
        float width;
    } const cases[] = {
        {"", 1},         // nothing measures 1
        {"a", 11},       // whole widths come out one larger
        {"ab", 21},
        {"a\nabb", 31},  // the widest line
        {"c", 13},       // 12.5 + 0.01 rounds up
        {"cc", 26},
        {"zzz", 1},      // glyphs without a char line take no room
        {"aaaaa", 51},   // exactly 50 wide
    };
    for (auto const& c : cases) EXPECT_EQ(font_get_width(id, c.text), c.width) << c.text;
    EXPECT_EQ(font_get_width(id, nullptr), 1);
    font_set_margins(id, 0, 0.25f, 0, 0.25f);  // 8 pixels each side
    EXPECT_EQ(font_get_width(id, "a"), 27);
    EXPECT_EQ(font_get_width(font_load("fx", 16), "ab"), 11);  // scaled by 0.5
    EXPECT_EQ(font_get_width(0, "ab"), 1);
}

TEST_F(FontRegistry, WrapTable) {
    int id = font_load("fx", 0);
    struct Case {
        char const* text;
        float width;
        char const* lines;
    } const cases[] = {
        {"aaa bbb", 45, "(0,3,30)(4,7,30)"},       // breaks at the space
        {"aa bb", 35, "(0,2,20)(3,5,20)"},
        {"aa  bb", 25, "(0,2,20)(3,6,25)"},         // one space skipped per break
        {" aaa", 30, "(0,3,25)(3,4,10)"},           // a leading space is no break point
        {"a\nb", 100, "(0,1,10)(2,3,10)"},
        {"a\n\nb", 0, "(0,1,10)(2,2,0)(3,4,10)"},
        {"ab\n", 0, "(0,2,20)(3,3,0)"},
        {"", 0, "(0,0,0)"},
        {"", 50, "(0,0,0)"},
        {"aabb", 0, "(0,4,40)"},
        {"ab", 5, "(0,1,10)(1,2,10)"},              // too narrow: one glyph per line, none dropped
        {"W", 30, "(0,1,40)"},
        {"a W", 30, "(0,1,10)(2,3,40)"},
    };
    for (auto const& c : cases) EXPECT_EQ(show(wrap_of(id, c.text, c.width)), c.lines) << '"' << c.text << "\" at " << c.width;

    font_set_margins(id, 0, 0.25f, 0, 0.25f);  // 8 + 8 on every line
    EXPECT_EQ(show(wrap_of(id, "aa", 0)), "(0,2,36)");
    EXPECT_EQ(show(wrap_of(id, "aa", 36)), "(0,2,36)");
    EXPECT_EQ(show(wrap_of(id, "", 0)), "(0,0,16)");
}

TEST_F(FontRegistry, WrapStopsAt255Lines) {
    int id = font_load("fx", 0);
    std::string many;
    for (int i = 0; i < 300; ++i) many += "a\n";
    auto lines = wrap_of(id, many.c_str(), 0);
    ASSERT_EQ(lines.size(), 255u);
    EXPECT_EQ(lines.back().start, 2 * 254);
    EXPECT_EQ(font_get_height(id, many.c_str(), 1000), 255 * 32);
    // The greedy walk stops at the same limit.
    std::string run(1000, 'a');
    EXPECT_EQ(wrap_of(id, run.c_str(), 10).size(), 255u);
    EXPECT_EQ(wrap_of(id, run.c_str(), 1).size(), 255u);
}

TEST_F(FontRegistry, Heights) {
    int id = font_load("fx", 0);
    EXPECT_EQ(font_get_height(id, "a\nb", 0), 32);     // width 0: one line whatever the text
    EXPECT_EQ(font_get_height(id, "a\nb", 1000), 64);
    EXPECT_EQ(font_get_height(id, nullptr, 1000), 32);
    EXPECT_EQ(font_get_height(id, "aaa bbb", 45), 64);
    EXPECT_EQ(font_get_height(font_load("fx", 16), "a\nb", 1000), 32);
}

TEST_F(FontRegistry, CaretRectangles) {
    int id = font_load("fx", 0);
    struct Case {
        char const* text;
        int index;
        float width;
        int align;
        GfxRect r;
    } const cases[] = {
        {"aa bb", 1, 35, -1, {10, 0, 10, 32}},
        {"aa bb", 1, 35, 0, {17.5f, 0, 10, 32}},
        {"aa bb", 1, 35, 1, {25, 0, 10, 32}},
        {"aa bb", 2, 35, 1, {35, 0, 5, 32}},    // the break space ends line 0
        {"aa bb", 3, 35, 1, {15, 32, 10, 32}},  // first caret of line 1
        {"aa bb", 5, 35, -1, {20, 32, 0, 32}},  // end of the text
        {"aa bb", 99, 35, -1, {20, 32, 0, 32}}, // beyond: end of the last line
        {"ab", -4, 35, -1, {0, 0, 10, 32}},
        {"ab\nab", 1, 0, 1, {10, 0, 10, 32}},   // width 0: no alignment, no margin
        {"ab\nab", 4, 0, -1, {10, 32, 10, 32}}, // later lines start at 0 too
    };
    for (auto const& c : cases) {
        GfxRect r = font_crect(id, c.text, c.index, c.width, c.align);
        EXPECT_FLOAT_EQ(r.x, c.r.x) << c.text << " @" << c.index << " align " << c.align;
        EXPECT_FLOAT_EQ(r.y, c.r.y) << c.text << " @" << c.index;
        EXPECT_FLOAT_EQ(r.w, c.r.w) << c.text << " @" << c.index;
        EXPECT_FLOAT_EQ(r.h, c.r.h) << c.text << " @" << c.index;
    }
    // Margins shift the lines; the line width includes them.
    font_set_margins(id, 0.25f, 0, 0.25f, 0.25f);
    GfxRect r = font_crect(id, "ab", 1, 100, -1);
    EXPECT_FLOAT_EQ(r.x, 18);
    EXPECT_FLOAT_EQ(r.y, 8);
    EXPECT_FLOAT_EQ(r.h, 48);
    EXPECT_FLOAT_EQ(font_crect(id, "ab", 1, 100, 1).x, 90);
    // Scale applies to advances and the alignment room.
    GfxRect s = font_crect(font_load("fx", 16), "ab", 1, 100, 0);
    EXPECT_FLOAT_EQ(s.x, 50);
    EXPECT_FLOAT_EQ(s.w, 5);
    EXPECT_FLOAT_EQ(s.h, 16);
}

TEST_F(FontRegistry, NearestCaret) {
    int id = font_load("fx", 0);
    struct Case {
        int x, y, align, index;
    } const cases[] = {
        {12, 40, -1, 4},   // line 1 wins by height, then the nearest column
        {100, 5, -1, 2},   // past the end of line 0: its last caret
        {5, 16, -1, 0},    // a tie goes to the first caret
        {-50, 500, -1, 3}, // below everything: the last line
        {16, 40, 1, 3},    // right aligned: line 1 starts at 15
    };
    for (auto const& c : cases) EXPECT_EQ(font_cnear(id, "aa bb", c.x, c.y, 35, c.align), c.index) << c.x << "," << c.y;
    EXPECT_EQ(font_cnear(id, "ab\nab", 9, 40, 0, -1), 4);
    EXPECT_EQ(font_cnear(id, "", 9, 40, 35, -1), 0);
    EXPECT_EQ(font_cnear(id, "ab", 1000000, -1000000, 35, -1), 2);  // far points do not overflow
    EXPECT_EQ(font_cnear(id, "ab", 0x7fffffff, -0x7fffffff, 35, -1), 0);

    EXPECT_EQ(_font_dist(GfxRect{10, 20, 5, 8}, 7, 30), 3 + 6 * 65536);
    EXPECT_EQ(_font_dist(GfxRect{10.9f, 20, 5, 8}, 10, 24), 0);
}

TEST_F(FontRegistry, ReloadKeepsTheFontWhenTheFileIsUnreadable) {
    int id = font_load("fx", 0);
    std::remove((dir + "/fx.fnt").c_str());
    LogCapture log;
    font_reload(id);
    EXPECT_EQ(_font_get(id)->metric['a'].xadvance, 10);
    EXPECT_EQ(log.count("keeping the loaded font"), 1);
}

TEST_F(FontRegistry, ChangedDescriptorReloadsOnceSettled) {
    g_clock = (int64_t)time(nullptr) + 100;
    TestClockScope clock(test_clock);
    int id = font_load("fx", 0);
    std::string changed = font_fixture_fx();
    changed += "char id=97 x=0 y=0 width=8 height=16 xoffset=1 yoffset=10 xadvance=14\n";
    write("fx.fnt", changed);
    std::string path = dir + "/fx.fnt";
    utimbuf t{(time_t)(g_clock - 1), (time_t)(g_clock - 1)};
    ASSERT_EQ(utime(path.c_str(), &t), 0);
    font_reload_auto();  // one second old: wait
    EXPECT_EQ(_font_get(id)->metric['a'].xadvance, 10);
    font_reload_auto();  // same second: not even looked at
    g_clock += 1;
    font_reload_auto();  // two seconds old: reload
    EXPECT_EQ(_font_get(id)->metric['a'].xadvance, 14);
}

TEST(FontNoRegistry, EverythingIsInertBeforeInit) {
    font_deinit();
    EXPECT_EQ(font_load("font-gui", 20), 0);
    EXPECT_EQ(font_get_width(1, "abc"), 0);
    EXPECT_EQ(font_get_height(1, "abc", 10), 0);
    EXPECT_EQ(font_cnear(1, "abc", 1, 1, 10, 0), 0);
    EXPECT_EQ(_font_get(0), nullptr);
    font_draw(1, "abc", 0, 0, 0, -1);
    font_reload_auto();
    font_init();
    font_init();  // a second init keeps the registry
    EXPECT_EQ(_font_count(), 1);
    font_deinit();
}
