// ModsAPI, the one object through which a running mod reaches the program
// (parameters, saved data, scripts, console log, chat, web actions), and the
// match-side functions its k2_* calls use (item fields by key, the view, the
// world bounds, the clip rectangle, the background settings and planet
// looks), which only report what went wrong: the ModsAPI owns the error
// latch that the Lua bindings raise.
//
// Item keys are the mod-facing names of Item fields ("position_x",
// "owner_n", ...), one row each in a table in mods_api.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestro.h"
#include "kestro_ui.h"  // planet_style_set, planet_style_apply
#include "net.h"
#include "zem_gui.h"
#include "zem_log.h"
#include "zem_var.h"

struct KestroUI;
struct Game;
class ModsBase;

// A loaded script. Built-in scripts have mtime 0 and their base name as path.
struct ModScript {
    std::string name;   // as passed to require
    std::string path;   // where it was read from
    int64_t mtime = 0;  // the file's modification time when loaded
    std::string file;   // the base name
    bool main = false;  // the main mod file (the saved data is named after it)
    bool builtin = false;
};

// Bounds on what a mod can make the program hold in its parameters.
enum {
    MODS_PARAMS_MAX = 4096,        // keys
    MODS_PARAM_KEY_MAX = 256,      // bytes of a key
    MODS_PARAM_VALUE_MAX = 1 << 20,// bytes of a text value
    MODS_LOG_LINES = 255,
    MODS_LOG_LINE_MAX = 65536,     // bytes of a console line before its cut mark
    MODS_LOG_ECHO_BYTES_PER_SECOND = 1 << 20, // console bytes copied to the program log
    MODS_LOG_ECHO_TOTAL = 64 << 20,           // ... and in all, a day of the program's run
    MODS_DATA_MAX = 65536,         // bytes of saved data
    MODS_NET_QUEUE_MAX = 8 << 20,  // bytes a mod may have waiting per endpoint
    MODS_TICKS_MAX = 64,           // simulation cycles per frame, whatever "ticks" says
    MODS_FIND_TERMS = 15,          // terms of an item query
    MODS_API_CALLS_WAITING = 16,   // account-service requests waiting before k2_api_call drops
};

// The running mod's object. It is itself the root container of the mod's
// GUI pages (Container's operations unchanged).
class ModsAPI : public Container {
public:
    Game* game;
    var params;
    std::vector<std::string> log;  // newest first
    Container console;  // the console overlay (empty on a server)
    std::string console_last;
    int console_shown = 0;
    std::string error_text;
    int error_flag = 0;
    NetClient poke;
    // k2_api_call: calls dropped since requests began to pile up.
    int api_calls_dropped = 0;
    std::vector<ModScript> scripts;
    // Whose cost the mod's pages and screens are (mods.cpp), when an outside
    // source's data makes them: heard_from, the outside source of the events
    // handed to the mod since its last loop; loop_source, that source while
    // the loop runs (the pages and states the loop sets come from what it
    // heard); state_source, the source the "state" was set for, until
    // mods_loop has picked its screen. Null: the mod's own.
    ZemLogAccountRef heard_from;
    ZemLogAccountRef loop_source;
    ZemLogAccountRef state_source;

    explicit ModsAPI(Game& g);
    ModsAPI(ModsAPI const&) = delete;
    ModsAPI& operator=(ModsAPI const&) = delete;
    ~ModsAPI() override;

    // The error latch: set by a failing operation, raised and cleared by
    // the Lua binding that called it.
    int api_error() const { return error_flag; }
    void api_error_set(std::string const& text);
    std::string api_error_get() const { return error_text; }
    void api_error_clear();

    // Adds text to the console log, one line per line of text (tabs become
    // four spaces, blank lines are skipped, a line is cut to
    // MODS_LOG_LINE_MAX bytes and marked), newest first, at most
    // MODS_LOG_LINES; each line is echoed to the program log as "$ <line>".
    // A line printed while an outside source is handled (a peer's message,
    // a joined server's) is charged to that source's log account. The mod's
    // own lines are copied up to MODS_LOG_ECHO_BYTES_PER_SECOND bytes a
    // second together and MODS_LOG_ECHO_TOTAL bytes a day of the program's
    // run (every mod's console, one after the other, counts against it);
    // the lines not copied are counted and the count is written by
    // log_flush.
    void log_entry(std::string const& text);
    // Writes the count of lines not copied once their second has ended, or
    // at once when stopping (the mod stops or goes away). mods_loop calls it
    // every tick.
    void log_flush(bool stopping);
    void log_printf(char const* format, ...) __attribute__((format(printf, 2, 3)));

    void chat_append(int color, std::string const& text, int bgcolor);
    // The text forms of the value's elements become the chat keywords.
    void chat_keywords(var value);
    // Passes the request on to the account service, unless MODS_API_CALLS_WAITING
    // requests are waiting already: then it is dropped with a log line.
    void api_call(std::string const& action, std::string const& value);
    std::string ext_call(std::string const& name, std::string const& value);
    void net_poke(std::string const& host, int port, std::string const& name,
                  std::string const& type, std::string const& value);
    // Returns nil in this build (no lobby service; not bound to Lua).
    var lobby_get(std::string const& a, std::string const& b);
    // Does nothing in this build (no lobby service; not bound to Lua).
    void lobby_set(std::string const& a, std::string const& b, var value);

    // Parameters. A new key beyond MODS_PARAMS_MAX, a key longer than
    // MODS_PARAM_KEY_MAX or a text value longer than MODS_PARAM_VALUE_MAX is
    // refused: console line and the latch "out of range".
    void param_set(std::string const& key, var value);
    var param_get(std::string const& key);
    // Saved data: 1 to MODS_DATA_MAX bytes, written only when it differs
    // from what the file holds; any other length is ignored. The file is
    // read once per load of the mod and kept; a file of more than
    // MODS_DATA_MAX bytes reads as no data (one log line).
    void _data_save(std::string const& name, std::string const& data);
    std::string _data_load(std::string const& name);
    // Forgets the kept copy (a reload reads the file again).
    void _data_forget();
    // The name the saved data goes under: the main file's, or "" (no saved
    // data) when the main file did not load or a user file's name would
    // clean to a built-in script's.
    std::string data_name() const;

    // Loads a script once: built-in table, the main file's folder, the data
    // folder. A missing file latches "file missing".
    void require(std::string const& name);
    // Same, the record going first in scripts (the main mod file).
    void require_main(std::string const& name);

    // Rebuilds the mod's GUI pages from the parameters "html", "xhtml",
    // "tabs" and "state" (mods_gui.cpp). With keep set, or when the new page
    // names the same "_page" as the old one, the scroll offset, the focused
    // field and the values of named fields carry over.
    void _gui_init(int keep);
    // Lays out and paints the pages (the mod-driven screens call it).
    void gui_paint();
    // Removes the direct child named "popup", if any, and deletes it.
    void popup_dismiss();

    // The match and network operations (mods_match.cpp). Every item number
    // goes through _item_ok first: 1..4095 and in use, else the console line
    // "ModsAPI::<label>:<n> invalid item", the latch "invalid item" and the
    // operation does nothing (results 0). On a server, what a mod changes
    // through them is resent at once.
    bool _item_ok(int n, char const* label);
    int team_init(std::string const& name, int color);
    int user_init(std::string const& name, int color, int team);
    int planet_init(int user, float x, float y, float production, float ships);
    void part_init(std::string const& src, float const values[11]);
    int item_init();
    void item_destroy(int n);
    int fleet_init(int user, float ships, int from, int to);
    void item_sync(int n);
    void game_reset();
    // Reliable; "$" always goes to the server, an empty uid to every client.
    // At most MODS_NET_QUEUE_MAX bytes wait per endpoint; more is refused
    // with a console line.
    void net_send(std::string const& uid, std::string const& type, std::string const& value);
    void planets_settle(float x, float y, float w, float h);
    void play_sound(std::string const& name);
    void play_music(std::string const& name);
    void view_set(float x, float y, float w, float h);
    void bounds_set(float x, float y, float w, float h);
    void clip_set(float x, float y, float w, float h);
    int fleet_send(int percent, int from, int to);
    void fleet_redirect(int fleet, int to);
    void planet_chown(int planet, int user);
    void net_host(int port, std::string const& text);
    void net_join(std::string const& host, int port, std::string const& token);
    bool hosting() const;

    // The item bridge: fields by key, queries and the UI's selection.
    var item_get(int n, std::string const& key);
    void item_set(int n, std::string const& key, var value);
    // A list of item numbers: see mods_items_find.
    var items_find(std::string const& query);
    bool item_selected(int n);
    // A named widget of the mod's pages: its value (None without one), or
    // set its value (nothing without one).
    var gui_get(std::string const& name);
    void gui_set(std::string const& name, var value);

private:
    size_t _net_queued(Net* net);
    Net* queued_net_ = nullptr;
    size_t queued_count_ = 0;
    size_t queued_bytes_ = 0;
    void _require(std::string const& name, bool main);
    int echo_second_ = -1;
    size_t echo_bytes_ = 0;
    int echo_dropped_ = 0;
    bool data_read_ = false;  // data_ holds the saved data of data_file_
    std::string data_file_;
    std::string data_;
};

// The mod's widget of that name: the first hit among the root's children
// (depth-first), else the root itself when it bears the name.
Widget* mods_gui_find(ModsAPI* api, char const* name);
// Scroll frames for the mod's pages. w or h below 1 counts from the screen
// size. The lobby one always scrolls (its scroll box is named name); the
// other scrolls, as "_scrollbox", only content taller than h.
Widget* lobby_scrollbox(Widget* content, int w, int h, char const* name);
Widget* mods_scrollbox(Widget* content, int w, int h);
// Lays out a root container: each child's style step and resize, the root's
// size the children's extent in whole units.
void mods_gui_layout(Container* root);
// Forgets the side page digest kept between rebuilds (tests).
void _mods_gui_forget();

// The total of console bytes copied to the program log in a day
// (MODS_LOG_ECHO_TOTAL) is set to max, and nothing counts as copied yet
// (tests).
void _mods_log_echo_total_set(size_t max);

// The developer console (mods_console.cpp). The overlay: a "table" at the
// screen's bottom with the prompt and the "input" field (no field while
// the built-in online play mod runs).
void modsapi_console_gui_rebuild(ModsAPI* api);
// The console's keys and, while it is shown, every event: 1 when it took
// the event (the screen then ignores it). F5 restarts the mod, F2 clears the
// log, F1 shows or hides the console.
int mods_event_handle(Game& game, Event e);
// The banner, and while shown the overlay and the log above the input.
void modsapi_log_paint(ModsAPI* api);

// Runs a built-in script if base names one (recording it as loaded);
// false when it does not.
bool mods_embed_load(ModsAPI* api, ModsBase* host, std::string const& name,
                     std::string const& base);
// Inflates one stream into at most MODS_EMBED_MAX bytes; "" (logged) when
// the stream is damaged.
std::string _mods_embed_decode(unsigned char const* zdata, int zsize);
// ".." becomes "_", "\\" becomes "/", then the last piece after "/".
std::string get_basename(std::string const& path);
// The path before its last "/" ("" without one).
std::string get_dirname(std::string const& path);
// Letters and digits kept, "." ends, anything else "_", at most 16; "_"
// when empty.
std::string _name_clean(std::string const& text);

enum ModsItemStatus {
    MODS_ITEM_OK = 0,
    MODS_ITEM_INVALID_ITEM,  // latch "invalid item"
    MODS_ITEM_INVALID_KEY,  // latch "invalid key"
    MODS_ITEM_OUT_OF_RANGE, // latch "out of range"
};

// Reads one field of item n by key into *out (None on failure). An index
// out of range or unused gives MODS_ITEM_INVALID_ITEM. On failure the
// console line for the mod ("ModsAPI::item_get(%d,\"%s\") invalid key\n" or
// "ModsAPI::item_get:%d invalid item\n") is written to *message when given.
ModsItemStatus mods_item_get(Kestro& k, int n, char const* key, var* out,
                             std::string* message = nullptr);

// Writes one field of item n by key. Out-of-range values and unknown keys
// change nothing; *message receives the console line
// ("ModsAPI::item_set(%d,\"%s\",%d) out of range\n" or
// "ModsAPI::item_set(%d,\"%s\",?) invalid key\n").
ModsItemStatus mods_item_set(Kestro& k, int n, char const* key, var const& value,
                             std::string* message = nullptr);

// Installs the program's JSON decoder for planet_style_set (text that does
// not decode counts as an empty description). ModsAPI does it when made.
void mods_json_decoder_install();

// The view: headless (ui null) stores the rectangle in the model, otherwise
// through ui_view_set; both set the view lock and ext pending.
void mods_view_set(Kestro& k, KestroUI* ui, float x, float y, float w, float h);
// The world bounds that items with physics bounce off; sets ext pending.
void mods_bounds_set(Kestro& k, float x, float y, float w, float h);
// The clip rectangle, only when this program does not host the match.
void mods_clip_set(Kestro& k, bool hosting, float x, float y, float w, float h);
// Background parameters "bkgr_src" (image name, at most 15 characters),
// "bkgr_zoom", "bkgr_stars", "bkgr_dx" and "bkgr_dy": written into the model
// with ext pending set. False (and nothing changed) for any other key.
bool mods_bkgr_param_set(Kestro& k, std::string const& key, var const& value);

// The items of k matching an item query ("planet OR fleet owner:3", "-clip",
// ...): terms joined by AND, "OR" joining a term to the one before it, a
// leading "-" negating it, at most MODS_FIND_TERMS terms. Considers items in
// use whose has_style byte is set; a list of item numbers, increasing.
var mods_items_find(Kestro& k, std::string const& query);
