-- One match against computer players, shared by the mods that play one:
-- the map, the bots, the pause page, the end of the match and its page.
--
--   require("mod_skirmish")
--   local skirmish = mod_skirmish
--   local match = skirmish.start({seed = 1, planets = 16, player = {name = "you", color = 0x3366ff},
--                                 bots = {{level = "easy"}, {level = "hard", focus = true, team = "Rivals"}},
--                                 on_end = function(match, result, winner) ... end})
--   function loop(t) skirmish.loop(match, t) end
--   function event(e) skirmish.event(match, e) end
--
-- result is "win" or "loss" for a match with a player, "over" for bots only
-- (winner: the winning user's number, false when nobody is left). Bots
-- that name the same team are allies: they never fight each other. A bot's
-- production (0..1, default 1) scales how fast its planets make ships;
-- react, start and calm replace its level's timing (see mod_bots); a
-- player with enemy_counts sees the ship counts of enemy planets too.
--
-- The program's require gives no value back, so the module is the one
-- global named after this file. It keeps nothing itself: a match is the
-- record start returns (with its own bots, a mod_bots roster), and the mod
-- holds it; the next start makes a new one.
require("mod_bots")
local bots = mod_bots

local M = {}

-- The relation bit of an enemy owner in a user's ship-count mask.
local ENEMY = 8

M.COLORS = {0x3366ff, 0xff3333, 0xffcc00, 0x33cc33, 0xcc33cc, 0x00cccc, 0xff8800,
            0x9966ff, 0x99ff33, 0xff66aa, 0xcccccc, 0x996633}
M.NAMES = {"Vega", "Rigel", "Deneb", "Altair", "Mira", "Castor", "Pollux", "Sirius",
           "Antares", "Electra", "Lyra", "Nash"}

function M.escape(s)
    s = tostring(s or "")
    return (s:gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;"):gsub("'", "&#39;"))
end
local esc = M.escape

-- A whole number of at least 1 saved under `key` in the mod's cloud file
-- (k2.data), read defensively: nil when the file is missing or empty, is not
-- a JSON object, or the value is not such a number.
function M.saved_count(key)
    local text = k2.data
    if type(text) ~= "string" or text == "" then return nil end
    local ok, doc = pcall(json.decode, text)
    if not ok or type(doc) ~= "table" then return nil end
    local n = tonumber(doc[key])
    if n == nil or n ~= n or n < 1 or n ~= math.floor(n) then return nil end
    return n
end

-- A page: a title, lines of text and buttons {label, action}: two side by
-- side, three or more one above the other, so they fit a narrow window at
-- large text.
function M.page(title, lines, buttons)
    local h = {"<table><tr><td align=center><h1>", esc(title), "</h1>"}
    for _, l in ipairs(lines or {}) do
        h[#h + 1] = "<tr><td align=center><p align=center width=320>" .. esc(l) .. "</p>"
    end
    h[#h + 1] = "<tr><td>&nbsp;<tr><td align=center><table><tr>"
    local column = #(buttons or {}) >= 3
    for i, b in ipairs(buttons or {}) do
        if column and i > 1 then h[#h + 1] = "<tr>" end
        h[#h + 1] = "<td align=center><input type='button' class='ibutton1' name='" .. esc(b[2]) ..
                    "' onclick='" .. esc(b[2]) .. "' value='" .. esc(b[1]) .. "' />"
    end
    h[#h + 1] = "</table></table>"
    return table.concat(h)
end

-- A map fitting the screen: wider than high, or the other way round on a
-- screen that is taller than wide.
function M.size(w, h)
    if k2.orient == true then return h, w end
    return w, h
end

-- A new match on a fresh map; returns its record: opts, map, bots (its
-- roster), bot_list (the bots in the order of opts.bots), player (the user
-- object, or nil), clock, over, result, winner.
function M.start(opts)
    k2.game_reset()
    k2.status = ""
    local seed = opts.seed or 1
    local players = {}
    if opts.player then
        players[1] = {name = opts.player.name or "you", color = opts.player.color or M.COLORS[1]}
    end
    local teams = {}
    for i, b in ipairs(opts.bots or {}) do
        local c = #players + 1
        local color = b.color or M.COLORS[1 + (c - 1) % #M.COLORS]
        local team = nil
        if b.team ~= nil then
            team = teams[b.team]
            if team == nil then
                team = k2.new_team(tostring(b.team), color)
                teams[b.team] = team
            end
        end
        players[c] = {name = b.name or M.NAMES[1 + (seed + i) % #M.NAMES], color = color, team = team}
    end
    local w, h = M.size(opts.w or 800, opts.h or 600)
    local map = bots.map({w = w, h = h, seed = seed, planets = opts.planets or 16,
                          mirror = #players == 2, players = players,
                          home_ships = opts.home_ships, home_prod = opts.home_prod})
    local match = {opts = opts, map = map, clock = 0, check = 0, over = false, bots = bots.new(seed),
                   bot_list = {}, player = opts.player and map.users[1] or nil,
                   play_state = opts.state or "play"}
    local first = opts.player and 2 or 1
    for i, b in ipairs(opts.bots or {}) do
        local user = map.users[first + i - 1]
        local focus = nil
        if b.focus and match.player then focus = match.player.n end
        match.bot_list[i] = match.bots:add(user, b.level, {focus = focus, react = b.react, start = b.start,
                                                            calm = b.calm})
        local production = tonumber(b.production)
        if production and production >= 0 and production <= 1 then user.ships_production_factor = production end
    end
    if match.player and opts.player.enemy_counts then
        match.player.ui_ships_show_mask = bit32.bor(match.player.ui_ships_show_mask, ENEMY)
    end
    k2.player = match.player and match.player.n or 0
    k2.speed = 1
    k2.ticks = 1
    k2.state = match.play_state
    return match
end

local function finish(match, result, winner)
    match.over = true
    match.result = result
    match.winner = winner
    if match.opts.on_end then match.opts.on_end(match, result, winner) end
end

-- The match's frame: the bots, then every quarter second whether it ended.
-- bots_t, when given, is the time the bots see instead of t (nil: t; 0:
-- the bots wait). No match, or one that is over: nothing happens.
function M.loop(match, t, bots_t)
    if not match or match.over then return end
    t = tonumber(t) or 0
    match.clock = match.clock + t
    bots_t = tonumber(bots_t) or t
    if bots_t > 0 then match.bots:loop(bots_t) end
    match.check = match.check + math.max(t, bots_t)
    if match.check < 0.25 then return end
    match.check = 0
    local left = match.bots:players()
    if match.player then
        local here = false
        for _, n in ipairs(left) do if n == match.player.n then here = true end end
        if not here then finish(match, "loss", left[1] or false)
        elseif #left == 1 then finish(match, "win", match.player.n) end
    elseif #left <= 1 then
        finish(match, "over", left[1] or false)
    end
end

-- The match time as m:ss.
function M.time(match)
    local s = math.floor(match and match.clock or 0)
    return string.format("%d:%02d", math.floor(s / 60), s % 60)
end

-- The pause page of every mod that plays a match: Escape or the pause icon
-- pauses (the program then shows the page over the match), Resume or a
-- second Escape goes back to play_state, Leave ends the mod. lines are the
-- page's text, or a function giving them when the page opens. Returns true
-- when the event was taken.
function M.pause_event(e, play_state, lines)
    if type(e) ~= "table" then return false end
    local kind, value = e.type, e.value
    if kind == "pause" then
        if type(lines) == "function" then lines = lines() end
        k2.html = M.page("Paused", lines, {{"Resume", "resume"}, {"Leave", "leave"}})
        return true
    end
    if kind == "back" or (kind == "onclick" and value == "resume") then
        k2.html = ""
        k2.state = play_state
        return true
    end
    if kind == "onclick" and value == "leave" then
        k2.state = "quit"
        return true
    end
    return false
end

-- Whether e asks to leave: the quit icon, or a Leave button.
function M.is_leave(e)
    return type(e) == "table" and (e.type == "quit" or (e.type == "onclick" and e.value == "leave"))
end

-- The pause page and its buttons while a match runs; the leave button and
-- the quit icon end the mod (with or without a match). Returns true when
-- the event was taken.
function M.event(match, e)
    if type(e) ~= "table" then return false end
    if match and not match.over and
       M.pause_event(e, match.play_state, function() return {"Match time " .. M.time(match)} end) then
        return true
    end
    if e.type == "onclick" and e.value == "leave" then
        k2.state = "quit"
        return true
    end
    return false
end

-- The name of a user, for result pages.
function M.name(n)
    if not n then return "nobody" end
    local ok, v = pcall(k2_item_get, n, "title_value")
    if ok and v then return v end
    return "player " .. tostring(n)
end

-- The usual end of a match: a page with the result, Again and Leave (the
-- mod answers "again" itself).
function M.result(match, result, winner)
    local title, line
    if result == "win" then
        title, line = "Victory!", "You won in " .. M.time(match) .. "."
    elseif result == "loss" then
        title, line = "Defeat", "You lost after " .. M.time(match) .. "."
    elseif winner then
        title, line = M.name(winner) .. " wins", "after " .. M.time(match) .. "."
    else
        title, line = "Draw", "Nobody is left."
    end
    k2.status = ""
    k2.state = match and match.play_state == "scene" and "dialog" or "menu"
    k2.html = M.page(title, {line}, {{"Again", "again"}, {"Leave", "leave"}})
end

-- A whole mod of one match after another: options(round) gives each new
-- match's options (seed: the parameter "seed" or the clock, plus the round;
-- end: M.result; status: a first status line). Defines the mod's init, loop
-- and event; returns the mod's record: round, match (the one being played,
-- nil before the first) and start (starts the next match).
function M.mod(options)
    local mod = {round = 0, match = nil}
    function mod.start()
        mod.round = mod.round + 1
        k2.html = ""
        local o = options(mod.round)
        o.seed = o.seed or (tonumber(k2.seed) or os.time()) + mod.round
        o.on_end = o.on_end or M.result
        mod.match = M.start(o)
        if o.status then k2.status = o.status end
    end
    init = mod.start
    loop = function(t) M.loop(mod.match, t) end
    event = function(e)
        if M.event(mod.match, e) then return end
        if type(e) == "table" and e.type == "onclick" and e.value == "again" then mod.start() end
    end
    return mod
end

global("mod_skirmish")
mod_skirmish = M
return M
