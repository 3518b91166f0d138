-- Classic: you against three computer players on a classic map of 24
-- planets. Take every planet to win.
require("mod_skirmish")

ROUND = 0

function classic_start()
    ROUND = ROUND + 1
    k2.html = ""
    skirmish_start({seed = (tonumber(k2.seed) or os.time()) + ROUND, planets = 24, w = 960, h = 640,
                    player = {name = "you"},
                    bots = {{level = "normal"}, {level = "normal"}, {level = "normal"}},
                    on_end = skirmish_result})
end

function init() classic_start() end
function loop(t) skirmish_loop(t) end
function event(e)
    if skirmish_event(e) then return end
    if type(e) == "table" and e.type == "onclick" and e.value == "again" then classic_start() end
end
