-- The match behind the main menu: computer players play each other, and a
-- new match starts a few seconds after one of them has won.
--
-- The menu runs this mod's loop and the simulation itself, so the mod's
-- state is one the screen table does not know: the default "menu" would
-- switch the main menu away.
require("mod_skirmish")
local skirmish = mod_skirmish

DEMO = {round = 0, wait = nil, match = nil}

local LEVELS = {"hard", "normal", "normal", "easy"}

function demo_start()
    DEMO.round = DEMO.round + 1
    DEMO.wait = nil
    local seed = (tonumber(k2.seed) or 11) + DEMO.round * 7
    local bots = {}
    for i = 1, 4 do bots[i] = {level = LEVELS[1 + (i + DEMO.round) % #LEVELS]} end
    DEMO.match = skirmish.start({seed = seed, planets = 20, w = 960, h = 640, bots = bots, state = "demo",
                    on_end = function() DEMO.wait = 3 end})
end

function init()
    k2.state = "demo"
    demo_start()
end

function loop(t)
    skirmish.loop(DEMO.match, t)
    if DEMO.wait then
        DEMO.wait = DEMO.wait - (tonumber(t) or 0)
        if DEMO.wait <= 0 then demo_start() end
    end
end
