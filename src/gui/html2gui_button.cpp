// Button looks. Every look is a focusable Box around the content with a
// nine-sliced background image and a hover overlay (the background's name
// with "o" appended) that shows while the pointer is over the button. The
// "class" of the markup element picks the look from kButtonClasses.
#include <cstring>
#include <string>

#include "html2gui.h"
#include "zem_gui_value.h"
#include "zem_font.h"
#include "zem_gfx.h"

namespace {

enum ButtonLook {
    LOOK_BUTTON,   // w_button with the class's images
    LOOK_ICON,     // w_icon_style
    LOOK_LIST,     // w_list_style
    LOOK_TABX,     // w_tabx_style
    LOOK_TAB,      // w_tab_style
    LOOK_TAB0,     // w_tab_style, then its own always-shown overlay
    LOOK_IBUTTON,  // w_ibutton (w_ibutton1 for its own images)
    LOOK_XIBUTTON, // w_xibutton
    LOOK_CLAN,     // w_button, then its own wide look
    LOOK_NONE,     // a bare Box
};

enum LabelFont {
    LABEL_PLAIN,  // "font-gui" 28, as written
    LABEL_UPPER,  // "font-gui" 28, upper-cased
    LABEL_TAB,    // "font-gui2" 20, upper-cased
};

// One row of the class table. mk_button reads the look to choose the builder, then applies the
// image, icon and tab settings around it.
struct ButtonClass {
    char const* name;
    ButtonLook look;
    char const* image;  // background; the overlay adds "o"; null: none
    LabelFont font;
    bool icon;  // takes an icon from the "icon" attribute
    bool tab;   // tab edges from "pseudo"
};

// The first entry doubles as the fallback for an empty or unknown class, so "button1" must stay
// first.
constexpr ButtonClass kButtonClasses[] = {
    {"button1", LOOK_BUTTON, "gui-button1", LABEL_PLAIN, false, false},
    {"button2", LOOK_BUTTON, "gui-button2", LABEL_PLAIN, false, false},
    {"button3", LOOK_BUTTON, "gui-button3", LABEL_PLAIN, false, false},
    {"toggle0", LOOK_BUTTON, "gui-toggle0", LABEL_PLAIN, false, false},
    {"toggle1", LOOK_BUTTON, "gui-toggle1", LABEL_PLAIN, false, false},
    {"xicon1", LOOK_BUTTON, "gui-xicon1", LABEL_PLAIN, false, false},
    {"xicon2", LOOK_BUTTON, "gui-xicon2", LABEL_PLAIN, false, false},
    {"xicon3", LOOK_BUTTON, "gui-xicon3", LABEL_PLAIN, false, false},
    {"sector1", LOOK_BUTTON, "gui-sector1", LABEL_PLAIN, false, false},
    {"sector2", LOOK_BUTTON, "gui-sector2", LABEL_PLAIN, false, false},
    {"sector3", LOOK_BUTTON, "gui-sector3", LABEL_PLAIN, false, false},
    {"icon0", LOOK_ICON, "gui-icon0", LABEL_PLAIN, false, false},
    {"icon1", LOOK_ICON, "gui-icon1", LABEL_PLAIN, false, false},
    {"icon2", LOOK_ICON, "gui-icon2", LABEL_PLAIN, false, false},
    {"icon3", LOOK_ICON, "gui-icon3", LABEL_PLAIN, false, false},
    {"icon4", LOOK_ICON, "gui-icon4", LABEL_PLAIN, false, false},
    {"tiny1", LOOK_ICON, "gui-tiny1", LABEL_PLAIN, false, false},
    {"tiny2", LOOK_ICON, "gui-tiny2", LABEL_PLAIN, false, false},
    {"tiny3", LOOK_ICON, "gui-tiny3", LABEL_PLAIN, false, false},
    {"list1", LOOK_LIST, "gui-list1", LABEL_PLAIN, false, false},
    {"list2", LOOK_LIST, "gui-list2", LABEL_PLAIN, false, false},
    {"list3", LOOK_LIST, "gui-list3", LABEL_PLAIN, false, false},
    {"tabx", LOOK_TABX, "gui-tabx", LABEL_PLAIN, false, true},
    {"tab", LOOK_TAB, "gui-tab1", LABEL_TAB, true, true},
    {"tab0", LOOK_TAB0, "gui-tab0", LABEL_TAB, true, true},
    {"tab2", LOOK_BUTTON, "gui-button1", LABEL_TAB, false, true},
    {"ibutton", LOOK_IBUTTON, "gui-ibutton1", LABEL_UPPER, true, false},
    {"ibutton1", LOOK_IBUTTON, "gui-ibutton1", LABEL_UPPER, true, false},
    {"ibutton2", LOOK_IBUTTON, "gui-ibutton2", LABEL_UPPER, true, false},
    {"ibutton3", LOOK_IBUTTON, "gui-ibutton3", LABEL_UPPER, true, false},
    {"xibutton1", LOOK_XIBUTTON, "gui-ibutton1", LABEL_PLAIN, true, false},
    {"clan", LOOK_CLAN, "gui-clan1", LABEL_PLAIN, false, false},
    {"none", LOOK_NONE, nullptr, LABEL_PLAIN, false, false},
};

ButtonClass const& _button_class(std::string const& name) {
    for (ButtonClass const& c : kButtonClasses)
        if (name == c.name) return c;
    return kButtonClasses[0];
}

void _padding(StyleBlock& b, int top, int right, int bottom, int left) {
    b.padding_top = top;
    b.padding_right = right;
    b.padding_bottom = bottom;
    b.padding_left = left;
}

void _margin(StyleBlock& b, int top, int right, int bottom, int left) {
    b.margin_top = top;
    b.margin_right = right;
    b.margin_bottom = bottom;
    b.margin_left = left;
}

void _images(Widget* w, char const* bg, char const* fg) {
    w->style.base().bg_image = gfx_img_load(bg);
    w->style.base().fg_image = gfx_img_load(fg);
}

// Runs one round of update, styling and sizing while the button is being built. Code that changes
// the size afterwards calls it again, as _ibutton does after replacing the width and height.
void _settle(Widget* w) {
    w->loop();
    w->style.loop();
    w->resize();
}

// Steps 2-4 of the common look on a box that already holds its content.
Box* _button_look(Box* b, var const& action) {
    b->actions[0] = action;
    StyleBlock& base = b->style.base();
    _padding(base, 4, 4, 4, 4);
    base.w = 160;
    base.h = 44;
    _margin(base, 3, 3, 3, 3);
    base.bg_image = gfx_img_load("gui-button1");
    base.bg_box = 15;
    base.fg_image = gfx_img_load("gui-button1o");
    // The overlay is always present but transparent, and only the hover states raise its alpha to
    // 255. Focus alone keeps it at 0, so a button reached with the keyboard does not look as if
    // the pointer were on it.
    base.fg_alpha = 0;
    base.fg_box = 15;
    b->style.blocks[STYLE_HOVER].fg_alpha = 255;
    b->style.blocks[STYLE_FOCUS].fg_alpha = 0;
    b->style.blocks[STYLE_HOVER_FOCUS].fg_alpha = 255;
    // Needed before _html2gui_style sees the button, since only focusable widgets join the tab
    // chain.
    b->focusable = 1;
    _settle(b);
    return b;
}

// Expects a widget, not null; callers put an empty Widget in place of missing content first.
Box* _box_of(Widget* content) {
    Box* b = new Box();
    b->add(content, 0, 0);
    return b;
}

// The badge in the top right corner of a tab button.
class AlertLabel : public Label {
public:
    using Label::Label;
    void loop() override {
        // Worked out again on each loop because the button's content width can change after the
        // badge is added. A badge 14 wide in a parent 120 wide sits at 120 - 14 - 1 = 105, one
        // unit short of the right edge.
        if (parent) x = parent->content_w - content_w - 1;
    }
};

// Lays out one row of two cells, a square icon and a label of fixed width, inside the common
// button look. A null icon or content becomes an empty widget, so the columns keep their places.
Box* _ibutton(Widget* icon, Widget* content, var const& action, float icon_side, float label_w,
              float button_h) {
    Table* t = new Table();
    t->cur_row = 0;
    if (!icon) icon = new Widget();
    icon->style.base().w = icon_side;
    icon->style.base().h = icon_side;
    Box* icon_box = _box_of(icon);
    icon_box->col = 0;
    icon_box->row = 0;
    t->add(icon_box, 0, 0);
    Box* label_box = _box_of(content ? content : new Widget());
    label_box->style.base().w = label_w;
    label_box->col = 1;
    label_box->row = 0;
    t->add(label_box, 0, 0);
    t->cur_col = 2;
    Box* b = _button_look(_box_of(t), action);
    // Replaces the 160 x 44 that _button_look set, which is why the box has to be settled a second
    // time.
    b->style.base().w = 190;
    b->style.base().h = button_h;
    _settle(b);
    return b;
}

}  // namespace

Box* w_button(Widget* content, var const& action, int, int) {
    return _button_look(_box_of(content ? content : new Widget()), action);
}

Box* w_tab_build(Widget* content, var const& action, int w, int h) {
    return w_button(content, action, w, h);
}

Box* w_icon_style(Widget* content, var const& action, int w, int h, char const* bg, char const* fg) {
    Box* b = w_button(content, action, w, h);
    // Replaces the default images, which w_button loads whatever the class is. The size stays at
    // 160 x 44.
    _images(b, bg, fg);
    _padding(b->style.base(), 0, 8, 0, 8);
    _margin(b->style.base(), 3, -5, 3, -5);
    return b;
}

Box* w_list_style(Widget* content, var const& action, int w, int h, char const* bg, char const* fg) {
    Box* b = w_button(content, action, w, h);
    _images(b, bg, fg);
    return b;
}

Box* w_tabx_style(Widget* content, var const& action, int w, int h, char const*, char const*) {
    Box* b = w_button(content, action, w, h);
    // The bg and fg arguments are ignored in favour of fixed names. mk_button sets the class's
    // images again once the look is built.
    _images(b, "gui-tabx", "gui-tabxo");
    _padding(b->style.base(), -1, 2, 0, 2);
    _margin(b->style.base(), 1, -2, 0, -2);
    b->style.base().valign = 0;
    return b;
}

Box* w_tab_style(Widget* content, var const& action, int w, int h, char const*, char const*,
                 Widget* icon, char const* alert) {
    // With an icon the content becomes a table of two rows, an 18 x 18 icon above the label.
    // Buttons from mk_button take this path even without an "icon" attribute, because they pass an
    // empty widget, so their labels line up with those of tabs that have a picture.
    if (icon) {
        Table* t = new Table();
        icon->style.base().w = 18;
        icon->style.base().h = 18;
        Box* icon_box = _box_of(icon);
        icon_box->col = 0;
        icon_box->row = 0;
        t->add(icon_box, 0, 0);
        Box* label_box = _box_of(content ? content : new Widget());
        label_box->col = 0;
        label_box->row = 1;
        t->add(label_box, 0, 0);
        t->cur_row = 1;
        t->cur_col = 1;
        content = t;
    }
    Box* b = w_button(content, action, w, h);
    _images(b, "gui-tab1", "gui-tab1o");
    _padding(b->style.base(), 0, 2, 3, 2);
    _margin(b->style.base(), 0, -2, 1, -2);
    // Bottom alignment, in the -1, 0, 1 scale that the markup's valign uses.
    b->style.base().valign = 1;
    // The badge is a second child of the box, next to the content. It is added at 0, 0 and
    // AlertLabel::loop then moves it to the right. A null or empty text makes no badge.
    if (alert && *alert) {
        AlertLabel* badge = new AlertLabel(gui_font("font-gui", 16), alert);
        StyleBlock& s = badge->style.base();
        s.bg_image = gfx_img_load("gui-alert");
        s.bg_box = 4;
        s.h = 12;
        _padding(s, 0, 3, 0, 3);
        _margin(s, 0, -3, 0, -3);
        b->add(badge, 0, 0);
    }
    return b;
}

Box* w_ibutton(Widget* icon, Widget* content, var const& action, int, int) {
    // The icon and the label together fill the 190 that _ibutton sets as the button's width: 24 +
    // 166.
    return _ibutton(icon, content, action, 24, 166, 44);
}

Box* w_ibutton1(Widget* icon, Widget* content, var const& action, int w, int h) {
    Box* b = w_ibutton(icon, content, action, w, h);
    // _ibutton leaves the gui-button1 images in place, so a direct caller gets the matching ones
    // only through this function.
    _images(b, "gui-ibutton1", "gui-ibutton1o");
    return b;
}

Box* w_xibutton(Widget* icon, Widget* content, var const& action, int, int) {
    return _ibutton(icon, content, action, 34, 154, 66);
}

Widget* mk_button(var& el, Widget* content, var& action) {
    std::string cls = html2gui_attr_s(el, "class");
    ButtonClass const& bc = _button_class(cls);
    // Nested content wins over the "value" attribute. The label made here follows the class's font
    // setting, which has no effect on nested content.
    if (!content) {
        std::string value = html2gui_attr_s(el, "value");
        if (bc.font == LABEL_TAB) {
            content = new Label(font_load("font-gui2", 20), str_upper(value).c_str());
        } else {
            if (bc.font == LABEL_UPPER) value = str_upper(value);
            content = new Label(gui_font("font-gui", 28), value.c_str());
        }
    }
    // Without an icon attribute the icon is an empty image widget (id 0):
    // it keeps its place, and no picture of no name is looked up (and logged).
    std::string icon_src = html2gui_attr_s(el, "icon");
    Widget* icon = nullptr;
    // An icon is made only for classes whose look places it in the button; made for another look,
    // it would be left without a parent.
    if (bc.icon && icon_src.empty()) {
        icon = new Widget();
        icon->style.base().fg_image = 0;
    } else if (bc.icon) {
        icon = mk_img_src(icon_src);
    }
    std::string alert = html2gui_attr_s(el, "alert");
    // A null image gives an empty name and an overlay called "o". Neither is loaded, because
    // LOOK_NONE, the one look without an image, returns before _images.
    std::string bg = bc.image ? bc.image : "";
    std::string fg = bg + "o";

    Box* b = nullptr;
    switch (bc.look) {
        case LOOK_BUTTON:
        case LOOK_CLAN: b = w_button(content, action, 160, 44); break;
        case LOOK_ICON: b = w_icon_style(content, action, 160, 44, bg.c_str(), fg.c_str()); break;
        case LOOK_LIST: b = w_list_style(content, action, 160, 44, bg.c_str(), fg.c_str()); break;
        case LOOK_TABX: b = w_tabx_style(content, action, 160, 44, bg.c_str(), fg.c_str()); break;
        case LOOK_TAB:
        case LOOK_TAB0:
            b = w_tab_style(content, action, 160, 44, bg.c_str(), fg.c_str(), icon, alert.c_str());
            break;
        case LOOK_IBUTTON:
            b = bg == "gui-ibutton1" ? w_ibutton1(icon, content, action, 190, 44)
                                     : w_ibutton(icon, content, action, 190, 44);
            break;
        case LOOK_XIBUTTON: b = w_xibutton(icon, content, action, 190, 66); break;
        // A bare box keeps its content's own size: no padding, images or fixed width. It still
        // needs the action and the focusable flag to work as a button.
        case LOOK_NONE:
            b = _box_of(content);
            b->actions[0] = action;
            b->focusable = 1;
            return b;
    }
    // Puts in the class's own images over those the look functions chose. For "tab0", w_tab_style
    // has set gui-tab1, and this makes it gui-tab0 with the overlay gui-tab0o.
    _images(b, bg.c_str(), fg.c_str());

    StyleSheet& st = b->style;
    // The overlay is shown in all states here, so each alpha that _button_look set to 0 has to be
    // raised, the focus state included.
    if (bc.look == LOOK_TAB0) {
        st.base().fg_alpha = 255;
        st.blocks[STYLE_HOVER].fg_alpha = 255;
        st.blocks[STYLE_FOCUS].fg_alpha = 255;
        st.blocks[STYLE_HOVER_FOCUS].fg_alpha = 255;
        // _button_look set a box of 15 and the style has already been run, so the value is cleared
        // in the base, normal and current blocks together.
        st.base().fg_box = STYLE_UNSET;
        st.blocks[STYLE_NORMAL].fg_box = STYLE_UNSET;
        st.cur().fg_box = STYLE_UNSET;
    } else if (bc.look == LOOK_CLAN) {
        // Padding and margin cancel out on each side, 100 and -100, so the wider background adds
        // nothing to the room the button takes in its row.
        _padding(st.base(), 0, 100, 0, 100);
        _margin(st.base(), 0, -100, 0, -100);
        st.base().align = 0;
        st.base().fg_alpha = 0;
        st.blocks[STYLE_HOVER].fg_alpha = 255;
        st.blocks[STYLE_FOCUS].fg_alpha = 0;
        st.blocks[STYLE_HOVER_FOCUS].fg_alpha = 255;
        // Copies the normal state into the current one, so the look does not start out from values
        // settled before these changes.
        st.cur() = st.blocks[STYLE_NORMAL];
    }

    if (bc.tab) {
        std::string pseudo = html2gui_attr_s(el, "pseudo");
        // The outer tabs of a row get a wider outer edge. For class "tab" the pair -2 and 2
        // becomes -10 and 10, which still adds up to 0, so the label does not shift.
        if (pseudo == "first") {
            st.base().margin_left = -10;
            st.base().padding_left = 10;
        } else if (pseudo == "last") {
            st.base().margin_right = -10;
            st.base().padding_right = 10;
        }
        // Loops read widths that resize writes, as AlertLabel does with its parent's, so a later
        // round works with the results of the one before. The repeated rounds let the new edges
        // and the badge come to rest before the button is first shown.
        for (int round = 0; round < 10; ++round) _settle(b);
    }
    return b;
}
