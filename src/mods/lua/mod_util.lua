-- Table text (t_encode / t_decode) and strict mode for globals. The globals
-- made here are these four and global; every helper is local.
--
-- Table text: a header line of column names joined by tabs, then one line
-- per record with its values in column order. A value is written as its
-- tostring with "\" as "\s", tab as "\t" and line feed as "\n", so fields
-- and lines never hold a raw separator.
local setmetatable, getmetatable, rawset = setmetatable, getmetatable, rawset
local pairs, ipairs, tostring, error, type = pairs, ipairs, tostring, error, type
local find, sub, gsub, concat = string.find, string.sub, string.gsub, table.concat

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

local function encode(v)
    if v == nil then return "" end
    local s = gsub(tostring(v), "\\", "\\s")
    s = gsub(s, "\t", "\\t")
    s = gsub(s, "\n", "\\n")
    return s
end

local function decode(s)
    s = gsub(s, "\\n", "\n")
    s = gsub(s, "\\t", "\t")
    s = gsub(s, "\\s", "\\")
    return s
end

function t_encode(records)
    local cols, known, rows = {}, {}, {}
    for _, r in ipairs(records) do
        for k in pairs(r) do
            if not known[k] then
                known[k] = true
                cols[#cols + 1] = k
            end
        end
        local row = {}
        for i, k in ipairs(cols) do row[i] = encode(r[k]) end
        rows[#rows + 1] = concat(row, "\t")
    end
    local head = {}
    for i, k in ipairs(cols) do head[i] = encode(k) end
    return concat(head, "\t") .. "\n" .. concat(rows, "\n")
end

-- The first line names the columns; every further line is one record.
-- Empty lines are skipped.
function t_decode(text)
    local lines = split(text, "\n")
    local cols = split(lines[1], "\t")
    for i = 1, #cols do cols[i] = decode(cols[i]) end
    local out = {}
    for i = 2, #lines do
        if lines[i] ~= "" then
            local r = {}
            for j, v in ipairs(split(lines[i], "\t")) do
                if cols[j] ~= nil then r[cols[j]] = decode(v) end
            end
            out[#out + 1] = r
        end
    end
    return out
end

local G = _G
local declared = {}
local original_meta = getmetatable(G)

function global(name) declared[name] = true end

function strict(enable)
    setmetatable(G, original_meta)
    if enable ~= true then return end
    setmetatable(G, {
        __newindex = function(t, name, value)
            if type(value) ~= "function" and not declared[name] then
                error("undeclared global '" .. tostring(name) .. "'", 2)
            end
            rawset(t, name, value)
        end,
    })
end
