-- Botwar: four computer players fight it out while you watch.
require("mod_skirmish")
local skirmish = mod_skirmish

-- The match being played is MATCHES.match.
MATCHES = skirmish.mod(function()
    return {planets = 24, w = 960, h = 640, state = "scene",
            bots = {{level = "hard"}, {level = "normal"}, {level = "normal"}, {level = "easy"}},
            status = "Four computer players, one map. Watch who wins."}
end)
