-- The galaxy map of the online client: stars, routes, regions, wars, clans
-- and the players' ships, turned and tilted by the host every frame
-- ("kestro2:map_rotate" moves every marked item from its second position).
--
-- The map data is JSON {clans_id, stars, wars, users, clans}; the last four
-- are compact tables: rows split by "`", fields by ",", the first row naming
-- the columns. Rows with missing or unusable fields are skipped; the map is
-- built from what is left.
--
--   map_module_init(text)  builds the map (false when the data is unusable)
--   map_module_loop(t)     one frame of t seconds
--   map_module_event(e)    true when the map took the event
local type, tostring, tonumber, pairs, ipairs, pcall = type, tostring, tonumber, pairs, ipairs, pcall
local find, sub, gsub, format, lower = string.find, string.sub, string.gsub, string.format, string.lower
local sqrt, cos, sin, atan2, floor, random, min, max, abs, pi =
    math.sqrt, math.cos, math.sin, math.atan2, math.floor, math.random, math.min, math.max,
    math.abs, math.pi

local MAP_SIZE = 1920
local ZSIZE = 1.125 * MAP_SIZE
local SHIP_SPEED = 50         -- units per second
local MOMENTUM = 0.95         -- per frame
local IDLE_TURN = -0.025      -- radians per second
local DRAG_START = 50         -- world units of pointer travel before a press drags
local PAN_RESIST = 0.5        -- beyond the map edge
local SEED = 23099
local NEUTRAL_SHIPS = 25
local FOCUS_SIZE = ZSIZE / 4  -- view size around a focused star
local TAP_ZOOM = 2            -- a tap on empty space zooms in this much
local LABEL_ZOOM = ZSIZE * 0.6 -- labels show while the view is narrower
local TURN_PER_UNIT = 0.002   -- radians per world unit dragged (nothing focused)
local FLARES = 3
local INFO_FADE = 20          -- alpha per frame
-- The info panel starts right of the focused star, beyond the ships about it
-- (the own ship circles at 45 units, its marker reaches 37.5 further).
local PANEL_GAP = 90
local STAR_LABEL = 16         -- size of the stars' names

local MAP = nil               -- the map being shown; nil before the first build

local function say(text) print("mod_map: " .. text) end

local function finite(v)
    return type(v) == "number" and v == v and v ~= math.huge and v ~= -math.huge
end

local function num(v)
    local n = tonumber(v)
    if finite(n) then return n end
    return nil
end

local function hex(v, default)
    if type(v) ~= "string" then return default end
    local n = tonumber((gsub(v, "^#", "")), 16)
    if n == nil or not finite(n) or n < 0 or n > 0xffffff then return default end
    return floor(n)
end

-- The pieces of s between the occurrences of the plain text sep, empty
-- pieces included.
local function split(s, sep)
    local out, i = {}, 1
    while true do
        local j = find(s, sep, i, true)
        if not j then
            out[#out + 1] = sub(s, i)
            return out
        end
        out[#out + 1] = sub(s, i, j - 1)
        i = j + 1
    end
end

-- A compact table: a list of records keyed by the column names of the
-- first row ("a,b`1,2" is {{a = "1", b = "2"}}); empty rows are skipped.
local function table_rows(text)
    if type(text) ~= "string" or text == "" then return {} end
    local lines = split(text, "`")
    local cols = split(lines[1], ",")
    local out = {}
    for i = 2, #lines do
        if lines[i] ~= "" then
            local r = {}
            for j, v in ipairs(split(lines[i], ",")) do
                if cols[j] ~= nil then r[cols[j]] = v end
            end
            out[#out + 1] = r
        end
    end
    return out
end

-- Image names from a server name data files: no paths.
local function image_name(v, default)
    if type(v) ~= "string" or v == "" or #v > 15 or find(v, "[/\\]") or find(v, "..", 1, true) then
        return default
    end
    return v
end

-- An item that turns with the map: its second position is where it stands
-- on the flat map.
local function mark(o, x, y)
    o.has_xflag = true
    o._position_x = x
    o._position_y = y
    return o
end

local function need(o)
    if o == nil or o.n == 0 then error("the item table is full", 0) end
    return o
end

-- ---- view ----

local function eased(v, target) return (5 * v + target) / 6 end

local function clamp(x, lo, hi)
    if x < lo then return lo end
    if x > hi then return hi end
    return x
end

-- The turn is kept within -pi..pi; the shown angle moves with the target,
-- so the easing between them does not spin the map round.
local function wrap_turn(v)
    if v.ta >= -pi and v.ta <= pi then return end
    local k = 2 * pi * floor((v.ta + pi) / (2 * pi))
    v.ta, v.a = v.ta - k, v.a - k
end

-- Where a flat-map point shows with the view's target turn and tilt.
local function shown(x, y, a, zs)
    local c, s = cos(a), sin(a)
    return x * c - y * s, (x * s + y * c) * zs
end

local function view_target(cx, cy, w)
    local v = MAP.view
    v.tx, v.ty, v.tw = cx, cy, w
end

local function view_default()
    local v = MAP.view
    MAP.focus = nil
    view_target(0, 0, ZSIZE)
    v.tzscale, v.tzstar = 0.65, 1.0
end

local function clear_info()
    for _, o in ipairs(MAP.info) do o:destroy() end
    MAP.info = {}
    MAP.buttons = {}
end

local function focus(star)
    local v = MAP.view
    if MAP.focus ~= star then clear_info() end
    MAP.focus = star
    v.tzscale, v.tzstar = 1.0, 0.25
    v.vt = 0
    local x, y = shown(star.x, star.y, v.ta, 1.0)
    view_target(x, y, FOCUS_SIZE)
end

-- ---- building ----

local function build_stars(rows)
    local users = {}   -- colour -> star user
    for _, r in ipairs(rows) do
        local id, x, y, size = r.id, num(r.x), num(r.y), num(r.size)
        if type(id) == "string" and id ~= "" and x and y and size and size > 0 and size < 1000
            and abs(x) < 1e6 and abs(y) < 1e6 and MAP.stars[id] == nil then
            local color = hex(r.color, 0xffffff)
            local user = users[color]
            if user == nil then
                local team = need(k2.new_team("team", color))
                user = need(k2.new_user("star", color, team))
                user.planet_style = json.encode({hidden = true, aura = "map-aura-sun"})
                users[color] = user
            end
            local radius = size / 2
            local p = need(k2.new_planet(user, x, y, radius, 0))
            mark(p, x, y)
            p.ships_production_enabled = false
            p.ui_ships_show_mask = 0
            p.has_button = true
            p.button_name = tostring(p.n)
            p.render_zindex = -1
            local d = sqrt(x * x + y * y)
            p.has_image = true
            p.image_src = random() * d < 0.225 * MAP_SIZE / 5 and "map-nebula2" or "map-nebula1"
            local nr = 0.225 * 3 * random(16, 72) * 2 / sqrt(2)
            p.image_w, p.image_h, p.image_cx, p.image_cy = 2 * nr, 2 * nr, nr, nr
            p.image_scale = 1
            p.image_a = random() * 2 * pi
            p.render_color = color
            p.render_alpha = floor(0x44 + 0xbb * min(1, 4 * d / MAP_SIZE))
            p.render_blend = 1
            local name = type(r.name) == "string" and r.name or ""
            local label = need(k2.new_label(name, x, y + radius + 12, 0xffffff))
            label.render_alpha = 0
            label.label_size = STAR_LABEL
            label.label_align = 0
            label.label_valign = 0
            local star = {id = id, x = x, y = y, r = radius, color = color, name = name,
                          label_text = type(r.label) == "string" and r.label or name,
                          clan = r.clans_id, marker = r.marker, routes = r.routes,
                          regions = r.regions, item = p, label = label}
            MAP.stars[id] = star
            MAP.star_list[#MAP.star_list + 1] = star
            MAP.by_item[p.n] = star
        end
    end
end

local function route_color(prefix, star)
    if prefix == "+" then return 0xffffff end
    if prefix == "-" then return star.color end
    return 0x333333
end

local function build_routes()
    for _, a in ipairs(MAP.star_list) do
        local text = a.routes
        if type(text) == "string" and text ~= "" then
            local sep = find(text, ":", 1, true) and ":" or ";"
            for _, t in ipairs(split(text, sep)) do
                local prefix = sub(t, 1, 1)
                local id = (prefix == "+" or prefix == "-") and sub(t, 2) or t
                local b = MAP.stars[id]
                if b ~= nil then
                    local o = need(k2.new_line(route_color(prefix, a), a.x, a.y, b.x, b.y))
                    o.image_src = "map-line"
                    o.render_zindex = -1
                    mark(o, a.x, a.y)
                    o._draw_x2 = b.x
                    o._draw_y2 = b.y
                end
            end
        end
    end
end

local function third(c)
    local r, g, b = floor(c / 65536) % 256, floor(c / 256) % 256, c % 256
    return floor(r / 3) * 65536 + floor(g / 3) * 256 + floor(b / 3)
end

local function build_regions()
    for _, a in ipairs(MAP.star_list) do
        local text = a.regions
        if type(text) == "string" and text ~= "" then
            for _, t in ipairs(split(text, ";")) do
                local prefix = sub(t, 1, 1)
                local pair = split(sub(t, 2), ":")
                local b, c = MAP.stars[pair[1] or ""], MAP.stars[pair[2] or ""]
                if (prefix == "+" or prefix == "-") and b and c then
                    local color = third(prefix == "+" and 0xffffff or a.color)
                    local o = need(k2.new_triangle(color, a.x, a.y, b.x, b.y, c.x, c.y))
                    o.render_zindex = -1
                    mark(o, a.x, a.y)
                    o._draw_x2, o._draw_y2, o._draw_x3, o._draw_y3 = b.x, b.y, c.x, c.y
                end
            end
        end
    end
end

local function new_ship(src, color, size, x, y)
    local o = need(k2.new_image(src, x, y, size, size))
    o.image_cx, o.image_cy = size / 2, size / 2
    o.render_color = color
    mark(o, x, y)
    return o
end

local function random_star()
    local n = #MAP.star_list
    if n == 0 then return nil end
    return MAP.star_list[random(1, n)]
end

local function build_ships(users, own_uid)
    for _ = 1, NEUTRAL_SHIPS do
        local x, y = random(-500, 500), random(-500, 500)
        local target = random_star()
        if target == nil then break end
        local o = new_ship("ship", 0x888888, 20, x, y)
        MAP.ships[#MAP.ships + 1] = {item = o, x = x, y = y, target = target, neutral = true}
    end
    for _, u in ipairs(users) do
        local star = MAP.stars[u.stars_id or ""]
        if star ~= nil and type(u.id) == "string" then
            local own = u.id == own_uid
            local d = own and 45 or 35
            local a = random() * 2 * pi
            local x, y = star.x + cos(a) * d, star.y + sin(a) * d
            local o = new_ship(image_name(u.image, "ship"), hex(u.color, 0xffffff), own and 45 or 35, x, y)
            o.image_a = a
            local ship = {item = o, x = x, y = y, star = star, own = own}
            MAP.ships[#MAP.ships + 1] = ship
            if own then
                MAP.own = ship
                MAP.own_clan = u.clans_id
                local m = need(k2.new_image("map-marker", x, y, 75, 75))
                m.image_cx, m.image_cy = 37.5, 37.5
                m.render_blend = 1
                mark(m, x, y)
                MAP.marker = m
            end
        end
    end
end

local function build_markers(has_clan)
    if not has_clan then return end
    for _, star in ipairs(MAP.star_list) do
        local color = hex(star.marker, nil)
        if color then
            local o = need(k2.new_image("map-circle", star.x, star.y, 50, 50))
            o.image_cx, o.image_cy = 25, 25
            o.render_color = color
            o.render_blend = 1
            mark(o, star.x, star.y)
        end
    end
end

local function build_wars(rows)
    for _, w in ipairs(rows) do
        local star = MAP.stars[w.stars_id or ""]
        if star ~= nil then
            MAP.wars[star.id] = w
            MAP.war_list[#MAP.war_list + 1] = star
        end
    end
end

local function build_flares()
    for i = 1, FLARES do
        local o = need(k2.new_image("map-flare3", 0, 0, 1, 1))
        o.render_alpha = 0
        o.render_blend = 1
        MAP.flares[i] = o
    end
end

local function new_map()
    return {
        stars = {}, star_list = {}, by_item = {}, ships = {}, wars = {}, war_list = {},
        clans = {}, info = {}, buttons = {}, flares = {}, focus = nil, own = nil,
        marker = nil, labels_on = false, info_alpha = 0, clock = 0, status = "",
        view = {a = 0, ta = 0, vt = 0, zscale = 0.65, tzscale = 0.65, zstar = 1.0, tzstar = 1.0,
                x = 0, y = 0, w = ZSIZE, tx = 0, ty = 0, tw = ZSIZE, vx = 0, vy = 0},
        press = nil,
    }
end

-- Builds the map from the server's JSON text; false (with a console line)
-- when the text is not a map.
function map_module_init(text)
    if type(text) ~= "string" then
        say("no map data")
        return false
    end
    local ok, data = pcall(json.decode, text)
    if not ok or type(data) ~= "table" then
        say("bad map data: " .. tostring(ok and "not an object" or data))
        return false
    end
    k2.game_reset()
    math.randomseed(SEED)
    local Z = ZSIZE
    k2.view_set(-Z / 2, -Z / 2, Z, Z)
    k2.state = "scene"
    k2.bkgr_src = "background05"
    k2.bkgr_stars = 3
    k2.bkgr_zoom = 1.0
    MAP = new_map()
    local own_uid = tostring(k2.uid or "")
    local clan = data.clans_id
    local has_clan = clan ~= nil and clan ~= "" and clan ~= 0 and clan ~= "0"
    local built, err = pcall(function()
        for _, c in ipairs(table_rows(data.clans)) do
            if type(c.id) == "string" then MAP.clans[c.id] = c end
        end
        build_stars(table_rows(data.stars))
        build_routes()
        build_regions()
        build_wars(table_rows(data.wars))
        build_ships(table_rows(data.users), own_uid)
        build_markers(has_clan)
        build_flares()
    end)
    if not built then
        -- Every item touched here was just made: one that is not valid was
        -- never given out.
        if err == "invalid item" then err = "the item table is full" end
        say("map build stopped: " .. tostring(err))
    end
    math.randomseed(os.time())
    return true
end

-- ---- the info panel ----

local function info_item(o)
    o.render_alpha = 0
    MAP.info[#MAP.info + 1] = o
    return o
end

local function info_label(text, x, y, size, color)
    local o = info_item(k2.new_label(text, x, y, color or 0xffffff))
    o.label_size = size
    o.label_align = 1
    o.label_valign = 0
    return o
end

local function show_buttons(value)
    local star = MAP.focus
    if star == nil then return end
    local ok, list = pcall(json.decode, type(value) == "string" and value or "")
    if not ok or type(list) ~= "table" then
        say("net:map:buttons: bad data")
        return
    end
    clear_info()
    MAP.info_alpha = 0
    local v = MAP.view
    local sx, sy = shown(star.x, star.y, v.ta, 1.0)
    local x, y = sx + max(star.r * 0.25 + 30, PANEL_GAP), sy - 80
    local built, err = pcall(function()
        local clan = MAP.clans[star.clan or ""]
        if clan ~= nil then
            if type(clan.icon) == "string" and clan.icon ~= "" then
                local o = info_item(need(k2.new_image("", x + 12, y + 12, 24, 24)))
                o.has_image = false
                o.has_draw = true
                o.draw_type = "P"
                o.draw_pixart = clan.icon
                o.image_w, o.image_h, o.image_cx, o.image_cy = 24, 24, 12, 12
            end
            local name = "[" .. tostring(clan.name or "") .. "]"
            info_label(name, x + 30, y + 12, 16)
        end
        info_label(star.label_text, x, y + 36, 20)
        local war = MAP.wars[star.id]
        if war ~= nil then
            local dp, ap = num(war.defender_points) or 0, num(war.attacker_points) or 0
            if dp < 0 then dp = 0 end
            if ap < 0 then ap = 0 end
            local share = (dp + 1) / (dp + ap + 2)
            local w = 120
            local dc = hex(war.defender_color, 0x444444)
            local ac = hex(war.attacker_color, 0x444444)
            info_item(need(k2.new_line(dc, x, y + 60, x + w * share, y + 60)))
            info_item(need(k2.new_line(ac, x + w * share, y + 60, x + w, y + 60)))
            local attacker = MAP.clans[war.attacker_id or ""]
            info_label("vs. [" .. tostring(attacker and attacker.name or "") .. "]", x, y + 78, 14)
        end
        local bx = x
        for _, b in ipairs(list) do
            if type(b) == "table" and type(b.onclick) == "string" and b.onclick ~= "" then
                local o = info_item(need(k2.new_image(image_name(b.icon, "ship"), bx + 20, y + 110, 40, 40)))
                o.image_cx, o.image_cy = 20, 20
                o.has_button = true
                o.button_name = b.onclick .. "/" .. star.id
                MAP.buttons[o.n] = {action = b.onclick, star = star.id}
                if b.label ~= nil then info_label(tostring(b.label), bx + 20, y + 140, 14).label_align = 0 end
                bx = bx + 56
            end
        end
    end)
    if not built then say("net:map:buttons stopped: " .. tostring(err)) end
end

-- ---- per frame ----

local function move_ships(dt)
    local step = SHIP_SPEED * dt
    for _, s in ipairs(MAP.ships) do
        local t = s.target
        if t ~= nil then
            local dx, dy = t.x - s.x, t.y - s.y
            local d = sqrt(dx * dx + dy * dy)
            local o = s.item
            if d <= step then
                s.x, s.y = t.x, t.y
                if s.neutral then
                    s.target = random_star()
                else
                    s.star, s.target = t, nil
                end
            else
                s.x, s.y = s.x + dx / d * step, s.y + dy / d * step
            end
            o._position_x, o._position_y = s.x, s.y
            o.image_a = atan2(dy, dx) + MAP.view.a
            if s.own then
                MAP.marker._position_x, MAP.marker._position_y = s.x, s.y
                if s.target ~= nil then
                    local secs = floor((d - step) / SHIP_SPEED)
                    local status = t.name .. ",  ETA: " .. format("%d:%02d", floor(secs / 60), secs % 60)
                    if status ~= MAP.status then
                        MAP.status = status
                        k2.status = status
                    end
                elseif MAP.status ~= "" then
                    MAP.status = ""
                    k2.status = ""
                end
            end
        end
    end
end

local function move_view(dt)
    local v = MAP.view
    if MAP.press == nil then
        -- Momentum left from a drag, then the idle turn.
        if MAP.focus ~= nil then
            v.tx, v.ty = v.tx + v.vx, v.ty + v.vy
        else
            v.ta = v.ta + v.vt
        end
        v.vx, v.vy, v.vt = v.vx * MOMENTUM, v.vy * MOMENTUM, v.vt * MOMENTUM
        if MAP.focus == nil then v.ta = v.ta + IDLE_TURN * dt end
    end
    wrap_turn(v)
    v.a = eased(v.a, v.ta)
    v.zscale = eased(v.zscale, v.tzscale)
    v.zstar = eased(v.zstar, v.tzstar)
    v.x, v.y, v.w = eased(v.x, v.tx), eased(v.y, v.ty), eased(v.w, v.tw)
end

local function label_show(star, on)
    if star.label_on == on then return end
    star.label_on = on
    star.label.render_alpha = on and 255 or 0
end

-- While the view is zoomed to an area every star's name shows below it.
local function show_labels(c, s)
    local v = MAP.view
    local on = v.w < LABEL_ZOOM
    if on then
        for _, star in ipairs(MAP.star_list) do
            local l = star.label
            l.position_x = star.x * c - star.y * s
            l.position_y = (star.x * s + star.y * c) * v.zscale + star.r * v.zstar + 10
            label_show(star, true)
        end
    elseif MAP.labels_on then
        for _, star in ipairs(MAP.star_list) do label_show(star, false) end
    end
    MAP.labels_on = on
end

-- The FLARES stars nearest the view centre, kept in order in one pass.
local near_d, near_star, near_x, near_y = {}, {}, {}, {}

local function show_flares(c, s)
    local v = MAP.view
    local reach = v.w / 3
    local vx, vy, zs = v.x, v.y, v.zscale
    local count = 0
    for _, star in ipairs(MAP.star_list) do
        local x = star.x * c - star.y * s
        local d = abs(x - vx)
        if d < reach then
            local y = (star.x * s + star.y * c) * zs
            d = d + abs(y - vy)
            if d < reach and (count < FLARES or d < near_d[count]) then
                local i = count < FLARES and count + 1 or count
                count = i
                while i > 1 and near_d[i - 1] > d do
                    near_d[i], near_star[i], near_x[i], near_y[i] =
                        near_d[i - 1], near_star[i - 1], near_x[i - 1], near_y[i - 1]
                    i = i - 1
                end
                near_d[i], near_star[i], near_x[i], near_y[i] = d, star, x, y
            end
        end
    end
    for i, o in ipairs(MAP.flares) do
        if i <= count then
            local star = near_star[i]
            local size = star.r * v.zstar * 6
            o.position_x, o.position_y = near_x[i], near_y[i]
            o.image_w, o.image_h, o.image_cx, o.image_cy = size, size, size / 2, size / 2
            o.render_color = star.color
            o.render_alpha = floor(160 * (1 - near_d[i] / reach))
        elseif o.render_alpha ~= 0 then
            o.render_alpha = 0
        end
    end
end

local function sparks()
    if #MAP.war_list == 0 or random(1, 31) ~= 1 then return end
    local star = MAP.war_list[random(1, #MAP.war_list)]
    local v = MAP.view
    local c, s = cos(v.a), sin(v.a)
    local x, y = star.x * c - star.y * s, (star.x * s + star.y * c) * v.zscale
    for _ = 1, 10 do
        local a = random() * 2 * pi
        local life = 0.5 + random() * 0.3
        k2.new_part("spark", life, x + cos(a) * star.r, y + sin(a) * star.r, random(4, 8),
                    a, 1, cos(a) * 40, sin(a) * 40, 0, 0, -1 / life)
    end
end

function map_module_loop(t)
    if MAP == nil then return end
    local dt = finite(t) and t > 0 and t < 1 and t or 0
    MAP.clock = MAP.clock + dt
    move_ships(dt)
    move_view(dt)
    local v = MAP.view
    local w = v.w
    k2.view_set(v.x - w / 2, v.y - w / 2, w, w)
    k2.clip_set(v.x - w, v.y - w, 2 * w, 2 * w)
    local zoom = 1.125 + (ZSIZE / w - 1) / 8
    k2.bkgr_zoom = zoom
    -- The background drifts a little with the view centre. Its offsets are
    -- shares of the screen's smaller side, kept within the margin the zoom
    -- leaves, so the picture always covers the whole screen.
    local drift = (zoom - 1) / 2
    k2.bkgr_dx = clamp(-v.x / ZSIZE / 8, -drift, drift)
    k2.bkgr_dy = clamp(-v.y / ZSIZE / 8, -drift, drift)
    k2_ext_call("kestro2:map_rotate", json.encode({t = dt, aa = v.a, zscale = v.zscale, zstar = v.zstar}))
    local c, s = cos(v.a), sin(v.a)
    show_labels(c, s)
    if MAP.info_alpha < 255 and #MAP.info > 0 then
        MAP.info_alpha = min(255, MAP.info_alpha + INFO_FADE)
        for _, o in ipairs(MAP.info) do o.render_alpha = MAP.info_alpha end
    end
    show_flares(c, s)
    sparks()
end

-- ---- events ----

local function send(kind, value) k2.net_send("", kind, tostring(value or "")) end

local function tap(e)
    local n = tonumber(e.n) or 0
    local b = MAP.buttons[n]
    if b ~= nil then
        send(b.action, b.star)
        k2.play_sound("sfx-click")
        return
    end
    local star = MAP.by_item[n]
    if star ~= nil then
        focus(star)
        send("map:view", star.id)
        return
    end
    local v = MAP.view
    local x, y = num(e.x), num(e.y)
    if MAP.focus == nil and v.tw >= ZSIZE and x and y then
        view_target(x, y, ZSIZE / TAP_ZOOM)
    else
        clear_info()
        view_default()
    end
end

-- Beyond the map's edge a pan moves only half as far.
local function pan(v, dx, dy)
    local edge = MAP_SIZE / 2
    if abs(v.tx) > edge then dx = dx * PAN_RESIST end
    if abs(v.ty) > edge then dy = dy * PAN_RESIST end
    v.tx, v.ty = v.tx - dx, v.ty - dy
    return dx, dy
end

local function pointer(e)
    local v = MAP.view
    local kind = e.type
    local x, y = num(e.x) or 0, num(e.y) or 0
    if kind == "ui:down" then
        MAP.press = {x = x, y = y, travel = 0, drag = false}
        v.vx, v.vy, v.vt = 0, 0, 0
        return
    end
    local p = MAP.press
    if p == nil then return end
    local dx, dy = num(e.dx) or 0, num(e.dy) or 0
    if kind == "ui:motion" then
        p.travel = p.travel + sqrt(dx * dx + dy * dy)
        if p.travel >= DRAG_START then p.drag = true end
        if p.drag then
            if MAP.focus ~= nil then
                local mx, my = pan(v, dx, dy)
                v.vx, v.vy = -mx, -my
            else
                v.ta = v.ta + dx * TURN_PER_UNIT
                v.vt = dx * TURN_PER_UNIT
                wrap_turn(v)
            end
        end
        return
    end
    MAP.press = nil
    if not p.drag then tap(e) end
end

local POINTER = {["ui:down"] = true, ["ui:motion"] = true, ["ui:up"] = true}

function map_module_event(e)
    if MAP == nil or type(e) ~= "table" then return false end
    local kind, v = e.type, e.value
    if kind == "pause" then
        k2.state = "dialog"
    elseif kind == "quit" then
        send("map:leave", "")
        k2.quit = false
    elseif kind == "back" or (kind == "onclick" and (v == "resume" or v == "map:resume")) then
        k2.state = "scene"
    elseif kind == "onclick" and v == "map:leave" then
        send("map:leave", "")
    elseif kind == "net:map:cleanup" then
        k2.state = GAME.state
        k2.status = ""
        k2.html = ""
        k2.game_reset()
        MAP = nil
        GAME.engine.next("client")
    elseif kind == "net:map:buttons" then
        show_buttons(v)
    elseif kind == "net:map:goto" then
        local star = MAP.stars[tostring(v or "")]
        if star ~= nil and MAP.own ~= nil then
            MAP.own.target = star
            focus(star)
        end
    elseif kind == "net:map:focus" then
        local star = MAP.stars[tostring(v or "")]
        if star ~= nil then focus(star) end
    elseif POINTER[kind] then
        pointer(e)
    else
        return false
    end
    return true
end

-- For tests and tools: the map being shown (nil before a build).
function map_module_state() return MAP end
