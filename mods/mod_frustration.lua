-- Frustration: three hard computer players, allied against you: they never
-- fight each other, and every one of them is after you. Hold out as long as
-- you can.
require("mod_skirmish")
local skirmish = mod_skirmish

-- The match being played is MATCHES.match.
MATCHES = skirmish.mod(function()
    return {planets = 20, w = 900, h = 640, player = {name = "you"},
            bots = {{level = "hard", focus = true, team = "Rivals"},
                    {level = "hard", focus = true, team = "Rivals"},
                    {level = "hard", focus = true, team = "Rivals"}},
            status = "Everyone is after you."}
end)
