// A hostile server against the real client: the program started as it
// starts (game_init, its window under Xvfb, 60 frames a second), the shipped
// client mod (mod_client.lua) joined to the real program as a dedicated
// server (-headless) whose small mod sends every player, every frame of its
// own, what the case names.
//
// Cases:
//   flips   "play" and "lobby" in turn, one a frame, for the seconds given
//           (30): the client's log bytes each 5 s and in the last 15 s, and
//           which account paid for them (the server's, the mod's, the mod's
//           page's, or the program's own);
//   pages   20 pairs of a state and a new page a frame, for 10 s: states
//           "lobby" and "scene" in turn, which keep the client on screens
//           that run the mod's loop, and state "menu", whose screen does
//           not; with pages of one line, then of a table of 40 rows with a
//           button each: the pages and states the client mod set a frame
//           (each set builds the page; a state set also switches the
//           screen), its processor time a frame (the whole process: the GL
//           driver draws on threads of its own), the frames it drew a
//           second and the longest.
//
// Each case runs in a process of its own. With BENCH_DUMP set, every log
// line goes to standard error too, after the name of the account it was
// charged to.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench_client_flips [seconds [case...]]
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game.h"
#include "game_client.h"
#include "game_settings.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "server_process.h"
#include "states.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

double _wall_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double _cpu_s() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The hostile server's mod: every frame, to every player, the messages of
// its kind ("flips": one state, "play" and "lobby" in turn; "loop" and
// "menu": n pairs of a state and a new page).
char const kServerMod[] = R"LUA(
local kind = tostring(k2.kind or "flips")
local n = tonumber(k2.n) or 20
local rows = tonumber(k2.rows) or 0
local frame = 0
local body = string.rep("<tr><td><p>a row of the page</p><td><input type='button' onclick='x' value='Go' />", rows)
function init()
    k2.net_host(tonumber(k2.port) or 0, "")
    print("flip server: " .. kind)
end
function loop(t)
    frame = frame + 1
    if kind == "flips" then
        k2.net_send("", "state", frame % 2 == 0 and "play" or "lobby")
        return
    end
    for i = 1, n do
        local state = "menu"
        if kind == "loop" then state = (frame + i) % 2 == 0 and "scene" or "lobby" end
        k2.net_send("", "state", state)
        k2.net_send("", "html", "<table><tr><td><p>frame " .. frame .. " page " .. i .. "</p>" .. body .. "</table>")
    end
end
function event(e) end
)LUA";

// Log lines as the program writes them, their bytes by the account that
// paid for them, and in time.
struct LogCount {
    std::map<std::string, long long> by_account;
    std::map<std::string, long long> by_kind;
    long long bytes = 0;
};
LogCount g_count;

std::string _kind(char const* line) {
    // "[file:function:line] message": the function names the kind.
    std::string s = line;
    size_t open = s.find("] [");
    size_t from = open == std::string::npos ? 0 : open + 3;
    size_t colon = s.find(':', from);
    size_t colon2 = colon == std::string::npos ? colon : s.find(':', colon + 1);
    if (colon2 == std::string::npos) return s.substr(0, 24);
    return s.substr(colon + 1, colon2 - colon - 1);
}

void _sink(char const* line) {
    size_t n = std::strlen(line);
    ZemLogAccountRef const a = zem_log_source();
    g_count.bytes += (long long)n;
    g_count.by_account[a ? a->name() : "(the program's own)"] += (long long)n;
    g_count.by_kind[_kind(line)] += (long long)n;
    if (getenv("BENCH_DUMP")) fprintf(stderr, "%s| %s", a ? a->name().c_str() : "own", line);
}

// The player's saved choice of a window of its own rather than the whole
// screen (a virtual X server has no window manager to switch modes).
void _save_windowed_settings() {
    Settings s{};
    settings_apply_load(s, nullptr, 0, nullptr, 0);
    s.vres = 1280 << 16 | 720;
    s.vfull = -1;
    settings_doc_save("settings-local.dat", &s, sizeof s, 0600);
}

void _frame() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {}  // nothing of the player's reaches the game
    game_loop();
    game_paint();
}

// Starts the client mod signed in as "bench" and joins 127.0.0.1:port.
void _join(Game& g, int port) {
    snprintf(g.settings.uid, sizeof g.settings.uid, "bench");
    snprintf(g.settings.uname, sizeof g.settings.uname, "bench");
    snprintf(g.mod_file, sizeof g.mod_file, "%s", driver_data_fname("mod_client.lua"));
    var p(VAR_DICT, 0);
    p["host"] = var("127.0.0.1");
    p["port"] = var(std::to_string(port));
    mods_restart(g, 1, p);
    var e(VAR_DICT, 0);
    e["type"] = var("onclick");
    e["value"] = var("join");
    mods_event(g, e);
}

// Counts the pages and states the client mod sets (k2.html, k2.state) to a
// new value: each builds the page, and a state switches the screen.
void _count_sets(Game& g) {
    g.mods->script("SETS_HTML, SETS_STATE = 0, 0 local set = _k2_module_meta.__newindex "
                   "_k2_module_meta.__newindex = function(t, k, v) "
                   "if k == 'html' and tostring(v) ~= tostring(k2.html) then SETS_HTML = SETS_HTML + 1 "
                   "elseif k == 'state' and tostring(v) ~= tostring(k2.state) then "
                   "SETS_STATE = SETS_STATE + 1 end set(t, k, v) end",
                   "bench");
}

long long _read_sets(Game& g, char const* name) {
    g.mods->script((std::string("k2.bench_out = ") + name + " " + name + " = 0").c_str(), "bench");
    return (long long)g.mods_api->param_get("bench_out").__num__();
}

struct Server {
    ServerProcess proc;
    int port = 0;
    bool start(std::string const& dir, char const* kind, int n, int rows = 0) {
        port = free_udp_port();
        std::string mod = dir + "/flip.lua";
        std::ofstream(mod) << kServerMod;
        fflush(stdout);  // the child must not write our buffered lines again
        return proc.start({"-headless", "-mod", mod, "-port", std::to_string(port), "-kind", kind, "-n",
                           std::to_string(n), "-rows", std::to_string(rows)},
                          dir + "/server_" + kind + ".txt") &&
               proc.wait_output("flip server");
    }
};

// Runs frames until the client's mod state is one the server sends (it has
// joined and been seated), at most 20 s.
bool _seated(Game& g) {
    for (double end = _wall_s() + 20; _wall_s() < end;) {
        _frame();
        if (!g.mods || !g.mods_api) continue;
        g.mods->script("k2.bench_out = CLIENT.seated and 1 or 0", "bench");
        if (g.mods_api->param_get("bench_out").__num__() == 1) return true;
    }
    return false;
}

void _flips(Game& g, std::string const& dir, double seconds) {
    Server s;
    if (!s.start(dir, "flips", 1)) {
        printf("flips: the server did not start\n");
        return;
    }
    _join(g, s.port);
    if (!_seated(g)) {
        printf("flips: not seated\n");
        return;
    }
    g_count = LogCount();
    double const start = _wall_s();
    double next = start + 5;
    long long at = 0, frames = 0, half = -1;
    printf("flips: a server sending \"play\" and \"lobby\" in turn every frame, %.0f s\n", seconds);
    printf("  %6s %12s %10s\n", "s", "log bytes", "KB/s");
    while (_wall_s() - start < seconds) {
        _frame();
        frames++;
        if (half < 0 && _wall_s() - start >= seconds / 2) half = g_count.bytes;
        if (_wall_s() >= next) {
            printf("  %6.0f %12lld %10.1f\n", next - start, g_count.bytes - at, (g_count.bytes - at) / 5.0 / 1024);
            at = g_count.bytes;
            next += 5;
        }
    }
    double const took = _wall_s() - start;
    printf("  in all %lld bytes in %.1f s (%.1f frames a second); the last half: %lld bytes (%.1f KB/s)\n",
           g_count.bytes, took, frames / took, g_count.bytes - half, (g_count.bytes - half) / (took / 2) / 1024);
    printf("  paid by:\n");
    for (auto const& kv : g_count.by_account) printf("    %-32s %10lld\n", kv.first.c_str(), kv.second);
    printf("  written by:\n");
    for (auto const& kv : g_count.by_kind) printf("    %-32s %10lld\n", kv.first.c_str(), kv.second);
    game_client_deinit(g);
    s.proc.stop();
}

void _pages(Game& g, std::string const& dir, char const* kind, int n, int rows, double seconds) {
    Server s;
    if (!s.start(dir, kind, n, rows)) {
        printf("pages %s: the server did not start\n", kind);
        return;
    }
    _join(g, s.port);
    if (!_seated(g)) {
        printf("pages %s: not seated\n%s\n", kind, s.proc.output().c_str());
        return;
    }
    _count_sets(g);
    // Two seconds to settle on the screens the server keeps the client on.
    for (double end = _wall_s() + 2; _wall_s() < end;) _frame();
    _read_sets(g, "SETS_HTML");
    _read_sets(g, "SETS_STATE");
    std::map<std::string, int> screens;
    double const start = _wall_s(), cpu0 = _cpu_s();
    long long frames = 0;
    double longest = 0;
    while (_wall_s() - start < seconds) {
        double const t0 = _wall_s();
        _frame();
        longest = std::max(longest, _wall_s() - t0);
        frames++;
        screens[g.view.current]++;
    }
    double const took = _wall_s() - start, cpu = _cpu_s() - cpu0;
    long long const html = _read_sets(g, "SETS_HTML"), state = _read_sets(g, "SETS_STATE");
    printf("pages %s: %d pages of %d rows and %d states a frame (states %s)\n", kind, n, rows, n,
           std::strcmp(kind, "menu") == 0 ? "\"menu\"" : "\"lobby\" and \"scene\" in turn");
    printf("  %.2f new pages and %.2f new states set a frame; %.2f ms of processor time a frame; "
           "%.1f frames a second, the longest %.1f ms\n",
           double(html) / double(frames), double(state) / double(frames), cpu * 1e3 / double(frames),
           double(frames) / took, longest * 1e3);
    printf("  frames on:");
    for (auto const& kv : screens) printf(" %s %lld", kv.first.c_str(), (long long)kv.second);
    printf("\n");
    game_client_deinit(g);
    s.proc.stop();
}

// Runs one case in this process.
int _one(char const* name, double seconds) {
    char tmpl[] = "/tmp/bench_client_flips_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string const dir = tmpl;
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("KESTRO_ACCOUNT_SERVICE", "127.0.0.1:9", 1);  // nothing of the account service's
    driver_set_gamename("Kestro 2");
    _save_windowed_settings();

    zem_log_set_stdout(false);
    screens_hooks_install();
    static char arg0[] = "kestro2";
    static char* args[] = {arg0, nullptr};
    game_init(1, args);
    Game* g = game_this();
    if (!g) return 1;
    zem_log_set_sink(_sink);
    // The start-up screens settle first.
    for (int i = 0; i < 120; i++) _frame();

    if (std::strcmp(name, "flips") == 0) _flips(*g, dir, seconds);
    else if (std::strcmp(name, "loop") == 0) _pages(*g, dir, "loop", 20, 0, 10);
    else if (std::strcmp(name, "menu") == 0) _pages(*g, dir, "menu", 20, 0, 10);
    else if (std::strcmp(name, "loop_rows") == 0) _pages(*g, dir, "loop", 20, 40, 10);
    else if (std::strcmp(name, "menu_rows") == 0) _pages(*g, dir, "menu", 20, 40, 10);
    fflush(stdout);
    zem_log_set_sink(nullptr);
    game_deinit();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0) return _one(argv[2], atof(argv[3]));
    double seconds = argc > 1 ? atof(argv[1]) : 30;
    if (!(seconds > 0)) seconds = 30;
    // Each case in a process of its own: a fresh program, fresh accounts.
    auto wanted = [&](char const* name) {
        if (argc <= 2) return true;
        for (int i = 2; i < argc; i++)
            if (std::strcmp(argv[i], name) == 0) return true;
        return false;
    };
    std::vector<char const*> runs;
    if (wanted("flips")) runs.push_back("flips");
    if (wanted("pages")) runs.insert(runs.end(), {"loop", "menu", "loop_rows", "menu_rows"});
    for (char const* name : runs) {
        std::string cmd = std::string("'") + argv[0] + "' --one " + name + " " + std::to_string(seconds);
        fflush(stdout);
        if (system(cmd.c_str()) != 0) printf("%s: the case failed\n", name);
    }
    return 0;
}
