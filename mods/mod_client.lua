-- Client: asks for a server's host and port, then joins that server and
-- plays there (the server decides the match; this mod follows its states).
require("mod_skirmish")
local skirmish = mod_skirmish

CLIENT = {joined = false, host = nil, port = nil}

local function form_page(note)
    local host = tostring(k2.form.host or k2.host or "127.0.0.1")
    local port = tostring(k2.form.port or k2.port or 23099)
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

function init()
    k2.speed = 1
    k2.ticks = 1
    if k2.uid == nil or k2.uid == "" then
        form_page("Sign in first: a server knows its players by their account.")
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
    k2.game_reset()
    k2.net_join(host, port, k2.password or "")
    CLIENT.joined = true
    k2.html = skirmish.page("Joining", {"Joining " .. host .. ":" .. port .. " ..."}, {{"Leave", "leave"}})
end

function event(e)
    if type(e) ~= "table" then return end
    local kind, value = e.type, e.value
    if kind == "onclick" and value == "join" then
        client_join()
    elseif kind == "onclick" and value == "leave" then
        k2.state = "quit"
    elseif kind == "net:state" and CLIENT.joined then
        -- The server picks the screen; a state this client has no screen
        -- for is ignored.
        local s = tostring(value or "")
        if s == "play" or s == "menu" or s == "lobby" or s == "scene" then
            if s == "play" then k2.html = "" end
            k2.state = s
        end
    elseif kind == "net:color" then
        CLIENT.color = tonumber(value)
    elseif kind == "net:html" then
        k2.html = tostring(value or "")
    elseif kind == "net:status" then
        k2.status = tostring(value or "")
    elseif kind == "net:disconnect" and CLIENT.joined then
        CLIENT.joined = false
        form_page("The server closed the connection.")
    elseif kind == "pause" and CLIENT.joined then
        k2.html = skirmish.page("Paused", {"The match goes on meanwhile."},
                                {{"Resume", "resume"}, {"Leave", "leave"}})
    elseif (kind == "back" or (kind == "onclick" and value == "resume")) and CLIENT.joined then
        k2.html = ""
        k2.state = "play"
    end
end
