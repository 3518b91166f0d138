-- Client: asks for a server's host and port, then joins that server and
-- plays there (the server decides the match; this mod follows its states).
-- The chat shows the lines the server relays ("chat"). The chat sends the
-- player's own lines to the server itself; this client asks the server for
-- them back as the others get them ("own_lines", as soon as it connects),
-- so they show as the others see them (cut and cleaned alike). A server
-- answers "own_lines" before it relays any line typed after the question;
-- lines typed before the answer wait for it. A server that has not
-- answered ANSWER_WAIT seconds after the question sends them to the others
-- only: then, as the built-in online client does, they show as they are
-- typed (those that waited, then). The end of a match ("result")
-- shows who won on a page whose Play on goes to the next match (and tells
-- the server, "play_on").
-- The last host and port joined are kept in the mod's saved data, so the
-- form offers them again, signed in or not.
-- The pages and states the server sends are applied once a frame, the last
-- of each, by the mod's loop: a page or a screen is built when it is set,
-- and a server that sends many in a frame would have them all built. The
-- menu screen runs no loop of the mod: there they are applied as they come
-- (a state that leaves the menu at once, so what follows it waits for the
-- loop of the screen it goes to). Events that set a page or a state
-- themselves apply what waits first, so the order holds.
require("mod_skirmish")
local skirmish = mod_skirmish

local DEFAULT_PORT = 23099
-- Seconds a join waits for the server's first answer before the player is
-- told that no server answered, and that the joined client waits for the
-- server to say whether it sends our own lines back.
local ANSWER_WAIT = 5

-- joined: a join was started; connected: the server answered; seated: it
-- sent a state (the match began); state: the last state it set; host and
-- port: what the player typed for the last join; result: the result page
-- is up (states the server sets meanwhile wait until Play on); waited:
-- seconds the join has waited for an answer; color: the chat colour the
-- server gave us (own lines are shown once it has); own_lines: whether the
-- server sends our own lines back (nil while we wait for its answer, for
-- asked seconds, with the lines typed meanwhile in pending). A changed mod
-- file is loaded again without a new init, so this survives that.
CLIENT = CLIENT or {joined = false, connected = false, seated = false, state = "play", host = nil,
                    port = nil, result = false}

-- The page and state the server sent this frame, not set yet (nil when
-- none), and which of the two came last (set last, as it came).
CLIENT.waiting = CLIENT.waiting or {}
local waiting = CLIENT.waiting

local function wait_html(html)
    waiting.html, waiting.last = html, "html"
end

local function wait_state(state)
    waiting.state, waiting.last = state, "state"
end

-- The screen of the menu state runs no loop of the mod: there, a page or
-- state is set as it comes.
local function loop_runs()
    return tostring(k2.state or "") ~= "menu"
end

-- Sets the page and state that wait.
local function apply_waiting()
    local html, state, last = waiting.html, waiting.state, waiting.last
    waiting.html, waiting.state, waiting.last = nil, nil, nil
    if last == "html" then
        if state ~= nil then k2.state = state end
        if html ~= nil then k2.html = html end
    else
        if html ~= nil then k2.html = html end
        if state ~= nil then k2.state = state end
    end
end

-- Events that set a page or a state themselves.
local SETS_PAGE = {onclick = true, pause = true, back = true, ["net:result"] = true, ["net:disconnect"] = true}

-- A text that says something, else nil.
local function given(v)
    if v == nil then return nil end
    v = tostring(v)
    if v == "" then return nil end
    return v
end

-- A JSON object received from the server, or nil.
local function decode(text)
    if type(text) ~= "string" then return nil end
    local ok, doc = pcall(json.decode, text)
    if not ok or type(doc) ~= "table" then return nil end
    return doc
end

-- The host and port of the last join, from the saved data.
local function saved()
    local doc = decode(k2.data)
    if doc == nil then return nil, nil end
    local port = tonumber(doc.port)
    if port == nil or port < 1 or port > 65535 or port ~= math.floor(port) then port = nil end
    return given(doc.host), port
end

local SIGN_IN = "This server admits signed-in players only. Sign in first: on the main menu " ..
                "press PLAY and log in (quick play or your KestroID), or use the Account tab " ..
                "of the Settings; then come back and join."

local function form_page(note)
    -- The fields keep what was typed, also when this page replaces another.
    local saved_host, saved_port = saved()
    local host = given(k2.form.host) or given(CLIENT.host) or saved_host or given(k2.host) or "127.0.0.1"
    local port = given(k2.form.port) or given(CLIENT.port) or given(saved_port) or given(k2.port) or
                 tostring(DEFAULT_PORT)
    local e = skirmish.escape
    local lines = {"<table><tr><td align=center colspan=2><h1>Join a server</h1>"}
    if note then
        lines[#lines + 1] = "<tr><td align=center colspan=2><p align=center width=320>" .. e(note) .. "</p>"
    end
    lines[#lines + 1] = "<tr><td><p>Host</p><td><input type='text' name='host' value='" .. e(host) ..
                        "' width=200 />"
    lines[#lines + 1] = "<tr><td><p>Port</p><td><input type='text' name='port' value='" .. e(port) ..
                        "' width=200 />"
    lines[#lines + 1] = "<tr><td>&nbsp;<tr><td align=center colspan=2><table><tr>" ..
                        "<td><input type='button' class='ibutton1' name='join' onclick='join' value='Join' />" ..
                        "<td><input type='button' class='ibutton1' name='leave' onclick='leave' value='Leave' />" ..
                        "</table></table>"
    k2.state = "menu"
    k2.html = table.concat(lines)
end

local function signed_in() return k2.uid ~= nil and k2.uid ~= "" end

-- Why the connection ended, for the form page.
local function closed_note()
    if not CLIENT.connected then
        return "No server answered at " .. tostring(CLIENT.host) .. ":" .. tostring(CLIENT.port) .. "."
    end
    if not CLIENT.seated and not signed_in() then return SIGN_IN end
    if not CLIENT.seated then
        return "The server turned the connection away (a server with a password admits only " ..
               "the players its account service sends)."
    end
    return "The server closed the connection."
end

function init()
    k2.speed = 1
    k2.ticks = 1
    if not signed_in() then
        form_page(SIGN_IN)
    else
        form_page(nil)
    end
end

-- Reads the fields (falling back on the parameters) and joins.
function client_join()
    local host = tostring(k2.form.host or k2.host or "127.0.0.1")
    local port = tonumber(k2.form.port or k2.port)
    if host == "" or port == nil or port < 1 or port > 65535 or port ~= math.floor(port) then
        form_page("Give a host and a port from 1 to 65535.")
        return
    end
    CLIENT.host, CLIENT.port = host, port
    k2.data = json.encode({host = host, port = port})
    k2.game_reset()
    k2.net_join(host, port, k2.password or "")
    CLIENT.joined, CLIENT.connected, CLIENT.seated, CLIENT.state = true, false, false, "play"
    CLIENT.result = false
    CLIENT.waited = 0
    CLIENT.color = nil
    CLIENT.own_lines, CLIENT.asked, CLIENT.pending = nil, 0, {}
    k2.ticks = 1
    k2.html = skirmish.page("Joining", {"Joining " .. host .. ":" .. port .. " ..."}, {{"Leave", "leave"}})
    -- The menu screen runs no frames of the mod, so the wait for an answer
    -- (loop) would never end there: the lobby screen runs them.
    k2.state = "lobby"
end

-- A line the server relays: {uid, value, color, bgcolor}.
local function chat_line(value)
    local doc = decode(value)
    if doc == nil then return end
    local text = doc.value
    if type(text) ~= "string" and type(text) ~= "number" then return end
    local color = tonumber(doc.color) or 0xffffff
    local bgcolor = tonumber(doc.bgcolor) or 0
    k2.chat_append(color, tostring(text), bgcolor)
end

-- The player's own line as it is typed, shown here only when the server
-- does not send it back: read as the built-in online client reads it (and
-- as servers expect): blanks trimmed, a leading "." read as "/"; "/me text"
-- shows as an action; a command (any other leading "/", or a letter m, t,
-- c, b or r and a blank) shows nothing here. Nothing is sent: the chat
-- sends the line itself. Shown once the server has given us a colour, so a
-- line typed before the server seated us shows nowhere.
local function own_line(value)
    if CLIENT.own_lines or CLIENT.color == nil or type(value) ~= "string" then return end
    if CLIENT.own_lines == nil then
        CLIENT.pending = CLIENT.pending or {}
        CLIENT.pending[#CLIENT.pending + 1] = value
        return
    end
    local s = value:match("^%s*(.-)%s*$")
    if s:sub(1, 1) == "." then s = "/" .. s:sub(2) end
    if s == "" then return end
    local me = given(k2.name) or given(k2.uid) or "?"
    if s:sub(1, 4) == "/me " then
        k2.chat_append(CLIENT.color, me .. " " .. s:sub(5))
    elseif s:sub(1, 1) ~= "/" and not s:find("^[mtcbrMTCBR] ") then
        k2.chat_append(CLIENT.color, "<" .. me .. "> " .. s)
    end
end

-- The end of a match: who won, and whether it was us.
local function result_page(value)
    local doc = decode(value)
    if doc == nil then return end
    local winner = given(doc.winner) or "nobody"
    local title, line
    if doc.won == true then
        title, line = "Victory!", "You won the match."
    else
        title, line = "Defeat", winner .. " won the match."
    end
    CLIENT.result = true
    k2.html = skirmish.page(title, {line, "The next match is on a new map."},
                            {{"Play on", "next"}, {"Leave", "leave"}})
    k2.state = "dialog"
end

-- The connection keeps trying; the player hears after ANSWER_WAIT seconds
-- that nobody answered, and the join is called off: should the server
-- answer after all, the connection asks it to let go at once.
function loop(t)
    apply_waiting()
    if not CLIENT.joined then return end
    local dt = tonumber(t)
    if dt == nil or dt ~= dt or dt < 0 then dt = 0 end
    if CLIENT.connected then
        -- No answer about our own lines: they show as they were typed.
        if CLIENT.own_lines ~= nil then return end
        CLIENT.asked = (CLIENT.asked or 0) + dt / math.max(1, tonumber(k2.ticks) or 1)
        if CLIENT.asked < ANSWER_WAIT then return end
        CLIENT.own_lines = false
        local waiting = CLIENT.pending or {}
        CLIENT.pending = {}
        for _, line in ipairs(waiting) do own_line(line) end
        return
    end
    CLIENT.waited = (CLIENT.waited or 0) + dt
    if CLIENT.waited < ANSWER_WAIT then return end
    CLIENT.joined = false
    k2.net_send("$", "disconnect", "")
    form_page(closed_note())
end

function event(e)
    if type(e) ~= "table" then return end
    local kind, value = e.type, e.value
    if SETS_PAGE[kind] then apply_waiting() end
    if kind == "onclick" and value == "join" then
        client_join()
    elseif kind == "onclick" and value == "leave" then
        k2.state = "quit"
    elseif kind == "onclick" and (value == "next" or value == "resume") and CLIENT.result then
        -- Play on (Escape on the page says "resume"): to the match the server
        -- runs, whose computer players wait until every player is back.
        CLIENT.result = false
        k2.net_send("$", "play_on", "")
        k2.html = ""
        k2.state = CLIENT.state
    elseif kind == "net:state" and CLIENT.joined then
        -- The server picks the screen; a state this client has no screen
        -- for is ignored.
        local s = tostring(value or "")
        if s == "play" or s == "menu" or s == "lobby" or s == "scene" then
            CLIENT.state = s
            CLIENT.seated = true
            if not CLIENT.result then
                if s == "play" then wait_html("") end
                wait_state(s)
                if not loop_runs() then apply_waiting() end
            end
        end
    elseif kind == "net:chat" then
        chat_line(value)
    elseif kind == "message" and CLIENT.joined then
        own_line(value)
    elseif kind == "net:result" and CLIENT.joined then
        result_page(value)
    elseif kind == "net:ticks" then
        local n = tonumber(value)
        if n and n >= 1 and n <= 8 then k2.ticks = math.floor(n) end
    elseif kind == "net:connect" and CLIENT.joined then
        CLIENT.connected = true
        -- Before anything can be typed: our lines come back as relayed.
        k2.net_send("$", "own_lines", "")
    elseif kind == "net:own_lines" and CLIENT.joined then
        CLIENT.own_lines, CLIENT.pending = true, {}
    elseif kind == "net:color" then
        CLIENT.color = tonumber(value)
    elseif kind == "net:html" then
        wait_html(tostring(value or ""))
        if not loop_runs() then apply_waiting() end
    elseif kind == "net:status" then
        k2.status = tostring(value or "")
    elseif kind == "net:disconnect" and CLIENT.joined then
        CLIENT.joined = false
        CLIENT.result = false
        form_page(closed_note())
    elseif CLIENT.result and (kind == "pause" or kind == "back") then
        -- The result page stays until Play on or Leave.
        return
    elseif CLIENT.joined then
        skirmish.pause_event(e, CLIENT.state, {"The match goes on meanwhile."})
    end
end
