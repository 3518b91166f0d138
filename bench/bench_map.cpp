// The galaxy map of the online client on a generated map (500 stars, 1,500
// routes, 200 users) in a real Lua state without a window: the time to build
// it and the cost of one frame with the host's rotation of every marked item.
//   build/bench_map [frames]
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

// Builds MAP_TEXT: stars on a disc, three routes each, a region every tenth
// star, 20 wars, 200 users on random stars, 10 clans.
char const kMakeMap[] = R"LUA(
local r = 12345
local function rnd(n) r = (r * 16807) % 2147483647 return r % n end
local stars = {"id,x,y,size,color,name,routes,regions,clans_id,marker,label"}
for i = 1, 500 do
    local a, d = rnd(6283) / 1000, rnd(900)
    local routes = {}
    for j = 1, 3 do routes[j] = ({"", "+", "-"})[j] .. tostring(1 + rnd(500)) end
    local region = i % 10 == 0 and ("+" .. (1 + rnd(500)) .. ":" .. (1 + rnd(500))) or ""
    stars[#stars + 1] = table.concat({i, math.floor(math.cos(a) * d), math.floor(math.sin(a) * d),
        20 + rnd(40), string.format("%06x", rnd(0xffffff)), "Star" .. i, table.concat(routes, ";"),
        region, 1 + rnd(10), i % 7 == 0 and "ff0000" or "", "Label " .. i}, ",")
end
local wars = {"stars_id,attacker_id,defender_id,attacker_points,defender_points,attacker_color,defender_color"}
for i = 1, 20 do wars[#wars + 1] = table.concat({1 + rnd(500), 1 + rnd(10), 1 + rnd(10), rnd(50), rnd(50), "ff0000", "00ff00"}, ",") end
local users = {"id,stars_id,clans_id,image,color,name"}
for i = 1, 200 do users[#users + 1] = table.concat({"u" .. i, 1 + rnd(500), 1 + rnd(10), "ship", "ffffff", "User" .. i}, ",") end
local clans = {"id,name,icon"}
for i = 1, 10 do clans[#clans + 1] = i .. ",Clan" .. i .. "," end
MAP_TEXT = json.encode({clans_id = "1", stars = table.concat(stars, "`"), wars = table.concat(wars, "`"),
                        users = table.concat(users, "`"), clans = table.concat(clans, "`")})
)LUA";

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 600;
    if (frames < 1) frames = 1;
    zem_log_set_stdout(false);
    auto game = std::make_unique<Game>();
    game->headless = 1;
    auto api = std::make_unique<ModsAPI>(*game);
    game->mods_api = api.get();
    std::unique_ptr<ModsBase> host(mods_lua(*api));
    game->mods = host.get();
    api->param_set("uid", var("u1"));
    host->script("require('mod_map') function loop(t) map_module_loop(t) end", "bench");
    host->script(kMakeMap, "bench");

    int builds = 5;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < builds; i++) host->script("map_module_init(MAP_TEXT)", "bench");
    double build = _seconds_since(t0) / builds;
    int items = 0;
    for (int i = 1; i < game->data.kestro.top; i++) items += game->data.kestro.items[i].in_use == 1;

    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) host->loop(1.0f / 60);
    double idle = _seconds_since(t0) / frames;

    // Focused on a star: labels and the info panel are on.
    host->script("local m = map_module_state() map_module_event({type = 'net:map:focus', value = '1'})", "bench");
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) host->loop(1.0f / 60);
    double focused = _seconds_since(t0) / frames;

    printf("map build:        %8.2f ms (%d items; goal 250 ms)\n", build * 1e3, items);
    printf("frame, whole map: %8.3f ms (goal 2 ms)\n", idle * 1e3);
    printf("frame, focused:   %8.3f ms (labels shown)\n", focused * 1e3);
    printf("host okay: %s\n", host->is_okay() ? "yes" : "no");
    game->mods = nullptr;
    game->mods_api = nullptr;
    host.reset();
    return 0;
}
