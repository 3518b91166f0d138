-- About: the program's name, its version and the credits, with Back.
require("mod_skirmish")
local skirmish = mod_skirmish

CREDITS = {
    "Design and programming: the Kestro team",
    "Art, sounds and music: made by the program's own generator",
    "Built with SDL2, Lua, ENet, lua-cjson and stb",
    "Thanks to every player who tried the early builds",
}

function init()
    k2.state = "menu"
    local lines = {"Version " .. tostring(k2.version or "")}
    for _, l in ipairs(CREDITS) do lines[#lines + 1] = l end
    k2.html = skirmish.page("Kestro 2", lines, {{"Back", "back"}})
end

function event(e)
    if type(e) ~= "table" then return end
    if e.type == "back" or (e.type == "onclick" and e.value == "back") then k2.state = "quit" end
end
