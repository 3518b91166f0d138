-- A dedicated match server: hosts a map of neutral planets and home planets
-- (the seats). Computer players hold the seats; every player who joins takes
-- one over, with all it has, and gives it back when they leave.
--
--   kestro2 -headless -mod mod_server.lua -port 23099
--
-- Parameters (command-line pairs): -port (default 23099), -seed (the first
-- map's seed, default 1; each new map takes the next), -homes (seats,
-- 2..12, default 4), -planets (neutral planets, default 24), -password
-- (join password, default none), -bots (seats that computer players hold,
-- 0..12; default every seat, -bots 0 for none), -level (their level: easy,
-- normal or hard; default normal), -pace (the match runs 1..8 times as
-- fast, default 1).
--
-- Neutral planets do not grow, as on every practice map. A joiner takes a
-- free seat first, else one a computer player holds; when the joiner leaves,
-- a computer player takes the seat back (as long as fewer than -bots hold
-- one), else the seat waits free with all the user had, for the next
-- joiner (who takes it over as from a computer player). Joiners beyond the
-- last seat watch. The computer players wait while nobody plays. A match ends when the last
-- player leaves or only one user is left; a fresh map then waits for the
-- next players (those still connected play it at once). At the end of a
-- match every player is told who won ("result"); the computer players of
-- the next map wait until every seated player who was told has pressed
-- Play on (the client sends "play_on") or left, or RESULT_BOUND seconds
-- have passed. The built-in online client is known by its greeting
-- ("opts", "cookie", "session", "vinfo", sent after every join, whether it
-- comes as to its home server or through a star, which adds "request"):
-- it gets the pause page it shows when its player presses Escape, and as
-- it shows no result page, it is told who won on its status line (for
-- RESULT_STATUS seconds) and in its chat, and its players count as back at
-- once. A seat a computer player took over from a departed player carries
-- the computer player's name, so a win is named after the computer player.
--
-- Chat: a player's line ("message") goes to the other players as "chat",
-- in the online client's form {uid, value, color}, with the sender's name
-- and colour. A client that asks for it ("own_lines", as mod_client.lua
-- does; the server answers "own_lines") gets its own lines back as the
-- others get them and shows nothing itself. The built-in online client
-- shows its player's line itself as it is sent, so it is not sent back;
-- a line that client takes for a command of its own (a leading "." other
-- than ".me ", or a letter m, t, c, b or r and a blank) and does not show
-- goes to the sender too, as this server has no such commands. "/me text"
-- (".me text") is an action; other lines with a leading "/" are commands
-- and go nowhere. Every player gets a chat colour ("color"; white for a
-- watcher), which the built-in online client waits for before it shows its
-- own lines. Names and lines are valid UTF-8 without control or format
-- characters (bidirectional overrides and the like), cut on a character
-- boundary. A sender whose line was cut is told, in a line only they see;
-- one whose client shows its own lines itself is told what the others see
-- (also, once, when its name may have been cut). Each player may send
-- CHAT_PER_SECOND lines a second, and relaying, which costs a send to each
-- recipient, has a budget for the whole server (RELAY_PER_SECOND sends a
-- second), shared evenly among the addresses whose players chat (the
-- players joined from one address split one share): a crowd cannot slow
-- the match, however many players it joins, and a player who chats less
-- than their share keeps their lines while others flood.
-- A sender past either limit is told once a second, in a line only they
-- see, and the log counts the lines dropped.
--
-- Started from the game (not headless), the one at the keyboard plays the
-- first seat and the match never waits.
--
-- The log tells the operator when a match starts and ends, who joins and
-- leaves (uid, name, seat), who is carried over to the next map (and to
-- which seat), when the computer players start after a result,
-- and what they say (at most CHAT_PER_SECOND chat lines a second; the count
-- of the others follows, and so does the count of lines over the limit).
require("mod_bots")
require("mod_skirmish")

-- The computer players of the match being hosted, reached only through this
-- table; each fresh map gets a roster of its own.
local bots = {roster = nil}
function bots.reset(seed)
    bots.roster = mod_bots.new(seed)
    SERVER.bots = bots.roster
end
function bots.add(user, level) return bots.roster:add(user, level) end
function bots.remove(user) bots.roster:remove(user) end
function bots.loop(t) if bots.roster then bots.roster:loop(t) end end
function bots.winner()
    if bots.roster == nil then return nil end
    return bots.roster:winner()
end

local DEFAULT_PORT = 23099
local COLORS = {0x0000ff, 0xff0000, 0xffff00, 0x00ffff, 0xff00ff, 0xff8000,
                0x00ff00, 0x8000ff, 0x0080ff, 0xff0080, 0x80ff00, 0xffffff}
local BOT_NAMES = {"Vega", "Rigel", "Deneb", "Altair", "Mira", "Castor", "Pollux", "Sirius",
                   "Antares", "Electra", "Lyra", "Nash"}
-- Seconds of match time between two looks for a winner.
local WINNER_EVERY = 1
-- Seconds that the computer players of the next map wait at most after a
-- match ended, while players read the result (seconds of the clock on the
-- wall, however fast -pace runs the match); they start earlier once every
-- seated player has pressed Play on or left.
local RESULT_BOUND = 60
-- A chat line is cut to CHAT_MAX bytes and a name to NAME_MAX; a player
-- sends at most CHAT_PER_SECOND lines a second.
local CHAT_MAX = 200
local NAME_MAX = 15
local CHAT_PER_SECOND = 5
-- The log's budget of chat lines, shared as the relay's is (below): the
-- whole server writes LOG_PER_SECOND lines a second (LOG_HOLD seconds of
-- it at once), and each source that chats earns an even share of it, but
-- at least LOG_LEAST lines a second, more than a player says for long. A
-- source earns its share by what it says, not only by what is written:
-- so a crowd, which says far more, never has a whole share, and a quiet
-- source's lines are written however many crowds chat.
local LOG_PER_SECOND = 10
local LOG_HOLD = 0.5
local LOG_LEAST = 2
-- The relay's budget: sends (one line to one player) a second for the
-- whole server, far past what a full match chatting at its limit needs.
-- Each source that chats (an address, whatever number of players joined
-- from it) earns an even share a second, up to a second's share (at least
-- one line) at once; the server spends at most RELAY_HOLD seconds of its
-- budget at once, and a source that has not spent its share recently may
-- go that much past it.
local RELAY_PER_SECOND = 20000
local RELAY_HOLD = 0.25
-- The colour of the lines the server tells a player only.
local NOTICE_COLOR = 0xff8080
-- The chat colour of a player without a seat (a watcher).
local WATCHER_COLOR = 0xffffff
-- The colour of the chat line that tells a built-in online client's player
-- who won, and the seconds of the wall clock its status line says it too.
local RESULT_COLOR = 0xffff80
local RESULT_STATUS = 10

-- The match being hosted; SERVER.bots is its roster of computer players.
-- A changed mod file is loaded again into the running server without a
-- new init, so what is kept lives in SERVER and survives that.
SERVER = SERVER or {}
bots.roster = SERVER.bots

-- What lasts from one map to the next: how many maps were made (the seed
-- series), the chat's rate counts of the current second and the relay's
-- budget.
local series = SERVER.series or {maps = 0}
local chat_rate = SERVER.chat_rate or {second = nil, sent = {}}
-- clock: seconds of frames (the wall clock as the loop sees it); drops:
-- lines dropped this second, by cause, uid -> count; unlogged: lines not
-- written this second, by source -> {count, uid}.
chat_rate.clock = chat_rate.clock or 0
chat_rate.drops = chat_rate.drops or {rate = {}, busy = {}}
chat_rate.unlogged = chat_rate.unlogged or {}
-- Counts that an older copy of this file kept: nothing counts them any more.
chat_rate.from, chat_rate.where, chat_rate.dropped = nil, nil, nil
chat_rate.logged, chat_rate.quiet = nil, nil
-- A budget shared by sources: the server's tokens (as of at), each
-- spending source's share (source -> {tokens, at, full}), the sources that
-- spent this second and the last one's count; its numbers (rate, hold,
-- least) and whether a line refused for the server's budget still costs
-- its share (pays_refused).
local function budget_new()
    return {tokens = nil, at = 0, shares = {}, senders = {}, sender_count = 0, last_senders = 0}
end
-- The relay's budget; besides, each connection's source (source), who
-- gets their own lines back (own) and who was told their name (named).
local relay = SERVER.relay or budget_new()
relay.source, relay.own, relay.named = relay.source or {}, relay.own or {}, relay.named or {}
-- The log's budget of chat lines.
local chat_log = SERVER.chat_log or budget_new()
SERVER.series, SERVER.chat_rate, SERVER.relay, SERVER.chat_log = series, chat_rate, relay, chat_log

local function number_param(name, default, lo, hi)
    local v = tonumber(k2[name]) or default
    if v ~= v then v = default end
    v = math.floor(v)
    if v < lo then v = lo end
    if v > hi then v = hi end
    return v
end

local function level_param()
    local level = k2.level
    if level ~= "easy" and level ~= "hard" then level = "normal" end
    return level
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

-- Text from the network as we pass it on: valid UTF-8 only (a byte that
-- starts no well-formed character is dropped), control characters (C0, C1,
-- line and paragraph separators) become `control`, format characters
-- (bidirectional embeddings, overrides and isolates, zero-width characters,
-- the byte order mark, tags) are dropped.
local function format_char(c)
    return c == 0xAD or c == 0x61C or c == 0x180E or (c >= 0x200B and c <= 0x200F) or
           (c >= 0x202A and c <= 0x202E) or (c >= 0x2060 and c <= 0x206F) or c == 0xFEFF or
           (c >= 0xFFF9 and c <= 0xFFFB) or (c >= 0xE0000 and c <= 0xE007F)
end
local function clean_text(s, control)
    local out, i, n = {}, 1, #s
    while i <= n do
        local b = s:byte(i)
        local len, c
        if b < 0x80 then len, c = 1, b
        elseif b >= 0xC2 and b <= 0xDF then len, c = 2, b - 0xC0
        elseif b >= 0xE0 and b <= 0xEF then len, c = 3, b - 0xE0
        elseif b >= 0xF0 and b <= 0xF4 then len, c = 4, b - 0xF0
        end
        local ok = len ~= nil and i + len - 1 <= n
        if ok then
            for j = i + 1, i + len - 1 do
                local x = s:byte(j)
                if x < 0x80 or x > 0xBF then ok = false; break end
                c = c * 64 + (x - 0x80)
            end
        end
        if ok and ((len == 3 and c < 0x800) or (len == 4 and (c < 0x10000 or c > 0x10FFFF)) or
                   (c >= 0xD800 and c <= 0xDFFF)) then
            ok = false
        end
        if not ok then
            i = i + 1
        else
            if c < 0x20 or c == 0x7F or (c >= 0x80 and c <= 0x9F) or c == 0x2028 or c == 0x2029 then
                out[#out + 1] = control
            elseif not format_char(c) then
                out[#out + 1] = s:sub(i, i + len - 1)
            end
            i = i + len
        end
    end
    return table.concat(out)
end

-- Valid UTF-8 text cut to at most max bytes, never inside a character.
local function cut_text(s, max)
    if #s <= max then return s end
    local i = max + 1
    while i > 1 and s:byte(i) >= 0x80 and s:byte(i) < 0xC0 do i = i - 1 end
    return s:sub(1, i - 1)
end

-- Whether s ends inside a character: its last lead byte wants more bytes
-- than follow it.
local function broken_tail(s)
    local n = #s
    local i = n
    while i > 1 and i > n - 3 and s:byte(i) >= 0x80 and s:byte(i) < 0xC0 do i = i - 1 end
    local b = s:byte(i) or 0
    local len = b >= 0xF0 and 4 or b >= 0xE0 and 3 or b >= 0xC0 and 2 or 1
    return n - i + 1 < len
end

-- A player's name as others see it: clean, at most NAME_MAX bytes. Second,
-- whether it was cut: true when it is known to be, here or on its way (the
-- transport holds NAME_MAX bytes, and a name that fills them and ends
-- inside a character was cut there); "maybe" for a name that fills them
-- with whole characters, which the sender's client may or may not have
-- cut (nothing that reaches the server tells); else false.
local function clean_name(name, uid)
    if type(name) ~= "string" then name = "" end
    local clean = clean_text(name:sub(1, 4 * NAME_MAX), "?")
    local cut = #clean > NAME_MAX or #name > 4 * NAME_MAX or (#name >= NAME_MAX and broken_tail(name))
    if not cut and #name >= NAME_MAX then cut = "maybe" end
    name = cut_text(clean, NAME_MAX)
    if name:match("^%s*$") then name, cut = cut_text(clean_text(uid, "?"), NAME_MAX), false end
    if name == "" then name = "?" end
    return name, cut
end

-- The operator's log line (the console's lines reach the program log).
-- Texts from the network are shown cleaned (control characters as "?"),
-- so a name cannot start a line of its own or turn the line around.
local function note(fmt, ...)
    local args = {...}
    for i = 1, select("#", ...) do
        if type(args[i]) == "string" then args[i] = clean_text(args[i], "?") end
    end
    print(string.format(fmt, table.unpack(args, 1, select("#", ...))))
end

local function bots_seated()
    local c = 0
    for _, home in ipairs(SERVER.homes) do
        if home.bot ~= nil then c = c + 1 end
    end
    return c
end

-- A computer player for the seat; it keeps the seat's user (and all it
-- has) when there is one.
local function seat_bot(i, home)
    local user = home.user
    if user == nil then
        user = k2.new_user(BOT_NAMES[i], COLORS[i], nil)
        home.planet:planet_chown(user)
        home.planet.ships_value = 100
        home.user = user
    end
    home.bot = bots.add(user, level_param())
    -- Whatever the seat wins from now on is the computer player's.
    if user.title_value ~= BOT_NAMES[i] then
        user.title_value = BOT_NAMES[i]
        user:sync()
    end
end

-- The player at the keyboard of a server started from the game.
local function seat_local()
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

-- Computer players in the empty seats, as many as -bots asks.
local function seat_bots()
    for i, home in ipairs(SERVER.homes) do
        if bots_seated() >= SERVER.bot_count then break end
        if home.uid == nil and home.bot == nil then seat_bot(i, home) end
    end
end

local function map_new()
    k2.game_reset()
    local homes = number_param("homes", 4, 2, #COLORS)
    local planets = number_param("planets", 24, 0, 200)
    local seed = (number_param("seed", 1, 1, 2147483646) - 1 + series.maps) % 2147483646 + 1
    series.maps = series.maps + 1
    local rand = rng(seed)
    local w, h = 800, 600
    k2.view_set(0, 0, w, h)
    k2.bounds_set(0, 0, w, h)
    SERVER.neutral = k2.new_user("neutral", 0x555555, nil)
    SERVER.neutral.user_neutral = true
    SERVER.neutral.ships_production_enabled = false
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
    SERVER.users = {}  -- uid -> {user, home, name}
    SERVER.players = 0
    SERVER.bot_count = number_param("bots", homes, 0, #COLORS)
    SERVER.description = string.format("seed %d, %d seats, %d neutral planets", seed, homes, planets)
    SERVER.next_look = WINNER_EVERY
    SERVER.clock = 0
    SERVER.bots_wait = 0
    SERVER.reading = {}  -- uid -> true: told the result, not back yet
    SERVER.contested = false
    bots.reset(seed)
    k2.state = "empty"
    seat_local()
    seat_bots()
    if k2.state == "play" then note("match: started (%s)", SERVER.description) end
end

-- A seat for a joiner: a free home first, else one a computer player
-- holds; a seat whose user still holds a planet or a fleet before one whose
-- user has lost everything (where the joiner could only wait).
local function seat()
    local function in_play(home)
        if home.user == nil then return true end
        local s = bots.roster:standing(home.user)
        return s.planets > 0 or s.fleets > 0
    end
    for _, any in ipairs({false, true}) do
        for i, home in ipairs(SERVER.homes) do
            if home.uid == nil and home.bot == nil and (any or in_play(home)) then return i, home end
        end
        for i, home in ipairs(SERVER.homes) do
            if home.uid == nil and home.bot ~= nil and (any or in_play(home)) then return i, home end
        end
    end
    return nil
end

-- The match waiting for its first player starts.
local function match_start()
    if k2.state ~= "play" then
        k2.state = "play"
        note("match: started (%s)", SERVER.description)
    end
end

-- A player joins ("join", "rejoin"), or is carried over to the next map
-- ("carry": the players still here when a match ends).
local function join(uid, name, kind, name_cut)
    local entry = SERVER.users[uid]
    if entry == nil then
        entry = {name = name, name_cut = name_cut}
        SERVER.users[uid] = entry
        SERVER.players = SERVER.players + 1
        local i, home = seat()
        if home ~= nil then
            home.uid = uid
            local user
            if home.user ~= nil then
                -- The joiner takes over the seat's user and all it has: a
                -- computer player's, or that of the player who left it.
                if home.bot ~= nil then bots.remove(home.user) end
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
    -- A connection made anew greets again and wants its page again.
    if kind == "rejoin" then entry.paged = nil end
    local what = kind == "carry" and "carried over" or kind
    if entry.home ~= nil then
        note("%s: uid %s, name %s, seat %d", what, uid, entry.name, entry.home)
    else
        note("%s: uid %s, name %s, no free seat: watches", what, uid, entry.name)
    end
    match_start()
    -- The chat colour, also for a watcher: the built-in online client shows
    -- its player's own lines only once it has one.
    k2.net_send(uid, "color", tostring(entry.user ~= nil and entry.user.render_color or WATCHER_COLOR))
    if k2.ticks ~= 1 then k2.net_send(uid, "ticks", tostring(k2.ticks)) end
    k2.net_send(uid, "state", "play")
end

local function leave(uid)
    local entry = SERVER.users[uid]
    if entry == nil then return end
    SERVER.users[uid] = nil
    SERVER.players = SERVER.players - 1
    if SERVER.reading then SERVER.reading[uid] = nil end
    if entry.home == nil then
        note("leave: uid %s, name %s, watched", uid, entry.name)
    else
        local i = entry.home
        local home = SERVER.homes[i]
        home.uid = nil
        -- The planets stay with the departed user; a computer player takes
        -- the seat over when fewer than -bots hold one.
        if home.user ~= nil then
            home.user.user_uid = ""
            home.user.has_player = false
        end
        if bots_seated() < SERVER.bot_count and home.user ~= nil then
            seat_bot(i, home)
            note("leave: uid %s, name %s, seat %d: a computer player takes it over", uid, entry.name, i)
        else
            -- The seat waits with the user's planets for the next joiner.
            note("leave: uid %s, name %s, seat %d: free", uid, entry.name, i)
        end
    end
    if SERVER.players <= 0 and k2.headless == 1 then
        note("match: ended, everybody left; a fresh map waits")
        map_new()
    end
end

-- A line only uid sees, from the server (a notice unless colour says else).
local function tell(uid, text, color)
    k2.net_send(uid, "chat", json.encode({uid = "", color = color or NOTICE_COLOR, value = text}))
end

-- Only one user left: the match is over, and the players still here play
-- the next one.
local function look_for_winner()
    local winner = bots.winner()
    if winner == nil then
        SERVER.contested = true
        return
    end
    -- A lone player on a server without computer players has won nothing.
    if not SERVER.contested or SERVER.players <= 0 then return end
    local name = "nobody"
    if winner then name = k2_item_get(winner, "title_value") or "?" end
    note("match: ended, %s won", tostring(name))
    local again, told = {}, {}
    for uid, entry in pairs(SERVER.users) do
        again[#again + 1] = {uid, entry.name, entry.name_cut}
        local won = winner and entry.user ~= nil and entry.user.n == winner or false
        if entry.online then
            -- The built-in online client has no result page: its status
            -- line says it for a while, and its chat keeps it.
            local said = won and "You won the match." or tostring(name) .. " won the match."
            tell(uid, said .. " The next match is on a new map.", RESULT_COLOR)
            told[uid] = said
        else
            k2.net_send(uid, "result", json.encode({winner = tostring(name), won = won}))
        end
    end
    table.sort(again, function(a, b) return a[1] < b[1] end)
    local online = {}
    for uid, entry in pairs(SERVER.users) do online[uid] = entry.online end
    map_new()
    SERVER.bots_wait = RESULT_BOUND
    SERVER.status_told, SERVER.status_left = told, RESULT_STATUS
    -- The players play on: the new match starts with them, and nobody
    -- joined (the log says where each one sits now).
    match_start()
    for _, p in ipairs(again) do
        join(p[1], p[2], "carry", p[3])
        local entry = SERVER.users[p[1]]
        entry.online = online[p[1]]
        -- The computer players wait for the seated players who read the
        -- result (the built-in online client shows none).
        if entry.home ~= nil and not entry.online then SERVER.reading[p[1]] = true end
    end
    -- After the new map's reset, which clears a client's status line.
    for uid, said in pairs(told) do k2.net_send(uid, "status", said) end
end

-- The status lines that say who won are cleared once their time is up
-- (for the players still here); t is a step's match time.
local function result_status_clear(t)
    if SERVER.status_left == nil then return end
    SERVER.status_left = SERVER.status_left - t / math.max(1, tonumber(k2.ticks) or 1)
    if SERVER.status_left > 0 then return end
    for uid in pairs(SERVER.status_told or {}) do
        if SERVER.users[uid] ~= nil then k2.net_send(uid, "status", "") end
    end
    SERVER.status_told, SERVER.status_left = nil, nil
end

-- A player pressed Play on on the result page.
local function play_on(uid)
    if SERVER.reading then SERVER.reading[uid] = nil end
end

-- Whether the computer players wait after a result: while a seated player
-- reads it, up to RESULT_BOUND seconds. Their start is logged.
local function bots_waiting(t)
    if SERVER.bots_wait <= 0 then return false end
    SERVER.bots_wait = SERVER.bots_wait - t / math.max(1, tonumber(k2.ticks) or 1)
    local left = 0
    for _ in pairs(SERVER.reading or {}) do left = left + 1 end
    local why
    if left == 0 then
        why = "every player is back from the result"
    elseif SERVER.bots_wait <= 0 then
        why = string.format("%d s passed; %d player(s) still on the result page", RESULT_BOUND, left)
    else
        return true
    end
    SERVER.bots_wait = 0
    SERVER.reading = {}
    if bots_seated() > 0 then
        note("match: the computer players start (%s)", why)
    else
        note("match: %s (no computer player holds a seat)", why)
    end
    return false
end

-- The built-in online client greets the server after every join; the
-- first greeting of a connection (or its "request", after a star's Play)
-- marks it, and it gets the page it shows when its player pauses.
local GREETING = {["net:opts"] = true, ["net:cookie"] = true, ["net:session"] = true, ["net:vinfo"] = true,
                  ["net:request"] = true}
local function online_client(uid)
    local entry = SERVER.users[uid]
    if entry == nil or entry.paged then return end
    entry.online, entry.paged = true, true
    play_on(uid)
    k2.net_send(uid, "html", mod_skirmish.page("Paused", {"The match goes on meanwhile."},
                                               {{"Resume", "resume"}, {"Leave", "leave"}}))
end

-- Why lines are dropped: what the sender is told (once a second) and how
-- the log names it.
local DROPS = {
    rate = {text = string.format("Chat is limited to %d lines a second: lines sent faster are not " ..
                                 "shown to anybody.", CHAT_PER_SECOND),
            log = "over the rate limit"},
    busy = {text = "Chat is busy: lines past your share of what the server relays are not shown " ..
                   "to anybody.",
            log = "over the relay budget"},
}

-- The chat's clock goes on by a step's share of the frame (k2.ticks steps
-- make a frame of the wall clock).
local function chat_clock(t)
    t = tonumber(t)
    if t ~= nil and t > 0 and t <= 1 then
        chat_rate.clock = chat_rate.clock + t / math.max(1, tonumber(k2.ticks) or 1)
    end
end

-- A new second of a shared budget: the sources that spend in it are
-- counted anew.
local function budget_second(budget)
    budget.last_senders, budget.senders, budget.sender_count = budget.sender_count, {}, 0
    -- A share that has earned back all it holds is no different from none.
    local rate = math.max(budget.least, budget.rate / math.max(1, budget.last_senders))
    for source, share in pairs(budget.shares) do
        if share.tokens + (chat_rate.clock - share.at) * rate >= (share.full or 0) then budget.shares[source] = nil end
    end
end

-- Starts a new second of the chat's counts; the log hears how many lines
-- it did not show in the last one (naming a uid of the address that lost
-- most), and how many were dropped.
local function chat_second()
    local now = math.floor(chat_rate.clock)
    if chat_rate.second == now then return end
    local total, sources, most, most_uid = 0, 0, 0, nil
    for _, c in pairs(chat_rate.unlogged) do
        total, sources = total + c.count, sources + 1
        if c.count > most or (c.count == most and c.uid < most_uid) then most, most_uid = c.count, c.uid end
    end
    if total > 0 then
        note("chat: %d more lines not logged (%d from the address of uid %s; %d address(es))", total, most,
             most_uid, sources)
    end
    chat_rate.unlogged = {}
    for _, cause in ipairs({"rate", "busy"}) do
        local total, senders, most, most_uid = 0, 0, 0, nil
        for uid, c in pairs(chat_rate.drops[cause]) do
            total, senders = total + c, senders + 1
            if c > most or (c == most and most_uid ~= nil and uid < most_uid) then most, most_uid = c, uid end
        end
        if total > 0 then
            note("chat: %d lines %s dropped (%d from uid %s; %d sender(s))", total, DROPS[cause].log, most,
                 most_uid, senders)
        end
        chat_rate.drops[cause] = {}
    end
    chat_rate.second, chat_rate.sent = now, {}
    budget_second(relay)
    budget_second(chat_log)
end

-- s without Lua's blanks at either end. Only anchored patterns, the end's
-- on a reversed copy: a run of blanks costs one pass (a pattern such as
-- "^%s*(.-)%s*$" tries a run inside the text again from each of its
-- blanks, and a run of n blanks costs n * n / 2 steps).
local function trim(s)
    local first = #s:match("^%s*") + 1
    if first > #s then return "" end
    return s:sub(first, #s - #s:reverse():match("^%s*"))
end

-- A chat line as it goes out: no control characters, at most CHAT_MAX
-- bytes (a cut never splits a character), trimmed; nil when nothing is
-- left. Second, whether it was cut.
local function chat_text(text)
    if type(text) ~= "string" then return nil end
    -- Far past the cut: what follows cannot reach anybody.
    text = trim(clean_text(text:sub(1, 4 * CHAT_MAX), " "))
    local cut = #text > CHAT_MAX
    text = trim(cut_text(text, CHAT_MAX))
    if text == "" then return nil end
    return text, cut
end

-- A line trimmed as the players' clients trim it when it is typed, before
-- anything is cleaned: Lua's blanks at both ends, then cut far past
-- CHAT_MAX. Only the line's first TYPED_MAX bytes are looked at, so that
-- a line of any length (60 KB of blanks and a letter) costs what a line
-- of TYPED_MAX bytes does; a line that an honest client sends, whose
-- blanks at the start it trims, keeps all that can reach anybody.
local TYPED_MAX = 8 * CHAT_MAX
local function typed_text(text)
    return trim(text:sub(1, TYPED_MAX)):sub(1, 4 * CHAT_MAX)
end

-- A line dropped (cause "rate" or "busy"): counted for the log; the
-- sender hears it once a second, in a line only they see.
local function chat_drop(uid, cause)
    local counts = chat_rate.drops[cause]
    local dropped = counts[uid] or 0
    counts[uid] = dropped + 1
    if dropped == 0 then tell(uid, DROPS[cause].text) end
end

-- The source whose share pays for uid's lines: the address uid joined
-- from, as the program's opaque key for it (the same for every uid joined
-- from that address, and no address is ever told to the mod); a uid
-- without an address (a player in this process) is a source of its own.
local function relay_source(uid)
    local source = relay.source[uid]
    if source == nil then
        local key = k2_ext_call("kestro2:net:source", uid)
        if type(key) == "string" and key ~= "" then source = "@" .. key else source = "=" .. uid end
        relay.source[uid] = source
    end
    return source
end

-- The budget's tokens and uid's source's share as earned up to now; the
-- share's `full` is a second's share, or at least `cost`.
local function budget_share(budget, uid, cost)
    local now, hold = chat_rate.clock, budget.rate * budget.hold
    if budget.tokens == nil or now < budget.at then budget.tokens, budget.at = hold, now end
    budget.tokens = math.min(hold, budget.tokens + (now - budget.at) * budget.rate)
    budget.at = now
    local source = relay_source(uid)
    if not budget.senders[source] then
        budget.senders[source] = true
        budget.sender_count = budget.sender_count + 1
    end
    local rate = math.max(budget.least, budget.rate / math.max(1, budget.sender_count, budget.last_senders))
    local full = math.max(cost, rate)
    local share = budget.shares[source]
    if share == nil or now < share.at then
        share = {tokens = full, at = now}
        budget.shares[source] = share
    end
    share.tokens = math.min(full, share.tokens + (now - share.at) * rate)
    share.at, share.full = now, full
    return share
end

-- Whether the budget lets uid's source spend `cost`; when it does, it is
-- spent. A source may spend what its share earned while the server's
-- budget lasts; one that has not spent its share for a while (the share is
-- whole) goes even when others have spent the server's budget, up to
-- `hold` seconds of it past its end.
local function budget_spend(budget, uid, cost)
    if cost <= 0 then return true end
    local share, hold = budget_share(budget, uid, cost), budget.rate * budget.hold
    if share.tokens < cost then return false end
    if budget.tokens < cost and (share.tokens < share.full or budget.tokens - cost < -hold) then
        if budget.pays_refused then share.tokens = share.tokens - cost end
        return false
    end
    share.tokens = share.tokens - cost
    budget.tokens = budget.tokens - cost
    return true
end

-- What uid's source did that the budget is not asked for (a line the
-- relay dropped, for the log's budget) costs its share as a refused line
-- of that budget does, and nothing of the server's.
local function budget_charge(budget, uid, cost)
    local share = budget_share(budget, uid, cost)
    if budget.pays_refused and share.tokens >= cost then share.tokens = share.tokens - cost end
end
-- The relay's: sends (one line to one player), shared evenly; a line it
-- refuses costs the share nothing.
relay.rate, relay.hold, relay.least, relay.pays_refused = RELAY_PER_SECOND, RELAY_HOLD, 0, false
-- The log's: chat lines written. A line refused for the server's budget,
-- or dropped by the relay, still costs its source's share, which so
-- measures what the source says: the shares of all sources (at least
-- LOG_LEAST a second each) may earn more than the server's budget, and a
-- crowd's would stay whole, and pass the budget's end, if only what was
-- written cost them (the relay lets each address say no more than its
-- share of the relay, which may be less than LOG_LEAST).
chat_log.rate, chat_log.hold, chat_log.least, chat_log.pays_refused = LOG_PER_SECOND, LOG_HOLD, LOG_LEAST, true

-- What the relay keeps about a connection ends with it; its source's share
-- stays (the other players of its address spend it, and a sender cannot
-- refill it by joining again).
local function relay_forget(uid)
    relay.source[uid], relay.own[uid], relay.named[uid] = nil, nil, nil
end

-- A player's line to the other players: "<name> text", or "name text" for
-- "/me text" (or ".me text"); other commands (a leading "/") are not
-- lines. A client that asked for its own lines gets it back; the built-in
-- online client has shown it already, unless it is one that client takes
-- for a command and shows nothing of (a leading ".", or a letter m, t, c, b
-- or r and a blank): this server knows no such commands, so that one is a
-- line like any other and goes back to the sender as well. Every player
-- sees every line once.
local function chat(uid, text)
    local entry = SERVER.users[uid]
    if entry == nil or type(text) ~= "string" or text == "" then return end
    chat_second()
    -- A line over the budget costs no more than its count.
    local sent = chat_rate.sent[uid] or 0
    if sent >= CHAT_PER_SECOND then
        chat_drop(uid, "rate")
        return
    end
    local typed = typed_text(text)
    local name = entry.name
    local line, echo, cut
    local head = typed:sub(1, 4)
    if head == "/me " or head == ".me " then
        local rest
        rest, cut = chat_text(typed:sub(5))
        if rest == nil then return end
        line = name .. " " .. rest
    elseif typed:sub(1, 1) == "/" then
        return
    else
        local said
        said, cut = chat_text(typed)
        if said == nil then return end
        line = "<" .. name .. "> " .. said
        echo = typed:sub(1, 1) == "." or typed:find("^[mtcbrMTCBR] ") ~= nil
    end
    chat_rate.sent[uid] = sent + 1
    -- The sender sees the line as the others do when it comes back.
    local back = relay.own[uid] or echo
    if not budget_spend(relay, uid, SERVER.players - 1 + (back and 1 or 0)) then
        budget_charge(chat_log, uid, 1)
        chat_drop(uid, "busy")
        return
    end
    local color = entry.user ~= nil and entry.user.render_color or WATCHER_COLOR
    local out = json.encode({uid = uid, value = line, color = color})
    for other in pairs(SERVER.users) do
        if other ~= uid or back then k2.net_send(other, "chat", out) end
    end
    if back then
        if cut then tell(uid, string.format("Lines are cut to %d bytes: yours was cut as shown.", CHAT_MAX)) end
    elseif cut then
        relay.named[uid] = true
        tell(uid, string.format("Lines are cut to %d bytes: the others see yours as: %s", CHAT_MAX, line))
    elseif entry.name_cut and not relay.named[uid] then
        -- The sender's client shows the whole name. One that fills the
        -- transport may be whole: its player is told the rule, not a cut.
        relay.named[uid] = true
        if entry.name_cut == true then
            tell(uid, string.format("Names are cut to %d bytes: the others see your lines as: %s", NAME_MAX, line))
        else
            tell(uid, string.format("Names longer than %d bytes are cut: the others see your lines as: %s",
                                    NAME_MAX, line))
        end
    end
    if budget_spend(chat_log, uid, 1) then
        note("chat: uid %s, name %s: %s", uid, entry.name, chat_text(typed))
    else
        local source = relay_source(uid)
        local c = chat_rate.unlogged[source]
        if c == nil then
            c = {count = 0, uid = uid}
            chat_rate.unlogged[source] = c
        end
        c.count = c.count + 1
    end
end

function init()
    local pace = number_param("pace", 1, 1, 8)
    k2.speed = 1
    k2.ticks = pace
    map_new()
    k2.net_host(number_param("port", DEFAULT_PORT, 0, 65535), k2.password or "")
end

-- Runs once per simulation step (k2.ticks times a frame); t is the step's
-- match time, so a frame of the wall clock is k2.ticks steps.
function loop(t)
    chat_clock(t)
    chat_second()
    if k2.state ~= "play" then return end
    t = tonumber(t) or 0
    result_status_clear(t)
    if not bots_waiting(t) then bots.loop(t) end
    if k2.headless ~= 1 then return end
    SERVER.clock = SERVER.clock + t
    if SERVER.clock >= SERVER.next_look then
        SERVER.next_look = SERVER.clock + WINNER_EVERY
        look_for_winner()
    end
end

-- Events come from the network: anything unexpected is ignored.
function event(e)
    if type(e) ~= "table" then return end
    -- The player at the keyboard pauses with Escape; the match goes on.
    if k2.headless ~= 1 and mod_skirmish.pause_event(e, "play", {"The match goes on meanwhile."}) then return end
    local kind, uid = e.type, e.uid
    if type(kind) ~= "string" or type(uid) ~= "string" or uid == "" then return end
    -- A new connection asks for its own lines afresh.
    if kind == "net:join" or kind == "net:rejoin" or kind == "net:leave" then relay_forget(uid) end
    if kind == "net:join" or kind == "net:rejoin" then
        local name, cut = clean_name(e.name, uid)
        join(uid, name, string.sub(kind, 5), cut)
    elseif kind == "net:leave" then
        leave(uid)
    elseif kind == "net:message" then
        chat(uid, e.value)
    elseif kind == "net:play_on" then
        play_on(uid)
    elseif kind == "net:own_lines" and SERVER.users[uid] ~= nil then
        relay.own[uid] = true
        k2.net_send(uid, "own_lines", "")
    elseif GREETING[kind] then
        online_client(uid)
    end
end
