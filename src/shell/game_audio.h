// The game's sound layer over the sound registry: effects are marked during
// the frame and played once each by the next audio pass; music streams
// cross-fade (a new track rises from silence while the others fall, each in
// half a second) and follow the music and effect volume settings.
#pragma once

#include "zem_var.h"

struct GameAudio {
    // Marks an effect ("sfx-hit") for the next pass; nothing while the
    // application is inactive. Asked for many times in a frame, it plays once.
    void play_sound(char const* name);
    // Makes the named stream the music to hear; the same music again keeps
    // playing undisturbed. A name that loads nothing ("mus-none") means no
    // music: the current one fades out.
    void play_music(char const* name);
    void stop_music();
    // One audio pass: plays the marked effects and steps the fades.
    void loop(float dt);
    // A pass with no time step that applies the volume settings to every
    // stream at once (the audio settings screen calls it each frame).
    void volume_reset();
};

// State for tests and diagnostics: stream id (as text) -> fade level 0..1,
// the stream that should be heard (0 none), and whether music is paused
// because its volume is 0.
var const& game_audio_vols();
int game_audio_music_id();
int game_audio_music_paused();
// The effects marked for the coming pass (name -> 1).
var const& game_audio_sounds();
// Forgets every mark, fade and the current music (a fresh run).
void game_audio_reset();
