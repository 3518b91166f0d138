// Sound requests are collected per frame so a sound asked for many times in
// one frame plays once; the audio pass empties the set.
#include "game_audio.h"

#include "game.h"
#include "zem_log.h"

namespace {

struct GameAudioState {
    std::set<std::string> sounds;
    std::string music;
};

GameAudioState g_audio;

}  // namespace

void GameAudio::play_sound(char const* name) {
    if (!name || !game_is_active()) return;
    g_audio.sounds.insert(name);
}

void GameAudio::play_music(char const* name) {
    zem_log("play_music: %s\n", name ? name : "");
    g_audio.music = name ? name : "";
}

void GameAudio::stop_music() { g_audio.music.clear(); }

void GameAudio::loop(float dt) {
    (void)dt;
    g_audio.sounds.clear();
}

void GameAudio::volume_reset() { g_audio.sounds.clear(); }

std::set<std::string> const& game_audio_pending() { return g_audio.sounds; }
