// ModsAPI: construction, the error latch, the console log, the forwarding
// operations, the parameters and the saved data.
#include "mods_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "builds.h"
#include "chat.h"
#include "game.h"
#include "game_web.h"
#include "kestro_ui.h"
#include "mods.h"
#include "mods_embed.h"
#include "trans.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

// The texts a mod may set that the match model keeps in fixed fields.
void _text_field(char* field, size_t size, std::string const& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}

}  // namespace

ModsAPI::ModsAPI(Game& g) : game(&g), params(VAR_DICT, 0) {
    mods_json_decoder_install();
    // The console overlay's widgets belong to the windowed game only.
    if (!g.headless) modsapi_console_gui_rebuild(this);
}

ModsAPI::~ModsAPI() { log_flush(true); }

void ModsAPI::api_error_set(std::string const& text) {
    error_flag = 1;
    error_text = text;
}

void ModsAPI::api_error_clear() {
    error_text.clear();
    error_flag = 0;
}

namespace {

// One console line from a piece of printed text: tabs become four spaces,
// and past MODS_LOG_LINE_MAX bytes the line is cut (at a character
// boundary) and marked with the piece's full length. Empty for a piece of
// blanks only.
std::string _log_line(char const* p, size_t len) {
    constexpr size_t kLineMax = MODS_LOG_LINE_MAX;
    size_t i = 0;
    while (i < len && (p[i] == ' ' || p[i] == '\t')) i++;
    if (i == len) return std::string();
    std::string line;
    line.reserve(len < kLineMax ? len : kLineMax);
    for (i = 0; i < len && line.size() < kLineMax; i++) {
        if (p[i] == '\t') line += "    ";
        else line += p[i];
    }
    if (i == len && line.size() <= kLineMax) return line;
    line.resize(kLineMax);
    // No partial UTF-8 sequence at the cut.
    size_t end = line.size();
    size_t lead = end;
    while (lead > 0 && lead > end - 4 && ((unsigned char)line[lead - 1] & 0xC0) == 0x80) lead--;
    if (lead > 0 && ((unsigned char)line[lead - 1] & 0xC0) == 0xC0) {
        unsigned char b = (unsigned char)line[lead - 1];
        size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (end - (lead - 1) < need) line.resize(lead - 1);
    }
    char mark[48];
    snprintf(mark, sizeof mark, " [cut, %zu bytes]", len);
    line += mark;
    return line;
}

// Console bytes copied to the program log in a day of the run, by every
// mod in turn: a mod printing without end (or one restarted again and
// again) must not grow the log and standard output without bound, while a
// server that runs for weeks still logs what its mod says every day.
size_t g_echo_total_max = MODS_LOG_ECHO_TOTAL;
size_t g_echo_total = 0;
bool g_echo_total_said = false;
int64_t g_echo_day = -1;  // the day of the clock the total counts

// Whether a console line of that many bytes may still be copied today;
// the first refusal of a day says so in the log.
bool _echo_total_takes(size_t bytes) {
    int64_t day = driver_timer_get_ticks() / (24 * 3600 * 1000LL);
    if (day != g_echo_day) {
        g_echo_day = day;
        g_echo_total = 0;
        g_echo_total_said = false;
    }
    if (bytes <= g_echo_total_max - g_echo_total) {
        g_echo_total += bytes;
        return true;
    }
    if (!g_echo_total_said) {
        g_echo_total_said = true;
        zem_log("$ (the console's copy to the log stops for the day: %zu bytes copied; "
                "only counts of console lines follow)\n", g_echo_total);
    }
    return false;
}

}  // namespace

void _mods_log_echo_total_set(size_t max) {
    g_echo_total_max = max;
    g_echo_total = 0;
    g_echo_total_said = false;
    g_echo_day = driver_timer_get_ticks() / (24 * 3600 * 1000LL);
}

void ModsAPI::log_entry(std::string const& text) {
    log_flush(false);
    // Who asked for the print: the mod itself (its own calls, its timers,
    // its page) or an outside source whose handling runs the mod.
    bool const paid = mods_outside_source() != nullptr;
    size_t start = 0, n = text.size();
    while (start <= n) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = n;
        std::string piece = _log_line(text.data() + start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        if (paid) {
            // A line a peer's message (or a joined server's) made the mod
            // print is that source's cost, as every line it causes is; it
            // leaves the copy's own bounds to the lines nobody outside asked
            // for.
            zem_log("$ %s\n", zem_log_excerpt(piece, piece.size()).c_str());  // no control byte
        } else if (echo_bytes_ + piece.size() <= MODS_LOG_ECHO_BYTES_PER_SECOND &&
                   _echo_total_takes(piece.size())) {
            // A mod printing in a loop must not flood the program log: its
            // own lines up to a budget of bytes a second, and up to a total
            // a day, are copied; the rest counted.
            echo_bytes_ += piece.size();
            ZemLogOwn own;
            zem_log("$ %s\n", zem_log_excerpt(piece, piece.size()).c_str());
        } else {
            echo_dropped_++;
        }
        log.insert(log.begin(), std::move(piece));
        if (log.size() > MODS_LOG_LINES) log.resize(MODS_LOG_LINES);
    }
}

void ModsAPI::log_flush(bool stopping) {
    int second = (int)(driver_timer_get_ticks() / 1000);
    if (second == echo_second_ && !stopping) return;
    if (echo_dropped_ > 0) zem_log("$ (%d console lines not copied to the log)\n", echo_dropped_);
    echo_dropped_ = 0;
    // Stopping in the middle of a second keeps its count: the copy stays
    // within its rate.
    if (second != echo_second_) {
        echo_second_ = second;
        echo_bytes_ = 0;
    }
}

void ModsAPI::log_printf(char const* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = zem_vformat(format, args);
    va_end(args);
    log_entry(text);
}

void ModsAPI::chat_append(int color, std::string const& text, int bgcolor) {
    if (game->chat) game->chat->append(color, text, bgcolor);
}

void ModsAPI::chat_keywords(var value) {
    if (!game->chat) return;
    std::vector<std::string> words;
    var key, item;
    if (value.__type__() == VAR_LIST || value.__type__() == VAR_DICT) {
        var it(value.__iter__());
        if (value.__type__() == VAR_LIST) {
            while (it.__next__(item)) words.push_back(item.__str__());
        } else {
            while (it.__pair__(key, item)) words.push_back(item.__str__());
        }
    }
    game->chat->keywords = words;
}

// Each request opens a connection and waits in the account-service queue
// with the game's own: a mod calling in a loop would use up the process's
// files (saves fail) and stall every frame on the polling. Every call takes
// the bounds of a mod's answer, "login" and "create" too: the account calls'
// room for a sync's documents would let any service hold the window.
void ModsAPI::api_call(std::string const& action, std::string const& value) {
    int waiting = game_web_queue_size();
    if (waiting >= MODS_API_CALLS_WAITING) {
        if (api_calls_dropped++ == 0)
            zem_log("k2_api_call: %d requests are waiting; calls are dropped until they are answered\n",
                    waiting);
        return;
    }
    if (api_calls_dropped) {
        zem_log("k2_api_call: %d calls were dropped\n", api_calls_dropped);
        api_calls_dropped = 0;
    }
    game->do_action(action, value, true);
}

std::string ModsAPI::ext_call(std::string const& name, std::string const& value) {
    return builds_mods_api_ext_call(*game, name, value);
}

void ModsAPI::net_poke(std::string const& host, int port, std::string const& name,
                       std::string const& type, std::string const& value) {
    poke.deinit();
    poke.init(host, port, "*", name, "");
    if (!poke.open()) return;
    poke.send("", type, value, NET_FLAG_RELIABLE);
    poke.send("", "disconnect", "", NET_FLAG_RELIABLE);
}

var ModsAPI::lobby_get(std::string const&, std::string const&) { return var(); }

void ModsAPI::lobby_set(std::string const&, std::string const&, var) {}

void ModsAPI::popup_dismiss() {
    Widget* popup = find("popup");
    if (!popup || popup->parent != this) return;
    if (hover == popup) hover = nullptr;
    if (focus == popup) focus = nullptr;
    for (size_t i = 0; i < children.size(); i++) {
        if (children[i] == popup) {
            children.erase(children.begin() + (long)i);
            break;
        }
    }
    // No tab link may lead into the deleted subtree.
    std::vector<Widget*> gone = popup->_list_descendants();
    gone.push_back(popup);
    for (Widget* w : _list_descendants())
        for (Widget* g : gone)
            if (w->tab_next == g) w->tab_next = nullptr;
    delete popup;
}

void ModsAPI::param_set(std::string const& key, var value) {
    bool headless = game->headless != 0;
    // A page or state the mod's loop sets from what an outside source told
    // it is that source's cost, as is the screen the state picks later.
    bool const builds = key == "state" || key == "html" || key == "xhtml" || key == "tabs";
    ModsPaidBy paid(builds ? loop_source : nullptr);
    if (key == "state" && value == "settings") {
        // The settings pop-up is a screen: a server has none to push. The
        // state is not stored, so each such setting pushes it once more.
        if (!headless) game->view.push("menus_settings_popup", 2);
        return;
    }
    bool known = params.__has__(var(key));
    if (key.size() > MODS_PARAM_KEY_MAX || (!known && params.__len__() >= MODS_PARAMS_MAX) ||
        (value.__type__() == VAR_STRING && value.__str__().size() > MODS_PARAM_VALUE_MAX)) {
        log_printf("ModsAPI::param_set(\"%.32s\") out of range\n", key.c_str());
        api_error_set("out of range");
        return;
    }
    bool changed = known ? !(params[key] == value) : value.__type__() != VAR_NONE;
    if (changed) params[key] = value;
    if (changed && key == "state") state_source = mods_outside_source();

    Kestro& k = game->data.kestro;
    if (mods_bkgr_param_set(k, key, value)) {
        // the background fields are written; nothing more
    } else if (key == "data") {
        _data_save(data_name(), value.__str__());
    } else if (key == "status") {
        _text_field(k.status, sizeof k.status, value.__str__());
    }
    if (!changed || headless) return;
    if (key == "html") {
        _gui_init(0);
    } else if (key == "xhtml" || key == "tabs") {
        _gui_init(1);
    } else if (key == "state") {
        game_trans_grab(game, 1, 2);
        params["remove_quit"] = var(false);
        _gui_init(1);
        // The new state's margins (controls or none) apply at once.
        ui_calc_trans(game->data.kestro, game->ui);
    }
}

var ModsAPI::param_get(std::string const& key) {
    if (key == "data") return var(_data_load(data_name()));
    // A key never set reads as None; reading does not add it, so a mod
    // cannot grow the table by reading.
    if (!params.__has__(var(key))) return var();
    return params[key];
}

std::string ModsAPI::data_name() const {
    if (scripts.empty() || !scripts[0].main) return "";
    ModScript const& s = scripts[0];
    if (!s.builtin) {
        // A user file must not reach a built-in mod's saved data (the play
        // mod keeps its server cookie there).
        std::string clean = _name_clean(s.file);
        for (ModsEmbedEntry const* e = mods_embed; e->name; e++)
            if (_name_clean(e->name) == clean) return "";
    }
    return s.file;
}

void ModsAPI::_data_save(std::string const& name, std::string const& data) {
    if (name.empty() || data.empty() || data.size() > MODS_DATA_MAX) return;
    std::string file = _name_clean(name) + ".bin";
    if (_data_load(name) == data) return;
    if (driver_cloud_save(file.c_str(), data.data(), (int)data.size())) data_ = data;
}

std::string ModsAPI::_data_load(std::string const& name) {
    if (name.empty()) return "";
    std::string file = _name_clean(name) + ".bin";
    if (data_read_ && data_file_ == file) return data_;
    data_read_ = true;
    data_file_ = file;
    data_.clear();
    if (!driver_cloud_exists(file.c_str())) return "";
    // One byte more than saved data may have tells an oversized file,
    // whatever its size says (it may change while it is read).
    std::string buf(MODS_DATA_MAX + 1, '\0');
    int got = driver_cloud_load(file.c_str(), &buf[0], (int)buf.size());
    if (got > MODS_DATA_MAX) {
        zem_log("ModsAPI: saved data %s holds more than %d bytes: read as no data\n",
                file.c_str(), (int)MODS_DATA_MAX);
        return "";
    }
    buf.resize(got > 0 ? (size_t)got : 0);
    data_ = buf;
    return data_;
}

void ModsAPI::_data_forget() {
    data_read_ = false;
    data_file_.clear();
    data_.clear();
}
