-- Classic: you against three computer players on a classic map of 24
-- planets. Take every planet to win.
require("mod_skirmish")

skirmish_mod(function()
    return {planets = 24, w = 960, h = 640, player = {name = "you"},
            bots = {{level = "normal"}, {level = "normal"}, {level = "normal"}}}
end)
