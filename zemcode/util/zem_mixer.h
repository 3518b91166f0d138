// Sound registry: sounds and music by bare name ("sfx-click", "mus-menu").
// Names are looked up once; later requests cost one map lookup. A name is
// found as given or with ".wav", ".ogg", ".mp3", ".aac", ".caf" or ".raw"
// appended (the first candidate that exists wins), each candidate in the
// data folder first and then in the documents folder. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

void mixer_init();
void mixer_deinit();
void mixer_loop();

// Ids of a loaded sample or stream; 0 means none (not found or not decodable).
int mixer_sample_load(char const* name);
int mixer_stream_load(char const* name);

void mixer_sample_play(int id, float volume, float pan);
void mixer_stream_play(int id, float volume);
void mixer_stream_stop(int id);
void mixer_stream_pause(int id, int paused);
void mixer_stream_volume(int id, float volume);

// Notices sound files changed on disk (at most once a wall-clock second):
// a file untouched for two seconds since it changed is logged once. The
// sound already loaded keeps playing.
void mixer_reload_auto();

// Tests watch what is played: the observer sees every mixer_sample_play call
// (id, volume, pan) before it reaches the device. Pass an empty function to
// remove it.
void mixer_set_play_observer(std::function<void(int, float, float)> observer);
