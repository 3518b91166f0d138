// Markup input fields: text fields, hidden values, sliders, toggles, check
// boxes and radio groups built from markup, with the pages that swallow an
// element into a field (the swallowed element is built and deleted).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "html2gui.h"
#include "html2gui_input.h"
#include "markup_draw_fixture.h"

namespace {

using Tree = std::unique_ptr<Widget>;

Tree build(std::string const& markup) { return Tree(html2gui(markup, var(VAR_DICT, 0))); }

std::string text(var const& v) { return v.__type__() == VAR_NONE ? std::string("None") : v.__str__(); }

class MarkupInput : public MarkupDraw {
protected:
    void SetUp() override { open(64, 64); }
};

Event made(int type) {
    Event e{};
    e.type = type;
    return e;
}

}  // namespace

TEST_F(MarkupInput, TextFields) {
    struct Row {
        char const* markup;
        char const* name;
        int max_len, password, multiline, encoding;
        char const* value;
    } rows[] = {
        {"<input type=text name=a maxlength=16 value=hi/>", "a", 16, 0, 0, 0, "hi"},
        {"<input type=text name=a/>", "a", 255, 0, 0, 0, ""},
        {"<input type=text name=a maxlength=-5/>", "a", 255, 0, 0, 0, ""},  // negative: the default
        {"<input type=text name=a maxlength=0/>", "a", 255, 0, 0, 0, ""},
        {"<input type=text name=a maxlength=abc/>", "a", 255, 0, 0, 0, ""},
        {"<input type=text name=a encoding=latin1/>", "a", 255, 0, 0, 1, ""},
        {"<input type=password name=p maxlength=8 value='s3'/>", "p", 8, 1, 0, 0, "s3"},
        {"<input type=textarea name=t maxlength=8 value='x'/>", "t", 255, 0, 1, 0, "x"},
        {"<input type=hidden name=h value='raw&#10;data'/>", "h", 255, 0, 0, 0, "raw\ndata"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.markup);
        Tree t = build(r.markup);
        TextInput* f = dynamic_cast<TextInput*>(t.get());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(r.name, f->name);
        EXPECT_EQ(r.max_len, f->max_len);
        EXPECT_EQ(r.password, f->password);
        EXPECT_EQ(r.multiline, f->multiline);
        EXPECT_EQ(r.encoding, f->encoding);
        EXPECT_EQ(r.value, f->text);  // stored as given
        EXPECT_EQ(1, f->focusable);
        if (r.password) {
            EXPECT_EQ(std::string(f->text.size(), '*'), f->shown);
        }
    }
    // A 16-byte field takes 16 bytes of a longer paste.
    Tree t = build("<input type=text maxlength=16/>");
    TextInput* f = static_cast<TextInput*>(t.get());
    f->set_value_s("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ("abcdefghijklmnop", f->text);
    Tree d = build("<input type=text/>");
    static_cast<TextInput*>(d.get())->set_value_s(std::string(300, 'x').c_str());
    EXPECT_EQ(255u, static_cast<TextInput*>(d.get())->text.size());
}

TEST_F(MarkupInput, FieldLook) {
    Tree t = build("<input type=text name=a/>");
    StyleSheet& s = t->style;
    int line = gui_trunc(font_get_height(gui_font("font-gui", 20), nullptr, 0));
    EXPECT_EQ((42 - line) / 2, s.base().padding_top);
    EXPECT_EQ(s.base().padding_top, s.base().padding_bottom);
    EXPECT_EQ(4, s.base().padding_left);
    EXPECT_EQ(150.0f, s.base().w);
    EXPECT_EQ(gfx_img_load("gui-input1"), s.base().bg_image);
    EXPECT_NE(0, s.base().bg_image);
    EXPECT_EQ(gfx_img_load("gui-input1o"), s.base().fg_image);
    EXPECT_EQ(3, s.base().margin_left);
    EXPECT_EQ(255, s.blocks[STYLE_HOVER].fg_alpha);
    EXPECT_EQ(0, s.blocks[STYLE_FOCUS].fg_alpha);
    EXPECT_EQ(255, s.blocks[STYLE_HOVER_FOCUS].fg_alpha);

    // Hidden values take no room, are clipped and stay in the tab chain.
    Tree page = build(
        "<table><tr><td><input type=hidden name=h value=v/></td>"
        "<td><input type=button name=b tabindex=1/></td>"
        "<td><input type=hidden name=x value=w tabindex=-1/></td></tr></table>");
    Container root;
    Widget* tree = page.release();
    root.add(tree, 0, 0);
    root.loop();
    root.resize();
    Widget* h = root.find("h");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(0.0f, h->w);
    EXPECT_EQ(0.0f, h->h);
    EXPECT_EQ(1, h->style.base().clip);
    EXPECT_STREQ("v", h->get_value_s());
    EXPECT_EQ(root.find("b"), h->tab_next);
    EXPECT_EQ(nullptr, root.find("x")->tab_next);
    EXPECT_EQ(nullptr, root.find("b")->tab_next);
}

TEST_F(MarkupInput, Sliders) {
    struct Row {
        char const* markup;
        int value, low, high, step;
        char const* onchange;
    } rows[] = {
        {"<input type=slider name=s value=30 low=10 high=50 step=5 onchange=vol/>", 30, 10, 50, 5, "vol"},
        {"<input type=slider name=s low=3/>", 0, 3, 100, 1, "None"},
        {"<input type=slider name=s high=0 step=0/>", 0, 0, 100, 1, "None"},
        {"<input type=slider name=s low=200/>", 0, 200, 100, 1, "None"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.markup);
        Tree t = build(r.markup);
        NumSlider* s = dynamic_cast<NumSlider*>(t.get());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ("s", s->name);
        EXPECT_EQ(r.value, s->value);
        EXPECT_EQ(r.low, s->low);
        EXPECT_EQ(r.high, s->high);
        EXPECT_EQ(r.step, s->step);
        EXPECT_EQ(0, s->live);
        EXPECT_EQ("onchange", text(s->actions[4]["type"]));
        EXPECT_EQ(r.onchange, text(s->actions[4]["value"]));
    }
}

TEST_F(MarkupInput, TogglesAndCheckboxes) {
    struct Row {
        char const* markup;
        int value, forced;
    } rows[] = {
        {"<input type=toggle name=t value=1 onchange=go/>", 1, 1},
        {"<input type=toggle name=t value=-1 onchange=go/>", -1, 0},
        {"<input type=toggle name=t value=0 onchange=go/>", 0, 0},
        {"<input type=checkbox name=t value=1 onchange=go/>", 1, 1},
        {"<input type=checkbox name=t onchange=go/>", 0, 0},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.markup);
        Tree t = build(r.markup);
        EXPECT_EQ("t", t->name);
        EXPECT_EQ(r.value, t->get_value_i());
        EXPECT_EQ(r.forced, t->style.override);
        StyleSheet& s = t->style;
        s.loop();  // the next layout pass shows the look
        EXPECT_EQ(gfx_img_load(r.forced ? "gui-toggle1" : "gui-toggle0"), s.cur().bg_image);
        EXPECT_EQ(gfx_img_load("gui-toggle1o"), s.blocks[STYLE_FORCED].fg_image);
        EXPECT_EQ(1, t->focusable);
        Event click = made(EVT_CLICK);
        EXPECT_EQ("go", text(t->event(&click)["value"]));
        EXPECT_EQ(r.value == 1 ? -1 : 1, t->get_value_i());
    }
    Tree t = build("<input type=toggle/>");
    EXPECT_EQ(80.0f, t->style.base().w);
    EXPECT_EQ(44.0f, t->style.base().h);
    Tree c = build("<input type=checkbox/>");
    EXPECT_EQ(44.0f, c->style.base().w);
}

TEST_F(MarkupInput, OptionGroups) {
    Tree t = build(
        "<table><tr>"
        "<td><input type=option name=g value=1 title=One onchange=pick/></td>"
        "<td><input type=option name=g value=2 title=Two selected=1/></td>"
        "<td><input type=option name=h value=a/></td>"
        "<td><input type=option name=h value=b checked=1/></td>"
        "<td><input type=option name=k value=x checked=2/></td>"
        "<td><input type=option name=k value=y selected=0/></td>"
        "</tr></table>");
    std::vector<OptionBox*> opts;
    for (Widget* w : static_cast<Container*>(t.get())->_list_descendants())
        if (OptionBox* o = dynamic_cast<OptionBox*>(w)) opts.push_back(o);
    ASSERT_EQ(6u, opts.size());
    // Document order is kept by the cells' rows; sort by value text.
    std::sort(opts.begin(), opts.end(),
              [](OptionBox* a, OptionBox* b) { return a->value.__str__() < b->value.__str__(); });
    OptionBox *one = opts[0], *two = opts[1], *a = opts[2], *b = opts[3], *x = opts[4], *y = opts[5];
    EXPECT_EQ(one, two->leader);  // the first option built leads
    EXPECT_EQ("g", two->name);
    EXPECT_EQ("g", one->name);
    EXPECT_EQ("2", text(one->get_value()));
    EXPECT_EQ(0, one->style.override);
    EXPECT_EQ(1, two->style.override);
    EXPECT_EQ("b", text(a->get_value()));  // checked 1 clicks
    EXPECT_EQ(1, b->style.override);
    EXPECT_EQ("None", text(x->get_value()));  // checked 2 does nothing
    EXPECT_NE(x->leader, a->leader);
    EXPECT_EQ(x, y->leader);
    // The content is a label of the title.
    ASSERT_EQ(1u, one->children.size());
    EXPECT_EQ("One", static_cast<Label*>(one->children[0])->text);
    Event click = made(EVT_CLICK);
    EXPECT_EQ("pick", text(one->event(&click)["value"]));
    EXPECT_EQ("1", text(two->get_value()));
}

TEST_F(MarkupInput, SwallowedElements) {
    // A text start tag swallows the next element: it is built and deleted,
    // and the page goes on after it.
    Tree p = build(
        "<table><tr><td><input type=text name=t><p name=para>gone</p></td>"
        "<td><h1 name=after>kept</h1></td></tr></table>");
    EXPECT_NE(nullptr, p->find("t"));
    EXPECT_EQ(nullptr, p->find("para"));
    EXPECT_NE(nullptr, p->find("after"));

    // A button start tag keeps its heading content.
    Tree b = build("<input type=button name=b><h2 name=head>Go</h2></input>");
    ASSERT_NE(nullptr, b->find("head"));
    EXPECT_EQ(b.get(), b->find("head")->parent);

    // A swallowed button with a tabindex leaves the tab chain (ASan: no
    // write into the freed button).
    Tree c = build(
        "<table><tr><td><input type=button name=a tabindex=1/></td>"
        "<td><input type=text name=t tabindex=2><input type=button name=gone tabindex=3/></td>"
        "<td><input type=button name=z tabindex=4/></td></tr></table>");
    EXPECT_EQ(nullptr, c->find("gone"));
    std::string chain;
    for (Widget* w = c->find("a"); w; w = w->tab_next) chain += w->name;
    EXPECT_EQ("atz", chain);

    // A swallowed option that started a group: a later option of the same
    // name starts the group afresh instead of joining the freed leader.
    Tree g = build(
        "<table><tr><td><input type=text name=t><input type=option name=g value=1/></td>"
        "<td><input type=option name=g value=2 selected=1/></td>"
        "<td><input type=option name=g value=3/></td></tr></table>");
    std::vector<OptionBox*> left;
    for (Widget* w : static_cast<Container*>(g.get())->_list_descendants())
        if (OptionBox* o = dynamic_cast<OptionBox*>(w)) left.push_back(o);
    ASSERT_EQ(2u, left.size());
    EXPECT_EQ(left[0]->leader, left[1]->leader);
    EXPECT_EQ(2u, left[0]->leader->members.size());
    EXPECT_EQ("2", text(left[1]->get_value()));

    // A swallowed option that joined a group leaves it; the group goes on.
    Tree j = build(
        "<table><tr><td><input type=option name=g value=1/></td>"
        "<td><input type=text name=t><input type=option name=g value=2/></td>"
        "<td><input type=option name=g value=3 checked=1/></td></tr></table>");
    OptionBox* first = nullptr;
    for (Widget* w : static_cast<Container*>(j.get())->_list_descendants())
        if (OptionBox* o = dynamic_cast<OptionBox*>(w)) first = first ? first : o;
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(2u, first->leader->members.size());
    EXPECT_EQ("3", text(first->get_value()));

    // An option start tag keeps its content: a swallowed option of its own
    // group leads it.
    Tree k = build("<input type=option name=g value=1><input type=option name=g value=2/></input>");
    OptionBox* outer = dynamic_cast<OptionBox*>(k.get());
    ASSERT_NE(nullptr, outer);
    ASSERT_EQ(1u, outer->children.size());
    EXPECT_EQ(outer->children[0], outer->leader);
}

TEST_F(MarkupInput, PointerAndKeysOnAPage) {
    Container root;
    root.add(html2gui("<table><tr><td><input type=toggle name=t value=-1 onchange=tg/></td>"
                      "<td><input type=text name=f value=ab/></td></tr></table>",
                      var(VAR_DICT, 0)),
             0, 0);
    frame(root);
    Widget* t = root.find("t");
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, t->style.focus);  // first focus
    GfxRect tb = gui_abs_box(t);
    Event down = made(EVT_DOWN), up = made(EVT_UP);
    down.x = up.x = tb.x + 10;
    down.y = up.y = tb.y + 10;
    down.button = up.button = 1;
    root.event(&down);
    EXPECT_EQ("tg", text(root.event(&up)["value"]));
    EXPECT_EQ(1, t->get_value_i());
    // Space released on the focused toggle clicks it too.
    Event space = made(EVT_KEYUP);
    space.key = ZEM_KEY_SPACE;
    EXPECT_EQ("tg", text(root.event(&space)["value"]));
    EXPECT_EQ(-1, t->get_value_i());
    // Into the text field by the pointer and type; markup text fields carry
    // no change action, so return reports nothing.
    Widget* f = root.find("f");
    GfxRect fb = gui_abs_box(f);
    down.x = up.x = fb.x + fb.w / 2;
    down.y = up.y = fb.y + fb.h / 2;
    root.event(&down);
    root.event(&up);
    Event key = made(EVT_KEYDOWN);
    key.unicode = 'c';
    root.event(&key);
    key.unicode = 0;
    key.key = ZEM_KEY_RETURN;
    EXPECT_EQ("None", text(root.event(&key)));
    EXPECT_NE(std::string::npos, std::string(f->get_value_s()).find('c'));
}
