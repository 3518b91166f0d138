-- A stand-in home server for online play, run by the real program:
--
--   kestro2 -headless -mod tests/standin_home_server.lua -port P -password PW
--       [-match_host H -match_port M]
--
-- It hosts with the password and never enters the state "play" (the match
-- records it would send would overwrite the client's galaxy map). It greets
-- every client that greets it with a colour, a cookie (a new one for an
-- empty one), a session and a small galaxy map; a star's buttons come on
-- "map:view" and the Play button sends the client to the match server at
-- match_host:match_port. With the map comes the page a pause shows: Resume
-- and Leave ("map:resume", "map:leave").
--
-- With -role match it is that match server instead: the dedicated server
-- mod (mod_server.lua) with a log of every message received. The match
-- server hosts without a password (its join tokens would need the client's
-- login key, which only the account service knows). On a player's request
-- it sends the page a pause shows: Resume and Leave ("resume", "leave").
--
-- Both log every message they receive: "standin <role>: <type> <uid> '<value>'".
require("mod_server")

local server_init, server_loop, server_event = init, loop, event

local ROLE = "home"
local players = {}   -- uid -> {name, greeting = {}, cookie}
local cookies = 0

local function say(text) print("standin " .. ROLE .. ": " .. text) end

local function send(uid, kind, value) k2.net_send(uid, kind, tostring(value or "")) end

-- The page the client shows while paused: its two buttons with these actions.
local function pause_page(text, resume, leave)
    return "<table><tr><td align=center><h1>Paused</h1>" ..
           "<tr><td align=center><p align=center width=320>" .. text .. "</p>" ..
           "<tr><td>&nbsp;<tr><td align=center><table><tr>" ..
           "<td><input type='button' class='ibutton1' name='" .. resume .. "' onclick='" .. resume ..
           "' value='Resume' />" ..
           "<td><input type='button' class='ibutton1' name='" .. leave .. "' onclick='" .. leave ..
           "' value='Leave' /></table></table>"
end

-- A small map: five stars, routes of every kind, two regions, a war, the
-- player beside two others, and two clans; the player is in clan 1.
local function home_map(uid, name)
    local stars = table.concat({
        "id,x,y,size,color,name,routes,regions,clans_id,marker,label",
        "1,0,0,60,ffcc33,Sol,+2;3;-4,+2:3,1,33ff33,Home of the stand-in",
        "2,350,-120,40,3399ff,Vega,3;+5,-3:5,1,,Vega",
        "3,-300,200,45,ff5533,Rigel,4,,2,ff3333,Rigel",
        "4,-250,-300,30,cc66ff,Deneb,5,,2,,Deneb",
        "5,300,320,35,66ffcc,Altair,1,,,,Altair",
    }, "`")
    local wars = "stars_id,attacker_id,defender_id,attacker_points,defender_points,attacker_color,defender_color`3,1,2,4,9,33ff33,ff3333"
    local users = table.concat({
        "id,stars_id,clans_id,image,color,name",
        uid .. ",1,1,ship,ffff00," .. name,
        "bot1,3,2,ship,ff00ff,Rival",
        "bot2,4,2,ship,00ffff,Scout",
    }, "`")
    local clans = "id,name,icon`1,Stand-ins,`2,Rivals,"
    return json.encode({clans_id = "1", stars = stars, wars = wars, users = users, clans = clans})
end

local function greeted(uid, p)
    send(uid, "color", 0x55ff55)
    if (p.cookie or "") == "" then
        cookies = cookies + 1
        p.cookie = "cookie-" .. cookies
        send(uid, "cookie:set", p.cookie)
    end
    send(uid, "session:set", "session-" .. uid)
    send(uid, "map:show", home_map(uid, p.name))
    send(uid, "html", pause_page("Leave goes back to the menus.", "map:resume", "map:leave"))
end

local function home_event(e)
    local kind, uid, value = e.type, e.uid, e.value
    local p = players[uid]
    if kind == "net:join" or kind == "net:rejoin" then
        players[uid] = {name = tostring(e.name or uid), greeting = {}}
        return
    end
    if p == nil then return end
    if kind == "net:leave" then
        players[uid] = nil
    elseif kind == "net:opts" or kind == "net:cookie" or kind == "net:session" or kind == "net:vinfo" then
        local part = string.sub(kind, 5)
        p.greeting[#p.greeting + 1] = part
        if part == "cookie" then p.cookie = tostring(value or "") end
        if part == "vinfo" then
            say("greeting " .. uid .. " " .. table.concat(p.greeting, ","))
            p.greeting = {}
            greeted(uid, p)
        end
    elseif kind == "net:map:view" then
        send(uid, "map:buttons", json.encode({
            {icon = "ship", label = "Play", onclick = "map:play"},
        }))
    elseif kind == "net:map:play" then
        send(uid, "map:cleanup", "")
        send(uid, "join", json.encode({host = tostring(k2.match_host or "127.0.0.1"),
                                       port = tonumber(k2.match_port) or 0,
                                       token = "", request = "star:" .. tostring(value or "")}))
    elseif kind == "net:map:leave" then
        send(uid, "map:cleanup", "")
        send(uid, "state", "quit")
    elseif kind == "net:message" then
        local line = json.encode({uid = uid, value = "<" .. p.name .. "> " .. tostring(value or ""),
                                  color = 0x55ff55})
        for other in pairs(players) do
            if other ~= uid then send(other, "chat", line) end
        end
    end
end

function init()
    ROLE = k2.role == "match" and "match" or "home"
    if ROLE == "match" then
        server_init()
        say("hosting on " .. tostring(k2.port))
        return
    end
    k2.state = "menu"
    k2.net_host(tonumber(k2.port) or 0, tostring(k2.password or ""))
    say("hosting on " .. tostring(k2.port))
end

function loop(t)
    if ROLE == "match" then server_loop(t) end
end

function event(e)
    if type(e) ~= "table" then return end
    say(tostring(e.type) .. " " .. tostring(e.uid) .. " '" .. tostring(e.value) .. "'")
    if ROLE == "match" then
        server_event(e)
        if e.type == "net:request" then
            send(e.uid, "html", pause_page("The match goes on meanwhile.", "resume", "leave"))
        end
    else
        home_event(e)
    end
end
