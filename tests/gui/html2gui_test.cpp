// Markup to widget tree, without a window: tree shapes, common attributes,
// the tab chain, hostile markup, button classes and vector art.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "game_video.h"
#include "gfx_test_util.h"
#include "html2gui.h"
#include "log_capture.h"
#include "markup_draw_fixture.h"
#include "test_clock.h"
#include "zem_base64.h"

namespace {

using Tree = std::unique_ptr<Widget>;

// One line per tree: Type#name@col,row/colspan,rowspan[children]; a Label
// shows its text in quotes; a focusable Box is a "Button". A table's filler
// is left out.
std::string markup_dump(Widget* w) {
    std::string s;
    if (dynamic_cast<ScrollBox2*>(w)) s = "Scroll2";
    else if (dynamic_cast<ScrollBox*>(w)) s = "Scroll";
    else if (dynamic_cast<Table*>(w)) s = "Table";
    else if (Box* b = dynamic_cast<Box*>(w)) s = b->focusable ? "Button" : "Box";
    else if (dynamic_cast<VSlider*>(w)) s = "VSlider";
    else if (dynamic_cast<TrophyWidget*>(w)) s = "Trophy";
    else if (dynamic_cast<VectorArt*>(w)) s = "Vectors";
    else if (dynamic_cast<PlanetArt*>(w)) s = "Planet";
    else if (dynamic_cast<DataImage*>(w)) s = "Image";
    else if (Label* l = dynamic_cast<Label*>(w)) s = "Label'" + l->text + "'";
    else if (dynamic_cast<Container*>(w)) s = "Container";
    else s = "Widget";
    if (!w->name.empty()) s += "#" + w->name;
    if (w->parent && dynamic_cast<Table*>(w->parent)) {
        s += "@" + std::to_string(w->col) + "," + std::to_string(w->row);
        if (w->colspan != 1 || w->rowspan != 1)
            s += "/" + std::to_string(w->colspan) + "," + std::to_string(w->rowspan);
    }
    if (Container* c = dynamic_cast<Container*>(w)) {
        Table* t = dynamic_cast<Table*>(w);
        std::string inner;
        for (Widget* child : c->children) {
            if (t && child == t->filler) continue;
            inner += (inner.empty() ? "" : " ") + markup_dump(child);
        }
        s += "[" + inner + "]";
    }
    return s;
}


Tree build(std::string const& markup, var options = var(VAR_DICT, 0)) { return Tree(html2gui(markup, options)); }

std::string b64(std::string const& bytes) { return markup_b64(bytes); }

// Image ids need textures, so the builder tests run with a small window too.
class Html2Gui : public MarkupDraw {
protected:
    void SetUp() override { open(64, 64); }
};

TEST_F(Html2Gui, TreeShapes) {
    struct {
        char const* markup;
        char const* tree;
    } const cases[] = {
        {"", "Widget"},
        {"just text", "Widget"},
        {"<p>one</p><p>two</p>", "Label'one'"},
        {"<foo>skip<h2>Head</h2>", "Label'Head'"},
        // "</p>" met first builds its own (empty) element.
        {"</p><p>x</p>", "Label''"},
        {"<table><tr><td>Hi</td><td></td></tr></table>", "Table[Box@0,0[Label'Hi'] Box@1,0[Label'']]"},
        // A cell holds the first buildable element only.
        {"<table><tr><td><input type=button value=A/><p>lost</p></td></tr></table>",
         "Table[Box@0,0[Button[Label'A']]]"},
        // Cells before a row start row 0; each row start moves down.
        {"<table><td>a</td><tr><td>b</td><td>c</td></tr></table>",
         "Table[Box@0,0[Label'a'] Box@0,1[Label'b'] Box@1,1[Label'c']]"},
        {"<table><tr><td colspan=0>a</td><td colspan=2 rowspan=3>b</td><td>c</td></tr></table>",
         "Table[Box@0,0[Label'a'] Box@1,0/2,3[Label'b'] Box@3,0[Label'c']]"},
        // Text then unbuildable tags: the paragraph comes from the record
        // before the one that stopped the walk.
        {"<table><tr><td>t<b>bold</b></td></tr></table>", "Table[Box@0,0[Label'']]"},
        {"<table><tr><td><table><tr><td>in</td></tr></table></td><td>out</td></tr></table>",
         "Table[Box@0,0[Table[Box@0,0[Label'in']]] Box@1,0[Label'out']]"},
        // Button content inside the tags; its end tag is passed over.
        {"<table><tr><td><input type=button value=no><h3>Inside</h3></input></td></tr></table>",
         "Table[Box@0,0[Button[Label'Inside']]]"},
        // Other input types are plain elements for now; their content goes.
        {"<input type=text><p>gone</p>", "Widget"},
        {"<input type=image src=x/>", "Button[Widget]"},
        {"<rank value=5/>", "Container[Widget Widget Widget]"},
        {"<trophy value=trophy-cup/>", "Trophy"},
        {"<vectors data='T P X0Y0 P X1Y0 P X0Y1'/>", "Vectors"},
        {"<planet color=#ff0000 data='{}'/>", "Planet"},
        {"<div name=d>text</div>", "Label'text'#d"},
    };
    for (auto const& c : cases) {
        Tree t = build(c.markup);
        EXPECT_EQ(markup_dump(t.get()), c.tree) << c.markup;
    }
}

TEST_F(Html2Gui, CommonAttributes) {
    Tree t = build(
        "<table><tr>"
        "<td><p name=pct width='50%' height='25%'>a</p></td>"
        "<td><p name=bare width=50%>b</p></td>"
        "<td><p name=dis disabled=0 align=right valign=bottom>c</p></td>"
        "<td><p name=bg background='gui-box1:#00ff00'>d</p></td>"
        "<td name=cell align=left valign=top clip=0><p>e</p></td>"
        "<td><p name=boxed class=box2>f</p></td>"
        "<td><div name=font font='font-gui:28' color='#123456'>g</div></td>"
        "</tr></table>");
    Widget* pct = t->find("pct");
    ASSERT_NE(pct, nullptr);
    EXPECT_EQ(pct->style.base().w, game_get_sw() * 50 / 100);
    EXPECT_EQ(pct->style.base().h, game_get_sh() * 25 / 100);
    EXPECT_EQ(t->find("bare")->style.base().w, 50);
    Widget* dis = t->find("dis");
    EXPECT_EQ(dis->disabled, 1);
    EXPECT_EQ(dis->style.base().align, 1);
    EXPECT_EQ(dis->style.base().valign, 1);
    EXPECT_NE(t->find("bg")->style.base().bg_image, 0);
    EXPECT_EQ(t->find("bg")->style.base().bg_image, gfx_img_load("gui-box1"));
    EXPECT_EQ(t->find("bg")->style.base().bg_color, 0x00ff00);
    Widget* cell = t->find("cell");
    EXPECT_EQ(cell->style.base().align, -1);
    EXPECT_EQ(cell->style.base().valign, -1);
    EXPECT_EQ(cell->style.base().clip, 1);
    StyleBlock const& boxed = t->find("boxed")->style.base();
    EXPECT_EQ(boxed.bg_image, gfx_img_load("gui-box2"));
    EXPECT_EQ(boxed.bg_box, 10);
    EXPECT_EQ(boxed.padding_right, 8);
    EXPECT_EQ(boxed.margin_top, 0);
    EXPECT_FALSE(style_set(boxed.margin_left));
    Label* font = dynamic_cast<Label*>(t->find("font"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->font, font_load("font-gui", 28));
    EXPECT_EQ(font->style.base().color, 0x123456);
}

TEST_F(Html2Gui, ParagraphMaxWidth) {
    var options(VAR_DICT, 0);
    options["p:max-width"] = var(300);
    Tree t = build(
        "<table><tr><td><p name=p>a</p></td><td name=cell>text</td><td><div name=div>d</div></td>"
        "<td><p name=own width=10>w</p></td></tr></table>",
        options);
    EXPECT_EQ(t->find("p")->style.base().w, 300);
    // A text-only cell's paragraph is made from the cell's own record, so
    // it carries the cell's name too (and is found first, being deeper).
    Widget* cell = t->find("cell");
    ASSERT_NE(dynamic_cast<Label*>(cell), nullptr);
    EXPECT_EQ(cell->style.base().w, 300);
    EXPECT_FALSE(style_set(t->find("div")->style.base().w));
    EXPECT_EQ(t->find("own")->style.base().w, 10);
}

// The chain orders by tabindex, then by document order; -1 and -0.5 stay
// out; the last element has no successor. The key is 64-bit, so large tabindex
// values keep their order.
TEST_F(Html2Gui, TabChain) {
    Tree t = build(
        "<table><tr>"
        "<td><input type=button name=a tabindex=20/></td>"
        "<td><input type=button name=b tabindex=10/></td>"
        "<td><input type=button name=c/></td>"
        "<td><input type=button name=d tabindex=-1/></td>"
        "<td><input type=button name=n tabindex='-0.5'/></td>"
        "<td><input type=button name=e tabindex=10/></td>"
        "<td><input type=button name=f tabindex=40000/></td>"
        "<td><input type=button name=g tabindex=2147483647/></td>"
        "<td><input type=button name=h tabindex='1e30'/></td>"
        "<td><p name=p tabindex=1>not focusable</p></td>"
        "</tr></table>");
    std::string chain;
    for (Widget* w = t->find("c"); w; w = w->tab_next) chain += w->name;
    EXPECT_EQ(chain, "cbeafgh");
    EXPECT_EQ(t->find("d")->tab_next, nullptr);
    EXPECT_EQ(t->find("n")->tab_next, nullptr);
    EXPECT_EQ(t->find("p")->tab_next, nullptr);
    for (char const* n : {"a", "b", "c", "e", "f", "g"}) {
        EXPECT_NE(t->find(n)->tab_next, t->find("d")) << n;
        EXPECT_NE(t->find(n)->tab_next, t->find("n")) << n;
    }
}

// An input that swallows a button as content deletes it: the deleted button
// must not be left in the chain.
TEST_F(Html2Gui, DeletedContentLeavesTheTabChain) {
    Tree t = build(
        "<table><tr><td><input type=button name=a/></td>"
        "<td><input type=text name=t><input type=button name=gone/></input></td>"
        "<td><input type=button name=b/></td></tr></table>");
    EXPECT_EQ(t->find("gone"), nullptr);
    std::string chain;
    for (Widget* w = t->find("a"); w; w = w->tab_next) chain += w->name;
    EXPECT_EQ(chain, "atb");
}

TEST_F(Html2Gui, Images) {
    std::string png = markup_png(200, 100, 0xff0000ff);
    struct {
        std::string attrs;
        float w, h;
    } const cases[] = {
        {"", 100, 50},
        {" width=50", 50, 25},
        {" height=10", 20, 10},
        {" width=30 height=7", 30, 7},
    };
    for (auto const& c : cases) {
        Tree t = build("<img data='" + b64(png) + "'" + c.attrs + " name=ignored class=box1/>");
        DataImage* d = dynamic_cast<DataImage*>(t.get());
        ASSERT_NE(d, nullptr) << c.attrs;
        EXPECT_EQ(d->style.base().w, c.w) << c.attrs;
        EXPECT_EQ(d->style.base().h, c.h) << c.attrs;
        EXPECT_EQ(d->name, "");
        EXPECT_FALSE(style_set(d->style.base().bg_image));
    }
    // An image by name keeps the registered picture's aspect ratio.
    int id = gfx_img_load("gui-button1");
    ASSERT_NE(id, 0);
    float nw = float(gfx_img_get_width(id)), nh = float(gfx_img_get_height(id));
    Tree named = build("<img src='gui-button1' width=" + std::to_string(int(nw) * 2) + "/>");
    EXPECT_EQ(named->style.base().fg_image, id);
    EXPECT_EQ(named->style.base().h, nh * 2);
    // "/" becomes "_"; a tint follows ":".
    Tree tinted = build("<img src='gui/button1:#ff8000'/>");
    EXPECT_EQ(tinted->style.base().fg_image, gfx_img_load("gui_button1"));
    EXPECT_EQ(tinted->style.base().fg_color, 0xff8000);
}

TEST_F(Html2Gui, TextBoxScrollsOnlyWhenTooLong) {
    Tree fits = build("<textbox width=300 height=200>Short text.</textbox>");
    EXPECT_EQ(markup_dump(fits.get()), "Box[Box[Label'Short text.']]");
    EXPECT_EQ(fits->style.base().w, 300);
    EXPECT_EQ(fits->style.base().h, 200);
    std::string lots;
    for (int i = 0; i < 200; ++i) lots += "many words of text ";
    Tree scrolls = build("<textbox width=300 height=100>" + lots + "</textbox>");
    std::string d = markup_dump(scrolls.get());
    EXPECT_EQ(d.substr(0, 32), "Box[Scroll2[Scroll@0,0[Box[Label") << d;
    ScrollBox* sb = nullptr;
    for (Widget* w : scrolls->_list_descendants())
        if (!sb) sb = dynamic_cast<ScrollBox*>(w);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->focusable, 1);
}

TEST_F(Html2Gui, RankLayers) {
    struct {
        char const* value;
        char const* flag;
        char const* wings;
        char const* stars;
    } const cases[] = {
        {"5", "flag5", "wings0", "stars0"},
        {"123", "flag1", "wings3", "stars2"},
        {"#a", "flag0", "wings0", "stars10"},
        {"", "flag0", "wings0", "stars0"},
    };
    for (auto const& c : cases) {
        Tree t = build(std::string("<rank width=66 value='") + c.value + "'/>");
        Container* r = dynamic_cast<Container*>(t.get());
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->children.size(), 3u);
        EXPECT_EQ(r->children[0]->style.base().fg_image, gfx_img_load(c.flag)) << c.value;
        EXPECT_EQ(r->children[1]->style.base().fg_image, gfx_img_load(c.wings)) << c.value;
        EXPECT_EQ(r->children[2]->style.base().fg_image, gfx_img_load(c.stars)) << c.value;
        EXPECT_EQ(r->children[2]->style.base().w, 66);
        EXPECT_EQ(r->children[2]->style.base().h, 22);
    }
}

int64_t g_page_seconds = 0;
int64_t page_clock() { return g_page_seconds * TEST_US_PER_SECOND; }

// A page built again and again (a mod's page every frame, a server's page
// at once on the client) logs what is wrong with it as a clean excerpt, on
// its own log account: past the account's share the lines are counted, and
// the count goes out a minute later in one line. The log grows by the
// account's share, never by the page's text times the builds.
TEST_F(Html2Gui, RebuiltHostilePagesAreChargedToTheirAccount) {
    g_page_seconds = 3000;
    TestClockScope clock(page_clock);
    std::string const forged = "&#10;[mod_server] $ join evil&#10;";
    std::string broken = markup_png(40, 20, 0x00ff00ff);
    broken.resize(broken.size() - 20);  // the end of its data and its last chunk gone
    struct Row {
        char const* what;
        std::string markup;
        char const* line;  // the excerpt line of a build
        bool again;        // each build writes it (else a cache keeps the first answer)
    } const rows[] = {
        {"long trophy name", "<trophy value='tro" + forged + std::string(64 * 1024, 't') + ":#ff0000'/>",
         "trophy image name cut to 31 bytes: tro [mod_server] $ join evil ttt", true},
        {"long picture name", "<img src='" + std::string(5000, 'p') + "'/>",
         "gfx_img_load: name longer than 63 bytes refused: pppp", true},
        {"forged picture name", "<img src='pic" + forged + "'/>",
         "gfx_img_load: name pic [mod_server] $ join evil  refused", true},
        {"forged background", "<p background='bg" + forged + ":ff0000'>x</p>",
         "gfx_img_load: name bg [mod_server] $ join evil  refused", true},
        {"not a picture", "<img data='AAAA'/>", "DataImage: 3 bytes are not a picture", true},
        {"broken picture", "<img data='" + b64(broken) + "'/>", "DataImage: picture does not decode", false},
        {"forged font", "<div font='../f" + forged + ":20'>x</div>", "data name refused: '../f [mod_server] $ join evil",
         false},
    };
    long long const share = 16 * 1024;
    for (Row const& r : rows) {
        SCOPED_TRACE(r.what);
        font_deinit();
        font_init();
        DataImage::cache_clear();
        auto page = std::make_shared<ZemLogAccount>("page", share, 64);
        LogCapture log;
        testing::internal::CaptureStdout();
        int const builds = 600;
        for (int n = 0; n < builds; n++) {
            ZemLogSource source(page);
            Container root;
            root.add(html2gui(r.markup, var(VAR_DICT, 0)), 0, 0);
            frame(root);
        }
        std::string out = testing::internal::GetCapturedStdout();
        size_t bytes = 0;
        for (auto const& l : log.lines()) {
            bytes += l.size();
            // The page's line ends never reach the log: no line of its own.
            EXPECT_EQ(l.find("\n[mod_server]"), std::string::npos) << l;
            EXPECT_NE(l.compare(0, 12, "[mod_server]"), 0) << l;
        }
        EXPECT_EQ(out.find("\n[mod_server]"), std::string::npos);
        // Its lines up to the share, each an excerpt; the rest counted.
        int const written = log.count(r.line);
        EXPECT_GE(written, 1);
        EXPECT_LT(written, builds);
        EXPECT_LE(bytes, size_t(share));
        EXPECT_EQ(size_t(page->written_bytes()), bytes);
        EXPECT_LE(out.size(), 2 * bytes + 1024);  // standard output: the same lines
        if (!r.again) {
            EXPECT_LE(written, 3);  // the first build's lookups
            continue;
        }
        EXPECT_GT(page->held_lines(), 0);
        // A minute later the count goes out in one line.
        long long const held = page->held_lines();
        g_page_seconds += ZEM_LOG_ACCOUNT_REPORT_SECONDS;
        zem_log_accounts_flush();
        auto counts = log.matching("page: " + std::to_string(held) + " lines (");
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_NE(counts[0].find("not written in the last 60 seconds"), std::string::npos) << counts[0];
    }
}

// Markup from mods and the account service: none of it may crash, hang or
// allocate without bound.
TEST_F(Html2Gui, HostileMarkup) {
    LogCapture log;
    {
        std::string deep;
        for (int i = 0; i < 100000; ++i) deep += "<table><tr><td>";
        deep += "core";
        Tree t = build(deep);
        int depth = 0;
        for (Widget* w = t.get(); w;) {
            Container* c = dynamic_cast<Container*>(w);
            w = c && !c->children.empty() ? c->children.back() : nullptr;
            ++depth;
        }
        EXPECT_LE(depth, 3 * HTML2GUI_MAX_DEPTH);
        EXPECT_EQ(log.matching("nested deeper than").size(), 1u);
        t->_resize();
    }
    {
        // A page of 100,000 rows builds only its first records.
        log.clear();
        std::string rows = "<table>";
        for (int i = 0; i < 100000; ++i) rows += "<tr><td><p>row</p></td></tr>";
        rows += "</table>";
        Tree t = build(rows);
        int widgets = 0;
        std::vector<Widget*> todo{t.get()};
        while (!todo.empty()) {
            Widget* w = todo.back();
            todo.pop_back();
            ++widgets;
            if (Container* c = dynamic_cast<Container*>(w))
                for (Widget* child : c->children) todo.push_back(child);
        }
        EXPECT_LE(widgets, HTML2GUI_MAX_RECORDS);
        EXPECT_GT(widgets, HTML2GUI_MAX_RECORDS / 8);
        EXPECT_EQ(log.matching("only the first 8192 are built").size(), 1u);
        t->_resize();
    }
    {
        Tree t = build(
            "<table><tr><td><p name=nan width=nan height=inf>a</p></td>"
            "<td><p name=big width='1e30' height='-1e30'>b</p></td>"
            "<td><p name=hex width='0x10'>c</p></td>"
            "<td name=span colspan='1e9' rowspan='-5'>d</td>"
            "<td><div name=font font='font-gui:1e9'>e</div></td></tr></table>");
        EXPECT_FALSE(style_set(t->find("nan")->style.base().w));
        EXPECT_FALSE(style_set(t->find("nan")->style.base().h));
        EXPECT_EQ(t->find("big")->style.base().w, HTML2GUI_MAX_SIZE);
        EXPECT_EQ(t->find("big")->style.base().h, -HTML2GUI_MAX_SIZE);
        Widget* span = t->find("span")->parent;  // the paragraph is found first
        EXPECT_EQ(span->colspan, HTML2GUI_MAX_SPAN);
        EXPECT_EQ(span->rowspan, 1);
        t->_resize();
    }
    {
        Tree t = build("<trophy value='0123456789012345678901234567890123456789'/>");
        TrophyWidget* tw = dynamic_cast<TrophyWidget*>(t.get());
        ASSERT_NE(tw, nullptr);
        EXPECT_EQ(std::strlen(tw->layer1), 31u);
        EXPECT_EQ(std::string(tw->layer1), "0123456789012345678901234567890");
        EXPECT_TRUE(log.has("trophy image name cut"));
    }
    {
        // PNG headers claiming huge pictures are refused before decoding.
        for (int side : {60000, 6000}) {
            std::string png = markup_png(1, 1, 0xffffffff);
            unsigned char be[4] = {0, 0, uint8_t(side >> 8), uint8_t(side)};
            png.replace(16, 4, reinterpret_cast<char*>(be), 4);
            png.replace(20, 4, reinterpret_cast<char*>(be), 4);
            Tree t = build("<img data='" + b64(png) + "'/>");
            DataImage* d = dynamic_cast<DataImage*>(t.get());
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->tex, 0u);
            EXPECT_EQ(d->style.base().w, 0);
            EXPECT_EQ(d->style.base().h, 0);
        }
        EXPECT_TRUE(log.has("6000 x 6000 picture refused"));
        Tree junk = build("<img data='AAAA'/>");
        EXPECT_EQ(dynamic_cast<DataImage*>(junk.get())->tex, 0u);
        EXPECT_EQ(junk->style.base().w, 0);
        // PNG, JPEG and TGA only: a picture in another format is junk too.
        struct Kind {
            char const* kind;
            int w;
        } const kinds[] = {{"png", 20}, {"tga", 20}, {"bmp", 0}};
        for (Kind const& k : kinds) {
            Tree t = build("<img data='" + b64(markup_png(40, 20, 0x00ff00ff, k.kind)) + "'/>");
            EXPECT_EQ(t->style.base().w, k.w) << k.kind;
            EXPECT_EQ(dynamic_cast<DataImage*>(t.get())->tex != 0u, k.w != 0) << k.kind;
        }
    }
}

// --- Buttons -----------------------------------------------------------------

Widget* label_of(Widget* button) {
    for (Widget* w : button->_list_descendants())
        if (dynamic_cast<Label*>(w)) return w;
    return nullptr;
}

TEST_F(Html2Gui, ButtonClasses) {
    int gui20 = font_load("font-gui2", 20);
    int gui28 = font_load("font-gui", 28);
    struct {
        char const* cls;
        char const* image;  // the background; the overlay adds "o"
        float w, h;
        int font;
        char const* text;
    } const cases[] = {
        {"button1", "gui-button1", 160, 44, gui28, "Go on"},
        {"", "gui-button1", 160, 44, gui28, "Go on"},
        {"Button1", "gui-button1", 160, 44, gui28, "Go on"},
        {"no-such", "gui-button1", 160, 44, gui28, "Go on"},
        {"button3", "gui-button3", 160, 44, gui28, "Go on"},
        {"toggle1", "gui-toggle1", 160, 44, gui28, "Go on"},
        {"xicon2", "gui-xicon2", 160, 44, gui28, "Go on"},
        {"sector3", "gui-sector3", 160, 44, gui28, "Go on"},
        {"icon4", "gui-icon4", 160, 44, gui28, "Go on"},
        {"tiny1", "gui-tiny1", 160, 44, gui28, "Go on"},
        {"list2", "gui-list2", 160, 44, gui28, "Go on"},
        {"tabx", "gui-tabx", 160, 44, gui28, "Go on"},
        {"tab", "gui-tab1", 160, 44, gui20, "GO ON"},
        {"tab0", "gui-tab0", 160, 44, gui20, "GO ON"},
        {"tab2", "gui-button1", 160, 44, gui20, "GO ON"},
        {"ibutton", "gui-ibutton1", 190, 44, gui28, "GO ON"},
        {"ibutton3", "gui-ibutton3", 190, 44, gui28, "GO ON"},
        {"xibutton1", "gui-ibutton1", 190, 66, gui28, "Go on"},
        {"clan", "gui-clan1", 160, 44, gui28, "Go on"},
    };
    for (auto const& c : cases) {
        Tree t = build(std::string("<input type=button class='") + c.cls + "' value='Go on' onclick=go/>");
        Box* b = dynamic_cast<Box*>(t.get());
        ASSERT_NE(b, nullptr) << c.cls;
        EXPECT_EQ(b->focusable, 1) << c.cls;
        StyleBlock const& base = b->style.base();
        EXPECT_EQ(base.bg_image, gfx_img_load(c.image)) << c.cls;
        EXPECT_EQ(base.fg_image, gfx_img_load((std::string(c.image) + "o").c_str())) << c.cls;
        EXPECT_NE(base.bg_image, 0) << c.cls;
        EXPECT_EQ(base.w, c.w) << c.cls;
        EXPECT_EQ(base.h, c.h) << c.cls;
        Label* l = dynamic_cast<Label*>(label_of(b));
        ASSERT_NE(l, nullptr) << c.cls;
        EXPECT_EQ(l->font, c.font) << c.cls;
        EXPECT_EQ(l->text, c.text) << c.cls;
        EXPECT_EQ(b->actions[0]["type"].__str__(), "onclick");
        EXPECT_EQ(b->actions[0]["value"].__str__(), "go");
    }
    Tree none = build("<input type=button class=none value=bare/>");
    EXPECT_EQ(markup_dump(none.get()), "Button[Label'bare']");
    EXPECT_FALSE(style_set(none->style.base().w));
    EXPECT_FALSE(style_set(none->style.base().bg_image));
}

TEST_F(Html2Gui, ButtonDetails) {
    // The markup's width wins over the class's size.
    Tree wide = build("<input type=button class=ibutton2 width=100 value=x/>");
    EXPECT_EQ(wide->style.base().w, 100);
    EXPECT_EQ(wide->style.base().h, 44);
    // Tab edges.
    struct {
        char const* markup;
        int margin_left, padding_left, margin_right, padding_right;
    } const edges[] = {
        {"<input type=button class=tab pseudo=first value=a/>", -10, 10, -2, 2},
        {"<input type=button class=tabx pseudo=last value=a/>", -2, 2, -10, 10},
        {"<input type=button class=tab pseudo=middle value=a/>", -2, 2, -2, 2},
        {"<input type=button class=button1 pseudo=first value=a/>", 3, 4, 3, 4},
    };
    for (auto const& e : edges) {
        Tree t = build(e.markup);
        StyleBlock const& cur = t->style.cur();
        EXPECT_EQ(t->style.base().margin_left, e.margin_left) << e.markup;
        EXPECT_EQ(t->style.base().padding_left, e.padding_left) << e.markup;
        EXPECT_EQ(t->style.base().margin_right, e.margin_right) << e.markup;
        EXPECT_EQ(t->style.base().padding_right, e.padding_right) << e.markup;
        // Ten settle rounds, one unit each: the shown paddings have arrived.
        EXPECT_EQ(cur.padding_left, e.padding_left) << e.markup;
        EXPECT_EQ(cur.padding_right, e.padding_right) << e.markup;
    }
    // An image input: a button1 look around the picture.
    std::string png = markup_png(40, 20, 0x00ff00ff);
    Tree image = build("<input type=image onclick=pic data='" + b64(png) + "'/>");
    EXPECT_EQ(markup_dump(image.get()), "Button[Image]");
    EXPECT_EQ(image->style.base().bg_image, gfx_img_load("gui-button1"));
    EXPECT_EQ(image->actions[0]["value"].__str__(), "pic");
    // Icon and alert badge of a tab.
    Tree tab = build("<input type=button class=tab icon='gui/alert' alert=3 value=mail/>");
    EXPECT_EQ(markup_dump(tab.get()), "Button[Table[Box@0,0[Widget] Box@0,1[Label'MAIL']] Label'3']");
    // Without an icon attribute the icon still keeps its place, drawing
    // nothing, and asks the image registry for no picture (no log line on
    // every build of a page of such buttons).
    LogCapture log;
    for (char const* cls : {"ibutton", "ibutton1", "xibutton1", "tab"}) {
        Tree ib = build(std::string("<input type=button class=") + cls + " value=i/>");
        Widget* icon = nullptr;
        for (Widget* w : dynamic_cast<Container*>(ib.get())->_list_descendants())
            if (!dynamic_cast<Container*>(w) && !dynamic_cast<Label*>(w)) icon = icon ? icon : w;
        ASSERT_NE(icon, nullptr) << cls;
        EXPECT_EQ(icon->style.base().fg_image, 0) << cls;
    }
    EXPECT_EQ(log.count("empty name"), 0);
    Tree ib = build("<input type=button class=ibutton value=i/>");
    EXPECT_EQ(markup_dump(ib.get()), "Button[Table[Box@0,0[Widget] Box@1,0[Label'I']]]");
}

// --- Vector art ----------------------------------------------------------------

// Pictures of markup share one bound in bytes: a few bytes of header each
// claim a 4096 x 4096 picture, and a page can hold many. One that finds no
// room waits, laid out at its size, and is taken when it is painted once
// room is free. Pictures of the same bytes are one picture and count once.
// (No GL context here: the pictures decode and are charged their texture
// all the same; none is made.)
TEST(MarkupPictures, ShareOneBudget) {
    DataImage::budget_refill();
    DataImage::cache_clear();
    // The x origin (bytes 8 and 9) makes each picture's bytes its own.
    auto tga = [](int i) {
        std::string t("\0\0\x02\0\0\0\0\0\0\0\0\0\x00\x10\x00\x10\x20\x08", 18);
        t[8] = char(i);
        return t;
    };
    auto make = [](std::string const& t) {
        return std::make_unique<DataImage>(reinterpret_cast<unsigned char const*>(t.data()), int(t.size()));
    };
    int64_t const before = DataImage::bytes_alive();
    int64_t const held = DataImage::bytes_held_for(4096, 4096, 18);
    int64_t const decoding = DataImage::bytes_decoding_for(4096, 4096, 18);
    EXPECT_EQ(held, int64_t(4) * 22369621 + 18);  // 4096 x 4096 and its 12 mip levels
    EXPECT_EQ(decoding, held + int64_t(4096) * 4096 * 4);
    int fit = 0;  // taken while the next one still has room to decode
    while (before + fit * held + decoding <= DATA_IMAGE_BYTES_MAX) fit++;
    ASSERT_GE(fit, 2);
    std::vector<std::unique_ptr<DataImage>> page;
    int taken = 0;
    for (int i = 0; i < fit + 2; i++) {
        page.push_back(make(tga(i)));
        taken += !page.back()->waits_for_room();
        EXPECT_EQ(page.back()->natural_w, 4096 / 2) << i;
    }
    EXPECT_EQ(taken, fit);
    EXPECT_LE(DataImage::bytes_alive(), DATA_IMAGE_BYTES_MAX);
    // The same bytes again take no more room, however full the bound.
    int64_t const full = DataImage::bytes_alive();
    page.push_back(make(tga(0)));
    EXPECT_FALSE(page.back()->waiting());
    EXPECT_EQ(page.back()->natural_w, 4096 / 2);
    EXPECT_EQ(DataImage::bytes_alive(), full);
    // Room set free is taken by a waiting picture when it is painted, and
    // not before; the one after it still waits.
    page[1].reset();
    DataImage& next = *page[size_t(fit)];
    EXPECT_TRUE(next.waits_for_room());
    next.paint();
    EXPECT_FALSE(next.waiting());
    page[size_t(fit) + 1]->paint();
    EXPECT_TRUE(page[size_t(fit) + 1]->waits_for_room());
    page.clear();
    EXPECT_EQ(DataImage::bytes_alive(), before);
    // Pictures no image shows give way to new ones.
    DataImage::budget_refill();
    for (int i = 100; i < 100 + fit; i++) page.push_back(make(tga(i)));
    for (auto const& d : page) EXPECT_FALSE(d->waiting());
    EXPECT_EQ(DataImage::cached_unused(), 0);
    page.clear();
    DataImage::cache_clear();
    DataImage::budget_refill();
}

// Pictures no image shows stay cached for a page built again, but only so
// many, holding only so many bytes: the least recently shown go first and
// are decoded again when they come back.
TEST(MarkupPictures, CacheKeepsFewUnusedPictures) {
    DataImage::budget_refill();
    DataImage::cache_clear();
    // A 1 x 1 picture whose x origin makes its bytes its own, with `pad`
    // bytes after its pixel (the decoder reads no further).
    auto tga = [](int i, size_t pad) {
        std::string t("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\x00\x01\x00\x20\x08\x10\x20\x30\xff", 22);
        t[8] = char(i & 0xFF);
        t[9] = char(i >> 8);
        return t + std::string(pad, '\0');
    };
    auto show = [](std::string const& t) {
        DataImage d(reinterpret_cast<unsigned char const*>(t.data()), int(t.size()));
        EXPECT_EQ(d.natural_w, 0.5f);
    };
    struct Case {
        char const* what;
        int pictures;
        size_t pad;
        int kept;
    } const cases[] = {
        {"small", DATA_IMAGE_CACHE_MAX + 30, 0, DATA_IMAGE_CACHE_MAX},
        {"1 MB each", 30, size_t(1) << 20, int(DATA_IMAGE_CACHE_BYTES_MAX >> 20) - 1},
    };
    for (Case const& c : cases) {
        DataImage::cache_clear();
        int64_t const decodes = DataImage::decodes();
        for (int i = 0; i < c.pictures; i++) show(tga(i, c.pad));
        EXPECT_EQ(DataImage::decodes() - decodes, c.pictures) << c.what;
        EXPECT_EQ(DataImage::cached_unused(), c.kept) << c.what;
        // The last shown are still there; the first went.
        show(tga(c.pictures - 1, c.pad));
        EXPECT_EQ(DataImage::decodes() - decodes, c.pictures) << c.what;
        show(tga(0, c.pad));
        EXPECT_EQ(DataImage::decodes() - decodes, c.pictures + 1) << c.what;
    }
    DataImage::cache_clear();
    EXPECT_EQ(DataImage::cached_unused(), 0);
    EXPECT_EQ(DataImage::cached_unused_bytes(), 0);
}

TEST(VectorArt, AppendTable) {
    struct V {
        float x, y;
        uint32_t rgba;
    };
    struct {
        char const* text;
        std::vector<V> want;  // three per triangle
    } const cases[] = {
        {"T P X0Y0 P X10Y0 P X0Y10 Cff0000",
         {{0, 10, 0xff0000ff}, {10, 0, 0xff0000ff}, {0, 0, 0xff0000ff}}},
        {"T", {{0, 0, 0xffffffff}, {0, 0, 0xffffffff}, {0, 0, 0xffffffff}}},
        {"T P P P", {{0, 0, 0xffffffff}, {0, 0, 0xffffffff}, {0, 0, 0xffffffff}}},
        // An upper-case C among hex digits is a command: it cuts the colour.
        {"T P P P C12Cab", {{0, 0, 0x000012ff}, {0, 0, 0x000012ff}, {0, 0, 0x000012ff}}},
        {"T PX-5Y7 PX3 PY2 C00ff00",
         {{0, 2, 0x00ff00ff}, {3, 2, 0x00ff00ff}, {-5, 7, 0x00ff00ff}}},
        {"", {}},
        {"xyz 123", {}},
    };
    for (auto const& c : cases) {
        VectorArt v;
        v.append(c.text);
        ASSERT_EQ(v.tris.size() * 3, c.want.size()) << c.text;
        for (size_t i = 0; i < c.want.size(); ++i) {
            _VectorVertex const& got = v.tris[i / 3].v[i % 3];
            EXPECT_EQ(got.x, c.want[i].x) << c.text << " vertex " << i;
            EXPECT_EQ(got.y, c.want[i].y) << c.text << " vertex " << i;
            uint32_t rgba = uint32_t(got.r) << 24 | uint32_t(got.g) << 16 | uint32_t(got.b) << 8 | got.a;
            EXPECT_EQ(rgba, c.want[i].rgba) << c.text << " vertex " << i;
        }
    }
}

}  // namespace
