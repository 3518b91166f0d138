-- Frustration: three hard computer players, and every one of them is after
-- you. Hold out as long as you can.
require("mod_skirmish")

ROUND = 0

function frustration_start()
    ROUND = ROUND + 1
    k2.html = ""
    skirmish_start({seed = (tonumber(k2.seed) or os.time()) + ROUND, planets = 20, w = 900, h = 640,
                    player = {name = "you"},
                    bots = {{level = "hard", focus = true}, {level = "hard", focus = true},
                            {level = "hard", focus = true}},
                    on_end = skirmish_result})
    k2.status = "Everyone is after you."
end

function init() frustration_start() end
function loop(t) skirmish_loop(t) end
function event(e)
    if skirmish_event(e) then return end
    if type(e) == "table" and e.type == "onclick" and e.value == "again" then frustration_start() end
end
