// Two players on one screen: who holds which pointer, the scissor box of
// each half and the picture.
#include <gtest/gtest.h>

#include <SDL_opengl.h>

#include <algorithm>

#include "states_screens_fixture.h"

namespace {

struct ScissorRow {
    GfxRect hw;
    int w, h, vw, vh;
    bool ok;
    int box[4];
};

TEST(StatesScissor, TheHalfRectangleBecomesAPositivePixelBox) {
    ScissorRow const rows[] = {
        // Lower half of a 400 x 300 window, viewport the same size.
        {{0, 150, 400, 150}, 400, 300, 400, 300, true, {0, 0, 400, 150}},
        // The upper half turned: negative sizes move the origin.
        {{400, 150, -400, -150}, 400, 300, 400, 300, true, {0, 150, 400, 150}},
        // A viewport twice the window (a high-density display).
        {{0, 150, 400, 150}, 400, 300, 800, 600, true, {0, 0, 800, 300}},
        {{0, 0, 400, 150}, 400, 300, 800, 600, true, {0, 300, 800, 300}},
        // Nothing to divide by: no half is painted.
        {{0, 0, 400, 150}, 0, 300, 800, 600, false, {0, 0, 0, 0}},
        {{0, 0, 400, 150}, 400, 0, 800, 600, false, {0, 0, 0, 0}},
        {{0, 0, 400, 150}, 400, 300, 0, 600, false, {0, 0, 0, 0}},
        {{0, 0, 400, 150}, 400, 300, 800, -1, false, {0, 0, 0, 0}},
    };
    for (auto const& r : rows) {
        int out[4] = {0, 0, 0, 0};
        EXPECT_EQ(states_scissor_box(r.hw, r.w, r.h, r.vw, r.vh, out), r.ok);
        for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], r.box[i]) << i << " of " << r.hw.x << "," << r.hw.y;
    }
}

class TwoPlayers : public InMatch {
protected:
    void SetUp() override {
        InMatch::SetUp();
        if (HasFatalFailure()) return;
        api().param_set("player", var(1));
        api().param_set("player2", var(2));
        enter("states_play2", "play");
        two = static_cast<StatesPlay2*>(GameView::find_state("states_play2"));
        driver_get_size(&w, &h);
    }
    // A pointer event at window position (x, y) with pointer number n.
    void ptr(int type, float x, float y, int n) {
        g->event(gui_test::pointer(type, x, y, 0, 0, n));
        EXPECT_EQ(two->slot, 0);
    }
    std::map<int, int> owners() { return two->owners; }
    StatesPlay2* two = nullptr;
    int w = 0, h = 0;
};

TEST_F(TwoPlayers, APointerStaysWithTheHalfItWentDownIn) {
    float x = (float)w / 2;
    ptr(EVT_DOWN, x, h * 0.75f, 7);
    EXPECT_EQ(owners(), (std::map<int, int>{{7, 1}}));
    ptr(EVT_MOTION, x, h * 0.25f, 7);  // across the middle
    EXPECT_EQ(owners(), (std::map<int, int>{{7, 1}}));
    ptr(EVT_UP, x, h * 0.25f, 7);
    EXPECT_TRUE(owners().empty());
}

TEST_F(TwoPlayers, TwoFingersEachFreeTheirOwn) {
    float x = (float)w / 3;
    ptr(EVT_DOWN, x, h * 0.8f, 3);
    ptr(EVT_DOWN, x, h * 0.2f, 4);
    EXPECT_EQ(owners(), (std::map<int, int>{{3, 1}, {4, 2}}));
    ptr(EVT_MOTION, x, h * 0.3f, 3);
    ptr(EVT_UP, x, h * 0.3f, 3);
    EXPECT_EQ(owners(), (std::map<int, int>{{4, 2}}));
    // A release of a pointer nobody holds changes nothing.
    ptr(EVT_UP, x, h * 0.3f, 9);
    EXPECT_EQ(owners(), (std::map<int, int>{{4, 2}}));
    ptr(EVT_UP, x, h * 0.9f, 4);
    EXPECT_TRUE(owners().empty());
}

TEST_F(TwoPlayers, APressOnTheMiddleLineBelongsToNobody) {
    ptr(EVT_DOWN, (float)w / 2, (float)(h / 2), 5);
    EXPECT_TRUE(owners().empty());
    // Plain motion (pointer 0) leaves no record either.
    ptr(EVT_MOTION, (float)w / 2, h * 0.7f, 0);
    ptr(EVT_MOTION, (float)w / 2, h * 0.3f, 0);
    EXPECT_TRUE(owners().empty());
}

TEST_F(TwoPlayers, KeysReachNoPlayerAndEscapePauses) {
    key(ZEM_KEY_A);
    EXPECT_EQ(param("seen"), "");
    EXPECT_EQ(two->slot, 0);
    key(ZEM_KEY_ESCAPE);
    EXPECT_EQ(param("seen"), "pause;");
    EXPECT_EQ(param("state"), "pause");
}

TEST_F(TwoPlayers, EveryCallEndsWithTheWholeScreenLoaded) {
    two->loop(0.1f);
    EXPECT_EQ(two->slot, 0);
    g->paint();
    EXPECT_EQ(two->slot, 0);
    EXPECT_EQ(g->ui.layout, 0);
}

TEST_F(TwoPlayers, AForcedReinitialisationReachesAllThreeCopies) {
    g->ui.inited = 0;  // as the shell does on a resize
    two->uis[1].inited = 0;
    two->uis[2].inited = 0;
    g->paint();
    EXPECT_EQ(two->slot, 0);
    EXPECT_EQ(g->ui.inited, 1);
    EXPECT_EQ(two->uis[1].inited, 1);
    EXPECT_EQ(two->uis[2].inited, 1);
}

TEST_F(TwoPlayers, OnlyThePlayerOfTheLowerHalfSendsFromThere) {
    Kestro& k = g->data.kestro;
    kestro_seed(k, 5);
    sys_init(k);
    int p1 = user_init(k, "one", 0xff0000, 0).n;
    int p2 = user_init(k, "two", 0x0000ff, 0).n;
    int a = planet_init(k, p1, 200, 300, 60, 100).n;
    int b = planet_init(k, p2, 800, 300, 60, 100).n;
    k.view[0] = 0;
    k.view[1] = 0;
    k.view[2] = 1000;
    k.view[3] = 600;
    g->settings.uid[0] = 0;
    g->settings.ui_drag_drop = 1;
    api().param_set("player", var(p1));
    api().param_set("player2", var(p2));
    enter("states_play2", "play");
    g->paint();
    // Where A and B show in the lower half, in window coordinates.
    auto window_of = [&](int n, float* x, float* y) {
        two->chplayer(1);
        Vector3 s = g->ui.to_screen.transform({k.items[n].position_x, k.items[n].position_y, 0});
        GfxRect hw = gfx_rect_to_hwrect(GfxRect{s.x, s.y, 0, 0});
        two->chplayer(0);
        *x = hw.x;
        *y = hw.y;
    };
    float ax, ay, bx, by;
    window_of(a, &ax, &ay);
    window_of(b, &bx, &by);
    ASSERT_GT(ay, h / 2);
    float ships = k.items[a].ships_value;
    ptr(EVT_DOWN, ax, ay, 6);
    ptr(EVT_MOTION, (ax + bx) / 2, (ay + by) / 2, 6);
    ptr(EVT_MOTION, bx, by, 6);
    ptr(EVT_UP, bx, by, 6);
    int fleets = 0;
    for (int i = 1; i < k.top; i++) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || !it.has_fleet) continue;
        fleets++;
        EXPECT_EQ(it.owner_n, p1);
        EXPECT_EQ(it.fleet_target, b);
    }
    EXPECT_EQ(fleets, 1);
    EXPECT_LT(k.items[a].ships_value, ships);
    // The upper player's copy saw none of it.
    for (int i = 0; i < KESTRO_ITEMS; i++) ASSERT_EQ(two->uis[2].marks[i], 0) << i;
    EXPECT_TRUE(owners().empty());
}

TEST_F(TwoPlayers, EachHalfShowsTheMatchItsPlayerFaces) {
    Kestro& k = g->data.kestro;
    kestro_seed(k, 5);
    sys_init(k);
    int p1 = user_init(k, "one", 0xff0000, 0).n;
    // A off the map's centre line, so that its mirror image is empty.
    int p = planet_init(k, p1, 300, 300, 100, 100).n;
    planet_init(k, p1, 100, 100, 1, 1);  // the map's corners
    planet_init(k, p1, 900, 500, 1, 1);
    api().param_set("player", var(p1));
    enter("states_play2", "play");
    // A new match: every copy fits its view again on the next paint.
    g->ui.inited = two->uis[1].inited = two->uis[2].inited = 0;
    two->game_paint();
    // The planet's centre in each half, in window pixels from the top.
    auto spot = [&](int s, int* x, int* y) {
        two->chplayer(s);
        Vector3 v = g->ui.to_screen.transform({k.items[p].position_x, k.items[p].position_y, 0});
        GfxRect hw = gfx_rect_to_hwrect(GfxRect{v.x, v.y, 0, 0});
        two->chplayer(0);
        *x = (int)hw.x;
        *y = (int)hw.y;
    };
    int x1, y1, x2, y2;
    spot(1, &x1, &y1);
    spot(2, &x2, &y2);
    // Lower half on the left, upper half turned: on the right.
    EXPECT_GT(y1, h / 2);
    EXPECT_LT(y2, h / 2);
    EXPECT_LT(x1, w / 2);
    EXPECT_GT(x2, w / 2);
    EXPECT_NEAR(x1 + x2, w, 2);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    two->game_paint();
    // How red the area around (x, y) is at its reddest: the planet is its
    // owner's red, the sky blue and white.
    auto red = [&](int x, int y) {
        int best = -255;
        unsigned char px[21 * 21 * 4];
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x - 10, h - 1 - y - 10, 21, 21, GL_RGBA, GL_UNSIGNED_BYTE, px);
        for (int i = 0; i < 21 * 21; i++) best = std::max(best, px[i * 4] - std::max(px[i * 4 + 1], px[i * 4 + 2]));
        return best;
    };
    // The planet shows where each player sees it, and not at the place it
    // would have in the other half without the turn.
    EXPECT_GT(red(x1, y1), red(x2, y2 + h / 2) + 60);
    EXPECT_GT(red(x2, y2), red(x1, y1 - h / 2) + 60);
}

TEST_F(TwoPlayers, ThePictureKeepsTheScissorStateAndAddsTheDivider) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 3, 4);
    glDisable(GL_SCISSOR_TEST);
    two->game_paint();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 1);
    EXPECT_EQ(box[1], 2);
    EXPECT_EQ(box[2], 3);
    EXPECT_EQ(box[3], 4);
    GLint bf = 0;
    glGetIntegerv(GL_BLEND_DST, &bf);
    EXPECT_EQ(bf, GL_ONE_MINUS_SRC_ALPHA);
    // The divider is added on top of both halves: the middle row is at
    // least as bright as the rows beside it.
    unsigned char mid[4], above[4], below[4];
    glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, mid);
    glReadPixels(w / 2, h / 2 + 40, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, above);
    glReadPixels(w / 2, h / 2 - 40, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, below);
    for (int c = 0; c < 3; c++) {
        EXPECT_GE(mid[c], above[c]) << c;
        EXPECT_GE(mid[c], below[c]) << c;
    }
    EXPECT_GT(mid[0] + mid[1] + mid[2], 0);
}

}  // namespace
