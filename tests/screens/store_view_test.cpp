// The store screen: which products its page shows, and the whole purchase
// road in the real shell against the stand-in account service.
#include <gtest/gtest.h>
#include <poll.h>
#include <SDL_opengl.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "builds.h"
#include "builds_web.h"
#include "ext_store.h"
#include "shell_game.h"
#include "states.h"
#include "trans.h"
#include "web_standin.h"
#include "zem_gui_label.h"
#include "zem_html.h"
#include "zem_json.h"

namespace {

var json(std::string const& text) {
    var v;
    EXPECT_TRUE(json_decode_strict(v, text.data(), (int)text.size())) << text;
    return v;
}

// The product cells of a page as rows: "[a b][c]".
std::string rows_of(std::string const& markup) {
    std::string out;
    var recs = html_parse(markup);
    bool open = false;
    std::string cell = "<td><input type='button' onclick='";
    size_t at = 0;
    var it(recs.__iter__()), r;
    std::vector<std::string> ids;
    while (it.__next__(r))
        if (r["tag"] == "input" && r["class"] == "xicon1") ids.push_back(r["onclick"].__str__());
    size_t k = 0;
    while ((at = markup.find(cell, at)) != std::string::npos) {
        bool row = at >= 4 && markup.compare(at - 4, 4, "<tr>") == 0;
        if (row) {
            if (open) out += "]";
            out += "[";
            open = true;
        } else {
            out += " ";
        }
        out += k < ids.size() ? ids[k] : "?";
        k++;
        at += cell.size();
    }
    if (open) out += "]";
    return out;
}

class StoreMarkup : public ::testing::Test {
protected:
    std::string page(std::string const& data) {
        view.data = json(data);
        return view.product_markup();
    }
    std::unique_ptr<Game> game = std::make_unique<Game>();
    ExtStoreView view{*game};
};

TEST_F(StoreMarkup, ShownProductsAndRows) {
    struct Case {
        char const* data;
        char const* rows;
    } cases[] = {
        // Keys 1, 2 and 4: two in a row, the third alone; 101 never.
        {R"({"data":{"1":{"id":"a","ready":true,"coins":0},"2":{"id":"b","ready":true,"coins":0},
            "4":{"id":"c","ready":true,"coins":0},"101":{"id":"d","ready":true,"coins":0}}})",
         "[a b][c]"},
        // The limit: 5000 + 8000 > 10000 hides, 2000 + 8000 shows.
        {R"({"recent":8000,"limit":10000,"data":{"1":{"id":"a","ready":true,"coins":5000},
            "2":{"id":"b","ready":true,"coins":2000}}})",
         "[b]"},
        // Not ready, or ready absent.
        {R"({"limit":100,"data":{"1":{"id":"a","ready":false,"coins":1},"2":{"id":"b","coins":1},
            "3":{"id":"c","ready":1,"coins":1},"4":{"id":"e","ready":true,"coins":1}}})",
         "[e]"},
        // No recent and no limit: only products of 0 coins or less.
        {R"({"data":{"1":{"id":"a","ready":true,"coins":1},"2":{"id":"b","ready":true,"coins":0},
            "3":{"id":"c","ready":true,"coins":-5}}})",
         "[b c]"},
        // Numbers are read as numbers ("5" is 5, absent or null 0, 10.9 is
        // 10); coins beyond the int range hide the product, such a limit
        // is 0.
        {R"({"limit":1000,"data":{"1":{"id":"a","ready":true,"coins":1e300},
            "2":{"id":"b","ready":true,"coins":"5"},"3":{"id":"c","ready":true},
            "4":{"id":"e","ready":true,"coins":null},"5":{"id":"f","ready":true,"coins":10.9}}})",
         "[b c][e f]"},
        {R"({"limit":"1000","data":{"1":{"id":"a","ready":true,"coins":10}}})", "[a]"},
        {R"({"limit":1e300,"data":{"1":{"id":"a","ready":true,"coins":10}}})", ""},
        // An id "cancel" is skipped (its button would be the page's Cancel);
        // empty ids are shown; markup in ids is escaped.
        {R"({"data":{"1":{"id":"","ready":true,"coins":0},"2":{"id":"cancel","ready":true,"coins":0},
            "3":{"ready":true,"coins":0},"4":{"id":"x' onclick='y\"<b>&amp;","ready":true,"coins":0}}})",
         "[ ][x' onclick='y\"<b>&amp;]"},
        // No product table at all.
        {R"({"data":[1,2]})", ""},
        {R"({"header":"h"})", ""},
    };
    for (auto const& c : cases) EXPECT_EQ(rows_of(page(c.data)), c.rows) << c.data;
}

TEST_F(StoreMarkup, ProductCellShowsPriceTitleAndCoins) {
    std::string m = page(R"({"header":"Top","footer":"Bottom","limit":99999,
        "data":{"1":{"id":"p","ready":true,"price":"1.99","coins":25000,"title":"Chest"}}})");
    EXPECT_EQ(m.rfind("<table><tr><td class='box2'><h4 width=280 align=center>Top</p>", 0), 0u);
    EXPECT_NE(m.find("<h3>1.99</h3>"), std::string::npos);
    EXPECT_NE(m.find("<div font='font-gui:12'>Chest</div>"), std::string::npos);
    EXPECT_NE(m.find("<td><h3>25,000&nbsp;</h3>"), std::string::npos);
    EXPECT_NE(m.find("<h4 width=280 align=center>Bottom</p>"), std::string::npos);
    EXPECT_NE(m.find("onclick='cancel' value='Cancel' /></table>"), std::string::npos);
}

// ---- in the shell ----

class StoreShell : public ShellGame {
protected:
    void settle() {
        while (game_trans_active()) game_trans_loop(*g, 1.0f);
    }
    void drain() {
        for (int i = 0; i < 2000 && game_web_queue_size() > 0; i++) {
            game_web_loop(builds_web_host(*g));
            if (game_web_queue_size() > 0) ::poll(nullptr, 0, 5);
        }
        EXPECT_EQ(game_web_queue_size(), 0);
    }
    ExtStoreView* view() { return dynamic_cast<ExtStoreView*>(GameView::find_state("ext_store_view")); }
    void frame() {
        settle();
        g->view.state_loop(1 / 60.0f);
        game_trans_fbo0();
        g->view.state_paint();
    }
    Widget* button(char const* onclick) {
        for (Widget* w : view()->root._list_descendants())
            if (w->actions[0].__type__() == VAR_DICT && w->actions[0]["value"] == onclick) return w;
        return nullptr;
    }
    bool shows(char const* text) {
        for (Widget* w : view()->root._list_descendants())
            if (auto* l = dynamic_cast<Label*>(w))
                if (l->text.find(text) != std::string::npos) return true;
        return false;
    }
    static std::string read(char const* name) {
        std::string t;
        if (!settings_doc_load(name, t)) return "<missing>";
        return t;
    }
    // Opens the store through the service and buys "coins1000".
    void open_and_buy(StandinService& svc) {
        ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
        settle();
        below = g->view.current;
        g->web_store();
        drain();
        ASSERT_STREQ(g->view.current, "ext_store_view");
        frame();
        Widget* b = button("coins1000");
        ASSERT_NE(b, nullptr);
        EXPECT_NE(button("coins25000"), nullptr);
        EXPECT_EQ(button("coins99000"), nullptr);  // not ready
        shell_click(g, b);
        EXPECT_TRUE(shows("One moment ..."));
        frame();
        _ext_store_callback_receipt("coins1000", "R-1");
        EXPECT_TRUE(shows("Thank you for supporting Kestro 2"));
        EXPECT_EQ(read("receipts.dat"), R"({"coins1000":"R-1"})");
        EXPECT_EQ(read("valid.dat"), R"({"coins1000":0})");
        drain();
    }
    std::string below;
};

TEST_F(StoreShell, PurchaseIsConfirmedByTheService) {
    std::string log = tmp.root + "/requests.log";
    StandinService svc({"--request-log", log});
    open_and_buy(svc);
    EXPECT_EQ(read("valid.dat"), R"({"coins1000":1})");
    // The service saw the receipt.
    std::ifstream in(log);
    std::string line, rdata;
    while (std::getline(in, line)) {
        var rec = json(line);
        if (rec["action"] == "receipts") rdata = rec["form"]["rdata"].__str__();
    }
    EXPECT_EQ(rdata, R"({"receipts":{"coins1000":"R-1"},"valid":{"coins1000":0}})");
    // OK closes the store.
    frame();
    Widget* ok = button("cancel");
    ASSERT_NE(ok, nullptr);
    shell_click(g, ok);
    EXPECT_EQ(g->view.current, below);
}

TEST_F(StoreShell, ErrorReplyOverTheStoreKeepsTheFiles) {
    StandinService svc({"--receipts-reply", "error"});
    open_and_buy(svc);
    EXPECT_STREQ(g->view.current, "menus_error");
    EXPECT_STREQ(g->view.stack[1], "ext_store_view");
    frame();  // the error page over the store paints (and returns)
    EXPECT_EQ(read("receipts.dat"), R"({"coins1000":"R-1"})");
    EXPECT_EQ(read("valid.dat"), R"({"coins1000":0})");
}

TEST_F(StoreShell, MalformedReplyLeavesValidAlone) {
    StandinService svc({"--receipts-reply", "malformed"});
    open_and_buy(svc);
    EXPECT_STREQ(g->view.current, "ext_store_view");
    EXPECT_EQ(read("valid.dat"), R"({"coins1000":0})");
}

TEST_F(StoreShell, CallbacksReachOnlyAStoreOnTop) {
    settle();
    // A plain screen of a known colour below the store.
    GameView::register_state("store_test_below", placeholder_state_new(*g, "store_test_below"));
    g->view.next("store_test_below", -1);
    std::string first = g->view.current;
    ext_store_web_store_callback(json(R"({"limit":10,"data":{"1":{"id":"a","ready":true,"coins":1}}})"));
    settle();
    ASSERT_STREQ(g->view.current, "ext_store_view");
    g->view.push("menus_webiap", 2);
    settle();
    _ext_store_callback_success();
    _ext_store_callback_failed();
    EXPECT_STREQ(g->view.current, "menus_webiap");
    EXPECT_FALSE(shows("Thank you"));
    // A veiled screen over the store over the first screen: each paints
    // once, so the corner shows the first screen through two veils.
    frame();
    unsigned first_rgb = placeholder_color(first.c_str());
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    unsigned char px[4] = {};
    glReadPixels(3, h - 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    double pass = (255 - EXT_STORE_VEIL_ALPHA) / 255.0;
    for (int c = 0; c < 3; c++) {
        int want = (int)(((first_rgb >> (16 - 8 * c)) & 255) * pass * pass);
        EXPECT_NEAR(px[c], want, 3) << c;
    }
    g->view.pop(2);
    settle();
    frame();
    _ext_store_callback_failed();
    EXPECT_EQ(g->view.current, first);
    // Each answer replaces the data; the screen object stays.
    ExtStoreView* v = view();
    ext_store_web_store_callback(json(R"({"limit":10,"data":{"2":{"id":"b","ready":true,"coins":1}}})"));
    EXPECT_EQ(view(), v);
    EXPECT_EQ(button("a"), nullptr);
    EXPECT_NE(button("b"), nullptr);
}

}  // namespace
