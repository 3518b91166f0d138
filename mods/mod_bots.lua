-- Computer players, shared by every mod that needs them:
--
--   require("mod_bots")
--   local bots = mod_bots
--   local map = bots.map({w = 800, h = 600, seed = 7, players = {...}})
--   local roster = bots.new(7)      -- one per match: the seed drives every choice
--   roster:add(user, "hard")        -- "easy", "normal" or "hard"
--   function loop(t) roster:loop(t) end
--
-- The program's require gives no value back, so the module is the one
-- global named after this file. It keeps nothing itself: everything a match
-- needs lives in the record bots.new returns, so a new match starts afresh.
--
-- A bot owns one user item and plays only through the orders a player has:
-- sending a share of a planet's ships to a planet and redirecting its own
-- fleets. It reinforces its threatened planets, takes neutral planets,
-- attacks weak enemy planets and, late in the match, gangs up on the leader.
-- Levels differ in reaction time, the share sent and the choice of target.
--
-- Thinking is spread over the ticks: at most THINK_PER_TICK bots think
-- in one tick, each after its own reaction time, and a thought reads the map
-- once (shared by the bots thinking in that tick). A bot whose user is gone,
-- or who has nothing left, stops.
--
-- Users of one team are allies: a bot never takes an ally's planet, counts
-- an ally's fleets with its own, and gangs up only on the leader of the
-- other teams (a user without a team is a team of its own).
--
-- Every order is checked before it is given: the source is one of the bot's
-- own planets with at least two ships, the target is another planet, the
-- share is 1..100, and a fleet is redirected only while it is the bot's own.

local M = {}

M.THINK_PER_TICK = 1

M.LEVELS = {
    -- react: seconds between thoughts; share: percent sent to a target;
    -- orders: most orders in one thought; defend: reinforce threatened
    -- planets; plan: pick targets by worth (else the nearest); gang: send
    -- from several planets at one target; redirect: turn fleets whose target
    -- is already ours; margin: ships sent beyond the need. exact: send only
    -- what a target needs (gang helpers at most `reach` further away than
    -- the source), defend without spending the attack's orders; forecast:
    -- judge a planet by who holds it when our fleet arrives, counting the
    -- fleets flying at it; safe: how strongly neutral planets near the
    -- enemy are shunned; enemy: worth of an enemy planet against a neutral
    -- one (1.3 when not given); start: seconds before the first thought;
    -- calm: seconds in which only neutral planets are attacked (while any
    -- is left).
    easy   = {react = 6, share = 35, orders = 1, defend = false, plan = false,
              gang = false, redirect = false, margin = 1, start = 10, calm = 120},
    normal = {react = 1.2, share = 65, orders = 2, defend = true, plan = true,
              gang = false, redirect = false, margin = 3},
    hard   = {react = 0.5, share = 100, orders = 3, defend = true, plan = true,
              gang = true, redirect = true, margin = 2, exact = true, reach = 80, forecast = true,
              safe = 4, enemy = 2},
}

-- The strongest planets an exact attack considers as sources in a thought.
M.EXACT_SOURCES = 6

-- The late phase: after this many seconds every bot gangs up on the leader.
M.LATE = 90

-- A read of the map serves every bot for WORLD_AGE seconds of match time.
M.WORLD_AGE = 0.1

local get = k2_item_get
local floor, sqrt, ceil = math.floor, math.sqrt, math.ceil

-- A small generator of our own, so a seed makes a match repeatable.
function M.rng(seed)
    local s = floor(tonumber(seed) or 1) % 2147483647
    if s <= 0 then s = s + 2147483646 end
    return function(n)
        s = (s * 16807) % 2147483647
        if n then return 1 + s % n end
        return s / 2147483647
    end
end

-- The bots of one match: the list, the match clock, the last read of the
-- map and the generator every choice draws from. Mods have no metatables,
-- so each roster carries its methods as fields (defined below).
local Roster = {}

-- A fresh roster: no bots, the clock at 0; the seed drives every choice.
function M.new(seed)
    local s = floor(tonumber(seed) or 1)
    local r = {list = {}, clock = 0, next_i = 1, tick = 0, seen = nil, seen_tick = -1,
               seen_clock = 0, fixed = {}, seed = s, rand = M.rng(s)}
    for name, f in pairs(Roster) do r[name] = f end
    return r
end

-- A bot for the user item (an object or its number). opts.focus: a user
-- number this bot attacks before anything else; opts.react, opts.start and
-- opts.calm: seconds between its thoughts, before its first one and in
-- which it attacks only neutral planets, instead of its level's.
function Roster:add(user, level, opts)
    local n = type(user) == "table" and user.n or user
    local lv = M.LEVELS[level] or M.LEVELS.normal
    local react = tonumber(opts and opts.react) or lv.react
    if react < 0.1 then react = 0.1 end
    local start = tonumber(opts and opts.start) or lv.start or 0
    local bot = {user = n, level = M.LEVELS[level] and level or "normal", lv = lv, react = react,
                 next = self.clock + start + react * (0.5 + self.rand()),
                 calm = tonumber(opts and opts.calm) or lv.calm,
                 focus = opts and opts.focus or nil, orders = 0, alive = true}
    self.list[#self.list + 1] = bot
    return bot
end

function Roster:remove(user)
    local n = type(user) == "table" and user.n or user
    for i = #self.list, 1, -1 do
        if self.list[i].user == n then table.remove(self.list, i) end
    end
end

-- One read of the map: planets, fleets and the users still in the match.
-- A read serves every bot for WORLD_AGE seconds of match time (orders
-- check their source afresh); planets neither move nor change production,
-- so those are read once per planet.
function Roster:world_fresh()
    return self.seen ~= nil and (self.seen_tick == self.tick or self.clock - self.seen_clock < M.WORLD_AGE)
end

function Roster:world()
    if self:world_fresh() then return self.seen end
    local w = {planets = {}, fleets = {}, users = {}, by_n = {}, owned = {}, neutral = {}, team = {}}
    for _, n in ipairs(k2_items_find("user")) do
        w.users[n] = true
        w.team[n] = get(n, "user_team_n")
        if get(n, "user_neutral") then w.neutral[n] = true end
    end
    -- A bot whose user is gone stops now, whenever it would think next.
    for _, bot in ipairs(self.list) do
        if not w.users[bot.user] then bot.alive = false end
    end
    local fixed = self.fixed
    for _, n in ipairs(k2_items_find("planet")) do
        local f = fixed[n]
        if f == nil then
            f = {x = get(n, "position_x"), y = get(n, "position_y"), prod = get(n, "ships_production")}
            fixed[n] = f
        end
        local o = get(n, "owner_n")
        local p = {n = n, x = f.x, y = f.y, owner = o, ships = get(n, "ships_value"), prod = f.prod,
                   threat = 0, support = 0}
        w.planets[#w.planets + 1] = p
        w.by_n[n] = p
        local c = w.owned[o]
        if c == nil then c = {planets = 0, ships = 0, fleets = 0, prod = 0}; w.owned[o] = c end
        c.planets = c.planets + 1
        c.ships = c.ships + p.ships
        c.prod = c.prod + p.prod
    end
    for _, n in ipairs(k2_items_find("fleet")) do
        local f = {n = n, owner = get(n, "owner_n"), ships = get(n, "fleet_ships"),
                   target = get(n, "fleet_target"), x = get(n, "position_x"), y = get(n, "position_y")}
        w.fleets[#w.fleets + 1] = f
        local c = w.owned[f.owner]
        if c == nil then c = {planets = 0, ships = 0, fleets = 0, prod = 0}; w.owned[f.owner] = c end
        c.fleets = c.fleets + 1
        c.ships = c.ships + f.ships
    end
    self.seen, self.seen_tick, self.seen_clock = w, self.tick, self.clock
    return w
end

-- The next read of the map is a fresh one (after the mod changed the map).
function Roster:world_forget() self.seen = nil end

-- How a user stands: planets, fleets and ships (zeros when gone).
function Roster:standing(user)
    local n = type(user) == "table" and user.n or user
    return self:world().owned[n] or {planets = 0, ships = 0, fleets = 0, prod = 0}
end

-- The players still in the match: users other than neutral ones that own
-- a planet or a fleet. Returns the list of their numbers.
function Roster:players()
    local w, r = self:world(), {}
    for n, c in pairs(w.owned) do
        if not w.neutral[n] and w.users[n] and (c.planets > 0 or c.fleets > 0) then r[#r + 1] = n end
    end
    table.sort(r)
    return r
end

-- The winner once only one player is left (nil while more are; false when
-- nobody is left).
function Roster:winner()
    local r = self:players()
    if #r == 1 then return r[1] end
    if #r == 0 then return false end
    return nil
end

-- Whether users a and b play on one side (a user gone keeps its own side).
local function allied(w, a, b)
    return a == b or (w.team[a] or a) == (w.team[b] or b)
end

local function dist(a, b)
    local dx, dy = a.x - b.x, a.y - b.y
    return sqrt(dx * dx + dy * dy)
end

-- Ships fly 40 units a second; a planet not neutral grows production/50
-- ships a second.
local FLY, GROW = 40, 50
local function eta(a, b) return dist(a, b) / FLY end

local function by_eta(a, b) return a.eta < b.eta end

-- The share of `from` that makes `ships` ships (rounded as the host does).
local function share_for(from, ships)
    if from.ships <= 0 then return 100 end
    return ceil((ships + 0.5) / from.ships * 100)
end

-- The one place orders are given: every check the host would make first.
local function send(bot, w, from, to, perc)
    perc = floor(perc)
    if perc < 1 then perc = 1 end
    if perc > 100 then perc = 100 end
    if from == to or from.owner ~= bot.user or to == nil or w.by_n[to.n] ~= to then return 0 end
    -- The map read may be a few ticks old: the source must still be ours.
    if get(from.n, "owner_n") ~= bot.user then
        from.owner = get(from.n, "owner_n")
        return 0
    end
    from.ships = get(from.n, "ships_value")
    local ships = floor(from.ships * perc / 100 + 0.5)
    if ships < 1 or from.ships < 2 then return 0 end
    local f = k2_fleet_send(perc, from.n, to.n)
    if f == 0 then return 0 end
    bot.orders = bot.orders + 1
    from.ships = from.ships - ships
    to.support = to.support + ships
    if to.arrivals then
        to.arrivals[#to.arrivals + 1] = {eta = eta(from, to), owner = bot.user, ships = ships}
        table.sort(to.arrivals, by_eta)
    end
    return ships
end

local function redirect(bot, w, f, to)
    if f.owner ~= bot.user or to == nil or w.by_n[to.n] ~= to then return false end
    k2_fleet_redirect(f.n, to.n)
    bot.orders = bot.orders + 1
    to.support = to.support + f.ships
    f.target = to.n
    if to.arrivals and f.x then
        to.arrivals[#to.arrivals + 1] = {eta = eta(f, to), owner = bot.user, ships = f.ships}
        table.sort(to.arrivals, by_eta)
    end
    return true
end

-- Threats and support of every planet, as this bot sees them; for a level
-- that looks ahead, also the fleets' arrivals in time order and how near
-- each planet lies to this bot's planets and to the enemy's.
local function assess(bot, w)
    local timed = bot.lv.forecast
    for _, p in ipairs(w.planets) do
        p.threat, p.support = 0, 0
        p.arrivals = timed and {} or nil
    end
    for _, f in ipairs(w.fleets) do
        local p = w.by_n[f.target]
        if p then
            if timed and f.x then
                local a = p.arrivals
                a[#a + 1] = {eta = eta(f, p), owner = f.owner, ships = f.ships}
            end
            if allied(w, f.owner, bot.user) then
                p.support = p.support + f.ships
            elseif allied(w, p.owner, bot.user) or not allied(w, f.owner, p.owner) then
                p.threat = p.threat + f.ships
            end
        end
    end
    if timed then
        for _, p in ipairs(w.planets) do table.sort(p.arrivals, by_eta) end
    end
    -- How near each neutral planet lies to ours and to the other players'.
    local safe, held = bot.lv.safe, {}
    if safe then
        for _, q in ipairs(w.planets) do
            if not w.neutral[q.owner] then held[#held + 1] = q end
        end
    end
    for _, p in ipairs(w.planets) do
        local dm, de = nil, nil
        if safe and w.neutral[p.owner] then
            dm, de = 1e9, 1e9
            for _, q in ipairs(held) do
                local d = dist(p, q)
                if allied(w, q.owner, bot.user) then
                    if d < dm then dm = d end
                elseif d < de then
                    de = d
                end
            end
        end
        p.near_mine, p.near_enemy = dm, de
    end
end

-- Who holds planet p, and with how many ships, `t` seconds from now if the
-- fleets now flying at it all arrive (a planet not neutral grows meanwhile).
-- Also the first moment it changes hands, if it does.
local function forecast(w, p, t)
    local owner, ships, now, flip = p.owner, p.ships, 0, nil
    for _, a in ipairs(p.arrivals) do
        if a.eta > t then break end
        if not w.neutral[owner] then ships = ships + p.prod / GROW * (a.eta - now) end
        now = a.eta
        if allied(w, a.owner, owner) then
            ships = ships + a.ships
        else
            ships = ships - a.ships
            if ships < 0 then
                owner, ships = a.owner, -ships
                if flip == nil then flip = now end
            end
        end
    end
    if not w.neutral[owner] then ships = ships + p.prod / GROW * (t - now) end
    return owner, ships, flip
end

-- The leader among the other players: the most planets, then ships.
local function leader(bot, w)
    local best, bn = nil, -1
    for n, c in pairs(w.owned) do
        if not allied(w, n, bot.user) and not w.neutral[n] and w.users[n] then
            local s = c.planets * 1000 + c.ships
            if s > bn then best, bn = n, s end
        end
    end
    return best
end

-- What it takes to take a planet: its ships, plus what it grows while our
-- ships fly there (ships fly 40 units a second; a planet grows production/50
-- ships a second) when an enemy owns it.
local function needed(bot, w, p, d)
    if bot.lv.forecast then
        local owner, ships = forecast(w, p, d / FLY)
        if allied(w, owner, bot.user) then return 0 end
        return ships + bot.lv.margin
    end
    local need = p.ships + bot.lv.margin - p.support + p.threat
    if not w.neutral[p.owner] then need = need + p.prod / GROW * d / FLY end
    return need
end

local function defend(bot, w, mine, budget)
    local done = 0
    for _, p in ipairs(mine) do
        if done >= budget then break end
        local short = p.threat - p.ships - p.support
        local by = 1e9
        if bot.lv.forecast then
            -- Only help that arrives before the planet falls counts.
            local last = p.arrivals[#p.arrivals]
            local owner, ships, flip = forecast(w, p, last and last.eta or 0)
            short = 0
            if flip then
                local _, at = forecast(w, p, flip)
                short, by = at, flip
                if owner ~= bot.user and ships > short then short = ships end
            end
        end
        if short > 0 then
            local best, bd = nil, by * FLY
            for _, q in ipairs(mine) do
                if q ~= p and q.ships >= 4 and q.threat <= q.ships then
                    local d = dist(p, q)
                    if d < bd then best, bd = q, d end
                end
            end
            if best then
                local perc = ceil((short + 2) / best.ships * 100)
                if bot.lv.exact then
                    perc = share_for(best, short + bot.lv.margin)
                elseif perc < bot.lv.share then
                    perc = bot.lv.share
                end
                if send(bot, w, best, p, perc) > 0 then done = done + 1 end
            end
        end
    end
    return done
end

local function score(bot, w, p, from, late, lead)
    local d = dist(p, from)
    local need = needed(bot, w, p, d)
    local s = (p.prod + 10) / (need + 10) / (d + 60)
    if not w.neutral[p.owner] then s = s * (bot.lv.enemy or 1.3) end
    if bot.lv.safe and p.near_mine and w.neutral[p.owner] then
        -- A neutral planet on the enemy's side is lost again soon after.
        local k = p.near_enemy / (p.near_enemy + p.near_mine)
        s = s * k ^ bot.lv.safe
    end
    if bot.focus then
        if p.owner == bot.focus then s = s * 20 elseif not w.neutral[p.owner] then s = s * 0.3 end
    elseif late and p.owner == lead then
        s = s * 4
    end
    return s, need
end

-- What `q` can spare for an attack: its ships less what is flying at it.
local function spare_of(q)
    return q.ships - q.threat
end

-- An exact attack: only the ships the target needs leave, from the source
-- and, when that is short, from the nearest other planets; nothing leaves
-- unless together they take it.
local function attack_exact(bot, w, mine, from, target, need)
    local lv = bot.lv
    local can = spare_of(from) * lv.share / 100
    local parts = {{from, math.min(can, need)}}
    local pool = parts[1][2]
    if pool < need then
        if not lv.gang then return false end
        local near = {}
        for _, q in ipairs(mine) do
            -- The user a bot is set on draws help from every planet.
            local reach = target.owner == bot.focus and 1e9 or (lv.reach or 1e9)
            if q ~= from and spare_of(q) >= 4 and dist(q, target) <= dist(from, target) + reach then
                near[#near + 1] = q
            end
        end
        table.sort(near, function(a, b) return dist(a, target) < dist(b, target) end)
        for _, q in ipairs(near) do
            if pool >= need then break end
            -- Ships from further away meet a target that grew meanwhile.
            local extra = 0
            if not w.neutral[target.owner] then
                extra = target.prod / GROW * math.max(0, dist(q, target) - dist(from, target)) / FLY
            end
            local give = math.min(spare_of(q) * lv.share / 100, need - pool + extra)
            if give >= 1 then
                parts[#parts + 1] = {q, give}
                pool = pool + give - extra
            end
        end
        if pool < need then return false end
    end
    local sent = false
    for _, part in ipairs(parts) do
        local q, ships = part[1], part[2]
        if ships >= 1 then
            local perc = share_for(q, ships)
            if perc > lv.share then perc = lv.share end
            if send(bot, w, q, target, perc) > 0 then sent = true end
        end
    end
    return sent
end

local function attack(roster, bot, w, mine, budget)
    local lv = bot.lv
    local done = 0
    local late = roster.clock >= M.LATE
    local lead = leader(bot, w)
    local targets, calm = {}, bot.calm and roster.clock < bot.calm
    for _, p in ipairs(w.planets) do
        if not allied(w, p.owner, bot.user) and (not calm or w.neutral[p.owner]) then
            targets[#targets + 1] = p
        end
    end
    if #targets == 0 and calm then
        for _, p in ipairs(w.planets) do
            if not allied(w, p.owner, bot.user) then targets[#targets + 1] = p end
        end
    end
    if #targets == 0 then return 0 end
    -- Sources: the strongest planets first.
    table.sort(mine, function(a, b) return a.ships > b.ships end)
    if lv.exact then
        -- The two best targets of each of the strongest planets, best first;
        -- each order sends no more than its target needs.
        local cands = {}
        local sources = 0
        for _, q in ipairs(mine) do
            if sources >= M.EXACT_SOURCES then break end
            if spare_of(q) >= 4 then
                sources = sources + 1
                local t1, s1, t2, s2 = nil, -1, nil, -1
                for _, p in ipairs(targets) do
                    local s, nd = score(bot, w, p, q, late, lead)
                    if nd > 0 then
                        if s > s1 then
                            t2, s2, t1, s1 = t1, s1, p, s
                        elseif s > s2 then
                            t2, s2 = p, s
                        end
                    end
                end
                if t1 then cands[#cands + 1] = {s = s1, from = q, to = t1} end
                if t2 then cands[#cands + 1] = {s = s2, from = q, to = t2} end
            end
        end
        table.sort(cands, function(a, b) return a.s > b.s end)
        local tried = {}
        for _, c in ipairs(cands) do
            if done >= budget then break end
            if not tried[c.to] and spare_of(c.from) >= 4 then
                tried[c.to] = true
                -- Earlier orders may have changed what it needs.
                local _, need = score(bot, w, c.to, c.from, late, lead)
                if need > 0 and attack_exact(bot, w, mine, c.from, c.to, need) then done = done + 1 end
            end
        end
        return done
    end
    for _, from in ipairs(mine) do
        if done >= budget then break end
        local spare = from.ships - from.threat
        if spare >= 4 then
            local target, need
            if not lv.plan then
                -- The nearest planet not ours, now and then another one.
                local bd = 1e9
                for _, p in ipairs(targets) do
                    local d = dist(p, from) * (0.7 + 0.6 * roster.rand())
                    if d < bd then target, bd = p, d end
                end
                need = target and target.ships + 1 or 0
            else
                local bs = -1
                for _, p in ipairs(targets) do
                    local s, nd = score(bot, w, p, from, late, lead)
                    if nd > 0 and s > bs then target, bs, need = p, s, nd end
                end
            end
            if target then
                local perc = lv.share
                local can = spare * lv.share / 100
                if lv.plan and can < need then
                    if lv.gang then
                        -- Pool the nearby planets for this target.
                        local pool, helpers = can, {}
                        for _, q in ipairs(mine) do
                            if q ~= from and q.ships - q.threat >= 4 and pool < need then
                                pool = pool + (q.ships - q.threat) * lv.share / 100
                                helpers[#helpers + 1] = q
                            end
                        end
                        if pool >= need then
                            for _, q in ipairs(helpers) do send(bot, w, q, target, lv.share) end
                        else
                            target = nil
                        end
                    elseif late or roster.rand() < 0.3 then
                        perc = 100
                    else
                        target = nil
                    end
                end
                if target and send(bot, w, from, target, perc) > 0 then done = done + 1 end
            end
        end
    end
    return done
end

-- Fleets heading for a planet that is ours and safe go on to a better target.
local function regroup(roster, bot, w)
    for _, f in ipairs(w.fleets) do
        local t = w.by_n[f.target]
        if f.owner == bot.user and t and t.owner == bot.user and t.threat <= t.ships then
            local best, bs = nil, -1
            for _, p in ipairs(w.planets) do
                if not allied(w, p.owner, bot.user) then
                    local s, need = score(bot, w, p, t, roster.clock >= M.LATE, nil)
                    if need > 0 and need < f.ships and s > bs then best, bs = p, s end
                end
            end
            if best then redirect(bot, w, f, best) end
            return
        end
    end
end

local function think(roster, bot, w)
    if not w.users[bot.user] then bot.alive = false; return end
    local mine = {}
    for _, p in ipairs(w.planets) do
        if p.owner == bot.user then mine[#mine + 1] = p end
    end
    if #mine == 0 then
        local c = w.owned[bot.user]
        if not c or c.fleets == 0 then bot.alive = false end
        return
    end
    assess(bot, w)
    local budget = bot.lv.orders
    if bot.lv.defend then
        local used = defend(bot, w, mine, budget)
        if not bot.lv.exact then budget = budget - used end
    end
    if budget > 0 then attack(roster, bot, w, mine, budget) end
    if bot.lv.redirect then regroup(roster, bot, w) end
end

-- One tick: the clock moves by t seconds; the bots whose time has come think,
-- at most THINK_PER_TICK of them, taking turns.
function Roster:loop(t)
    t = tonumber(t) or 0
    if t > 0 then self.clock = self.clock + t end
    self.tick = self.tick + 1
    local list = self.list
    local n = #list
    if n == 0 then return end
    local thought = 0
    for _ = 1, n do
        if thought >= M.THINK_PER_TICK then break end
        if self.next_i > n then self.next_i = 1 end
        local bot = list[self.next_i]
        self.next_i = self.next_i + 1
        if bot.alive and self.clock >= bot.next then
            -- Reading the map and thinking are the two costly steps: a tick
            -- that has to read the map anew leaves the thinking to the next.
            if not self:world_fresh() then
                self:world()
                self.next_i = self.next_i - 1
                break
            end
            think(self, bot, self:world())
            local react = bot.react
            if self.clock >= M.LATE then react = react * 0.75 end
            bot.next = self.clock + react * (0.75 + 0.5 * self.rand())
            thought = thought + 1
        end
    end
    for i = n, 1, -1 do
        if not list[i].alive then table.remove(list, i) end
    end
end

-- A map for a match: a neutral user, `planets` neutral planets spread over
-- w x h, and one home planet for each entry of `players` ({name, color},
-- or a user object in .user). Returns {neutral, users, homes}.
function M.map(opts)
    local w, h = opts.w or 800, opts.h or 600
    local rand = M.rng(opts.seed or 1)
    local players = opts.players or {}
    local count = opts.planets or 16
    k2.view_set(0, 0, w, h)
    k2.bounds_set(0, 0, w, h)
    local map = {neutral = k2.new_user("neutral", 0x555555, nil), users = {}, homes = {}}
    map.neutral.user_neutral = true
    map.neutral.ships_production_enabled = false
    local homes = #players
    for i, pl in ipairs(players) do
        local user = pl.user or k2.new_user(pl.name, pl.color, pl.team)
        local a = (i - 1) / math.max(1, homes) * 2 * math.pi + (opts.turn or 0.3)
        local x = w / 2 + math.cos(a) * w * 0.4
        local y = h / 2 + math.sin(a) * h * 0.4
        map.users[i] = user
        map.homes[i] = k2.new_planet(user, x, y, opts.home_prod or 100, opts.home_ships or 100)
    end
    -- Neutral planets mirror around the centre when there are two players,
    -- so neither home is favoured.
    local i = 0
    while i < count do
        local x, y = 40 + rand() * (w - 80), 40 + rand() * (h - 80)
        local prod, ships = 15 + floor(rand() * 50), 5 + floor(rand() * 30)
        k2.new_planet(map.neutral, x, y, prod, ships)
        i = i + 1
        if opts.mirror and i < count then
            k2.new_planet(map.neutral, w - x, h - y, prod, ships)
            i = i + 1
        end
    end
    k2.planets_settle(0, 0, w, h)
    return map
end

global("mod_bots")
mod_bots = M
return M
