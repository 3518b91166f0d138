// The game's sound layer over the sound registry. This build keeps the
// frame's requests and plays them through whatever mixer is present; with
// no mixer the requests are simply dropped at the end of the frame.
#pragma once

#include <set>
#include <string>

struct GameAudio {
    void play_sound(char const* name);
    void play_music(char const* name);
    void stop_music();
    void loop(float dt);
    void volume_reset();
};

// The sounds marked for the coming audio pass (each at most once).
std::set<std::string> const& game_audio_pending();
