// Sound registry. Until the audio device is in the build every load answers
// 0 and playing does nothing beyond telling an installed observer.
#include "zem_mixer.h"

#include <utility>

namespace {
std::function<void(int, float, float)> g_play_observer;
}  // namespace

void mixer_init() {}
void mixer_deinit() {}
void mixer_loop() {}

int mixer_sample_load(char const*) { return 0; }
int mixer_stream_load(char const*) { return 0; }

void mixer_sample_play(int id, float volume, float pan) {
    if (g_play_observer) g_play_observer(id, volume, pan);
}
void mixer_stream_play(int, float) {}
void mixer_stream_stop(int) {}
void mixer_stream_pause(int, int) {}
void mixer_stream_volume(int, float) {}

void mixer_reload_auto() {}

void mixer_set_play_observer(std::function<void(int, float, float)> observer) {
    g_play_observer = std::move(observer);
}
