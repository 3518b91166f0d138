-- Ultracon: a large map of 64 planets, you against seven computer players.
require("mod_skirmish")

ROUND = 0
local LEVELS = {"hard", "normal", "hard", "normal", "easy", "hard", "normal"}

function ultracon_start()
    ROUND = ROUND + 1
    k2.html = ""
    local bots = {}
    for i, l in ipairs(LEVELS) do bots[i] = {level = l} end
    skirmish_start({seed = (tonumber(k2.seed) or os.time()) + ROUND, planets = 64, w = 1800,
                    h = 1200, player = {name = "you"}, bots = bots, on_end = skirmish_result})
end

function init() ultracon_start() end
function loop(t) skirmish_loop(t) end
function event(e)
    if skirmish_event(e) then return end
    if type(e) == "table" and e.type == "onclick" and e.value == "again" then ultracon_start() end
end
