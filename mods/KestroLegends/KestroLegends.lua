-- Kestro Legends: a short campaign of four maps, each harder than the last.
-- Winning a map opens the next; progress is saved as {"map": n}, the
-- furthest map open (read defensively: anything odd starts at map 1).
-- Leaving a map (its pause or result page, or the quit icon) comes back to
-- the list of maps; leaving the list ends the mod.
require("mod_skirmish")
local skirmish = mod_skirmish

MAPS = {
    {name = "First Light", text = "One slow rival on a small map.", planets = 8, w = 640, h = 480,
     bots = {{level = "easy", react = 8}}},
    {name = "The Twin Suns", text = "Two rivals share the sky.", planets = 14, w = 800, h = 600,
     bots = {{level = "easy"}, {level = "normal"}}},
    {name = "Iron Belt", text = "Three rivals, and they do not wait.", planets = 20, w = 900, h = 640,
     bots = {{level = "normal"}, {level = "normal"}, {level = "hard"}}},
    {name = "Legend", text = "Everyone is after you.", planets = 24, w = 960, h = 680,
     bots = {{level = "hard", focus = true}, {level = "hard", focus = true}, {level = "normal"}}},
}

LEGENDS = {open = 1, map = nil, round = 0, match = nil}

function legends_load()
    return math.min(skirmish.saved_count("map") or 1, #MAPS)
end

local function campaign_page()
    k2.state = "menu"
    local e = skirmish.escape
    local h = {"<table><tr><td align=center><h1>Kestro Legends</h1>"}
    for i, m in ipairs(MAPS) do
        if i <= LEGENDS.open then
            h[#h + 1] = "<tr><td align=center><input type='button' class='ibutton1' name='map" .. i ..
                        "' onclick='map:" .. i .. "' value='" .. e(i .. ". " .. m.name) .. "' />"
            h[#h + 1] = "<tr><td align=center><p align=center width=320>" .. e(m.text) .. "</p>"
        else
            h[#h + 1] = "<tr><td align=center><p align=center width=320>" .. e(i .. ". (locked)") .. "</p>"
        end
    end
    h[#h + 1] = "<tr><td>&nbsp;<tr><td align=center><input type='button' class='ibutton1' name='leave' " ..
                "onclick='leave' value='Leave' /></table>"
    k2.html = table.concat(h)
end

local function ended(_, result)
    local i = LEGENDS.map
    local lines, buttons = {}, {}
    local title
    if result == "win" then
        if i + 1 > LEGENDS.open and i < #MAPS then
            LEGENDS.open = i + 1
        end
        -- Saved only here, at the end of a won map.
        k2.data = json.encode({map = LEGENDS.open})
        if i == #MAPS then
            title = "A legend!"
            lines[1] = "You won the whole campaign."
        else
            title = MAPS[i].name .. " won"
            lines[1] = "Next: " .. MAPS[i + 1].name
            buttons[#buttons + 1] = {"Next", "map:" .. (i + 1)}
        end
    else
        title = "Defeat"
        lines[1] = MAPS[i].name .. " holds out. Try again."
        buttons[#buttons + 1] = {"Again", "map:" .. i}
    end
    buttons[#buttons + 1] = {"Leave", "leave"}
    k2.status = ""
    k2.state = "menu"
    k2.html = skirmish.page(title, lines, buttons)
end

function legends_play(i)
    local m = MAPS[i]
    if not m or i > LEGENDS.open then return end
    LEGENDS.map = i
    LEGENDS.round = LEGENDS.round + 1
    k2.html = ""
    LEGENDS.match = skirmish.start({seed = i * 101 + LEGENDS.round, planets = m.planets, w = m.w, h = m.h,
                    player = {name = "you"}, bots = m.bots, on_end = ended})
    k2.status = m.name
end

function init()
    k2.speed = 1
    k2.ticks = 1
    LEGENDS.open = legends_load()
    campaign_page()
end

local function leave_map()
    LEGENDS.map = nil
    LEGENDS.match = nil
    k2.game_reset()
    k2.status = ""
    campaign_page()
end

function loop(t) skirmish.loop(LEGENDS.match, t) end

function event(e)
    if LEGENDS.map and skirmish.is_leave(e) then
        k2.quit = false
        leave_map()
        return
    end
    if skirmish.event(LEGENDS.match, e) then return end
    if type(e) ~= "table" or e.type ~= "onclick" then return end
    local n = tostring(e.value or ""):match("^map:(%d+)$")
    if n then legends_play(tonumber(n)) end
end
