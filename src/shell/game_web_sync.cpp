// The document sync of a login reply: the account service's copies of the
// player's documents brought into the documents folder.
//
// The login reply's "sync" text is {"sync": {name: version}, "data": {name:
// base64}}; "sync.dat" holds the version list last accepted. A document the
// player had before the service first offered it is recorded with -1 and
// never overwritten. Unlike a plain reading of the reply, a reply that is
// not JSON, is not an object, or lacks its "sync" list changes nothing: a
// cut-off reply must not delete the player's documents. A "data" entry whose
// name the new list does not carry is not written either (it would be a
// document no version tracks), and the settings files and "sync.dat" itself
// can never be the target of a sync.
//
// What is on disk and what the list says stay consistent whichever write
// fails: a listed version is the file on disk, and a file the sync wrote is
// never unlisted (it would be taken for the player's own and frozen). So
// every document this sync writes or removes is first listed with the
// version kSyncPending (above 0, below any real version): such a file is
// ours to replace or remove whatever it holds, and the service, seeing a
// version it never gave, sends the document again. Only then are the
// documents written and removed, and the final list is written last. A
// failed list write leaves the list before it, which still holds.
#include "game_web_sync.h"

#include <map>
#include <set>
#include <vector>

#include "game_settings.h"
#include "zem_base64.h"
#include "zem_json.h"
#include "zem_log.h"
#include "zem_var.h"

namespace {

constexpr double kSyncPending = 0.5;

bool _sync_is_pending(double v) { return v > 0 && v < 1; }

using _SyncVersions = std::map<std::string, double>;

// A JSON object, all or nothing; false (logged) for anything else.
bool _sync_parse(std::string const& text, var& out, char const* what) {
    var v;
    if (!json_decode_strict(v, text.data(), (int)text.size()) || v.__type__() != VAR_DICT) {
        zem_log("sync: %s is not a JSON object\n", what);
        return false;
    }
    out = v;
    return true;
}

_SyncVersions _sync_versions(var& dict) {
    _SyncVersions out;
    var it(dict.__iter__()), key;
    while (it.__next__(key)) out[key.__str__()] = dict.__get__(key).__num__();
    return out;
}

float _sync_get_value(_SyncVersions const& d, std::string const& name) {
    auto it = d.find(name);
    return it == d.end() ? 0.0f : (float)it->second;
}

std::string _sync_encode(_SyncVersions const& d) {
    var out(VAR_DICT, 0);
    for (auto const& kv : d) out[kv.first] = var(kv.second);
    return json_encode(out);
}

bool _sync_reserved(std::string const& name) {
    return name == "sync.dat" || name == "settings-cloud.dat" || name == "settings-local.dat";
}

// Names come from the reply: a NUL inside one would cut it short later, and
// a line break would start a forged line in the log.
bool _sync_fname_ok(std::string const& n) {
    bool ok = !n.empty() && n.find('/') == std::string::npos && n.find('\\') == std::string::npos &&
              n.find("..") == std::string::npos && !_sync_reserved(n);
    for (unsigned char c : n) ok = ok && c >= 0x20 && c != 0x7f;
    if (!ok) {
        std::string shown;
        for (unsigned char c : n) shown += (c < 0x20 || c == 0x7f) ? '?' : char(c);
        zem_log("sync: invalid filename '%s'\n", shown.c_str());
    }
    return ok;
}

}  // namespace

bool sync_fname_ok(char const* name) { return _sync_fname_ok(name ? name : ""); }

bool sync_apply(std::string const& text) {
    if (text.empty()) return false;
    std::string old_text;
    settings_doc_load("sync.dat", old_text);
    var old_json(VAR_DICT, 0);
    if (!old_text.empty() && !_sync_parse(old_text, old_json, "sync.dat")) old_json = var(VAR_DICT, 0);
    var msg;
    if (!_sync_parse(text, msg, "the reply")) return false;
    if (!msg.__has__(var("sync")) || msg["sync"].__type__() != VAR_DICT) {
        zem_log("sync: the reply has no version list; nothing changed\n");
        return false;
    }
    var data(VAR_DICT, 0);
    if (msg.__has__(var("data"))) {
        if (msg["data"].__type__() != VAR_DICT) {
            zem_log("sync: the reply's data is not an object; nothing changed\n");
            return false;
        }
        data = msg["data"];
    }
    _SyncVersions old = _sync_versions(old_json);
    _SyncVersions cur = _sync_versions(msg["sync"]);
    zem_log("sync: old = %s\n", old_text.c_str());
    zem_log("sync: cur = %s\n", _sync_encode(cur).c_str());

    std::vector<std::pair<std::string, var>> entries;
    {
        var it(data.__iter__()), key;
        while (it.__next__(key)) entries.push_back({key.__str__(), data.__get__(key)});
    }
    if (cur.size() > size_t(SYNC_DOCS_MAX) || entries.size() > size_t(SYNC_DOCS_MAX)) {
        zem_log("sync: the reply lists %d documents and brings %d (at most %d); nothing changed\n",
                int(cur.size()), int(entries.size()), SYNC_DOCS_MAX);
        return false;
    }
    for (auto const& kv : old)
        if (!_sync_fname_ok(kv.first)) return false;
    for (auto const& kv : cur)
        if (!_sync_fname_ok(kv.first)) return false;
    for (auto const& e : entries)
        if (!_sync_fname_ok(e.first)) return false;

    for (auto& kv : cur) {
        char const* name = kv.first.c_str();
        if ((settings_data_exists(name) || settings_doc_exists(name)) && _sync_get_value(old, kv.first) <= 0) {
            old[kv.first] = -1;
            kv.second = -1;
            zem_log("sync: ignore '%s' already exists\n", name);
        }
    }
    // An entry whose file did not change keeps the version the player has,
    // so a later sync brings (or removes) the file again.
    auto keep_old = [&](std::string const& name) {
        auto was = old.find(name);
        if (was != old.end()) cur[name] = was->second;
        else cur.erase(name);
    };
    std::vector<std::pair<std::string, std::string>> writes;
    for (auto const& e : entries) {
        std::string const& name = e.first;
        // Only the versions' signs count, not their order: a listed document
        // comes down unless either version is negative (-1: the player's own).
        if (e.second.__type__() != VAR_STRING || cur.find(name) == cur.end() ||
            _sync_get_value(old, name) < 0 || _sync_get_value(cur, name) < 0) {
            zem_log("sync: skipped '%s'\n", name.c_str());
            continue;
        }
        bool complete = false;
        std::string bytes = base64_decode(e.second.__str__(), &complete);
        if (!complete) {
            // A damaged copy must not replace the player's document; the old
            // version stays listed so a later sync brings the file again.
            zem_log("sync: skipped '%s': its data is not valid base64\n", name.c_str());
            keep_old(name);
            continue;
        }
        writes.push_back({name, std::move(bytes)});
    }
    size_t total = 0;
    for (auto const& w : writes) total += w.second.size();
    if (total > SYNC_BYTES_MAX) {
        zem_log("sync: the reply brings %zu bytes of documents (at most %zu); nothing changed\n", total,
                SYNC_BYTES_MAX);
        return false;
    }
    // A document still pending that gets no data this time keeps waiting:
    // its file is not the version the new list would claim.
    std::set<std::string> to_write;
    for (auto const& w : writes) to_write.insert(w.first);
    for (auto& kv : cur)
        if (_sync_is_pending(_sync_get_value(old, kv.first)) && !to_write.count(kv.first)) kv.second = kSyncPending;
    std::vector<std::string> removals;
    for (auto const& kv : old)
        if (kv.second > 0 && _sync_get_value(cur, kv.first) == 0) removals.push_back(kv.first);
    // Everything about to be written or removed is listed as pending first.
    _SyncVersions before = old;
    for (auto const& w : writes) before[w.first] = kSyncPending;
    for (auto const& name : removals) before[name] = kSyncPending;
    if (before != old) {
        std::string text = _sync_encode(before);
        if (!settings_doc_save("sync.dat", text.data(), text.size())) {
            zem_log("sync: could not write sync.dat; nothing changed\n");
            return false;
        }
    }
    for (auto const& w : writes) {
        std::string const& name = w.first;
        zem_log("sync: adding '%s' %d bytes\n", name.c_str(), (int)w.second.size());
        // A failed save leaves the old file whole.
        if (!settings_doc_save(name.c_str(), w.second.data(), w.second.size())) {
            zem_log("sync: could not write '%s'; its old version stays listed\n", name.c_str());
            keep_old(name);
        }
    }
    for (auto const& name : removals) {
        cur.erase(name);
        zem_log("sync: removing '%s'\n", name.c_str());
        if (settings_doc_exists(name.c_str())) {
            settings_doc_save(name.c_str(), "", 0);
            if (!settings_doc_remove(name.c_str()) && settings_doc_exists(name.c_str())) {
                // Emptied or not, the file is no version any more.
                zem_log("sync: could not remove '%s'; it stays listed as pending\n", name.c_str());
                cur[name] = kSyncPending;
            }
        }
    }
    std::string out = _sync_encode(cur);
    if (!settings_doc_save("sync.dat", out.data(), out.size())) {
        zem_log("sync: could not write sync.dat; the versions stay as they were\n");
        return false;
    }
    zem_log("sync: new = %s\n", out.c_str());
    return true;
}

void game_web_handle_sync(Game& game, std::string const& text) {
    (void)game;
    sync_apply(text);
}
