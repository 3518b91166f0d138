// The dedicated server's mod for the server benches: the shipped server mod
// with a count of its frames that it prints once a second, and the reading
// of those counts back from the server's output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The server mod with a count of its frames, one line a second: "bench: N
// frames in second S". With `honest_lines`, it also counts the chat lines
// of the player "honest" it printed (what the program's log then writes of
// them is the log's affair), after the frames: ", H honest lines printed".
inline std::string counting_server_mod(bool honest_lines) {
    std::string r = "require(\"mod_server\")\n";
    if (honest_lines)
        r += "local server_loop, server_print, frames, second, said = loop, print, 0, os.time(), 0\n"
             "function print(s)\n"
             "    if type(s) == \"string\" and s:find(\"^chat: uid honest, \") then said = said + 1 end\n"
             "    server_print(s)\n"
             "end\n";
    else
        r += "local server_loop, server_print, frames, second = loop, print, 0, os.time()\n";
    r += "function loop(t)\n"
         "    server_loop(t)\n"
         "    frames = frames + 1\n"
         "    local now = os.time()\n"
         "    if now ~= second then\n";
    if (honest_lines)
        r += "        server_print(string.format(\"bench: %d frames in second %d, %d honest lines printed\", frames,\n"
             "                                   second, said))\n";
    else
        r += "        server_print(string.format(\"bench: %d frames in second %d\", frames, second))\n";
    r += "        frames, second = 0, now\n"
         "    end\n"
         "end\n";
    return r;
}

// The frame counts the server printed for seconds from `from` on.
inline std::vector<int> frame_counts(std::string const& out, long from) {
    std::vector<int> r;
    size_t at = 0;
    while ((at = out.find("bench: ", at)) != std::string::npos) {
        int frames = 0;
        long second = 0;
        if (sscanf(out.c_str() + at, "bench: %d frames in second %ld", &frames, &second) == 2 && second >= from)
            r.push_back(frames);
        at += 7;
    }
    return r;
}
