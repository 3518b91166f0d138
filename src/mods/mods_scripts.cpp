// Script loading: the program's require, the built-in script table and the
// file-name rules. A script is recorded as loaded before its text runs, so
// a script that requires itself, directly or through another, runs once.
#include "mods_api.h"

#include <stb_image.h>

#include <algorithm>

#include "game.h"
#include "mods_embed.h"
#include "mods_lua.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {


// The main script goes to the front of the list, whatever was loaded before it.
void _record(ModsAPI* api, ModScript const& s, bool main) {
    if (main) api->scripts.insert(api->scripts.begin(), s);
    else api->scripts.push_back(s);
}

// Looks base up in the built-in table, which ends with a null name. Returns false only when there
// is no such entry; a failed decode still counts as found and runs an empty text. With no host the
// script is recorded but not run.
bool _embed_run(ModsAPI* api, ModsBase* host, std::string const& name, std::string const& base,
                bool main) {
    ModsEmbedEntry const* row = mods_embed;
    while (row->name && base != row->name) row++;
    if (!row->name) return false;
    ModScript s;
    s.name = name;
    s.path = base;
    s.file = base;
    s.main = main;
    s.builtin = true;
    _record(api, s, main);
    zem_log("ModsAPI::require:embed: %s\n", base.c_str());
    std::string text = _mods_embed_decode(row->zdata, row->zsize);
    if (host) host->script(text, base.c_str());
    return true;
}

}  // namespace

// Inflates into a fixed buffer of MODS_EMBED_MAX bytes, so a script that is larger when unpacked
// fails like corrupt data and yields an empty string.
std::string _mods_embed_decode(unsigned char const* zdata, int zsize) {
    std::string buf(MODS_EMBED_MAX, '\0');
    int n = stbi_zlib_decode_buffer(&buf[0], (int)buf.size(), reinterpret_cast<char const*>(zdata),
                                    zsize);
    if (n <= 0) {
        zem_log("_mods_embed_decode(): zlib fail\n");
        return "";
    }
    buf.resize((size_t)n);
    return buf;
}

// Does not look for an earlier load; that check is in _require.
bool mods_embed_load(ModsAPI* api, ModsBase* host, std::string const& name, std::string const& base) {
    return _embed_run(api, host, name, base, false);
}

// ".." is replaced before the path is split, so the result never names a parent folder.
std::string get_basename(std::string const& path) {
    std::string p = str_replace(str_replace(path, "..", "_"), "\\", "/");
    size_t at = p.rfind('/');
    return at == std::string::npos ? p : p.substr(at + 1);
}

// Returns an empty string when there is no separator. Unlike get_basename it keeps "..", so a path
// that climbs still leads to its own folder.
std::string get_dirname(std::string const& path) {
    std::string p = str_replace(path, "\\", "/");
    size_t at = p.rfind('/');
    return at == std::string::npos ? "" : p.substr(0, at);
}

// Keeps at most 16 bytes, up to the first dot, and replaces each byte other than an ASCII letter
// or digit: "my mod.lua" gives "my_mod" and ".lua" gives "_".
std::string _name_clean(std::string const& text) {
    std::string out;
    for (unsigned char ch : text) {
        if (out.size() >= 16 || ch == '.') break;
        bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        out += keep ? (char)ch : '_';
    }
    return out.empty() ? "_" : out;
}

void ModsAPI::require(std::string const& name) { _require(name, false); }

void ModsAPI::require_main(std::string const& name) { _require(name, true); }

// Only the base name counts: "a/x.lua", "b/x" and "x" are the same script, and the second request
// does nothing. Built-in scripts win over files of the same name.
void ModsAPI::_require(std::string const& name, bool main) {
    std::string base = get_basename(name);
    if (base.find('.') == std::string::npos) base += ".lua";
    for (ModScript const& s : scripts)
        if (s.file == base) return;
    if (_embed_run(this, game->mods, name, base, main)) return;
    if (game->online_play()) return;  // the built-in online mod takes built-ins only

    // A main file named without a folder lives in the current folder.
    std::string dir = get_dirname(game->mod_file);
    if (dir.empty()) dir = ".";
    driver_set_altdir(dir.c_str());
    std::string path = dir + "/" + base;
    if (!driver_file_exists(path.c_str())) {
        // Not in the mod's folder, so the program's data files are tried next.
        path = driver_data_fname(base.c_str());
        if (path.empty() || !driver_file_exists(path.c_str())) {
            log_printf("ModsAPI::require(\"%s\") file missing\n", name.c_str());
            api_error_set("file missing");
            return;
        }
    }
    ModScript s;
    s.name = name;
    s.path = path;
    // Read before the text, so a write in between leaves the recorded time older than the file,
    // not newer than the loaded text.
    s.mtime = driver_file_mtime(path.c_str());
    s.file = base;
    s.main = main;
    _record(this, s, main);
    zem_log("ModsAPI::require: %s\n", path.c_str());
    std::string text = driver_file_load(path.c_str());
    if (game->mods) game->mods->script(text, base.c_str());
}
