// Cost of the mod runtime's host calls on a real Lua state: a frame's
// _loop call, an event carried as Lua text, a tight Lua loop under the
// instruction hook, and pattern matching through the budgeted matcher.
// Then, for hostile patterns run under a 10-tick budget, the time until the
// run stops; each runs in a child process that is stopped after 3 s.
//   build/bench_mods [iterations-scale]
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "chat.h"
#include "game.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

double _seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void _honest_costs(int scale) {
    auto game = std::make_unique<Game>();
    game->headless = 1;
    auto api = std::make_unique<ModsAPI>(*game);
    std::unique_ptr<ModsBase> host(mods_lua(*api));
    host->script("n = 0 function loop(t) n = n + 1 end function event(e) n = n + #e.type end", "bench");

    int loops = 100000 * scale;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < loops; i++) host->loop(0.016f);
    double s = _seconds_since(t0);
    printf("loop call:        %8.2f us per call (%d calls)\n", s * 1e6 / loops, loops);

    var e(VAR_DICT, 0);
    e["type"] = var("ui:motion");
    e["value"] = var("");
    e["x"] = var(120.5);
    e["y"] = var(64.25);
    e["dx"] = var(1);
    e["dy"] = var(-2);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < loops; i++) host->event(e);
    s = _seconds_since(t0);
    printf("event call:       %8.2f us per call (6 keys)\n", s * 1e6 / loops);

    t0 = std::chrono::steady_clock::now();
    host->script("local x = 0 for i = 1, 3e7 do x = x + i end", "bench");
    s = _seconds_since(t0);
    printf("Lua loop:         %8.1f M iterations/s under the count hook\n", 30.0 / s);

    t0 = std::chrono::steady_clock::now();
    host->script("local s = ('key=value; '):rep(1e5) local n = 0\n"
                 "for i = 1, 10 do for k, v in s:gmatch('(%w+)=(%w+)') do n = n + 1 end end",
                 "bench");
    s = _seconds_since(t0);
    printf("gmatch:           %8.1f MB/s over a 1.1 MB text\n", 11.0 / s);
    printf("host okay: %s\n", host->is_okay() ? "yes" : "no");
    host.reset();
}

struct Hostile {
    char const* what;
    char const* main;   // the main file's base name (it names the saved data)
    char const* setup;  // run first, with the host call's own budget
    char const* body;   // run under k2_sandbox(function() ... end, 10, 0)
};

// A file-backed mod (saved data and required files need one), the pattern
// timed from the start of the limited run to its end.
void _hostile_child(std::string const& dir, Hostile const& h) {
    auto game = std::make_unique<Game>();
    game->headless = 1;
    game->chat = new Chat(true);
    std::string main = dir + "/" + h.main + ".lua";
    std::ofstream(main) << "function init() end\n";
    snprintf(game->mod_file, sizeof game->mod_file, "%s", main.c_str());
    mods_restart(*game, 0, var(VAR_DICT, 0));
    game->mods->script(h.setup, "setup");
    std::string run = std::string("local ok, msg = k2_sandbox(function()\n") + h.body +
                      "\nend, 10, 0)\nk2.msg = msg";
    auto t0 = std::chrono::steady_clock::now();
    game->mods->script(run, "bench");
    double s = _seconds_since(t0);
    std::string msg = game->mods_api->param_get("msg").__str__();
    bool limit = msg.find("instruction limit exceeded") != std::string::npos;
    printf("  %-44s %9.2f ms  %s\n", h.what, s * 1e3,
           limit ? "stopped at its limit" : msg.substr(0, 40).c_str());
    fflush(stdout);
    mods_deinit(*game);
    delete game->chat;
    game->chat = nullptr;
}

void _hostile_patterns() {
    char tmpl[] = "/tmp/bench_mods.XXXXXX";
    char* root = mkdtemp(tmpl);
    if (!root) return;
    std::string dir = root;
    setenv("XDG_DATA_HOME", root, 1);
    driver_set_gamename("bench");
    std::string docs = driver_doc_dir();
    {
        std::ofstream big(docs + "/big.bin", std::ios::binary);
        std::string chunk(1 << 20, 'd');
        for (int i = 0; i < 60; i++) big << chunk;
    }
    mkfifo((docs + "/fifo.bin").c_str(), 0600);
    mkfifo((dir + "/piped.lua").c_str(), 0600);

    char const* heap = "big = {} for i = 1, 3e5 do big[i] = {} end";
    Hostile const rows[] = {
        {"nested-run loop", "main", "", "while true do k2_sandbox(function() end, 0, 0) end"},
        {"failing nested runs over 300,000 tables", "main", heap,
         "while true do k2_sandbox(function() error('x') end, 0, 0) end"},
        {"refused allocations over 300,000 tables", "main", heap,
         "while true do k2_sandbox(function()\n"
         "  for i = 1, 1e9 do pcall(function() local t = {1, 2, 3, 4} end) end end, 0, 1) end"},
        {"tonumber of a 30 MB numeral", "main", "num = ('1'):rep(3e7)",
         "while true do local n = tonumber(num) end"},
        {"k2.chat_append of 8 MB", "main", "text = ('x'):rep(8e6)",
         "while true do k2_chat_append(0, text) end"},
        {"print of 10 MB", "main", "text = ('x'):rep(1e7)", "while true do print(text) end"},
        {"k2_md5_digest of 10 MB", "main", "text = ('x'):rep(1e7)",
         "while true do k2_md5_digest(text) end"},
        {"k2_compile of 8 MB", "main", "src = ('x = 1 '):rep(1.4e6)",
         "while true do k2_compile(src) end"},
        {"k2.data of a 60 MiB file", "big", "", "while true do local d = k2.data end"},
        {"k2.data of a FIFO", "fifo", "", "while true do local d = k2.data end"},
        {"require of a FIFO", "main", "", "while true do pcall(require, 'piped') end"},
        {"json.encode of a 1 MB text 2^40 times over", "main",
         "t = {('x'):rep(1e6)} for i = 1, 40 do t = {t, t} end",
         "while true do pcall(json.encode, t) end"},
        {"table.insert into 100,000 elements", "main", "arr = {} for i = 1, 1e5 do arr[i] = i end",
         "while true do table.insert(arr, 1, 0) table.remove(arr, 1) end"},
        {"== of two 10 MB texts", "main", "a = ('x'):rep(1e7) b = ('x'):rep(1e7)",
         "while true do local e = a == b end"},
        {"arithmetic on a 1 MB numeral", "main", "num = ('1'):rep(1e6)",
         "while true do local n = num + 1 end"},
        {"arithmetic on a 10 MB numeral", "main", "num = ('1'):rep(1e7)",
         "while true do local n = num + 1 end"},
        {"< of two 10 MB texts", "main", "a = ('x'):rep(1e7) b = ('x'):rep(1e7)",
         "while true do local e = a < b end"},
        {"== of two 10 MB texts in a coroutine", "main", "a = ('x'):rep(1e7) b = ('x'):rep(1e7)",
         "coroutine.wrap(function() while true do local e = a == b end end)()"},
        {"== of two 10 MB texts, each in a nested run", "main", "a = ('x'):rep(1e7) b = ('x'):rep(1e7)",
         "while true do k2_sandbox(function() local e = a == b end, 0, 0) end"},
        {"table.sort of 1,000 copies of a 10 MB text", "main",
         "a = ('x'):rep(1e7) arr = {} for i = 1, 1000 do arr[i] = a end",
         "while true do table.sort(arr) end"},
    };
    for (Hostile const& h : rows) {
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            alarm(3);
            _hostile_child(dir, h);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status))
            printf("  %-44s   > 3000 ms  %s\n", h.what,
                   WTERMSIG(status) == SIGALRM ? "still running after 3 s" : "crashed");
    }
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) printf("could not remove %s\n", dir.c_str());
}

// A whole host call (the budget every init, loop and event call has) spent
// on single instructions with huge operands.
void _host_budget_child() {
    auto game = std::make_unique<Game>();
    game->headless = 1;
    game->chat = new Chat(true);
    mods_restart(*game, 0, var(VAR_DICT, 0));
    game->mods->script("a = ('x'):rep(1e7) b = ('x'):rep(1e7)", "setup");
    auto t0 = std::chrono::steady_clock::now();
    game->mods->script("while true do local e = a == b end", "bench");
    printf("  %-44s %9.0f ms  %s\n", "== of two 10 MB texts, a whole host call", _seconds_since(t0) * 1e3,
           game->mods->is_okay() ? "stopped at its limit" : "mod stopped");
    fflush(stdout);
    mods_deinit(*game);
    delete game->chat;
    game->chat = nullptr;
}

void _host_budget() {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        _host_budget_child();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        printf("  %-44s  > 60000 ms  %s\n", "== of two 10 MB texts, a whole host call",
               WTERMSIG(status) == SIGALRM ? "still running after 60 s" : "crashed");
}

}  // namespace

int main(int argc, char** argv) {
    int scale = argc > 1 ? atoi(argv[1]) : 1;
    if (scale < 1) scale = 1;
    zem_log_set_stdout(false);
    _honest_costs(scale);
    printf("hostile patterns under a 10-tick budget (time until the run stops):\n");
    _hostile_patterns();
    _host_budget();
    return 0;
}
