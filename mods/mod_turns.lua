-- Turns: the match goes in turns. While the clock stands still everyone
-- gives orders (you and two computer players); then the match moves for a
-- few seconds and stops again for the next orders.
require("mod_skirmish")
local skirmish = mod_skirmish

ORDERS_TIME = 5   -- seconds to give orders
MOVE_TIME = 3     -- seconds the match then moves
STILL = 0.001     -- the match speed while it stands still

TURNS = {round = 0, phase = "orders", left = ORDERS_TIME, turn = 0}

local function phase(name)
    TURNS.phase = name
    if name == "orders" then
        TURNS.turn = TURNS.turn + 1
        TURNS.left = ORDERS_TIME
        k2.speed = STILL
    else
        TURNS.left = MOVE_TIME
        k2.speed = 1
    end
end

-- The match being played is MATCHES.match.
MATCHES = skirmish.mod(function(round)
    TURNS.round = round
    TURNS.turn = 0
    return {planets = 16, w = 800, h = 600, player = {name = "you"},
            bots = {{level = "normal"}, {level = "normal"}}}
end)

-- Every match starts with its first turn of orders.
init = function()
    MATCHES.start()
    phase("orders")
end

-- t is the match time of the frame: while the match stands still the real
-- time is t / STILL. The bots think only while orders are given.
function loop(t)
    t = tonumber(t) or 0
    local match = MATCHES.match
    if not match or match.over then return end
    local real = t
    if TURNS.phase == "orders" then real = t / STILL end
    skirmish.loop(match, t, TURNS.phase == "orders" and real or 0)
    if match.over then
        k2.speed = 1
        return
    end
    TURNS.left = TURNS.left - real
    if TURNS.phase == "orders" then
        k2.status = string.format("Turn %d: give your orders (%d)", TURNS.turn, math.ceil(TURNS.left))
    else
        k2.status = string.format("Turn %d: moving", TURNS.turn)
    end
    if TURNS.left <= 0 then phase(TURNS.phase == "orders" and "move" or "orders") end
end

local event_of_matches = event
event = function(e)
    event_of_matches(e)
    if type(e) == "table" and e.type == "onclick" and e.value == "again" then phase("orders") end
end
