// Store hooks. Both documents are read all or nothing: a document that is
// not a JSON object counts as empty.
#include "ext_store.h"

#include "game.h"
#include "states.h"
#include "zem_json.h"
#include "zem_log.h"

namespace {

// Combines two saved documents, the receipts and their validation map, for the account service,
// and saves the map it answers with. Each call loads the documents afresh, so a map saved by the
// receipts callback takes effect at the next ext_store_web_data. Store replies go to a screen
// instead and are not saved here.
var _ext_store_doc(char const* name) {
    std::string text;
    settings_doc_load(name, text);
    var v;
    if (!text.empty() && json_decode_strict(v, text.data(), (int)text.size()) && v.__type__() == VAR_DICT)
        return v;
    return var(4, 0);
}

}  // namespace

void ext_store_init(Game& game) { (void)game; }
void ext_store_loop(Game& game) { (void)game; }

var ext_store_web_data() {
    var receipts = _ext_store_doc("receipts.dat");
    var valid = _ext_store_doc("valid.dat");
    var pending(4, 0);
    var it(receipts.__iter__()), key;
    while (it.__next__(key)) {
        // Absent and zero both count as not validated: receipts a, b and c with the map {a: 1, b:
        // 0} leave b and c pending.
        if (!valid.__has__(key) || valid.__get__(key).__num__() == 0) pending[key] = receipts.__get__(key);
    }
    zem_log("receipts len: %d, valid len: %d\n", pending.__len__(), valid.__len__());
    var out(4, 0);
    out["receipts"] = pending;
    out["valid"] = valid;
    return out;
}

std::string ext_store_web_data_json() { return json_encode(ext_store_web_data()); }

void ext_store_web_receipts_callback(var valid) {
    if (valid.__type__() != VAR_DICT || valid.__len__() < 1) return;
    var receipts = _ext_store_doc("receipts.dat");
    var it(receipts.__iter__()), key;
    // The old map is not read, so a receipt validated earlier but absent from this reply drops to
    // 0 and becomes pending again.
    while (it.__next__(key))
        if (!valid.__has__(key)) valid[key] = var(0);
    std::string text = json_encode(valid);
    settings_doc_save("valid.dat", text.data(), text.size());
}

void ext_store_web_store_callback(var value) {
    Game* game = game_this();
    if (!game) return;
    if (!GameView::find_state("ext_store_view"))
        GameView::register_state("ext_store_view", placeholder_state_new(*game, "ext_store_view"));
    game->view.push("ext_store_view", 2);
    if (State* s = GameView::find_state("ext_store_view")) s->call(value);
}
