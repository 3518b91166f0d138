-- The mods' JSON: lua-cjson configured once and wrapped as the global json.
-- A JSON null becomes nil at any depth (the library's own null value is a
-- light userdata that would read as true).
local cjson = cjson
_ENV.cjson = nil
local type, pairs = type, pairs
local null = cjson.null

cjson.decode_invalid_numbers(true)
cjson.decode_max_depth(256)
cjson.encode_invalid_numbers(false)
cjson.encode_keep_buffer(true)
cjson.encode_max_depth(256)
cjson.encode_number_precision(14)
cjson.encode_sparse_array(true, 1, 1)

local function denull(v)
    if v == null then return nil end
    if type(v) == "table" then
        for k, x in pairs(v) do
            if x == null then v[k] = nil else denull(x) end
        end
    end
    return v
end

local decode = cjson.decode
json = {
    encode = cjson.encode,
    decode = function(text)
        if text == nil or text == false or text == "" then return end
        return denull(decode(text))
    end,
}
