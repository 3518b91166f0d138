// The built-in mod scripts, compiled into the program as zlib streams
// (RFC 1950) by tools/mods_embed from the Lua sources in src/mods/lua. The table
// ends with a row whose name is null.
#pragma once

// The longest script text the loader inflates; the build refuses longer.
enum { MODS_EMBED_MAX = 65536 };

struct ModsEmbedEntry {
    char const* name;           // "mod_api.lua"; null in the last row
    int size;                   // text length in bytes
    unsigned char const* zdata; // the compressed stream
    int zsize;                  // its length in bytes
};

extern const ModsEmbedEntry mods_embed[];
