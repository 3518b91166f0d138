// The purchase-wait screen in the real shell: it darkens the screen below
// it, Done pops it with transition kind 2, and every push builds it anew.
#include <gtest/gtest.h>
#include <SDL_opengl.h>

#include <cstring>

#include "builds.h"
#include "shell_game.h"
#include "states.h"
#include "trans.h"

namespace {

class WebIAPScreen : public ShellGame {
protected:
    MenusWebIAP* screen() { return dynamic_cast<MenusWebIAP*>(GameView::find_state("menus_webiap")); }
    void settle() {
        while (game_trans_active()) game_trans_loop(*g, 1.0f);
    }
    // One frame of the current screen into the window; the pixel at window
    // pixel (x, y) counted from the top left, as 0xRRGGBB.
    unsigned paint_and_read(int x, int y) {
        game_trans_fbo0();
        g->view.state_paint();
        int w = 0, h = 0;
        shell_get_size(&w, &h);
        unsigned char px[4] = {};
        glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return (unsigned)px[0] << 16 | (unsigned)px[1] << 8 | px[2];
    }
    // The Done button: the descendant whose click action is an onclick.
    Widget* done_button(MenusWebIAP* s) {
        for (Widget* w : s->root->_list_descendants())
            if (w->actions[0].__type__() == VAR_DICT && w->actions[0]["type"] == "onclick") return w;
        return nullptr;
    }
    void click(Widget* w) { shell_click(g, w); }
};

TEST_F(WebIAPScreen, VeilsTheScreenBelowAndDonePops) {
    // A plain coloured screen below.
    GameView::register_state("t_below", placeholder_state_new(*g, "t_below"));
    g->view.next("t_below", -1);
    settle();
    ASSERT_NE(screen(), nullptr);
    unsigned below = placeholder_color("t_below");
    EXPECT_EQ(paint_and_read(3, 3), below);

    g->view.push("menus_webiap", 2);
    settle();
    ASSERT_STREQ(g->view.current, "menus_webiap");
    // The corner shows the screen below through the veil: 43/255 of it.
    unsigned veiled = paint_and_read(3, 3);
    for (int shift : {16, 8, 0}) {
        int want = (int)((below >> shift) & 255) * (255 - WEBIAP_VEIL_ALPHA) / 255;
        EXPECT_NEAR((int)((veiled >> shift) & 255), want, 2) << std::hex << veiled;
    }

    MenusWebIAP* s = screen();
    g->view.state_loop(1 / 60.0f);
    Widget* done = done_button(s);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->actions[0]["type"].__str__(), "onclick");
    game_trans_reset();  // forget the push's transition
    click(done);
    EXPECT_STREQ(g->view.current, "t_below");
    EXPECT_EQ(game_trans_last_kind(), 2);
    settle();
    EXPECT_EQ(paint_and_read(3, 3), below);
}

TEST_F(WebIAPScreen, EveryPushBuildsItsWidgetsAnew) {
    settle();
    g->view.push("menus_webiap", 2);
    MenusWebIAP* s = screen();
    ASSERT_EQ(s->root->children.size(), 1u);
    // A stray widget left from the last visit is gone after the next push.
    s->root->add(new Widget(), 0, 0);
    g->view.pop(2);
    settle();
    g->view.push("menus_webiap", 2);
    settle();
    ASSERT_EQ(s->root->children.size(), 1u);
    EXPECT_NE(dynamic_cast<Box*>(s->root->children[0]), nullptr);
    EXPECT_NE(done_button(s), nullptr);
}

}  // namespace
