-- A dedicated match server: hosts a map of neutral planets and home planets
-- and gives every player who joins a user of their own and a home planet.
--
--   kestro2 -headless -mod mod_server.lua -port 23099
--
-- Parameters (command-line pairs): -port (default 23099), -seed (map seed,
-- default 1), -homes (home planets, 2..12, default 4), -planets (neutral
-- planets, default 24), -password (join password, default none), -bots
-- (computer players in the empty seats, 0..11; default 0 on a dedicated
-- server, every empty seat when started from the game), -level (their
-- level: easy, normal or hard; default normal).
--
-- Started from the game (not headless), the one at the keyboard plays the
-- first home and computer players hold the other seats; a joiner takes over
-- a computer player's seat, which a computer player takes back when the
-- joiner leaves. Joiners beyond the last free home planet watch. On a
-- dedicated server without bots, a fresh map waits for the next player
-- when the last one leaves.
require("mod_bots")
require("mod_skirmish")

local DEFAULT_PORT = 23099
local COLORS = {0x0000ff, 0xff0000, 0xffff00, 0x00ffff, 0xff00ff, 0xff8000,
                0x00ff00, 0x8000ff, 0x0080ff, 0xff0080, 0x80ff00, 0xffffff}

local SERVER = {}

local function number_param(name, default, lo, hi)
    local v = tonumber(k2[name]) or default
    if v ~= v then v = default end
    v = math.floor(v)
    if v < lo then v = lo end
    if v > hi then v = hi end
    return v
end

-- A small generator of our own so the map depends on the seed only.
local function rng(seed)
    local s = seed % 2147483647
    if s <= 0 then s = s + 2147483646 end
    return function()
        s = (s * 16807) % 2147483647
        return s / 2147483647
    end
end

local function map_new()
    k2.game_reset()
    local homes = number_param("homes", 4, 2, #COLORS)
    local planets = number_param("planets", 24, 0, 200)
    local rand = rng(number_param("seed", 1, 1, 2147483646))
    local w, h = 800, 600
    k2.view_set(0, 0, w, h)
    k2.bounds_set(0, 0, w, h)
    SERVER.neutral = k2.new_user("neutral", 0x555555, nil)
    SERVER.neutral.user_neutral = true
    for _ = 1, planets do
        k2.new_planet(SERVER.neutral, rand() * w, rand() * h,
                      15 + math.floor(rand() * 50), math.floor(rand() * 30))
    end
    SERVER.homes = {}
    for i = 1, homes do
        local a = (i - 1) / homes * 2 * math.pi
        local p = k2.new_planet(SERVER.neutral, w / 2 + math.cos(a) * w * 0.4,
                                h / 2 + math.sin(a) * h * 0.4, 100, 100)
        SERVER.homes[i] = {planet = p, uid = nil}
    end
    k2.planets_settle(0, 0, w, h)
    SERVER.users = {}  -- uid -> {user, home}
    SERVER.players = 0
    bots_reset(number_param("seed", 1, 1, 2147483646))
    k2.state = "empty"
    seat_local()
    seat_bots()
end

-- The player at the keyboard of a server started from the game.
function seat_local()
    if k2.headless == 1 then return end
    local home = SERVER.homes[1]
    local user = k2.new_user(k2.name ~= nil and k2.name ~= "" and k2.name or "you", COLORS[1], nil)
    home.planet:planet_chown(user)
    home.planet.ships_value = 100
    home.uid = "$local"
    home.user = user
    k2.player = user
    k2.state = "play"
end

local BOT_NAMES = {"Vega", "Rigel", "Deneb", "Altair", "Mira", "Castor", "Pollux", "Sirius",
                   "Antares", "Electra", "Lyra", "Nash"}

-- Computer players in the empty seats, as many as -bots asks.
function seat_bots()
    local default = k2.headless == 1 and 0 or #SERVER.homes
    local count = number_param("bots", default, 0, #COLORS)
    local level = k2.level
    if level ~= "easy" and level ~= "hard" then level = "normal" end
    for i, home in ipairs(SERVER.homes) do
        if count <= 0 then break end
        if home.uid == nil and home.bot == nil then
            local user = home.user
            if user == nil then
                user = k2.new_user(BOT_NAMES[i], COLORS[i], nil)
                home.planet:planet_chown(user)
                home.planet.ships_value = 100
                home.user = user
            end
            home.bot = bots_add(user, level)
            count = count - 1
        end
    end
end

-- A seat for a joiner: a free home first, else one a computer player holds.
local function seat(uid)
    for i, home in ipairs(SERVER.homes) do
        if home.uid == nil and home.bot == nil then return i, home end
    end
    for i, home in ipairs(SERVER.homes) do
        if home.uid == nil and home.bot ~= nil then return i, home end
    end
    return nil
end

local function join(uid, name)
    local entry = SERVER.users[uid]
    if entry == nil then
        entry = {}
        SERVER.users[uid] = entry
        SERVER.players = SERVER.players + 1
        local i, home = seat(uid)
        if home ~= nil then
            home.uid = uid
            local user
            if home.bot ~= nil then
                -- The joiner takes over the computer player and all it has.
                bots_remove(home.user)
                home.bot = nil
                user = home.user
                user.title_value = name
            else
                user = k2.new_user(name, COLORS[i], nil)
                home.planet:planet_chown(user)
                home.planet.ships_value = 100
                home.planet:sync()
            end
            user.user_uid = uid
            user.has_player = true
            home.user = user
            user:sync()
            entry.user = user
            entry.home = i
        end
    end
    k2.state = "play"
    if entry.user ~= nil then
        k2.net_send(uid, "color", tostring(entry.user.render_color))
    end
    k2.net_send(uid, "state", "play")
end

local function leave(uid)
    local entry = SERVER.users[uid]
    if entry == nil then return end
    SERVER.users[uid] = nil
    SERVER.players = SERVER.players - 1
    if entry.home ~= nil then
        local home = SERVER.homes[entry.home]
        home.uid = nil
        -- The planets stay with the departed user; the seat is free again,
        -- and a computer player takes it over when the server has them.
        if home.user ~= nil then
            home.user.user_uid = ""
            home.user.has_player = false
        end
        if number_param("bots", k2.headless == 1 and 0 or 1, 0, #COLORS) > 0 and home.user ~= nil then
            local level = k2.level
            if level ~= "easy" and level ~= "hard" then level = "normal" end
            home.bot = bots_add(home.user, level)
        else
            home.user = nil
        end
    end
    if SERVER.players <= 0 and k2.headless == 1 and #bots_list() == 0 then map_new() end
end

function init()
    k2.speed = 1
    k2.ticks = 1
    map_new()
    k2.net_host(number_param("port", DEFAULT_PORT, 0, 65535), k2.password or "")
end

function loop(t) bots_loop(t) end

-- Events come from the network: anything unexpected is ignored.
function event(e)
    if type(e) ~= "table" then return end
    -- The player at the keyboard pauses with Escape; the match goes on.
    if k2.headless ~= 1 and skirmish_pause_event(e, "play", {"The match goes on meanwhile."}) then return end
    local kind, uid = e.type, e.uid
    if type(kind) ~= "string" or type(uid) ~= "string" or uid == "" then return end
    if kind == "net:join" or kind == "net:rejoin" then
        local name = e.name
        if type(name) ~= "string" or name == "" then name = uid end
        join(uid, string.sub(name, 1, 15))
    elseif kind == "net:leave" then
        leave(uid)
    end
end
