-- One match against computer players, shared by the mods that play one:
-- the map, the bots, the pause page, the end of the match and its page.
--
--   require("mod_skirmish")
--   skirmish_start({seed = 1, planets = 16, player = {name = "you", color = 0x3366ff},
--                   bots = {{level = "easy"}, {level = "hard", focus = true}},
--                   on_end = function(result, winner) ... end})
--   function loop(t) skirmish_loop(t) end
--   function event(e) skirmish_event(e) end
--
-- result is "win" or "loss" for a match with a player, "over" for bots only
-- (winner: the winning user's number, false when nobody is left).
require("mod_bots")

SKIRMISH_COLORS = {0x3366ff, 0xff3333, 0xffcc00, 0x33cc33, 0xcc33cc, 0x00cccc, 0xff8800,
                   0x9966ff, 0x99ff33, 0xff66aa, 0xcccccc, 0x996633}
SKIRMISH_NAMES = {"Vega", "Rigel", "Deneb", "Altair", "Mira", "Castor", "Pollux", "Sirius",
                  "Antares", "Electra", "Lyra", "Nash"}

SK = nil

local function esc(s)
    s = tostring(s or "")
    return (s:gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;"):gsub("'", "&#39;"))
end
skirmish_escape = esc

-- A whole number of at least 1 saved under `key` in the mod's cloud file
-- (k2.data), read defensively: nil when the file is missing or empty, is not
-- a JSON object, or the value is not such a number.
function skirmish_saved_count(key)
    local text = k2.data
    if type(text) ~= "string" or text == "" then return nil end
    local ok, doc = pcall(json.decode, text)
    if not ok or type(doc) ~= "table" then return nil end
    local n = tonumber(doc[key])
    if n == nil or n ~= n or n < 1 or n ~= math.floor(n) then return nil end
    return n
end

-- A page: a title, lines of text and a row of buttons {label, action}.
function skirmish_page(title, lines, buttons)
    local h = {"<table><tr><td align=center><h1>", esc(title), "</h1>"}
    for _, l in ipairs(lines or {}) do
        h[#h + 1] = "<tr><td align=center><p align=center width=320>" .. esc(l) .. "</p>"
    end
    h[#h + 1] = "<tr><td>&nbsp;<tr><td align=center><table><tr>"
    for _, b in ipairs(buttons or {}) do
        h[#h + 1] = "<td><input type='button' class='ibutton1' name='" .. esc(b[2]) ..
                    "' onclick='" .. esc(b[2]) .. "' value='" .. esc(b[1]) .. "' />"
    end
    h[#h + 1] = "</table></table>"
    return table.concat(h)
end

-- A map fitting the screen: wider than high, or the other way round on a
-- screen that is taller than wide.
function skirmish_size(w, h)
    if k2.orient == true then return h, w end
    return w, h
end

function skirmish_start(opts)
    k2.game_reset()
    k2.status = ""
    local seed = opts.seed or 1
    bots_reset(seed)
    local players = {}
    if opts.player then
        players[1] = {name = opts.player.name or "you", color = opts.player.color or SKIRMISH_COLORS[1]}
    end
    for i, b in ipairs(opts.bots or {}) do
        local c = #players + 1
        players[c] = {name = b.name or SKIRMISH_NAMES[1 + (seed + i) % #SKIRMISH_NAMES],
                      color = b.color or SKIRMISH_COLORS[1 + (c - 1) % #SKIRMISH_COLORS]}
    end
    local w, h = skirmish_size(opts.w or 800, opts.h or 600)
    local map = bots_map({w = w, h = h, seed = seed, planets = opts.planets or 16,
                          mirror = #players == 2, players = players,
                          home_ships = opts.home_ships, home_prod = opts.home_prod})
    SK = {opts = opts, map = map, clock = 0, check = 0, over = false, bots = {},
          player = opts.player and map.users[1] or nil,
          play_state = opts.state or "play"}
    local first = opts.player and 2 or 1
    for i, b in ipairs(opts.bots or {}) do
        local user = map.users[first + i - 1]
        local focus = nil
        if b.focus and SK.player then focus = SK.player.n end
        SK.bots[i] = bots_add(user, b.level, {focus = focus, react = b.react})
    end
    k2.player = SK.player and SK.player.n or 0
    k2.speed = 1
    k2.ticks = 1
    k2.state = SK.play_state
    return SK
end

local function finish(result, winner)
    SK.over = true
    SK.result = result
    SK.winner = winner
    if SK.opts.on_end then SK.opts.on_end(result, winner) end
end

-- The match's frame: the bots, then every quarter second whether it ended.
-- bots_t, when given, is the time the bots see instead of t (nil: t; 0:
-- the bots wait).
function skirmish_loop(t, bots_t)
    if not SK or SK.over then return end
    t = tonumber(t) or 0
    SK.clock = SK.clock + t
    bots_t = tonumber(bots_t) or t
    if bots_t > 0 then bots_loop(bots_t) end
    SK.check = SK.check + math.max(t, bots_t)
    if SK.check < 0.25 then return end
    SK.check = 0
    local left = bots_players()
    if SK.player then
        local here = false
        for _, n in ipairs(left) do if n == SK.player.n then here = true end end
        if not here then finish("loss", left[1] or false)
        elseif #left == 1 then finish("win", SK.player.n) end
    elseif #left <= 1 then
        finish("over", left[1] or false)
    end
end

function skirmish_time()
    local s = math.floor(SK and SK.clock or 0)
    return string.format("%d:%02d", math.floor(s / 60), s % 60)
end

-- The pause page of every mod that plays a match: Escape or the pause icon
-- pauses (the program then shows the page over the match), Resume or a
-- second Escape goes back to play_state, Leave ends the mod. lines are the
-- page's text, or a function giving them when the page opens. Returns true
-- when the event was taken.
function skirmish_pause_event(e, play_state, lines)
    if type(e) ~= "table" then return false end
    local kind, value = e.type, e.value
    if kind == "pause" then
        if type(lines) == "function" then lines = lines() end
        k2.html = skirmish_page("Paused", lines, {{"Resume", "resume"}, {"Leave", "leave"}})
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

local function match_time_lines() return {"Match time " .. skirmish_time()} end

-- The pause page and its buttons while a match runs; the leave button and
-- the quit icon end the mod. Returns true when the event was taken.
function skirmish_event(e)
    if type(e) ~= "table" then return false end
    if SK and not SK.over and skirmish_pause_event(e, SK.play_state, match_time_lines) then return true end
    if e.type == "onclick" and e.value == "leave" then
        k2.state = "quit"
        return true
    end
    return false
end

-- The name of a user, for result pages.
function skirmish_name(n)
    if not n then return "nobody" end
    local ok, v = pcall(k2_item_get, n, "title_value")
    if ok and v then return v end
    return "player " .. tostring(n)
end

-- The usual end of a match: a page with the result, Again and Leave (the
-- mod answers "again" itself).
function skirmish_result(result, winner)
    local title, line
    if result == "win" then
        title, line = "Victory!", "You won in " .. skirmish_time() .. "."
    elseif result == "loss" then
        title, line = "Defeat", "You lost after " .. skirmish_time() .. "."
    elseif winner then
        title, line = skirmish_name(winner) .. " wins", "after " .. skirmish_time() .. "."
    else
        title, line = "Draw", "Nobody is left."
    end
    k2.status = ""
    k2.state = SK and SK.play_state == "scene" and "dialog" or "menu"
    k2.html = skirmish_page(title, {line}, {{"Again", "again"}, {"Leave", "leave"}})
end

-- A whole mod of one match after another: options(round) gives each new
-- match's options (seed: the parameter "seed" or the clock, plus the round;
-- end: skirmish_result; status: a first status line). Defines the mod's
-- init, loop and event; returns the function that starts a match.
function skirmish_mod(options)
    local round = 0
    local function start()
        round = round + 1
        k2.html = ""
        local o = options(round)
        o.seed = o.seed or (tonumber(k2.seed) or os.time()) + round
        o.on_end = o.on_end or skirmish_result
        skirmish_start(o)
        if o.status then k2.status = o.status end
    end
    init = start
    loop = skirmish_loop
    event = function(e)
        if skirmish_event(e) then return end
        if type(e) == "table" and e.type == "onclick" and e.value == "again" then start() end
    end
    return start
end
