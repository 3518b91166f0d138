// A scripted beginner for the practice mod, shared by its test and the
// practice benchmark: run in the mod's Lua state, beginner_act() plays one
// turn on the player's side: half the ships of its biggest planet go to the
// nearest planet that half would take (more ships than the planet holds
// now); with no such planet it waits. The caller calls it every 10 s of
// match time (a new player) or every 5 s (the same player with some care).
#pragma once

inline constexpr char kPracticeBeginner[] = R"LUA(
function beginner_act()
    local match = PRACTICE.match
    if not match or match.over or not match.player then return end
    local me = match.player.n
    local planets = {}
    for _, n in ipairs(k2_items_find("planet")) do
        planets[#planets + 1] = {n = n, owner = k2_item_get(n, "owner_n"), ships = k2_item_get(n, "ships_value"),
                                 x = k2_item_get(n, "position_x"), y = k2_item_get(n, "position_y")}
    end
    local from = nil
    for _, p in ipairs(planets) do
        if p.owner == me and (from == nil or p.ships > from.ships) then from = p end
    end
    if from == nil then return end
    local half = math.floor(from.ships * 0.5 + 0.5)
    local best, bd = nil, 1e18
    for _, p in ipairs(planets) do
        if p.owner ~= me and p.ships < half then
            local d = (p.x - from.x) ^ 2 + (p.y - from.y) ^ 2
            if d < bd then best, bd = p, d end
        end
    end
    if best then k2_fleet_send(50, from.n, best.n) end
end
)LUA";

