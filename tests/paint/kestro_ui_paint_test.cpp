// The player's controls over the match, read back from a real window:
// rings and their repairs, captions, the status line (one centred line,
// however long), the rank badge, the slider, and what the
// "Screenshot" mode and the pause screen hide. The screen is 320 x 320 and,
// unless a test sets another view, world units are window pixels.
#include <GL/gl.h>

#include <cstring>
#include <string>

#include "colorblind.h"
#include "font_fixture.h"
#include "kestro_draw_test.h"
#include "trans.h"

namespace {

struct UIPaintHost {
    static int& hide() {
        static int h = 0;
        return h;
    }
    static bool& paused() {
        static bool p = false;
        return p;
    }
};

class UIPaint : public KestroDrawAt<320> {
protected:
    int user = 0, enemy = 0;

    void SetUp() override {
        KestroDrawAt<320>::SetUp();
        if (HasFatalFailure()) return;
        // A grey line: one additive ring reads 0x60, two would read 0xc0.
        image("line", 0x606060ff);
        image("slider-line", 0xff0000ff);
        image("slider-dot", 0x00ff00ff);
        image("icon-zoom", 0x0000ffff);
        image("flag3", 0xff00ffff);
        image("font-play", 0xffffffff);  // the fonts' pages
        image("font-outline", 0xffffffff);
        for (char const* n : {"wings0", "stars0", "flag0", "wings1", "stars2"}) image(n, 0x00000000);
        for (char const* f : {"font-play", "font-outline"}) write_text(f + std::string(".fnt"), font_fixture_fx());
        font_deinit();
        font_init();
        UIPaintHost::hide() = 0;
        UIPaintHost::paused() = false;
        KestroPaintHost h{};
        h.ticks_ms = [] { return DrawHost::now(); };
        h.rand = [] { return 12345; };
        h.vquality = [] { return 1; };
        h.x_hide = [] { return UIPaintHost::hide(); };
        h.screen_size = [](int* w, int* hh) { *w = *hh = 320; };
        kestro_paint_host_set(&h);
        KestroUIHost uh{};
        uh.paused = [] { return UIPaintHost::paused(); };
        kestro_ui_host_set(&uh);
        colorblind_enable(false);
        KestroMap m = kestro_users(*k, 2);
        user = m.users[0];
        enemy = m.users[1];
        kestro_text_set(k->items[user].title_value, 16, "abc");
        kestro_text_set(k->items[enemy].title_value, 16, "cab");
        ui->percent = 100;
    }
    void TearDown() override {
        kestro_ui_host_set(nullptr);
        font_deinit();
        KestroDrawAt<320>::TearDown();
    }
    void write_text(std::string const& name, char const* text) {
        FILE* f = std::fopen((data + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    Item& planet(int owner, float x, float y, float r) {
        Item& p = planet_init(*k, owner, x, y, 10, 5);
        p.fleet_r = p.planet_r = r;
        return p;
    }
    // Pixels of the region whose channel (0 red, 1 green, 2 blue) is over
    // the threshold.
    int lit(int x0, int y0, int x1, int y1, int channel, int over = 40) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                uint32_t p = win.pixel(x, y);
                n += static_cast<int>((p >> (24 - 8 * channel)) & 255) > over;
            }
        return n;
    }
};

TEST_F(UIPaint, RingsOncePerItemAndStaleReferencesRepaired) {
    Item& a = planet(user, 80, 80, 10);
    Item& b = planet(enemy, 240, 80, 10);
    Item& c = planet(enemy, 80, 240, 10);
    // Pointer 1 hovers over and targets b: one ring. Pointer 2 targets c and
    // hovers over a: two rings, one each.
    ui->ptrs[1].flag = -1;
    ui->ptrs[1].target = ui->ptrs[1].hover = b.n;
    ui->ptrs[2].flag = 1;
    ui->ptrs[2].target = c.n;
    ui->ptrs[2].hover = a.n;
    clear();
    ui_paint(*k, *ui, user);
    for (Item const* it : {&b, &c, &a}) {
        int x = static_cast<int>(it->position_x + it->fleet_r + 8), y = static_cast<int>(it->position_y);
        EXPECT_NEAR(green(x, y), 0x60, 12) << it->n;
        EXPECT_EQ(red(x, y), 0);
    }
    // A selection ring; its item destroyed, the mark goes with the next
    // frame and no ring is drawn.
    std::memset(ui->ptrs, 0, sizeof ui->ptrs);
    ui->marks[a.n] = 1;
    clear();
    ui_paint(*k, *ui, user);
    EXPECT_NEAR(green(80 + 18, 80), 0x60, 12);
    ui->ptrs[1].flag = -1;
    ui->ptrs[1].target = c.n;
    ui->ptrs[1].hover = b.n;
    int an = a.n, cn = c.n;
    item_deinit(*k, a);
    item_deinit(*k, c);
    clear();
    ui_paint(*k, *ui, user);
    EXPECT_EQ(ui->marks[an], 0);
    EXPECT_EQ(ui->ptrs[1].target, 0);
    EXPECT_EQ(ui->ptrs[1].hover, b.n);
    EXPECT_EQ(green(80 + 18, 80), 0);
    EXPECT_EQ(green(80 + 18, 240), 0);
    (void)cn;
    // Marks beyond the table's top and on slot 0 are cleared too.
    ui->marks[0] = 1;
    ui->marks[KESTRO_ITEMS - 1] = 1;
    ui_paint(*k, *ui, user);
    EXPECT_EQ(ui->marks[0], 0);
    EXPECT_EQ(ui->marks[KESTRO_ITEMS - 1], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(UIPaint, CaptionOpensTowardTheScreenCentre) {
    Item& left = planet(enemy, 60, 160, 10);
    Item& right = planet(enemy, 260, 160, 10);
    struct {
        Item* p;
        int near_x0, far_x0;  // the caption's side, and the other side
    } const cases[] = {{&left, 60 + 24, 60 - 40}, {&right, 260 - 40, 260 + 24}};
    for (auto const& c : cases) {
        std::memset(ui->ptrs, 0, sizeof ui->ptrs);
        ui->ptrs[1].flag = -1;
        ui->ptrs[1].hover = c.p->n;
        clear();
        ui_paint(*k, *ui, user);
        // Glyphs read full cyan; the hover ring under them only 0x60.
        EXPECT_GT(lit(c.near_x0, 160 - 32, c.near_x0 + 16, 160, 1, 200), 0) << c.p->n;
        EXPECT_EQ(lit(c.far_x0, 160 - 32, c.far_x0 + 16, 160, 1, 200), 0) << c.p->n;
    }
}

TEST_F(UIPaint, StatusBadgeSliderScreenshotAndPause) {
    kestro_text_set(k->status, sizeof k->status, "abc");
    kestro_text_set(k->items[user].user_rank, sizeof k->items[user].user_rank, "3");
    ui->options[UI_SLIDER] = 1;
    ui->percent = 100;
    ui->gmap = -1;  // the zoom icon shows; the badge then is only a pointed owner's
    struct Case {
        char const* name;
        int hide;
        bool paused;
        int gmap;
        bool status, icon, badge, slider;
    } const cases[] = {
        {"playing", 0, false, 0, true, false, true, true},
        {"zoomed in", 0, false, -1, true, true, false, true},
        {"screenshot", 1, false, -1, true, true, false, false},
        {"screenshot, no icon", 1, false, 0, true, false, false, false},
        {"paused", 0, true, -1, false, false, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        UIPaintHost::hide() = c.hide;
        UIPaintHost::paused() = c.paused;
        ui->gmap = c.gmap;
        clear();
        ui_paint(*k, *ui, user);
        // The status line, white, centred at the top.
        EXPECT_EQ(lit(130, 0, 190, 22, 0) > 0 && lit(130, 0, 190, 22, 2) > 0, c.status);
        // The zoom icon, at a third.
        EXPECT_EQ(blue(30, 30) > 60 && blue(30, 30) < 110, c.icon);
        // The badge's flag, magenta, below the icon's top.
        EXPECT_EQ(red(22, 30) > 200 && blue(22, 30) > 200 && green(22, 30) < 40, c.badge);
        // The slider's track (red) and its dot at the top for 100 %.
        EXPECT_EQ(red(298, 200) > 200, c.slider);
        EXPECT_EQ(green(298, 77) > 200, c.slider);
    }
    // The dot sits at the bottom of the track for 5 %.
    UIPaintHost::hide() = 0;
    UIPaintHost::paused() = false;
    ui->gmap = 0;
    ui->percent = 5;
    clear();
    ui_paint(*k, *ui, user);
    EXPECT_GT(green(298, 66 + 188 - 11), 200);
    EXPECT_LT(green(298, 77), 40);
}

// The status text is one line as wide as the text, centred on the screen
// in the top 22 units: a short one sits in the middle, one wider than the
// screen runs off both edges alike and never wraps to a second line.
TEST_F(UIPaint, StatusTextIsOneCentredLineEvenWiderThanTheScreen) {
    struct Case {
        int words;   // "abc" repeated, a space between
        bool wider;  // wider than the 320-unit screen
    } const cases[] = {{3, false}, {15, true}, {40, true}};
    int font = font_load("font-outline", 20);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.words);
        std::string text;
        for (int i = 0; i < c.words; i++) text += i ? " abc" : "abc";
        kestro_text_set(k->status, sizeof k->status, text.c_str());
        int w = static_cast<int>(font_get_width(font, text.c_str()));
        int h = static_cast<int>(font_get_height(font, text.c_str(), 0));
        GfxRect r = ui_status_rect(*k);
        EXPECT_EQ(r.w, w);
        EXPECT_EQ(r.h, h);
        EXPECT_EQ(r.x, (320 - w) / 2);
        EXPECT_EQ(r.y, (22 - h) / 2);
        EXPECT_EQ(r.w > 320, c.wider);
        clear();
        ui_paint(*k, *ui, user);
        // Lit in the top band, nothing below it.
        EXPECT_GT(lit(0, 0, 320, 22, 0), 0);
        EXPECT_EQ(lit(0, 22, 320, 100, 0), 0);
        // The ends: both screen edges when wider, else only the middle.
        bool edges = lit(0, 0, 10, 22, 0) > 0 && lit(310, 0, 320, 22, 0) > 0;
        EXPECT_EQ(edges, c.wider);
        EXPECT_EQ(lit(0, 0, r.x > 0 ? static_cast<int>(r.x) : 0, 22, 0), 0);
        EXPECT_GT(lit(150, 0, 170, 22, 0), 0);
    }
}

TEST_F(UIPaint, WorldMatrixAsLoadedAgreesWithToWorld) {
    // A tall map on a square screen, shown turned, at about 10 units a pixel.
    ui->layout = 0;
    ui_view_set(*k, *ui, 0, 0, 1000, 3000);
    ASSERT_EQ(ui->rotation, 90);
    gfx_ortho();
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(ui->to_screen.tm);
    for (float x : {0.0f, 319.0f})
        for (float y : {0.0f, 319.0f}) {
            CVector3 p = pmyview_get_coords(x, y);
            Vector3 w = ui->to_world.transform({x, y, 0});
            EXPECT_NEAR(p.x, w.x, 0.5f) << x << "," << y;
            EXPECT_NEAR(p.y, w.y, 0.5f) << x << "," << y;
        }
}

TEST(UIPaintText, RankDigitsAndCaptionColour) {
    struct {
        char const* rank;
        int flag, wings, stars;
    } const ranks[] = {{"3", 3, 0, 0},  {"#12", 0, 1, 2}, {"", 0, 0, 0},
                       {"fA9", 15, 10, 9}, {"zz7", 0, 0, 7}};
    for (auto const& r : ranks) {
        char field[4] = {};
        std::memcpy(field, r.rank, std::strlen(r.rank));
        int d[3];
        ui_rank_digits(field, sizeof field, d);
        EXPECT_EQ(d[0], r.flag) << r.rank;
        EXPECT_EQ(d[1], r.wings) << r.rank;
        EXPECT_EQ(d[2], r.stars) << r.rank;
    }
    // A full field without a terminator is read within its four bytes.
    char full[4] = {'1', '2', '3', '4'};
    int d[3];
    ui_rank_digits(full, sizeof full, d);
    EXPECT_EQ(d[0] * 100 + d[1] * 10 + d[2], 123);

    colorblind_enable(false);
    struct {
        uint32_t in, out;
    } const colours[] = {{0x000000, 0x565656}, {0x0000ff, 0x4949ff}, {0xff0000, 0xff2929},
                         {0xffffff, 0xffffff}, {0x00ff00, 0x00ff00}};
    for (auto const& c : colours) EXPECT_EQ(ui_caption_color(c.in), c.out) << std::hex << c.in;
}

}  // namespace
