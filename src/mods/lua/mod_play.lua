-- The online client: joins the home server given by the login reply, greets
-- it, shows the pages, chat and galaxy map the servers send and follows them
-- from server to server.
--
-- GAME.engine switches between the modules in GAME.modules (client, cookie,
-- map); every event goes to the cookie module first, then to the current
-- module. Server data is never trusted: anything that does not decode or
-- has the wrong shape costs one console line and is ignored.
strict(true)
require("mod_map")

global("GAME")

local type, tostring, tonumber, pcall = type, tostring, tonumber, pcall
local find, sub, gsub, lower, match = string.find, string.sub, string.gsub, string.lower, string.match
local floor = math.floor

GAME = {
    host = "",
    port = 0,
    token = "",
    session = "",
    state = "menu",
    error = false,
    ihtml = "<p>ihtml</p>",
    color = nil,
    galaxy = false,
    chat_enabled = nil,
    ads_ready = nil,
    modules = {},
    module = nil,
    module_name = "",
}

local function say(text) print("mod_play: " .. text) end

local function send(kind, value) k2.net_send("", kind, tostring(value or "")) end

local function text_of(v)
    if v == nil then return "" end
    return tostring(v)
end

-- A JSON object or array from a server; nil (and one console line) when
-- the text does not decode to one.
local function decode(what, value)
    if type(value) ~= "string" then
        say(what .. ": no data")
        return nil
    end
    local ok, j = pcall(json.decode, value)
    if not ok then
        say(what .. ": bad JSON: " .. tostring(j))
        return nil
    end
    if type(j) ~= "table" then
        say(what .. ": not an object or array")
        return nil
    end
    return j
end

local function finite(v)
    return type(v) == "number" and v == v and v ~= math.huge and v ~= -math.huge
end

-- ---- engine ----

local engine = {}
GAME.engine = engine

function engine.next(name)
    local m = GAME.modules[name]
    if m == nil then
        say("no module " .. tostring(name))
        return
    end
    GAME.module = m
    GAME.module_name = name
    if m.init then m.init() end
end

-- Sent after every join, to whichever server it is.
function engine.greet()
    send("opts", k2.gsize)
    send("cookie", text_of(k2.data))
    send("session", GAME.session)
    send("vinfo", k2.vinfo)
end

function engine.join(host, port, token) k2.net_join(host, port, token) end

-- Forgets what belongs to one connection.
function engine.connect_prep()
    if GAME.error then return end
    GAME.chat_enabled = nil
    GAME.ads_ready = nil
    k2.status = ""
    k2.html = ""
    GAME.color = nil
end

local function resume() k2.state = GAME.state end

-- Leaving: from the home server back to the menus; from a match server back
-- to the home server.
function engine.leave()
    if GAME.error then return end
    engine.connect_prep()
    if GAME.galaxy then
        k2.state = "quit"
        return
    end
    engine.join(GAME.host, GAME.port, GAME.token)
    engine.greet()
    GAME.galaxy = true
    k2.quit = false
end

-- Another server: connect, greet and say what we came for.
function engine.goto_server(host, port, token, request)
    if GAME.error then return end
    engine.connect_prep()
    GAME.galaxy = false
    engine.join(host, port, token)
    engine.greet()
    send("request", request)
end

-- "{$name}" becomes the text of the form field name.
function engine.substitute(text)
    return (gsub(text, "{%$(%w+)}", function(name) return text_of(k2.form[name]) end))
end

function engine.init()
    k2.tab = "play"
    GAME.host = text_of(k2.host)
    GAME.port = tonumber(k2.port) or 0
    GAME.token = text_of(k2.token)
    engine.connect_prep()
    -- Without a login there is no home server: the join goes to this
    -- program's own server, none answers, and the disconnect leaves.
    GAME.galaxy = true
    engine.join(GAME.host, GAME.port, GAME.token)
    engine.greet()
    engine.next("client")
end

function engine.event(e)
    if type(e) ~= "table" then return end
    if e.type == "net:module" and type(e.value) == "string" and e.value ~= GAME.module_name
        and GAME.modules[e.value] ~= nil then
        engine.next(e.value)
    end
    GAME.modules.cookie.event(e)
    if GAME.module and GAME.module.event then GAME.module.event(e) end
end

function engine.loop(t)
    if GAME.module and GAME.module.loop then GAME.module.loop(t) end
end

-- ---- cookie ----

local cookie = {}
GAME.modules.cookie = cookie

-- The saved blob (k2.data) and the session, for whichever server asks.
function cookie.event(e)
    local kind = e.type
    if kind == "net:cookie:get" then
        send("cookie", text_of(k2.data))
    elseif kind == "net:cookie:set" then
        k2.data = text_of(e.value)
    elseif kind == "net:session:get" then
        send("session", GAME.session)
    elseif kind == "net:session:set" then
        GAME.session = text_of(e.value)
    end
end

-- ---- client ----

local client = {}
GAME.modules.client = client

function client.init() end

function client.loop()
    local ce = text_of(k2.chat_enabled)
    if ce ~= GAME.chat_enabled then
        GAME.chat_enabled = ce
        k2.net_send(k2.server, "chat:enabled", ce)
    end
    local ar = text_of(k2.ads_ready)
    if ar ~= GAME.ads_ready then
        GAME.ads_ready = ar
        k2.net_send(k2.server, "ads:ready", ar)
    end
end

local function trim(s) return match(s, "^%s*(.-)%s*$") end

-- The player's own chat line: shown here, sent by the chat itself.
local function own_message(value)
    if GAME.color == nil or type(value) ~= "string" then return end
    local s = trim(value)
    if sub(s, 1, 1) == "." then s = "/" .. sub(s, 2) end
    if s == "" then return end
    local me = text_of(k2.name)
    if sub(s, 1, 4) == "/me " then
        k2.chat_append(GAME.color, me .. " " .. sub(s, 5))
        return
    end
    if sub(s, 1, 1) == "/" or find(s, "^[mtcbrMTCBR] ") then return end
    k2.chat_append(GAME.color, "<" .. me .. "> " .. s)
end

local function chat_line(value)
    local j = decode("net:chat", value)
    if j == nil then return end
    local text = j.value
    if type(text) ~= "string" and not finite(text) then
        say("net:chat: no text")
        return
    end
    text = tostring(text)
    local color = finite(j.color) and j.color or 0xffffff
    local bgcolor = finite(j.bgcolor) and j.bgcolor or 0
    local me = lower(text_of(k2.name))
    if text_of(j.uid) ~= text_of(k2.uid) and me ~= "" and find(lower(text), me, 1, true)
        and GAME.chat_enabled == "1" then
        k2.play_sound("sfx-ping")
    end
    k2.chat_append(color, text, bgcolor)
end

local function rect(what, value, fn)
    local j = decode(what, value)
    if j == nil then return end
    for i = 1, 4 do
        if not finite(j[i]) then
            say(what .. ": needs four numbers")
            return
        end
    end
    fn(j[1], j[2], j[3], j[4])
end

-- A sound or music name from a server names a data file: no paths.
local function safe_name(what, value)
    if type(value) ~= "string" or value == "" or find(value, "/", 1, true)
        or find(value, "\\", 1, true) or find(value, "..", 1, true) then
        say(what .. ": refused name " .. text_of(value))
        return nil
    end
    return value
end

local function valid_port(p)
    p = tonumber(p)
    if p == nil or p ~= floor(p) or p < 1 or p > 65535 then return nil end
    return p
end

-- The pieces of a text between the occurrences of sep; empty pieces are
-- dropped.
local function pieces(s, sep)
    local out, i = {}, 1
    while i <= #s + 1 do
        local j = find(s, sep, i, true) or #s + 1
        if j > i then out[#out + 1] = sub(s, i, j - 1) end
        i = j + #sep
    end
    return out
end

-- "join:HOST:PORT:TOKEN:REQUEST": empty pieces are dropped, so an empty
-- token shifts the request into its place; missing fields are empty.
local function join_text(text)
    local f = pieces(sub(text, 6), ":")
    local port = valid_port(f[2])
    if port == nil then
        say("join: bad port in " .. text)
        return
    end
    engine.goto_server(f[1], port, f[3] or "", f[4] or "")
end

local function join_json(value)
    local j = decode("net:join", value)
    if j == nil then return end
    local host, port = j.host, valid_port(j.port)
    local token, request = j.token, j.request
    if type(host) ~= "string" or port == nil then
        say("net:join: bad host or port")
        return
    end
    if token ~= nil and type(token) ~= "string" then token = tostring(token) end
    if request ~= nil and type(request) ~= "string" then request = tostring(request) end
    engine.goto_server(host, port, token or "", request or "")
end

local function ext(name, value) k2_ext_call(name, text_of(value)) end

local PARAMS = {["net:html"] = "html", ["net:xhtml"] = "xhtml", ["net:status"] = "status",
                ["net:tabs"] = "tabs"}
local EXT = {["net:ads:init"] = "kestro2:ads:init", ["net:ads:show"] = "kestro2:ads:show",
             ["net:ext:invite"] = "kestro2:ext:invite", ["net:ext:share"] = "kestro2:ext:share"}

-- A page action: a GUI click or change.
local function action(kind, v)
    if type(v) ~= "string" then return false end
    if sub(v, 1, 5) == "join:" then
        join_text(v)
    elseif kind == "onclick" and v == "resume" then
        resume()
    elseif kind == "onclick" and v == "leave" then
        engine.leave()
    elseif kind == "onclick" and v == "iap" then
        ext("kestro2:iap", "")
    elseif kind == "onclick" and (sub(v, 1, 5) == "http:" or sub(v, 1, 6) == "https:") then
        ext("kestro2:open_url", v)
    elseif sub(v, 1, 1) == "/" then
        send("message", engine.substitute(v))
        resume()
    elseif sub(v, 1, 1) == "*" then
        local cmd = sub(v, 2)
        if sub(cmd, 1, 1) == "!" then
            cmd = sub(cmd, 2)
            k2.html = GAME.ihtml
        end
        local tab = find(cmd, "\t", 1, true)
        local value = ""
        if tab then
            value = sub(cmd, tab + 1)
            cmd = sub(cmd, 1, tab - 1)
        end
        if cmd ~= "" then send(cmd, engine.substitute(value)) end
    else
        return false
    end
    return true
end

function client.event(e)
    local kind, v = e.type, e.value
    local state = text_of(k2.state)
    if kind == "net:disconnect" then
        engine.leave()
    elseif kind == "net:map:show" then
        if map_module_init(v) and GAME.module_name ~= "map" then engine.next("map") end
    elseif kind == "quit" then
        if k2.quit == true and state ~= "tabs" and state ~= "menu" then engine.leave() end
    elseif kind == "back" then
        if state == "pause" then
            resume()
        elseif state ~= "lobby" then
            send("stack:back", "")
        end
    elseif kind == "message" then
        own_message(v)
    elseif kind == "net:color" then
        local c = tonumber(v)
        if finite(c) then GAME.color = c else say("net:color: not a number") end
    elseif kind == "net:state" then
        k2.state = text_of(v)
        GAME.state = text_of(v)
    elseif kind == "net:chat" then
        chat_line(v)
    elseif kind == "net:keywords" then
        if type(v) == "string" then k2.chat_keywords(v) end
    elseif kind == "net:sound" then
        local name = safe_name(kind, v)
        if name then k2.play_sound(name) end
    elseif kind == "net:music" then
        local name = safe_name(kind, v)
        if name then k2.play_music(name) end
    elseif kind == "net:view" then
        rect(kind, v, k2.view_set)
    elseif kind == "net:clip" then
        rect(kind, v, k2.clip_set)
    elseif kind == "net:message" then
        k2.chat_append(0x555555, text_of(v))
    elseif kind == "net:ext:rank" then
        ext("kestro2:rank", v)
    elseif kind == "net:join" then
        join_json(v)
    elseif kind == "net:error" then
        GAME.error = true
        k2.state = "menu"
        k2.html = "<p>" .. text_of(v) .. "</p>"
    elseif kind == "pause" then
        k2.state = "pause"
    elseif PARAMS[kind] then
        k2[PARAMS[kind]] = text_of(v)
    elseif kind == "net:ihtml" then
        GAME.ihtml = text_of(v)
    elseif EXT[kind] then
        ext(EXT[kind], v)
    elseif kind == "suspend" or kind == "resume" then
        send(kind, "")
    elseif kind == "onclick" or kind == "onchange" then
        action(kind, v)
    end
end

-- ---- map ----

GAME.modules.map = {
    init = function() end,
    loop = function(t)
        map_module_loop(t)
        client.loop()
    end,
    event = function(e)
        if not map_module_event(e) then client.event(e) end
    end,
}

function init() engine.init() end
function loop(t) engine.loop(t) end
function event(e) engine.event(e) end
