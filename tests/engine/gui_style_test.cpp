// Style sheets: the per-pass animation of the shown block toward the block in
// force, and the box model the skin applies around an element's content.
#include <gtest/gtest.h>

#include <functional>

#include "gui_fixture.h"

using namespace gui_test;

// Unset is a marker value of its own rather than 0, because 0 is a real setting: the alpha case
// below starts its fade from a block whose fg_alpha is 0.
TEST(GuiStyle, NewSheetIsUnset) {
    StyleSheet s;
    for (StyleBlock const& b : s.blocks) {
        EXPECT_EQ(b.w, STYLE_UNSET_F);
        EXPECT_EQ(b.h, STYLE_UNSET_F);
        // -16777215 is the bit pattern 0xFF000001 read as a signed 32-bit number, so clip and
        // sound_focus are held to the same integer marker.
        EXPECT_EQ(b.clip, -16777215);
        EXPECT_EQ(b.sound_focus, (int32_t)0xFF000001u);
    }
    EXPECT_EQ(s.hover + s.focus + s.active + s.override + s.state, 0);
}

// Each row runs setup, one pass that fills the shown block, then change, and compares one shown
// field after every further pass.
TEST(GuiStyle, LoopTable) {
    using Get = std::function<double(StyleSheet&)>;
    Get fg_alpha = [](StyleSheet& s) { return s.cur().fg_alpha; };
    // Each channel moves by at most 36 per pass on its own, so 0xff falls to 0xdb (219) and then
    // 0xb7 (183) without borrowing from its neighbour.
    Get color = [](StyleSheet& s) { return s.cur().color; };
    Get border = [](StyleSheet& s) { return s.cur().border_top; };
    // Once a width is shown, a pass drops fractions before stepping: 150.5 becomes 150 and moves
    // to 1150, then 2150, and stops at 2400 for a target of 2400.7.
    Get width = [](StyleSheet& s) { return s.cur().w; };
    Get bg_image = [](StyleSheet& s) { return s.cur().bg_image; };
    struct Case {
        char const* what;
        std::function<void(StyleSheet&)> setup;  // before the first pass
        std::function<void(StyleSheet&)> change;  // after the first pass
        Get get;
        // Rows that repeat their last value check that the field stays on its target instead of
        // overshooting.
        std::vector<double> after;  // the value after each later pass
    } cases[] = {
        {"hover overlay alpha 0 -> 255 in 8 passes",
         [](StyleSheet& s) {
             s.blocks[STYLE_NORMAL].fg_alpha = 0;
             s.blocks[STYLE_HOVER].fg_alpha = 255;
         },
         [](StyleSheet& s) { s.state = 2; }, fg_alpha,
         {36, 72, 108, 144, 180, 216, 252, 255, 255}},
        {"red +100 takes three passes: 36, 36, 28",
         [](StyleSheet& s) { s.base().color = 0x000000; },
         [](StyleSheet& s) { s.blocks[STYLE_HOVER].color = 0x640000, s.state = 2; }, color,
         {0x240000, 0x480000, 0x640000}},
        {"blue +20 in one pass, channels apart",
         [](StyleSheet& s) { s.base().color = 0x10ff00; },
         [](StyleSheet& s) { s.base().color = 0x00ff14; }, color, {0x00ff14}},
        {"channels move downward too and keep 24 bits",
         [](StyleSheet& s) { s.base().color = 0xffffff; },
         [](StyleSheet& s) { s.base().color = 0x00ff00; }, color, {0xdbffdb, 0xb7ffb7}},
        {"border 0 -> 10 by ones",
         [](StyleSheet& s) {
             // Borders move one unit per pass, so this row needs ten passes where the alpha step
             // of 36 would need one.
             s.blocks[STYLE_NORMAL].border_top = 0;
             s.blocks[STYLE_HOVER].border_top = 10;
         },
         [](StyleSheet& s) { s.state = 2; }, border, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}},
        {"override with the forced block's field unset follows the state",
         [](StyleSheet& s) {
             // State 3 selects the focus block. The forced block sets only bg_image, so alpha
             // heads for 40: one full step to 36, then the remaining 4.
             s.blocks[STYLE_NORMAL].fg_alpha = 0;
             s.blocks[STYLE_FOCUS].fg_alpha = 40;
             s.blocks[STYLE_FORCED].bg_image = 9;
         },
         [](StyleSheet& s) { s.override = 1, s.state = 3; }, fg_alpha, {36, 40}},
        {"override takes the forced block's field when set",
         [](StyleSheet& s) {
             s.base().bg_image = 3;
             s.blocks[STYLE_FORCED].bg_image = 9;
         },
         [](StyleSheet& s) { s.override = 1; }, bg_image, {9}},
        {"a field only in the base block shows in every state",
         [](StyleSheet& s) { s.base().bg_image = 3; },
         [](StyleSheet& s) { s.state = 4; }, bg_image, {3, 3}},
        {"a field in no block keeps what the shown block holds",
         [](StyleSheet&) {},
         [](StyleSheet& s) { s.cur().bg_image = 7, s.state = 2; }, bg_image, {7}},
        {"widths step by 1000 after truncation",
         [](StyleSheet& s) { s.base().w = 150.5f; },
         [](StyleSheet& s) { s.base().w = 2400.7f; }, width, {1150, 2150, 2400, 2400}},
        {"the first pass copies a fraction as it is",
         [](StyleSheet&) {},
         [](StyleSheet& s) { s.base().w = 12.75f; }, width, {12.75, 12}},
    };
    for (auto const& cs : cases) {
        SCOPED_TRACE(cs.what);
        // A fresh sheet per row matters, since a shown value left from an earlier row would be
        // stepped from instead of copied over.
        StyleSheet s;
        cs.setup(s);
        s.loop();  // first pass: every target copied at once
        cs.change(s);
        for (size_t i = 0; i < cs.after.size(); i++) {
            s.loop();
            // Exact comparison works because the expected values, 24-bit colours and 12.75
            // included, have exact double forms.
            EXPECT_EQ(cs.get(s), cs.after[i]) << "pass " << i + 1;
        }
    }
}

// Stepping would need 8 passes for this alpha and 12 for the border, so reaching both in one pass
// shows that unset shown fields are copied.
TEST(GuiStyle, FirstPassCopiesEveryTarget) {
    StyleSheet s;
    s.base().fg_alpha = 255;
    s.base().border_left = 12;
    s.base().color = 0xabcdef;
    s.base().h = 300;
    s.loop();
    EXPECT_EQ(s.cur().fg_alpha, 255);
    EXPECT_EQ(s.cur().border_left, 12);
    EXPECT_EQ(s.cur().color, 0xabcdef);
    EXPECT_EQ(s.cur().h, 300);
    // No block sets padding_top, so the pass must leave it unset rather than turn it into 0.
    EXPECT_FALSE(style_set(s.cur().padding_top));
}

TEST(GuiStyle, SkinBoxModel) {
    RecWidget e("e", 0, 30, 20);
    StyleBlock& b = e.style.base();
    // The left side adds up to 1 + 2 + 3 = 6 and the top to 4 + 5 = 9. Sides left unset must add
    // nothing: the right is only its padding of 6, the bottom only its margin of 7.
    b.margin_left = 1, b.border_left = 2, b.padding_left = 3;
    b.margin_top = 4, b.border_top = 5;
    b.padding_right = 6, b.margin_bottom = 7;
    e.style.loop();
    e._resize();
    EXPECT_EQ(e.content_x, 6);
    EXPECT_EQ(e.content_y, 9);
    EXPECT_EQ(e.w, 6 + 30 + 6);
    EXPECT_EQ(e.h, 9 + 20 + 7);

    // A given outer size: the element is told the inside.
    struct Sized : Widget {
        using Widget::resize;
        // Stores the size it is handed, so the checks below can read what _resize passed on. The
        // using line above keeps other resize overloads visible, which this override would
        // otherwise hide.
        void resize(int w_, int h_) override {
            content_w = (float)w_;
            content_h = (float)h_;
        }
    } sized;
    // Here the outer size is fixed and the skin is subtracted: 100 - 10 leaves 90 across and 50 -
    // 5 leaves 45 down.
    sized.style.base().padding_left = 10;
    sized.style.base().margin_bottom = 5;
    sized.style.loop();
    sized._resize(100, 50);
    EXPECT_EQ(sized.content_w, 90);
    EXPECT_EQ(sized.content_h, 45);
    EXPECT_EQ(sized.content_x, 10);
    EXPECT_EQ(sized.w, 100);
    EXPECT_EQ(sized.h, 50);

    // Events reach the element in content coordinates.
    event_log().clear();
    // The content origin (6, 9) found above is subtracted from the point: 20 - 6 = 14 and 30 - 9 =
    // 21.
    Event d = down(20, 30);
    e._event(&d);
    EXPECT_EQ(join(event_log()), "e8(14,21,k0)");
}
