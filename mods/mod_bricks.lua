-- Bricks: a brick breaker made of match items. The paddle follows the
-- pointer; keep the ball up and break every brick. Three balls: each one
-- waits on the paddle until a click sends it off.
require("mod_bots")
require("mod_skirmish")
local skirmish = mod_skirmish

W, H = 800, 600
COLS, ROWS = 10, 5
BRICK_W, BRICK_H = 70, 22
PADDLE_W, PADDLE_H, PADDLE_Y = 110, 14, 560
BALL_R = 8
SPEED = 320
ROW_COLORS = {0xff3333, 0xff8800, 0xffcc00, 0x33cc33, 0x3366ff}

BR = nil

-- A rectangle drawn as two triangles; returns its items and its box.
local function rect(color, x, y, w, h)
    local a = k2.new_triangle(color, x, y, x + w, y, x + w, y + h)
    local b = k2.new_triangle(color, x, y, x + w, y + h, x, y + h)
    return {a = a, b = b, x = x, y = y, w = w, h = h}
end

local function rect_move(r, x)
    r.x = x
    r.a.position_x, r.a.draw_x2, r.a.draw_x3 = x, x + r.w, x + r.w
    r.b.position_x, r.b.draw_x2, r.b.draw_x3 = x, x + r.w, x
end

local function rect_destroy(r)
    r.a:destroy()
    r.b:destroy()
end

local WAIT_TEXT = "Click to launch the ball."

-- The ball rests on the middle of the paddle and moves with it.
local function ball_on_paddle()
    BR.bx, BR.by = BR.paddle.x + PADDLE_W / 2, PADDLE_Y - BALL_R
end

-- A new ball waits on the paddle.
local function ball_reset()
    BR.waiting = true
    BR.vx, BR.vy = 0, 0
    ball_on_paddle()
    k2.status = "Balls: " .. BR.balls .. ". " .. WAIT_TEXT
end

-- A click sends the waiting ball up, a little to one side.
local function ball_launch()
    if not BR or BR.over or not BR.waiting then return end
    BR.waiting = false
    local a = -math.pi / 2 + (BR.rand() - 0.5) * 0.8
    BR.vx, BR.vy = math.cos(a) * SPEED, math.sin(a) * SPEED
    k2.status = "Balls: " .. BR.balls
end

function bricks_start()
    k2.game_reset()
    k2.html = ""
    k2.view_set(0, 0, W, H)
    k2.bounds_set(0, 0, W, H)
    BR = {bricks = {}, left = 0, broken = 0, balls = 3, over = false, waiting = true,
          rand = mod_bots.rng(tonumber(k2.seed) or os.time())}
    local x0 = (W - COLS * BRICK_W) / 2
    for row = 1, ROWS do
        for col = 1, COLS do
            local r = rect(ROW_COLORS[row], x0 + (col - 1) * BRICK_W + 2, 40 + (row - 1) * BRICK_H + 2,
                           BRICK_W - 4, BRICK_H - 4)
            BR.bricks[#BR.bricks + 1] = r
            BR.left = BR.left + 1
        end
    end
    BR.paddle = rect(0xffffff, (W - PADDLE_W) / 2, PADDLE_Y, PADDLE_W, PADDLE_H)
    BR.ball = k2.new_circle(0xffffff, 0, 0, BALL_R)
    ball_reset()
    BR.ball.position_x, BR.ball.position_y = BR.bx, BR.by
    k2.player = 0
    k2.speed = 1
    k2.ticks = 1
    k2.state = "scene"
end

local function finish(won)
    BR.over = true
    k2.status = ""
    k2.state = "dialog"
    local title = won and "All bricks broken!" or "Game over"
    k2.html = skirmish.page(title, {"Bricks broken: " .. BR.broken},
                            {{"Again", "again"}, {"Leave", "leave"}})
end

-- Moves the ball by dt, bouncing off the walls, the paddle and the bricks.
local function step(dt)
    local x, y = BR.bx + BR.vx * dt, BR.by + BR.vy * dt
    if x < BALL_R then x, BR.vx = BALL_R, math.abs(BR.vx) end
    if x > W - BALL_R then x, BR.vx = W - BALL_R, -math.abs(BR.vx) end
    if y < BALL_R then y, BR.vy = BALL_R, math.abs(BR.vy) end
    local p = BR.paddle
    if BR.vy > 0 and y + BALL_R >= p.y and y - BALL_R <= p.y + p.h and x >= p.x - BALL_R and
       x <= p.x + p.w + BALL_R then
        -- Where the ball meets the paddle sets its angle.
        local off = ((x - p.x) / p.w - 0.5) * 2
        if off < -1 then off = -1 end
        if off > 1 then off = 1 end
        local a = -math.pi / 2 + off * 1.0
        BR.vx, BR.vy = math.cos(a) * SPEED, math.sin(a) * SPEED
        y = p.y - BALL_R
    end
    for i = #BR.bricks, 1, -1 do
        local r = BR.bricks[i]
        if x + BALL_R >= r.x and x - BALL_R <= r.x + r.w and y + BALL_R >= r.y and y - BALL_R <= r.y + r.h then
            -- Bounce off the side that was hit: the smaller overlap.
            local ox = math.min(x + BALL_R - r.x, r.x + r.w - (x - BALL_R))
            local oy = math.min(y + BALL_R - r.y, r.y + r.h - (y - BALL_R))
            if ox < oy then BR.vx = -BR.vx else BR.vy = -BR.vy end
            k2.new_part("spark", 0.5, x, y, 6, 0, 1, 0, 0, 0, 0, -2)
            k2.play_sound("sfx-click")
            rect_destroy(r)
            table.remove(BR.bricks, i)
            BR.left = BR.left - 1
            BR.broken = BR.broken + 1
            break
        end
    end
    BR.bx, BR.by = x, y
    if y > H + BALL_R then
        BR.balls = BR.balls - 1
        if BR.balls <= 0 then return finish(false) end
        ball_reset()
    end
    if BR.left == 0 then finish(true) end
end

function init() bricks_start() end

function loop(t)
    if not BR or BR.over then return end
    t = tonumber(t) or 0
    if BR.waiting then
        ball_on_paddle()
        BR.ball.position_x, BR.ball.position_y = BR.bx, BR.by
        return
    end
    -- Short steps, so a fast ball cannot pass through a brick.
    local n = math.max(1, math.ceil(t * SPEED / BALL_R))
    for _ = 1, n do
        step(t / n)
        if BR.over or BR.waiting then break end
    end
    BR.ball.position_x, BR.ball.position_y = BR.bx, BR.by
end

-- The paddle follows the pointer, in match units.
function paddle_to(x)
    if not BR or BR.over then return end
    x = tonumber(x)
    if not x then return end
    local px = x - PADDLE_W / 2
    if px < 0 then px = 0 end
    if px > W - PADDLE_W then px = W - PADDLE_W end
    rect_move(BR.paddle, px)
end

function event(e)
    if type(e) ~= "table" then return end
    local kind = e.type
    if kind == "ui:motion" or kind == "ui:down" or kind == "ui:up" then
        paddle_to(e.x)
        if kind == "ui:down" then ball_launch() end
    elseif BR and not BR.over and
        skirmish.pause_event(e, "scene", function() return {"Bricks broken: " .. BR.broken} end) then
        return
    elseif kind == "onclick" and e.value == "again" then
        bricks_start()
    elseif kind == "onclick" and e.value == "leave" then
        k2.state = "quit"
    end
end
