-- Ultracon: a large map of 64 planets, you against seven computer players.
require("mod_skirmish")
local skirmish = mod_skirmish

local LEVELS = {"hard", "normal", "hard", "normal", "easy", "hard", "normal"}

-- The match being played is MATCHES.match.
MATCHES = skirmish.mod(function()
    local bots = {}
    for i, l in ipairs(LEVELS) do bots[i] = {level = l} end
    -- 56 neutral planets and the eight homes: 64 in all.
    return {planets = 56, w = 1800, h = 1200, player = {name = "you"}, bots = bots}
end)
