// The store: receipts documents, purchase callbacks and the store screen.
#include "ext_store.h"

#include <SDL_opengl.h>

#include <cmath>
#include <cstdio>

#include "game.h"
#include "html2gui.h"
#include "zem_gfx.h"
#include "zem_json.h"
#include "zem_log.h"

namespace {

constexpr char const* RECEIPTS_DAT = "receipts.dat";
constexpr char const* VALID_DAT = "valid.dat";
constexpr char const* STORE_VIEW = "ext_store_view";

// A document as a JSON object. Returns false when the file holds text that
// is not a JSON object (out is then {}); a missing or empty file is {}.
bool _ext_store_doc(char const* name, var& out, std::string* text_out = nullptr) {
    // Missing and empty files both end up as empty text here, so neither counts as a failure.
    std::string text;
    settings_doc_load(name, text);
    // The raw text is handed over before decoding, so a caller still has it when the parse fails
    // and can keep it aside.
    if (text_out) *text_out = text;
    // Set before the early returns: callers that ignore the result, such as
    // ext_store_receipts_load, still get a dict they can index and iterate.
    out = var(VAR_DICT, 0);
    if (text.empty()) return true;
    var v;
    if (!json_decode_strict(v, text.data(), (int)text.size())) return false;
    if (v.__type__() != VAR_DICT) {
        zem_log("%s: not a JSON object\n", name);
        return false;
    }
    out = v;
    return true;
}

bool _ext_store_doc_save(char const* name, var value) {
    std::string text = json_encode(value);
    if (settings_doc_save(name, text.data(), text.size())) return true;
    zem_log("%s: save failed\n", name);
    return false;
}

// Copies unreadable receipts to the first free "receipts-kept-N.dat".
bool _ext_store_keep_aside(std::string const& text) {
    // Tries the numbers 1 to 999 and skips names already taken, so an earlier kept copy is not
    // overwritten. The first failed write ends the search instead of moving on to the next number.
    for (int n = 1; n < 1000; n++) {
        char name[64];
        snprintf(name, sizeof name, "receipts-kept-%d.dat", n);
        if (settings_doc_exists(name)) continue;
        if (!settings_doc_save(name, text.data(), text.size())) break;
        zem_log("receipts.dat is not a JSON object: kept as %s\n", name);
        return true;
    }
    zem_log("receipts.dat is not a JSON object and could not be kept aside\n");
    return false;
}

// Null unless the registered store screen is the top state. The purchase callbacks use this so
// that a late answer doesn't change or close some other screen.
ExtStoreView* _ext_store_view_on_top(Game& game) {
    State* top = game.view.get_state(0);
    if (!top || top != GameView::find_state(STORE_VIEW)) return nullptr;
    return dynamic_cast<ExtStoreView*>(top);
}

// A centred page of markup over the whole screen.
void _ext_store_page(Container& root, std::string const& markup) {
    root = Container();
    Box* box = new Box();
    box->style.base().w = (float)game_get_sw();
    box->style.base().h = (float)game_get_sh();
    box->add(html2gui(markup, var(VAR_DICT, 0)), 0, 0);
    root.add(box, 0, 0);
}

std::string _ext_store_text(var& dict, char const* key) {
    if (dict.__type__() != VAR_DICT || !dict.__has__(var(key))) return "";
    return dict[key].__str__();
}

// A store number that may be absent (0); unusable ones are logged and 0.
int _ext_store_num(var& dict, char const* key) {
    // A missing key gives 0 without a log line; a key that is present but unusable is logged by
    // the branch below.
    if (dict.__type__() != VAR_DICT || !dict.__has__(var(key))) return 0;
    int v = 0;
    if (!ext_store_int(dict[key], v)) zem_log("store: %s is not a usable number\n", key);
    return v;
}

bool _ext_store_ready(var v) {
    // Strict on purpose: a number or a string in "ready" does not count, just a real boolean true.
    if (v.__type__() == VAR_BOOL) return v.__bool__();
    return false;
}

}  // namespace

void ext_store_init(Game& game) { (void)game; }
void ext_store_loop(Game& game) { (void)game; }

var ext_store_receipts_load() {
    var v;
    _ext_store_doc(RECEIPTS_DAT, v);
    return v;
}

var ext_store_valid_load() {
    var v;
    _ext_store_doc(VALID_DAT, v);
    return v;
}

bool ext_store_receipts_save(var receipts) { return _ext_store_doc_save(RECEIPTS_DAT, receipts); }
bool ext_store_valid_save(var valid) { return _ext_store_doc_save(VALID_DAT, valid); }

var ext_store_call(Game& game, std::string const& command, var arg) {
    (void)game;
    (void)command;
    (void)arg;
    return var();
}

void _ext_store_callback_receipt(std::string const& id, std::string const& receipt) {
    var receipts;
    std::string text;
    // An unreadable file leaves receipts as {}, and saving that would wipe the old content. If the
    // copy can't be made either, the function stops here: nothing is written, requested or shown
    // as a success.
    if (!_ext_store_doc(RECEIPTS_DAT, receipts, &text)) {
        // Never replace unreadable receipts by one holding only the new one.
        if (!_ext_store_keep_aside(text)) return;
    }
    var valid = ext_store_valid_load();
    zem_log("adding receipt\n");
    receipts[id] = var(receipt);
    // 0 marks the receipt as unconfirmed. It also replaces an earlier confirmation of the same id,
    // so a repeat purchase is sent to the service again.
    valid[id] = var(0);
    // Receipts go first. If the second write doesn't happen, a new id is simply absent from the
    // valid map, and ext_store_web_data treats absent as pending.
    ext_store_receipts_save(receipts);
    ext_store_valid_save(valid);
    Game* game = game_this();
    if (game) game->web_receipts();
    _ext_store_callback_success();
}

void _ext_store_callback_success() {
    Game* game = game_this();
    if (!game) return;
    if (ExtStoreView* view = _ext_store_view_on_top(*game)) view->call(var("success"));
}

void _ext_store_callback_failed() {
    Game* game = game_this();
    if (!game) return;
    // The pop is tied to the store being on top; without that test a failure arriving after the
    // player left would close another screen.
    if (_ext_store_view_on_top(*game)) game->view.pop(2);
}

bool ext_store_confirmed(var v) {
    double d = v.__num__();
    // The d == d test rejects NaN, which would otherwise pass as confirmed because NaN != 0 is
    // true.
    return d == d && d != 0;
}

var ext_store_web_data() {
    var receipts = ext_store_receipts_load();
    var valid = ext_store_valid_load();
    var pending(VAR_DICT, 0);
    var it(receipts.__iter__()), key;
    while (it.__next__(key)) {
        // A receipt is sent again until its confirmation is non-zero. With receipts a, b and c and
        // valid {a: 1, b: 0}, pending holds b and c.
        if (!valid.__has__(key) || !ext_store_confirmed(valid.__get__(key))) pending[key] = receipts.__get__(key);
    }
    // The first count is the pending receipts, not all the stored ones.
    zem_log("receipts len: %d, valid len: %d\n", pending.__len__(), valid.__len__());
    var out(VAR_DICT, 0);
    out["receipts"] = pending;
    out["valid"] = valid;
    return out;
}

std::string ext_store_web_data_json() { return json_encode(ext_store_web_data()); }

void ext_store_web_receipts_callback(var valid) {
    // The given map replaces the saved one as a whole, so an empty or malformed answer must stop
    // here or it would erase the confirmations already stored.
    if (valid.__type__() != VAR_DICT || valid.__len__() < 1) return;
    var receipts = ext_store_receipts_load();
    var it(receipts.__iter__()), key;
    // Iterates receipts while adding to valid, so the dict being walked is not the one being
    // changed.
    while (it.__next__(key))
        if (!valid.__has__(key)) valid[key] = var(0);
    ext_store_valid_save(valid);
}

void ext_store_web_store_callback(var value) {
    Game* game = game_this();
    if (!game) return;
    // The cast gives null both when nothing is registered and when the state is of another type.
    // An existing screen is reused and just gets new data.
    ExtStoreView* view = dynamic_cast<ExtStoreView*>(GameView::find_state(STORE_VIEW));
    if (!view) {
        view = new ExtStoreView(*game);
        GameView::register_state(STORE_VIEW, view);
    }
    // Set before the push, so the page is built from this reply. product_markup can then rely on a
    // dict even when the reply was something else.
    view->data = value.__type__() == VAR_DICT ? value : var(VAR_DICT, 0);
    game->view.push(STORE_VIEW, 2);
}

std::string ext_store_coin_text(long long coins) {
    // The magnitude is taken in unsigned arithmetic because negating the lowest long long would
    // overflow.
    unsigned long long mag = coins < 0 ? 0ull - (unsigned long long)coins : (unsigned long long)coins;
    std::string digits = std::to_string(mag);
    std::string out;
    int n = (int)digits.size();
    for (int i = 0; i < n; i++) {
        // A comma goes in wherever a multiple of three digits remains. For 25000, n is 5 and the
        // comma precedes i = 2, giving 25,000. The i > 0 test keeps 100 from becoming ,100.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return coins < 0 ? "-" + out : out;
}

bool ext_store_int(var v, int& out) {
    out = 0;
    double d = v.__num__();
    // Converting an out-of-range double to int is undefined, so the range is checked first. The
    // bounds allow for truncation: 2147483647.9 still fits as 2147483647, and -2147483648.9 as
    // -2147483648.
    if (!std::isfinite(d) || d >= 2147483648.0 || d <= -2147483649.0) return false;
    out = (int)d;
    return true;
}

std::string ext_store_attr_escape(std::string const& text) {
    std::string out;
    // Works on one source character at a time, so the ampersands it inserts are not escaped again.
    // The single quote matters here because product_markup puts the id in a single-quoted onclick.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// ---- the screen ----

ExtStoreView::ExtStoreView(Game& g) : MenusScreen(g), data(VAR_DICT, 0) {}

// Takes the products from data, merges in what the purchase service lists, then writes header,
// grid, footer and Cancel button. Products that fail a check are left out of the grid without
// stopping the rest.
std::string ExtStoreView::product_markup() {
    int recent = _ext_store_num(data, "recent");
    int limit = _ext_store_num(data, "limit");
    std::string header = _ext_store_text(data, "header");
    std::string footer = _ext_store_text(data, "footer");
    var products_in = data.__type__() == VAR_DICT && data.__has__(var("data")) ? data["data"] : var();
    var products = products_in.__type__() == VAR_DICT ? products_in : var(VAR_DICT, 0);

    // What the purchase service lists becomes ready, at its price.
    var listed = ext_store_call(*game, "store:products", var());
    // Iterating a dict yields its keys and iterating a list its items, hence the lookup that sets
    // p below. A None answer skips the merge, and the products keep the ready flags and prices
    // from data.
    if (listed.__type__() == VAR_LIST || listed.__type__() == VAR_DICT) {
        var it(listed.__iter__()), item;
        while (it.__next__(item)) {
            var p = listed.__type__() == VAR_DICT ? listed[item] : item;
            if (p.__type__() != VAR_DICT) continue;
            std::string pid = _ext_store_text(p, "id");
            var pit(products.__iter__()), k;
            while (pit.__next__(k)) {
                var entry = products[k];
                if (entry.__type__() != VAR_DICT || _ext_store_text(entry, "id") != pid) continue;
                entry["ready"] = var(true);
                entry["price"] = p.__has__(var("price")) ? p["price"] : var();
            }
        }
    }

    std::string m = "<table>";
    m += "<tr><td class='box2'><h4 width=280 align=center>" + header + "</p>";
    m += "<tr><td>&nbsp;";
    m += "<tr><td><table>";
    int shown = 0;
    // Counting through the keys fixes the display order as numeric, with "2" before "10". Gaps are
    // allowed, and entries under other keys are not shown.
    for (int k = 1; k <= EXT_STORE_KEYS; k++) {
        var key(std::to_string(k));
        if (!products.__has__(key)) continue;
        var p = products[key];
        if (p.__type__() != VAR_DICT || !p.__has__(var("ready")) || !_ext_store_ready(p["ready"])) continue;
        int coins = 0;
        if (!ext_store_int(p.__has__(var("coins")) ? p["coins"] : var(), coins)) {
            zem_log("store: product %d has coins beyond the int range\n", k);
            continue;
        }
        // Hides a product that would take the buyer past the limit: with recent 500 and limit
        // 1000, 500 coins still show and 600 do not. A missing limit reads as 0. The sum is done
        // in long long because two ints can overflow.
        if ((long long)coins + recent > (long long)limit) continue;
        std::string id = _ext_store_text(p, "id");
        // Its button would be the page's own Cancel.
        if (id == "cancel") {
            zem_log("store: product %d has the id '%s'\n", k, id.c_str());
            continue;
        }
        // Two products per row. The counter moves just for products that passed the checks, so
        // skipped ones leave no holes.
        if (shown % 2 == 0) m += "<tr>";
        shown++;
        m += "<td><input type='button' onclick='" + ext_store_attr_escape(id) +
             "' class='xicon1' width=1 height=120><table width=120>";
        m += "<tr><td background='white:#444444' height=32><h3>" + _ext_store_text(p, "price") + "</h3>";
        m += "<tr><td><img src='blank' width=1 height=5 />";
        m += "<tr><td><div font='font-gui:12'>" + _ext_store_text(p, "title") + "</div>";
        m += "<tr><td height=50 valign=center><img src='coin' width=40 height=40 />";
        m += "<tr><td background='white:#444444' height=32><table><tr>";
        m += "<td><h3>" + ext_store_coin_text(coins) + "&nbsp;</h3>";
        m += "<td><img src='coin' width=24 height=24 />";
        m += "</table>";
        m += "</table></button>";
    }
    m += "</table>";
    m += "<tr><td>&nbsp;";
    m += "<tr><td class='box2'><h4 width=280 align=center>" + footer + "</p>";
    m += "<tr><td>&nbsp;";
    m += "<tr><td><input type='button' class='ibutton1' icon='icon-cancel'  onclick='cancel' value='Cancel' />";
    m += "</table>";
    return m;
}

void ExtStoreView::init() {
    reset_root();
    std::string markup = product_markup();
    Box* box = new Box();
    // Just the width is fixed; the height follows the content, which sits in a scroll box because
    // the grid can outgrow the screen.
    box->style.base().w = (float)(game_get_sw() - 11);
    box->add(html2gui(markup, var(VAR_DICT, 0)), 0, 0);
    root.add(menus_scrollbox(box, 0, 0), 0, 0);
}

void ExtStoreView::paint() {
    // The entry below this screen's own: an error page over the store paints
    // the store, which paints what is below it, never itself.
    menus_paint_below(*game, this);
    // The drawing calls below need working video.
    if (!shell_video_ok()) return;
    gfx_ortho();
    glColor4f(0, 0, 0, EXT_STORE_VEIL_ALPHA / 255.0f);
    gfx_img_blit(gfx_img_load("black"), 0, 0, (float)game_get_sw(), (float)game_get_sh());
    // Back to full white, since the veil's colour and alpha would otherwise tint the widgets
    // painted next.
    glColor4f(1, 1, 1, 1);
    menus_root_paint(root);
}

void ExtStoreView::event(Event e) {
    var action = root.event(&e);
    if (action.__type__() != VAR_DICT) return;
    if (!(action["type"] == "onclick")) return;
    std::string value = action["value"].__str__();
    // This one value closes the product, wait and thank-you pages alike. Any other value is taken
    // as a product id to buy, which is why product_markup leaves out a product with the id
    // "cancel".
    if (value == "cancel") {
        game->view.pop(2);
        return;
    }
    ext_store_call(*game, "store:buy", var(value));
    // Replaces the root, so it comes after the event's value has been copied out and used.
    please_wait();
}

var ExtStoreView::call(var msg) {
    if (msg.__str__() == "success") do_success();
    return var();
}

void ExtStoreView::please_wait() {
    _ext_store_page(root,
                    "<table class='box'><tr><td><p width=240 align=center>One moment ...</p>"
                    "<tr><td>&nbsp;"
                    "<tr><td><input type='button' class='button1' value='Back' onclick='cancel'></table>");
}

void ExtStoreView::do_success() {
    _ext_store_page(root,
                    "<table class='box'><tr><td><p width=240 align=center>Thank you for supporting "
                    "Kestro 2 by purchasing Kestrocoins!  Your coins should appear in a few "
                    "moments.</p>"
                    "<tr><td>&nbsp;"
                    "<tr><td><input type='button' class='button1' value='OK' onclick='cancel'></table>");
}
