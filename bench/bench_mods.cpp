// Cost of the mod runtime's host calls on a real Lua state: a frame's
// _loop call, an event carried as Lua text, a tight Lua loop under the
// instruction hook, and pattern matching through the budgeted matcher.
//   build/bench_mods [iterations-scale]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "zem_log.h"

namespace {

double _seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int scale = argc > 1 ? atoi(argv[1]) : 1;
    if (scale < 1) scale = 1;
    zem_log_set_stdout(false);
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

    var e(4, 0);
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
    return 0;
}
