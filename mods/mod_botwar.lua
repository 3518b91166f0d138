-- Botwar: four computer players fight it out while you watch.
require("mod_skirmish")

ROUND = 0

function botwar_start()
    ROUND = ROUND + 1
    k2.html = ""
    skirmish_start({seed = (tonumber(k2.seed) or os.time()) + ROUND, planets = 24, w = 960, h = 640,
                    bots = {{level = "hard"}, {level = "normal"}, {level = "normal"}, {level = "easy"}},
                    state = "scene", on_end = skirmish_result})
    k2.status = "Four computer players, one map. Watch who wins."
end

function init() botwar_start() end
function loop(t) skirmish_loop(t) end
function event(e)
    if skirmish_event(e) then return end
    if type(e) == "table" and e.type == "onclick" and e.value == "again" then botwar_start() end
end
