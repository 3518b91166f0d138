// Labels, pictures and display widgets drawn into a real window (under Xvfb
// in CI) with the generated data folder, read back before the swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bilevel_png.h"
#include "game.h"
#include "gfx_test_util.h"
#include "html2gui.h"
#include "kestro_fixture.h"
#include "log_capture.h"
#include "markup_draw_fixture.h"
#include "jpeg_bytes.h"
#include "png_bytes.h"
#include "test_clock.h"
#include "zem_gui_input.h"
#include "zem_log.h"

namespace {

TEST_F(MarkupDraw, LabelColourIsPremultiplied) {
    open(128, 64);
    Label l(font_load("font-gui", 40), "WWW");
    l.style.base().color = 0xFF0000;
    l.style.base().alpha = 128;
    l.style.loop();
    l.resize();
    l.paint();
    uint32_t best = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t p = win->pixel(x, y);
            EXPECT_EQ((p >> 16) & 255, 0u);
            EXPECT_EQ((p >> 8) & 255, 0u);
            if ((p >> 24) > (best >> 24)) best = p;
        }
    EXPECT_NEAR(int(best >> 24), 128, 2);
}

TEST_F(MarkupDraw, DataImageLaysOutAtHalfSizeAndDraws) {
    open(128, 128);
    std::string png = markup_png(200, 100, 0x00ff00ff);
    Container root;
    DataImage* d = new DataImage(reinterpret_cast<unsigned char const*>(png.data()), int(png.size()));
    root.add(d, 10, 20);
    frame(root);
    EXPECT_EQ(d->w, 100);
    EXPECT_EQ(d->h, 50);
    EXPECT_NE(d->tex, 0u);
    uint32_t inside = win->pixel(60, 45);
    EXPECT_GT((inside >> 16) & 255, 240u);
    EXPECT_LT(inside >> 24, 10u);
    EXPECT_EQ(win->pixel(115, 45) >> 8, 0u);  // beyond its right edge
}

// --- Pictures of markup built again and again ---------------------------------

// Inline pictures side by side, each drawn `width` wide.
std::string picture_row(std::vector<std::string> const& pictures, int width) {
    std::string page = "<table><tr>";
    for (std::string const& p : pictures)
        page += "<td><img data='" + markup_b64(p) + "' width=" + std::to_string(width) + "></td>";
    return page + "</tr></table>";
}

// Two inline pictures side by side, each drawn 100 x 100.
std::string two_pictures(std::string const& a, std::string const& b) { return picture_row({a, b}, 100); }

// Pixels of the window that are (nearly) pure red and pure blue.
struct RedBlue {
    int red = 0, blue = 0;
};
RedBlue red_blue(GlWindow const& win) {
    RedBlue n;
    std::vector<unsigned char> px = win.pixels();
    for (size_t i = 0; i < px.size(); i += 4) {
        bool r = px[i] > 240, g = px[i + 1] < 16, b = px[i + 2] > 240;
        n.red += r && g && px[i + 2] < 16;
        n.blue += b && g && px[i] < 16;
    }
    return n;
}

// A page of two 5600 x 5600 pictures of about 4 KB each shows both on its
// first build; built again frame after frame (the old tree gone first, as a
// mod page is, or still alive), it shows them without decoding again.
TEST_F(MarkupDraw, LargeInlinePicturesShowOnFirstBuildAndDecodeOnce) {
    open(256, 128);
    LogCapture log;
    std::string const red = bilevel_png(5600, 5600, 0xff0000), blue = bilevel_png(5600, 5600, 0x0000ff);
    ASSERT_LT(red.size(), 8000u);
    std::string const page = two_pictures(red, blue);
    int64_t const decodes = DataImage::decodes(), waits = DataImage::waits();
    std::unique_ptr<Container> root;
    for (int i = 0; i < 8; ++i) {
        root.reset();
        root = std::make_unique<Container>();
        root->add(html2gui(page, var(VAR_DICT, 0)), 0, 0);
        gfx_clear();
        frame(*root);
        RedBlue n = red_blue(*win);
        EXPECT_GT(n.red, 90 * 90) << "build " << i;
        EXPECT_GT(n.blue, 90 * 90) << "build " << i;
        EXPECT_EQ(DataImage::decodes() - decodes, 2) << "build " << i;
    }
    Container also;  // built while the other tree still shows them
    also.add(html2gui(page, var(VAR_DICT, 0)), 0, 0);
    frame(also);
    EXPECT_EQ(DataImage::decodes() - decodes, 2);
    EXPECT_EQ(DataImage::waits(), waits);
    EXPECT_FALSE(log.has("waits for the decoding budget"));
    EXPECT_FALSE(log.has("refused"));
    // The same picture twice on one page is one picture too.
    Container twice;
    std::string green = markup_png(40, 40, 0x00ff00ff);
    twice.add(html2gui(two_pictures(green, green), var(VAR_DICT, 0)), 0, 0);
    EXPECT_EQ(DataImage::decodes() - decodes, 3);
}

// The test's clock: it stands still but for the test's steps, and each
// picture decoded takes g_decode_us of it (the clock counts the decodes
// begun: read before a decode and after it, it has moved that much).
int64_t g_test_us = 0;
int64_t g_decode_us = 0;
int64_t test_us() { return g_test_us + DataImage::decodes() * g_decode_us; }

// Pictures past the decoding budget keep their place, draw nothing and are
// counted in the log; they show once the budget has filled enough.
TEST_F(MarkupDraw, PicturesPastTheDecodingBudgetWaitThenShow) {
    open(256, 128);
    g_test_us = 5000 * TEST_US_PER_SECOND;
    g_decode_us = 300 * TEST_US_PER_MS;
    TestClockScope clock(test_us);
    LogCapture log;
    DataImage::budget_refill(0);
    int64_t const decodes = DataImage::decodes(), waits = DataImage::waits();
    // 300 ms of decoding each: the budget is spent after the first.
    Container root;
    root.add(html2gui(two_pictures(bilevel_png(2000, 2000, 0xff0000), bilevel_png(2000, 2000, 0x0000ff)),
                      var(VAR_DICT, 0)),
             0, 0);
    std::vector<DataImage*> pics;
    for (Widget* w : root._list_descendants())
        if (DataImage* d = dynamic_cast<DataImage*>(w)) pics.push_back(d);
    ASSERT_EQ(pics.size(), 2u);
    gfx_clear();
    frame(root);
    for (DataImage* d : pics) {
        EXPECT_TRUE(d->waiting());
        EXPECT_EQ(d->tex, 0u);
        EXPECT_EQ(d->natural_w, 1000);  // laid out at its size all the same
        EXPECT_EQ(d->w, 100);
    }
    RedBlue n = red_blue(*win);
    EXPECT_EQ(n.red + n.blue, 0);
    EXPECT_EQ(DataImage::waits() - waits, 2);
    EXPECT_EQ(DataImage::decodes(), decodes);
    EXPECT_TRUE(log.has("DataImage: 2000 x 2000 picture waits for the decoding budget"));

    g_test_us += 500 * TEST_US_PER_MS;
    gfx_clear();
    frame(root);
    n = red_blue(*win);
    EXPECT_GT(n.red, 90 * 90);  // the first painted took the budget
    EXPECT_EQ(n.blue, 0);
    EXPECT_TRUE(pics[1]->waiting());

    g_test_us += 1000 * TEST_US_PER_MS;
    gfx_clear();
    frame(root);
    n = red_blue(*win);
    EXPECT_GT(n.red, 90 * 90);
    EXPECT_GT(n.blue, 90 * 90);
    EXPECT_FALSE(pics[1]->waiting());
    EXPECT_EQ(DataImage::decodes() - decodes, 2);
    EXPECT_EQ(DataImage::waits() - waits, 2);  // each counted once, not per try
    DataImage::budget_refill();
    g_decode_us = 0;
}

// A picture whose header is well-formed but whose data is not waits at its
// header's size; once its turn comes and the bytes do not decode, it has
// no size, as bytes that fail at once have none.
TEST_F(MarkupDraw, AWaitingPictureThatDoesNotDecodeHasNoSize) {
    open(128, 64);
    g_test_us = 7000 * TEST_US_PER_SECOND;
    TestClockScope clock(test_us);
    LogCapture log;
    DataImage::budget_refill(0);
    std::string png = bilevel_png(400, 200, 0xff0000);
    png.resize(png.size() - 20);  // the end of its data and its last chunk gone
    DataImage pic(reinterpret_cast<unsigned char const*>(png.data()), int(png.size()));
    EXPECT_TRUE(pic.waiting());
    EXPECT_EQ(pic.natural_w, 200);
    g_test_us += 1000 * TEST_US_PER_MS;
    pic.paint();
    EXPECT_FALSE(pic.waiting());
    EXPECT_EQ(pic.tex, 0u);
    EXPECT_EQ(pic.natural_w, 0);
    EXPECT_EQ(pic.natural_h, 0);
    EXPECT_TRUE(log.has("DataImage: picture does not decode"));
    DataImage::budget_refill();
}

// --- What pictures are charged ---------------------------------------------

// Bytes of a texture's levels as the GL holds them.
int64_t gl_texture_bytes(unsigned tex) {
    glBindTexture(GL_TEXTURE_2D, tex);
    int64_t n = 0;
    for (int level = 0; level < 32; level++) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        if (w <= 0 || h <= 0) break;
        n += int64_t(w) * h * 4;
    }
    return n;
}

std::unique_ptr<DataImage> data_image(std::string const& png) {
    return std::make_unique<DataImage>(reinterpret_cast<unsigned char const*>(png.data()), int(png.size()));
}

// A thin picture costs a texture far beyond its pixels (a side is padded
// to 64 at least, the other to a power of two, with every mip level): each
// is charged its texture as the GL holds it, so a page of thousands stays
// within the bound in bytes, the pictures past it waiting for room. Small
// honest pictures all show.
TEST_F(MarkupDraw, ThinPicturesAreChargedTheirTextures) {
    open(128, 64);
    struct Case {
        int w, h, count;
        bool all;  // every picture of the page shows
    } const cases[] = {{2049, 1, 3000, false}, {1, 2049, 600, false}, {4097, 2, 600, false},
                       {5000, 10, 500, false}, {65, 65, 200, true}};
    for (Case const& c : cases) {
        DataImage::cache_clear();
        DataImage::budget_refill();
        int64_t const before = DataImage::bytes_alive();
        {
            std::string const one = bilevel_png(c.w, c.h, 0x00ff00);
            auto d = data_image(one);
            ASSERT_NE(d->tex, 0u) << c.w << " x " << c.h;
            EXPECT_EQ(d->charge, gl_texture_bytes(d->tex) + int64_t(one.size())) << c.w << " x " << c.h;
            EXPECT_EQ(d->charge, DataImage::bytes_held_for(c.w, c.h, int(one.size())));
        }
        DataImage::cache_clear();
        std::vector<std::unique_ptr<DataImage>> page;
        int64_t texture_bytes = 0, most_wanted = 0;
        int shown = 0;
        for (int i = 0; i < c.count; i++) {
            std::string const png = bilevel_png(c.w, c.h, 0x00ff00, uint32_t(i + 1));
            page.push_back(data_image(png));
            DataImage const& d = *page.back();
            most_wanted = std::max(most_wanted, DataImage::bytes_decoding_for(c.w, c.h, int(png.size())));
            if (d.waits_for_room()) continue;
            ASSERT_NE(d.tex, 0u);
            shown++;
            texture_bytes += gl_texture_bytes(d.tex);
        }
        EXPECT_LE(DataImage::bytes_alive(), DATA_IMAGE_BYTES_MAX) << c.w << " x " << c.h;
        EXPECT_LE(texture_bytes, DATA_IMAGE_BYTES_MAX - before) << c.w << " x " << c.h;
        if (shown < c.count) {  // the next would not fit while it decodes
            EXPECT_GT(DataImage::bytes_alive() + most_wanted, DATA_IMAGE_BYTES_MAX) << c.w << " x " << c.h;
        }
        if (c.all) {
            EXPECT_EQ(shown, c.count) << c.w << " x " << c.h;
        } else {
            EXPECT_LT(shown, c.count) << c.w << " x " << c.h;
        }
    }
    DataImage::cache_clear();
}

// Decoding pays its time, the upload included: a page of 120 new thin
// pictures shows a frame's budget of them at a time, and every frame
// draws; after a long decode the frames go on while it is paid off, a
// second at most while the debt is small, then a third of the time.
TEST_F(MarkupDraw, ThinPicturesPayTheDecodingBudgetTheirTime) {
    open(128, 64);
    g_test_us = 9000 * TEST_US_PER_SECOND;
    g_decode_us = 2 * TEST_US_PER_MS;
    TestClockScope clock(test_us);
    DataImage::cache_clear();
    DataImage::budget_refill(0);
    std::vector<std::unique_ptr<DataImage>> page;
    for (int i = 0; i < 120; i++) {
        page.push_back(data_image(bilevel_png(2049, 1, 0x00ff00, uint32_t(i + 1))));
        EXPECT_TRUE(page.back()->waiting());
    }
    // A frame: every picture painted, the clock then stepped by the frame.
    auto frame_of = [&](int64_t step_us) {
        int shown = 0;
        for (auto& d : page) {
            d->paint();
            shown += d->tex != 0;
        }
        g_test_us += step_us;
        return shown;
    };
    // A pause of 150 ms earns 50 ms: 25 pictures of 2 ms.
    static_assert(DATA_IMAGE_DECODE_EARN_EVERY == 3, "the counts below earn a third of the time passed");
    g_test_us += 150 * TEST_US_PER_MS;
    int const first = 25;
    EXPECT_EQ(frame_of(18 * TEST_US_PER_MS), first);
    // Each 18 ms frame earns 6 ms: 3 more.
    for (int f = 1; first + 3 * f <= 120; f++) EXPECT_EQ(frame_of(18 * TEST_US_PER_MS), first + 3 * f) << f;

    // Pictures of 700 ms each: one a frame at most, then frames that draw
    // what shows while the debt is paid, none decoding.
    page.clear();
    DataImage::cache_clear();
    g_decode_us = 700 * TEST_US_PER_MS;
    DataImage::budget_refill(0);
    for (int i = 0; i < 5; i++) page.push_back(data_image(bilevel_png(300, 300, 0x00ff00, uint32_t(500 + i))));
    g_test_us += 1000 * TEST_US_PER_MS;
    std::vector<int> shown;
    for (int f = 0; f < 400 && (shown.empty() || shown.back() < 5); f++) shown.push_back(frame_of(30 * TEST_US_PER_MS));
    ASSERT_EQ(shown.back(), 5);
    for (size_t f = 1; f < shown.size(); f++) EXPECT_LE(shown[f] - shown[f - 1], 1) << f;
    static_assert(DATA_IMAGE_DECODE_HOLD_US == 1000 * 1000 && DATA_IMAGE_DECODE_DEBT_US == 500 * 1000,
                  "the counts below hold a debt under 500 ms a second");
    // The first frame starts with the 333 ms the pause earned: 700 ms of
    // decoding leaves a debt of 367 ms. Frames of 30 ms earn 10 ms each; a
    // second later (34 frames) the debt, 27 ms, is small enough for the
    // second picture, and 34 frames after that, 387 ms, for the third.
    // Its debt of 1,087 ms is paid down to under 500 ms first (59 frames),
    // and the fifth's in 70: a third of the time from then on.
    auto at = [&](int n) { return std::find(shown.begin(), shown.end(), n) - shown.begin(); };
    EXPECT_EQ(shown.front(), 1);
    EXPECT_EQ(at(2), 34);
    EXPECT_EQ(at(3), 34 + 34);
    EXPECT_EQ(at(4), 34 + 34 + 59);
    EXPECT_EQ(at(5), 34 + 34 + 59 + 70);
    page.clear();
    g_decode_us = 0;
    DataImage::budget_refill();
    DataImage::cache_clear();
}

// Each decode from now on takes `us` of the test's clock, the clock
// going on from where it is.
void decode_cost(int64_t us) {
    g_test_us += DataImage::decodes() * (g_decode_us - us);
    g_decode_us = us;
}

// The test's clock from `start_s` seconds on, each decode taking `cost`
// of it, with the budgets a run starts with and no cached picture; the
// tests' defaults come back when it goes.
class RunBudgets {
public:
    RunBudgets(int64_t start_s, int64_t cost) : clock_(_from(start_s)) {
        DataImage::cache_clear();
        DataImage::budget_refill(DATA_IMAGE_DECODE_CARRY_US);
        decode_cost(cost);
    }
    ~RunBudgets() {
        decode_cost(0);
        DataImage::budget_refill();
        DataImage::cache_clear();
    }

private:
    TestClockScope clock_;
    static zem_clock_fn _from(int64_t start_s) {
        g_test_us = start_s * TEST_US_PER_SECOND;
        g_decode_us = 0;
        return test_us;
    }
};

// The pictures of a tree and how many of them show.
std::vector<DataImage*> pictures_of(Container& root) {
    std::vector<DataImage*> pics;
    for (Widget* w : root._list_descendants())
        if (DataImage* d = dynamic_cast<DataImage*>(w)) pics.push_back(d);
    return pics;
}
int shown_of(std::vector<DataImage*> const& pics) {
    int n = 0;
    for (DataImage const* d : pics) n += d->tex != 0;
    return n;
}

// A page of `n` new pictures, built for `source` (as a mod's call or a
// server's message builds its page).
std::unique_ptr<Container> page_for(ZemLogAccountRef const& source, int n, uint32_t* salt) {
    std::vector<std::string> pictures;
    for (int i = 0; i < n; i++) pictures.push_back(bilevel_png(64, 36, 0x00ff00, ++*salt));
    ZemLogSource scope(source);
    auto root = std::make_unique<Container>();
    root->add(html2gui(picture_row(pictures, 20), var(VAR_DICT, 0)), 0, 0);
    return root;
}

// An honest page shows every picture as it is built, as long as its
// source's decoding stays within the carry: a gallery of ten photos of
// 37 ms each, a news page's four, and a second gallery of the same source
// half a second after the first.
TEST_F(MarkupDraw, AnHonestPageShowsEveryPictureFromItsFirstBuild) {
    open(256, 64);
    RunBudgets run(11000, 37 * TEST_US_PER_MS);
    struct Case {
        char const* what;
        int pictures;
        bool same_source;  // as the page before
        int64_t after_us;  // since the page before was built
    } const cases[] = {{"news", 4, false, 0},
                       {"gallery", 10, false, 0},
                       {"the next gallery", 10, true, 500 * TEST_US_PER_MS}};
    uint32_t salt = 7000;
    std::vector<std::unique_ptr<Container>> keep;
    ZemLogAccountRef source;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.same_source) {
            keep.clear();
            source = zem_log_account_new(c.what);
        }
        g_test_us += c.after_us;
        int64_t const waits = DataImage::waits(), decodes = DataImage::decodes();
        keep.push_back(page_for(source, c.pictures, &salt));
        std::vector<DataImage*> const pics = pictures_of(*keep.back());
        ASSERT_EQ(int(pics.size()), c.pictures);
        EXPECT_EQ(shown_of(pics), c.pictures);  // before its first paint
        EXPECT_EQ(DataImage::decodes() - decodes, c.pictures);
        EXPECT_EQ(DataImage::waits(), waits);
        gfx_clear();
        frame(*keep.back());
        EXPECT_EQ(shown_of(pics), c.pictures);
    }
    keep.clear();
}

// One long decode leaves its source in debt, and that source alone: a
// picture of another source, or of the program's own, shows at once. The
// source's own next picture waits a second after a decode of 1.8 s from a
// full budget; a debt far past the carry is paid down at a third of the
// time first.
TEST_F(MarkupDraw, OneSourcesLongDecodeHoldsOnlyItsOwnPictures) {
    open(128, 64);
    RunBudgets run(13000, 0);
    struct Case {
        int64_t decode_us;
        int64_t waits_past_us, shows_by_us;  // the source's next picture
    } const cases[] = {{1800 * TEST_US_PER_MS, 900 * TEST_US_PER_MS, 1500 * TEST_US_PER_MS},
                       {24 * TEST_US_PER_SECOND, 60 * TEST_US_PER_SECOND, 70 * TEST_US_PER_SECOND}};
    uint32_t salt = 8000;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.decode_us);
        DataImage::cache_clear();
        DataImage::budget_refill(DATA_IMAGE_DECODE_CARRY_US);
        ZemLogAccountRef const slow = zem_log_account_new("slow page"), other = zem_log_account_new("other page");
        decode_cost(c.decode_us);
        auto first = page_for(slow, 1, &salt);
        EXPECT_EQ(shown_of(pictures_of(*first)), 1);
        decode_cost(TEST_US_PER_MS);
        for (ZemLogAccountRef const& source : {other, ZemLogAccountRef()}) {
            auto page = page_for(source, 1, &salt);
            EXPECT_EQ(shown_of(pictures_of(*page)), 1) << (source ? "another source" : "the program's own");
        }
        auto next = page_for(slow, 1, &salt);
        std::vector<DataImage*> const pics = pictures_of(*next);
        int64_t const built = g_test_us;
        bool other_shown = false;
        while (shown_of(pics) == 0 && g_test_us - built <= c.shows_by_us) {
            g_test_us += 16 * TEST_US_PER_MS;
            frame(*next);
            if (!other_shown && g_test_us - built >= 5 * TEST_US_PER_SECOND) {
                // Meanwhile the other source's new pages show as they are built.
                other_shown = true;
                auto page = page_for(other, 2, &salt);
                EXPECT_EQ(shown_of(pictures_of(*page)), 2);
            }
        }
        EXPECT_EQ(shown_of(pics), 1);
        EXPECT_GT(g_test_us - built, c.waits_past_us);
        EXPECT_LE(g_test_us - built, c.shows_by_us);
    }
}

// Frames of pages rebuilt with new pictures every frame, one page for each
// source; the clock steps 16 ms a frame besides the decodes. Returns the
// pictures decoded.
int64_t hostile_frames(std::vector<ZemLogAccountRef> const& sources, int frames, uint32_t* salt, int pictures = 4) {
    int64_t const decodes = DataImage::decodes();
    std::vector<std::unique_ptr<Container>> pages(sources.size());
    for (int f = 0; f < frames; f++) {
        for (size_t i = 0; i < sources.size(); i++) {
            pages[i].reset();
            pages[i] = page_for(sources[i], pictures, salt);
            pages[i]->loop();
            pages[i]->resize();
            pages[i]->paint();
        }
        g_test_us += 16 * TEST_US_PER_MS;
    }
    return DataImage::decodes() - decodes;
}

// A page rebuilt with new pictures every frame decodes its carry on its
// first frames, then about a third of the time outside its decoding (a
// quarter of all): bounded by a debt and a picture at most either way.
TEST_F(MarkupDraw, APageOfNewPicturesEveryFrameGetsAQuarterOnceItsCarryIsSpent) {
    open(128, 64);
    int64_t const cost = 37 * TEST_US_PER_MS;
    RunBudgets run(15000, cost);
    uint32_t salt = 9000;
    std::vector<ZemLogAccountRef> const hostile = {zem_log_account_new("hostile page")};
    // The first page of 40 shows 28: the last starts with 1 ms left.
    EXPECT_EQ(hostile_frames(hostile, 1, &salt, 40), DATA_IMAGE_DECODE_CARRY_US / cost + 1);
    int const frames = 600;
    int64_t const outside = frames * 16 * TEST_US_PER_MS;
    int64_t const decoded = hostile_frames(hostile, frames, &salt) * cost;
    EXPECT_LE(decoded, outside / DATA_IMAGE_DECODE_EARN_EVERY + DATA_IMAGE_DECODE_DEBT_US + cost);
    EXPECT_GE(decoded, outside / DATA_IMAGE_DECODE_EARN_EVERY - DATA_IMAGE_DECODE_DEBT_US - cost);
}

// Sources decoding on and on together take about half the time at most,
// not a quarter each; an honest source's page still shows whole at once,
// and the sources that spent the budget of all wait for what it took.
TEST_F(MarkupDraw, AllSourcesTogetherDecodeHalfTheTimeAndTheHonestGoFirst) {
    open(128, 64);
    int64_t const cost = 37 * TEST_US_PER_MS;
    RunBudgets run(17000, cost);
    uint32_t salt = 10000;
    std::vector<ZemLogAccountRef> const hostile = {zem_log_account_new("peers at 10.0.0.1"),
                                                   zem_log_account_new("peers at 10.0.0.2"),
                                                   zem_log_account_new("peers at 10.0.0.3")};
    hostile_frames(hostile, 300, &salt);  // their carries spent
    int const frames = 600;
    int64_t const outside = frames * 16 * TEST_US_PER_MS;
    int64_t const decoded = hostile_frames(hostile, frames, &salt) * cost;
    static_assert(DATA_IMAGE_DECODE_ALL_EARN_EVERY == 1, "all together earn the time outside decoding");
    EXPECT_LE(decoded, outside + cost);
    EXPECT_GE(decoded, outside - DATA_IMAGE_DECODE_ALL_CARRY_US);

    auto gallery = page_for(zem_log_account_new("honest page"), 10, &salt);
    EXPECT_EQ(shown_of(pictures_of(*gallery)), 10);
    EXPECT_EQ(hostile_frames(hostile, 1, &salt), 0);
}

// A decompression bomb in a page is stopped at its allowance, and a JPEG
// of more scans than a scan script holds, or whose scans go over its
// blocks too often, is refused before it is decoded; each
// is logged once: the page built again finds it refused in the cache. The
// picture beside it shows.
TEST_F(MarkupDraw, APictureBombIsRefusedOnceAndItsNeighbourShows) {
    open(256, 128);
    struct Case {
        char const* what;
        std::string bytes;
        PictureCheck why;
        int decodes;  // the neighbour's, and the bomb's begun
    } const cases[] = {
        {"PNG bomb", png_bomb(1, 1, 64), PICTURE_PAST_ALLOWANCE, 2},
        {"4,400 empty scans", jpeg_flat(8192, 4096, 3, true, 4400, true), PICTURE_TOO_MANY_SCANS, 1},
        {"64 sequential scans of four components",
         jpeg_scans(8192, 4096, {0x11, 0x11, 0x11, 0x11}, false, std::vector<JpegScan>(64, JpegScan{{0, 1, 2, 3}})),
         PICTURE_TOO_MANY_PASSES, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        DataImage::cache_clear();
        DataImage::budget_refill();
        zem_log_repeats_forget(nullptr);
        LogCapture log;
        std::string const page = two_pictures(c.bytes, bilevel_png(200, 200, 0x0000ff));
        int64_t const decodes = DataImage::decodes();
        for (int i = 0; i < 3; i++) {
            Container root;
            root.add(html2gui(page, var(VAR_DICT, 0)), 0, 0);
            gfx_clear();
            frame(root);
            std::vector<DataImage*> pics;
            for (Widget* w : root._list_descendants())
                if (DataImage* d = dynamic_cast<DataImage*>(w)) pics.push_back(d);
            ASSERT_EQ(pics.size(), 2u);
            EXPECT_EQ(pics[0]->tex, 0u);
            EXPECT_EQ(pics[0]->natural_w, 0);
            EXPECT_FALSE(pics[0]->waiting());
            EXPECT_NE(pics[1]->tex, 0u);
            EXPECT_GT(red_blue(*win).blue, 90 * 90) << "build " << i;
        }
        EXPECT_EQ(DataImage::decodes() - decodes, c.decodes);
        EXPECT_EQ(log.count(std::string("DataImage: picture refused - ") + driver_picture_check_text(c.why)), 1);
    }
}

// While a picture decodes it is charged what its decoder takes, when that
// is more than its pixels and texture: a progressive JPEG's planes and
// coefficients. Two 16-bit interlaced 8192 x 4096 PNGs, whose decoder would
// take more than all pictures of markup may, are refused before decoding,
// at little cost to the process.
TEST_F(MarkupDraw, PicturesAreChargedWhatTheirDecoderTakes) {
    open(256, 128);
    DataImage::cache_clear();
    std::string const jpeg = jpeg_flat(2048, 2048, 3, true, 10);
    PictureNeed need;
    ASSERT_EQ(driver_picture_need(reinterpret_cast<unsigned char const*>(jpeg.data()), int(jpeg.size()), 4, &need),
              PICTURE_OK);
    int64_t const length = int64_t(jpeg.size());
    EXPECT_GT(length + need.peak, DataImage::bytes_decoding_for(2048, 2048, int(length)));
    DataImage::budget_refill(0);  // it waits with its room taken
    int64_t const before = DataImage::bytes_alive();
    {
        auto d = data_image(jpeg);
        EXPECT_TRUE(d->waiting());
        EXPECT_FALSE(d->waits_for_room());
        EXPECT_EQ(DataImage::bytes_alive() - before, length + need.peak);
    }
    EXPECT_EQ(DataImage::bytes_alive(), before);

    DataImage::budget_refill();
    LogCapture log;
    std::string const deep = png_zeros(8192, 4096, 16, 6, true, int64_t(8192) * 4096 * 8 + 7680);
    EXPECT_LT(deep.size(), size_t(300) << 10);
    int64_t const rss = peak_rss(), decodes = DataImage::decodes();
    for (int i = 0; i < 2; i++) {
        Container root;
        root.add(html2gui(two_pictures(deep, deep), var(VAR_DICT, 0)), 0, 0);
        frame(root);
        for (Widget* w : root._list_descendants())
            if (DataImage* d = dynamic_cast<DataImage*>(w)) {
                EXPECT_EQ(d->tex, 0u);
                EXPECT_EQ(d->natural_w, 0);
                EXPECT_FALSE(d->waiting());
            }
    }
    EXPECT_EQ(DataImage::decodes(), decodes);
    EXPECT_TRUE(log.has("DataImage: 8192 x 4096 picture refused (it takes "));
    EXPECT_LT(peak_rss() - rss, int64_t(100) << 20);
}

// A picture whose decoder finds less room than it takes (extra data the
// decoder reads doubles its rows) waits for room enough for its whole
// allowance, and shows once the pictures holding it go.
TEST_F(MarkupDraw, APictureWhoseDecoderFindsTooLittleRoomWaitsForMore) {
    open(128, 64);
    DataImage::cache_clear();
    DataImage::budget_refill();
    zem_log_repeats_forget(nullptr);
    LogCapture log;
    // Four 4096 x 4096 TGAs of 18 bytes hold a third of the room each.
    std::vector<std::unique_ptr<DataImage>> page;
    for (int i = 0; i < 4; i++) {
        std::string t("\0\0\x02\0\0\0\0\0\0\0\0\0\x00\x10\x00\x10\x20\x08", 18);
        t[8] = char(i);
        page.push_back(data_image(t));
        ASSERT_FALSE(page.back()->waiting()) << i;
    }
    // Its well-formed rows would fit; with one byte more they take twice the room.
    std::string const png = png_zeros(4096, 4096, 8, 6, false, int64_t(4096) * 16385 + 1);
    int64_t const decodes = DataImage::decodes();
    auto pic = data_image(png);
    EXPECT_EQ(DataImage::decodes() - decodes, 1) << "its decode was begun";
    EXPECT_TRUE(pic->waits_for_room());
    EXPECT_EQ(pic->natural_w, 4096 / 2);
    EXPECT_TRUE(log.has("DataImage: 4096 x 4096 picture waits for room"));
    pic->paint();
    EXPECT_TRUE(pic->waits_for_room()) << "the room is still held";
    EXPECT_EQ(DataImage::decodes() - decodes, 1) << "and not begun again";
    page.pop_back();
    page.pop_back();
    pic->paint();
    EXPECT_EQ(DataImage::decodes() - decodes, 2);
    EXPECT_FALSE(pic->waiting());
    EXPECT_NE(pic->tex, 0u);
    EXPECT_LE(DataImage::bytes_alive(), DATA_IMAGE_BYTES_MAX);
    EXPECT_EQ(log.count("DataImage: picture refused"), 0);
}

// Ctrl+R makes a new GL context: pictures made in the old one are forgotten,
// never deleted (their names may now be another texture's), and made again.
TEST_F(MarkupDraw, PicturesFollowANewGlContext) {
    open(128, 128);
    std::string const red = markup_png(200, 100, 0xff0000ff), green = markup_png(200, 100, 0x00ff00ff),
                      blue = markup_png(200, 100, 0x0000ffff);
    auto make = [](std::string const& png) {
        return new DataImage(reinterpret_cast<unsigned char const*>(png.data()), int(png.size()));
    };
    auto old_tree = std::make_unique<Container>(), old_other = std::make_unique<Container>();
    DataImage* old_pic = make(red);
    old_tree->add(old_pic, 0, 0);
    old_other->add(make(green), 0, 0);
    unsigned const old_tex = old_pic->tex;
    ASSERT_NE(old_tex, 0u);
    int64_t const decodes = DataImage::decodes();

    // The context goes and a new one comes; graphics start afresh.
    win.reset();
    win = std::make_unique<GlWindow>(W, H);
    ASSERT_TRUE(win->ok()) << win->error();
    gfx_deinit();
    gfx_init();
    gfx_set_size(W, H);
    gfx_clear();
    gfx_ortho();

    Container fresh;
    DataImage* blue_pic = make(blue);
    fresh.add(blue_pic, 0, 0);
    // A fresh context hands out the same names: the old picture's name is
    // now the blue one's.
    ASSERT_EQ(blue_pic->tex, old_tex);
    old_tree.reset();  // must not delete the blue picture's texture
    frame(fresh);
    uint32_t p = win->pixel(50, 25);
    EXPECT_GT(p >> 8 & 255, 240u) << std::hex << p;
    EXPECT_LT(p >> 24, 10u);

    // A page of the old context shows its picture made again, once.
    gfx_clear();
    frame(*old_other);
    p = win->pixel(50, 25);
    EXPECT_GT(p >> 16 & 255, 240u) << std::hex << p;
    Container rebuilt;
    rebuilt.add(make(green), 0, 0);
    EXPECT_EQ(DataImage::decodes() - decodes, 2);  // blue and green anew
}

// Small and empty trophies have no shine line or stars to place and still
// paint frame after frame.
TEST_F(MarkupDraw, TrophiesOfEverySizePaint) {
    open(128, 128);
    for (float side : {0.0f, 1.0f, 64.0f}) {
        TrophyWidget t("trophy-cup", 0xff8000, 0x2060ff, 0xffffff);
        t.content_w = t.content_h = side;
        for (int i = 0; i < 200; ++i) t.paint();
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        EXPECT_EQ(src, GL_ONE);
        EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(_gfx_get_clip_depth(), 0);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// "_" is the lowest glyph of the line, and a text field shows one line of
// its font clipped to that line. A field holding "a_b" against the same
// field empty: the underscore's middle columns must change, and strongly.
TEST_F(MarkupDraw, TextFieldShowsTheUnderscore) {
    open(220, 64);
    Container root;
    root.add(html2gui("<input type=text name=f value='a_b'/>", var(VAR_DICT, 0)), 10, 10);
    TextInput* f = dynamic_cast<TextInput*>(root.find("f"));
    ASSERT_NE(f, nullptr);
    auto shot = [&](char const* text) {
        f->set_value_s(text);
        root.loop();
        root.resize();
        f->anchor = f->cursor;  // no selection (focus selects all): the text alone
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        root.paint();
        glFinish();
        return win->pixels();
    };
    std::vector<unsigned char> with = shot("a_b"), without = shot("");
    GfxRect box = gui_abs_box(f);
    std::vector<FontQuad> q;
    font_quads(f->font, "a_b", box.x + f->content_x - f->scroll_x, box.y + f->content_y - f->scroll_y, 0, -1, q);
    ASSERT_EQ(q.size(), 3u);
    FontQuad const& u = q[1];
    int x0 = (int)std::ceil(u.x0) + 1, x1 = (int)std::floor(u.x1) - 1;
    ASSERT_GT(x1, x0);
    int peak = 0;
    for (int y = 0; y < H; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                size_t i = ((size_t)y * W + x) * 4 + c;
                peak = std::max(peak, std::abs((int)with[i] - (int)without[i]));
            }
    EXPECT_GE(peak, 96) << "the underscore is cut away";
}

// The shine line follows clock2: with color3 0 the picture does not depend
// on it, with any positive color3 it does.
TEST_F(MarkupDraw, ShineOnlyWithColour3) {
    open(128, 128);
    auto shot = [&](int color3, float clock2) {
        gfx_clear();
        TrophyWidget t("trophy-cup", 0x808080, 0x808080, color3);
        t.content_w = t.content_h = 64;
        t.clock1 = 1.0f;
        t.clock2 = clock2 - 1.0f / 60;
        gfx_translate(32, 32);
        t.paint();
        gfx_translate(-32, -32);
        return win->pixels();
    };
    // trunc(clock2 * 64 * 8) mod 3072 - 64: line at 0 and at 32.
    EXPECT_EQ(shot(0, 0.125f), shot(0, 0.1875f));
    EXPECT_NE(shot(1, 0.125f), shot(1, 0.1875f));
}

TEST_F(MarkupDraw, VectorArtDrawsItsTriangles) {
    open(64, 64);
    VectorArt v;
    v.append("T P X0Y0 P X40Y0 P X0Y40 Cff0000");
    v.paint();
    EXPECT_EQ(win->pixel(5, 5), 0xff0000ffu);
    EXPECT_EQ(win->pixel(50, 50) >> 8, 0u);
    GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
    EXPECT_TRUE(textured);
}

// The preview borrows a running match's first two slots, top and clock and
// gives them back exactly; the GL state it leaves is the one it found.
TEST_F(MarkupDraw, PlanetArtLeavesTheMatchAsItWas) {
    open(128, 128);
    auto k = kestro_new(7);
    KestroMap m = kestro_users(*k, 2);
    planet_init(*k, m.users[0], 100, 100, 1, 50);
    planet_init(*k, m.users[1], 300, 100, 1, 50);
    for (int i = 0; i < 30; ++i) sys_loop(*k, 1.0f / 60, 0);
    std::vector<unsigned char> before(sizeof(Item) * 2);
    std::memcpy(before.data(), k->items, before.size());
    int32_t top = k->top;
    float clock = k->clock;
    // A clip far from the preview's own planet must not hide it.
    float const clip[4] = {5000, 5000, 10, 10};
    std::memcpy(k->clip, clip, sizeof clip);
    GLfloat matrix[16], after_matrix[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);

    PlanetArt p("{}", 0xff4000, 0x00ff00);
    EXPECT_EQ(p.planet->overlays[1].color, 0x00ff00u);
    p.content_w = p.content_h = 100;
    gfx_translate(10, 10);
    p.paint_on(*k);
    gfx_translate(-10, -10);

    EXPECT_EQ(std::memcmp(before.data(), k->items, before.size()), 0);
    EXPECT_EQ(k->top, top);
    EXPECT_EQ(k->clock, clock);
    EXPECT_EQ(std::memcmp(k->clip, clip, sizeof clip), 0);
    EXPECT_NEAR(p.planet->planet_r, 100 * 0.5f * 0.93f, 1e-3);
    glGetFloatv(GL_MODELVIEW_MATRIX, after_matrix);
    EXPECT_EQ(std::memcmp(matrix, after_matrix, sizeof matrix), 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    // The planet (its aura at least) was drawn around the content centre.
    int lit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) lit += (win->pixel(x, y) >> 8) != 0;
    EXPECT_GT(lit, 0);
    // Without a Game there is nothing to borrow: paint draws nothing.
    if (!game_this()) {
        gfx_clear();
        p.paint();
        EXPECT_EQ(win->pixel(60, 60) >> 8, 0u);
    }
}

}  // namespace
