// Store hooks. Both documents are read defensively: a document that is not a
// JSON object counts as empty and is never rewritten from a bad answer.
#include "ext_store.h"

#include <nlohmann/json.hpp>

#include "game.h"
#include "states.h"
#include "zem_log.h"

namespace {

nlohmann::json _ext_store_doc(char const* name) {
    std::string text;
    settings_doc_load(name, text);
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return nlohmann::json::object();
    return j;
}

bool _ext_store_valid(nlohmann::json const& v) {
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_boolean()) return v.get<bool>();
    return false;
}

}  // namespace

void ext_store_init(Game& game) { (void)game; }
void ext_store_loop(Game& game) { (void)game; }

std::string ext_store_web_data_json() {
    nlohmann::json receipts = _ext_store_doc("receipts.dat");
    nlohmann::json valid = _ext_store_doc("valid.dat");
    nlohmann::json pending = nlohmann::json::object();
    for (auto it = receipts.begin(); it != receipts.end(); ++it) {
        auto v = valid.find(it.key());
        if (v == valid.end() || !_ext_store_valid(*v)) pending[it.key()] = it.value();
    }
    zem_log("receipts len: %d, valid len: %d\n", (int)pending.size(), (int)valid.size());
    nlohmann::json out = {{"receipts", pending}, {"valid", valid}};
    return out.dump();
}

void ext_store_web_receipts_callback(std::string const& valid_json) {
    nlohmann::json valid = nlohmann::json::parse(valid_json, nullptr, false);
    if (valid.is_discarded() || !valid.is_object() || valid.empty()) return;
    nlohmann::json receipts = _ext_store_doc("receipts.dat");
    for (auto it = receipts.begin(); it != receipts.end(); ++it)
        if (valid.find(it.key()) == valid.end()) valid[it.key()] = 0;
    std::string text = valid.dump();
    settings_doc_save("valid.dat", text.data(), text.size());
}

void ext_store_web_store_callback(Game& game, std::string const& store_json) {
    (void)store_json;
    if (!GameView::find_state("ext_store_view"))
        GameView::register_state("ext_store_view", placeholder_state_new(game, "ext_store_view"));
    game.view.push("ext_store_view", 2);
}
