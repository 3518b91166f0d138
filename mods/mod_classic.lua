-- Classic: you against three computer players on a classic map of 24
-- planets. Take every planet to win.
require("mod_skirmish")
local skirmish = mod_skirmish

-- The match being played is MATCHES.match.
MATCHES = skirmish.mod(function()
    -- 20 neutral planets and the four homes: 24 in all.
    return {planets = 20, w = 960, h = 640, player = {name = "you"},
            bots = {{level = "normal"}, {level = "normal"}, {level = "normal"}}}
end)
