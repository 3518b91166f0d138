-- The environment of every mod: the k2 table, item objects and the entry
-- points the host calls (_init, _loop, _event).
--
-- An item object is {n = item number} with _k2_object_meta as metatable:
-- reading a field finds a method first, else reads the item field through
-- k2_item_get; writing a field goes to k2_item_set. Every other field of k2
-- is a mod parameter (k2_param_get / k2_param_set). Local copies of the
-- metatable functions are kept here: the host removes the globals from the
-- mods' view once the built-in scripts have loaded.
local setmetatable, rawget, rawset = setmetatable, rawget, rawset
local type, tostring, sqrt = type, tostring, math.sqrt

_k2_object_cache = {}

local methods = {}
_k2_object_meta = {
    __index = function(o, key)
        local m = methods[key]
        if m ~= nil then return m end
        return k2_item_get(rawget(o, "n"), key)
    end,
    __newindex = function(o, key, value)
        k2_item_set(rawget(o, "n"), key, value)
    end,
    __eq = function(a, b) return rawget(a, "n") == rawget(b, "n") end,
    __tostring = function(o) return tostring(rawget(o, "n")) end,
    __concat = function(a, b) return tostring(a) .. tostring(b) end,
}

local function object(n)
    if n == nil then return nil end
    local o = _k2_object_cache[n]
    if o == nil then
        o = setmetatable({n = n}, _k2_object_meta)
        _k2_object_cache[n] = o
    end
    return o
end

local function number_of(v)
    if type(v) == "table" then return rawget(v, "n") end
    return v
end

local function distance(a, b)
    local dx = a.position_x - b.position_x
    local dy = a.position_y - b.position_y
    return sqrt(dx * dx + dy * dy)
end

function methods.owner(o) return object(o.owner_n) end
function methods.team(o) return object(o.user_team_n) end
function methods.distance(o, b) return distance(o, b) end
function methods.fleet_redirect(o, b) k2_fleet_redirect(o.n, number_of(b)) end
function methods.fleet_send(o, perc, b) return object(k2_fleet_send(perc, o.n, number_of(b))) end
function methods.planet_chown(o, user) k2_planet_chown(o.n, number_of(user)) end
function methods.destroy(o) k2_item_destroy(o.n) end
function methods.sync(o) k2_item_sync(o.n) end
function methods.selected(o) return k2_item_selected(o.n) end

k2 = {
    game_reset = k2_game_reset,
    planets_settle = k2_planets_settle,
    play_sound = k2_play_sound,
    play_music = k2_play_music,
    view_set = k2_view_set,
    clip_set = k2_clip_set,
    bounds_set = k2_bounds_set,
    net_host = k2_net_host,
    net_join = k2_net_join,
    chat_append = k2_chat_append,
    chat_keywords = k2_chat_keywords,
}

k2.form = setmetatable({}, {
    __index = function(_, name) return k2_gui_get(name) end,
    __newindex = function(_, name, value) k2_gui_set(name, value) end,
})

function k2.item(n) return object(n) end

function k2.new_team(name, color) return object(k2_team_init(name, color)) end
function k2.new_user(name, color, team)
    return object(k2_user_init(name, color, number_of(team)))
end
function k2.new_planet(user, x, y, production, ships)
    return object(k2_planet_init(number_of(user), x, y, production, ships))
end
function k2.new_fleet(user, ships, from, to)
    return object(k2_fleet_init(number_of(user), ships, number_of(from), number_of(to)))
end

-- A new item at a position, with its colour, alpha 255 and a blend mode.
local function placed(x, y, color, blend)
    local o = object(k2_item_init())
    o.has_position = true
    o.position_x = x
    o.position_y = y
    o.render_color = color
    o.render_alpha = 255
    o.render_blend = blend
    return o
end

function k2.new_label(text, x, y, color)
    local o = placed(x, y, color or 0xffffff, 0)
    o.has_label = true
    o.label_text = text
    o.label_font = "font"
    o.label_size = 20
    return o
end

function k2.new_image(src, x, y, w, h)
    local o = placed(x, y, 0xffffff, 0)
    o.has_image = true
    o.image_src = src
    o.image_w = w
    o.image_h = h
    o.image_cx = 0
    o.image_cy = 0
    o.image_scale = 1
    return o
end

local function shape(kind, color, x, y)
    local o = placed(x, y, color, 1)
    o.has_draw = true
    o.draw_type = kind
    return o
end

function k2.new_circle(color, x, y, r)
    local o = shape("C", color, x, y)
    o.draw_r = r
    return o
end

function k2.new_line(color, x, y, x2, y2)
    local o = shape("L", color, x, y)
    o.draw_x2 = x2
    o.draw_y2 = y2
    return o
end

function k2.new_triangle(color, x, y, x2, y2, x3, y3)
    local o = shape("T", color, x, y)
    o.draw_x2 = x2
    o.draw_y2 = y2
    o.draw_x3 = x3
    o.draw_y3 = y3
    return o
end

function k2.new_part(src, d, x, y, r, q, a, vx, vy, vr, vq, va)
    k2_part_init(src, d, x, y, r, q, a, vx, vy, vr, vq, va)
end

function k2.search(query)
    local list = k2_items_find(query)
    for i = 1, #list do list[i] = object(list[i]) end
    return list
end

function k2.distance(a, b) return distance(a, b) end

function k2.net_send(uid, kind, value)
    if type(uid) == "table" then uid = uid.uid end
    k2_net_send(uid, kind, value)
end

_k2_module_meta = {
    __index = function(_, key) return k2_param_get(key) end,
    __newindex = function(_, key, value)
        if type(value) == "table" then value = rawget(value, "n") end
        k2_param_set(key, value)
    end,
}
setmetatable(k2, _k2_module_meta)

-- Entry points. A mod without loop or event simply gets no calls; a mod
-- without init fails at its start, which stops it.
function _init() init() end
function _loop(t)
    if loop ~= nil then loop(t) end
end
function _event(e)
    if event ~= nil then event(e) end
end
