-- Practice: you against computer players, at the difficulty you pick.
--
-- The first page asks Easy, Normal or Hard; the match is played on a map
-- that fits the screen; a win or a loss shows a result page (Again, Leave).
-- Progress is kept in this mod's saved data as {"rank": n}: a win raises
-- the rank (the main menu reads it).
--
-- With the parameter first = true this is the tutorial for a new player: a
-- small map against one slow bot, with hints in the status line; a win sets
-- the rank to 2, and Leave on the won page goes back to the main menu.
--
-- Easy and the tutorial are matches a beginner wins: the computer's planets
-- make ships at `production` of the usual rate (on top of the easy bot's
-- slow start). Normal is the next step, won with some care: its computer
-- players make ships a little slower and, for their first `calm` seconds,
-- take only neutral planets while any is left. (`react`, `start` and
-- `calm` replace the bots' own timing.) Below Hard the player sees the
-- enemy's ship counts.
require("mod_skirmish")
local skirmish = mod_skirmish

RANK_MAX = 99

LEVELS = {
    easy = {title = "Easy", bots = {"easy"}, planets = 12, w = 720, h = 540, production = 0.6,
            counts = true},
    normal = {title = "Normal", bots = {"normal", "easy"}, planets = 16, w = 800, h = 600, production = 0.85,
              calm = 60, counts = true},
    hard = {title = "Hard", bots = {"hard", "normal", "normal"}, planets = 20, w = 900, h = 675},
    tutorial = {title = "Tutorial", bots = {"easy"}, planets = 6, w = 560, h = 420, react = 10,
                production = 0.6, counts = true},
}

PRACTICE = {level = nil, seed = 0, hint = 0, rank = nil, match = nil}

-- The saved rank, read defensively: missing, empty, not JSON, not a table,
-- or a rank that is not a whole number in 1..RANK_MAX all read as 1.
function practice_rank()
    local r = skirmish.saved_count("rank")
    if r == nil or r > RANK_MAX then return 1 end
    return r
end

-- Written only here, at the end of a won match.
local function save_rank(r)
    if r > RANK_MAX then r = RANK_MAX end
    k2.data = json.encode({rank = r})
    PRACTICE.rank = r
end

local function first() return k2.first == true end

local function menu_page()
    k2.state = "menu"
    local rank = PRACTICE.rank or practice_rank()
    k2.html = skirmish.page("Practice", {"Take every planet of the computer players to win.",
                                         "Your rank: " .. rank},
                            {{"Easy", "easy"}, {"Normal", "normal"}, {"Hard", "hard"}})
end

local function tutorial_page()
    k2.state = "menu"
    -- Short enough that its buttons stay clear of the corner icons on a
    -- small screen at the largest text (the slider comes with the hints).
    k2.html = skirmish.page("Welcome", {
        "Your blue planets make ships.",
        "Drag from your planet to another: a share of its ships flies there.",
        "More ships than a planet holds take it. Take every red planet to win."},
        {{"Start", "start"}, {"Leave", "leave"}})
end

-- The status line is one line between the corner icons: each hint stays
-- short enough for a small screen at the largest text.
HINTS = {
    "Drag from blue to a grey planet.",
    "Outnumber a planet to take it.",
    "The slider sets the share sent.",
    "Now take the red planets!",
}

local function hint(i)
    if PRACTICE.hint >= i then return end
    PRACTICE.hint = i
    k2.status = HINTS[i]
end

local function result(match, kind)
    local lv = LEVELS[PRACTICE.level]
    local lines = {}
    local title
    if kind == "win" then
        title = "Victory!"
        local rank = practice_rank()
        if PRACTICE.level == "tutorial" then
            if rank < 2 then rank = 2 end
        else
            rank = rank + 1
        end
        save_rank(rank)
        lines[#lines + 1] = "You won in " .. skirmish.time(match) .. "."
        lines[#lines + 1] = "Your rank: " .. PRACTICE.rank
    else
        title = "Defeat"
        lines[#lines + 1] = "You lost after " .. skirmish.time(match) .. ". Try again!"
    end
    lines[#lines + 1] = lv.title
    k2.status = ""
    k2.state = "menu"
    k2.html = skirmish.page(title, lines, {{"Again", "again"}, {"Leave", "leave"}})
end

function practice_start(level)
    local lv = LEVELS[level]
    if not lv then return end
    PRACTICE.level = level
    PRACTICE.seed = PRACTICE.seed + 1
    PRACTICE.hint = 0
    local bots = {}
    for _, b in ipairs(lv.bots) do
        bots[#bots + 1] = {level = b, react = lv.react, start = lv.start, calm = lv.calm, production = lv.production}
    end
    k2.html = ""
    PRACTICE.match = skirmish.start({seed = (tonumber(k2.seed) or os.time()) + PRACTICE.seed, planets = lv.planets,
                    w = lv.w, h = lv.h,
                    player = {name = "you", color = skirmish.COLORS[1], enemy_counts = lv.counts},
                    bots = bots, on_end = result})
    if level == "tutorial" then hint(1) end
end

-- Leaving a match (its pause or result page) comes back to the page the
-- match was picked on; leaving that page ends the mod. A won tutorial is
-- done with: leaving its result page ends the mod at once.
local function leave_match()
    local match = PRACTICE.match
    local done = PRACTICE.level == "tutorial" and match and match.over and match.result == "win"
    PRACTICE.level = nil
    PRACTICE.match = nil
    k2.game_reset()
    k2.status = ""
    if done then
        k2.html = ""
        k2.state = "quit"
    elseif first() then
        tutorial_page()
    else
        menu_page()
    end
end

function init()
    k2.speed = 1
    k2.ticks = 1
    PRACTICE.rank = practice_rank()
    if first() then tutorial_page() else menu_page() end
end

function loop(t)
    if not PRACTICE.level then return end
    local match = PRACTICE.match
    skirmish.loop(match, t)
    if PRACTICE.level == "tutorial" and match and not match.over and match.player then
        local me = match.bots:standing(match.player)
        if me.fleets > 0 or me.planets > 1 then hint(2) end
        if me.planets > 1 then hint(3) end
        if me.planets > 2 then hint(4) end
    end
end

function event(e)
    if PRACTICE.level and skirmish.is_leave(e) then
        k2.quit = false
        leave_match()
        return
    end
    if skirmish.event(PRACTICE.match, e) then return end
    if type(e) ~= "table" or e.type ~= "onclick" then return end
    local v = e.value
    if v == "easy" or v == "normal" or v == "hard" then
        practice_start(v)
    elseif v == "start" then
        practice_start("tutorial")
    elseif v == "again" then
        practice_start(PRACTICE.level or (first() and "tutorial" or "easy"))
    end
end
