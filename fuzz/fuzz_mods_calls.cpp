// A hostile mod at the match bindings: random calls of every k2 binding that
// stays inside the program (no network, account service or files) with
// arguments of any type: item ids around the live ones, numbers at the edges
// of every range (huge, infinite, NaN, negative zero), keys of the item
// record, texts with any bytes, tables. Then the match steps, and the server
// side sends the whole match to a client model that steps too. Nothing may
// crash, overflow or leak, and the null item stays unused on both sides.
//
// Input: a sequence of calls, [binding byte][argument count byte][argument
// bytes...]; an argument is a kind byte and, for some kinds, a byte or a
// short text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "fuzz_quiet.h"
#include "game.h"
#include "kestro_sync.h"
#include "mods_api.h"
#include "mods_bind.h"
#include "mods_lua.h"
#include "net.h"
#include "zem_clock.h"

namespace {

uint32_t g_fuzz_now = 1000;
// The program's one clock, in microseconds, moved only by the input.
int64_t _fuzz_clock_us() { return int64_t(g_fuzz_now) * 1000; }

struct FuzzHost {
    std::unique_ptr<Game> game;
    std::unique_ptr<ModsAPI> api;
    std::unique_ptr<ModsBase> host;
    std::unique_ptr<Kestro> client = std::make_unique<Kestro>();
    std::vector<ModsBinding const*> bindings;  // the ones the input picks from
    Net net;
};

FuzzHost g_fuzz;

// Bindings that reach outside the program or its match: sockets, the
// account service, the file system.
bool _outside(char const* name) {
    static char const* const kOutside[] = {"k2_net_host", "k2_net_join", "k2_api_call", "k2_ext_call",
                                           "require"};
    for (char const* o : kOutside)
        if (std::strcmp(name, o) == 0) return true;
    return false;
}

FuzzHost& _host() {
    if (!g_fuzz.game) {
        g_fuzz.game = std::make_unique<Game>();
        g_fuzz.game->headless = 1;
        g_fuzz.api = std::make_unique<ModsAPI>(*g_fuzz.game);
        g_fuzz.host.reset(mods_lua(*g_fuzz.api));
        for (ModsBinding const* row = mods_bind_table(); row->name; row++)
            if (!_outside(row->name)) g_fuzz.bindings.push_back(row);
    }
    return g_fuzz;
}

// Keys of the item record (readable, writable, read-only, write-only, text,
// style) and a few that are not keys.
char const* const kKeys[] = {
    "n",           "in_use",       "position_x",  "position_y",   "collide_r",     "ships_value",
    "ships_production", "owner_n", "planet_r",    "fleet_target", "fleet_ships",   "fleet_crash",
    "fleet_v_factor", "label_size", "label_text", "label_font",   "image_src",     "image_scale",
    "draw_type",   "draw_r",       "draw_x2",     "render_zindex", "render_alpha", "parts_style",
    "planet_style", "draw_pixart", "user_team_n", "user_neutral", "motion_vx",     "has_collide",
    "has_physics", "has_motion",   "has_draw",    "title_value",  "ui_to_mask",    "",
    "no_such_key", "planet_r\1",
};

char const* const kNumbers[] = {
    "0",     "-0.0",  "1",          "-1",          "0.5",        "4095",       "4096",
    "65535", "65536", "2147483647", "2147483648",  "-2147483648", "-2147483649", "2^53",
    "1e9",   "1e38",  "1e39",       "-1e300",      "1e-45",      "1/0",        "-1/0",
    "0/0",   "-(0/0)", "100",       "1000",        "16384",
};

char const* const kTables[] = {
    "{}", "{1, 2, 3}", "{x = 1}", "{{}, {}}", "setmetatable({}, {__index = function() error('x') end})",
    "function() end", "coroutine.create(function() end)",
};

// A Lua text literal of any bytes.
std::string _quoted(std::string const& s) {
    std::string q = "\"";
    for (unsigned char c : s) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%u", c);
        q += buf;
    }
    return q + "\"";
}

std::string _arg(FuzzBytes& in) {
    uint8_t kind = in.byte();
    switch (kind % 8) {
    case 0: return "nil";
    case 1: return kind & 8 ? "true" : "false";
    case 2:
    case 3:
        // Item ids around the live ones.
        return std::to_string(static_cast<int>(in.byte() % 48) - 4);
    case 4: return kNumbers[in.byte() % (sizeof kNumbers / sizeof *kNumbers)];
    case 5: return _quoted(kKeys[in.byte() % (sizeof kKeys / sizeof *kKeys)]);
    case 6: return _quoted(in.text(40));
    default: return kTables[in.byte() % (sizeof kTables / sizeof *kTables)];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 4096) return 0;
    FuzzHost& f = _host();
    static bool clocked = (zem_clock_set(_fuzz_clock_us, nullptr), true);
    (void)clocked;
    kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
    kestro_sync_init();
    Kestro& k = f.game->data.kestro;
    // A small match to aim at: two users, a few planets, a fleet in flight.
    f.host->script(
        "pcall(k2_game_reset)\n"
        "local u = k2_user_init('a', 255, 0)\n"
        "local v = k2_user_init('b', 65280, 0)\n"
        "local p = k2_planet_init(u, 0, 0, 50, 40)\n"
        "local q = k2_planet_init(v, 300, 0, 50, 40)\n"
        "k2_planet_init(0, 150, 200, 30, 10)\n"
        "k2_fleet_send(50, p, q)\n",
        "fuzz");
    FuzzBytes in{data, size};
    std::string chunk;
    for (int calls = 0; in.left && calls < 64; calls++) {
        ModsBinding const& row = *f.bindings[in.byte() % f.bindings.size()];
        // Mostly as many arguments as the binding takes, so the call gets
        // past its count check; sometimes any number.
        uint8_t count = in.byte();
        int args = count % 14;
        if (count & 0xc0) args = row.min_args < 0 ? count % 5 : row.min_args + (row.max_args < 0 ? count % 3 : 0);
        chunk += "pcall(" + std::string(row.name);
        for (int a = 0; a < args; a++) chunk += ", " + _arg(in);
        chunk += ")\n";
    }
    f.host->script(chunk, "fuzz");
    Kestro& c = *f.client;
    sys_init(c);
    for (int step = 0; step < 4; step++) {
        g_fuzz_now += 17;
        sys_loop(k, 1.0f / 60, 0);
    }
    // The whole match to a client, as a joining player gets it.
    f.net.outbox.clear();
    kestro_server_sync_items_all(&f.net, k);
    for (NetMessage& m : f.net.outbox) kestro_client_handle(&f.net, c, m);
    f.net.outbox.clear();
    for (int step = 0; step < 4; step++) sys_loop(c, 1.0f / 60, 0);
    if (k.items[0].in_use || c.items[0].in_use) abort();
    if (k.top < 0 || k.top > KESTRO_ITEMS || c.top < 0 || c.top > KESTRO_ITEMS) abort();
    return 0;
}
