// Effects are collected in a dictionary of names during the frame, so the
// pass plays each once. Fades live in a dictionary from stream id to level:
// the current music rises to 1, every other stream falls to 0 and is then
// stopped and dropped. Stream volumes are sent to the device only while a
// level moves, except in reset mode, which re-applies them all.
#include "game_audio.h"

#include <cstdio>
#include <string>
#include <vector>

#include "game.h"
#include "zem_log.h"
#include "zem_mixer.h"

namespace {

// The dictionaries are made on first use, not during static start-up.
struct GameAudioState {
    var sounds;           // _game_audio_sounds: name -> 1
    var vols;             // _game_audio_vols: stream id -> level
    int music_id = 0;     // _game_music_id
    int music_pause = 0;  // _game_music_pause
};

GameAudioState g_audio;

GameAudioState& _game_audio() {
    if (g_audio.sounds.__type__() != VAR_DICT) g_audio.sounds = var(VAR_DICT, 0);
    if (g_audio.vols.__type__() != VAR_DICT) g_audio.vols = var(VAR_DICT, 0);
    return g_audio;
}

std::string _game_audio_key(int id) {
    char buf[16];
    snprintf(buf, sizeof buf, "%d", id);
    return buf;
}

void _game_audio_loop(float dt, int reset) {
    Game* g = game_this();
    int music = g ? g->settings.music : 0;
    int sfx = g ? g->settings.sfx : 0;

    _game_audio();
    var sounds = g_audio.sounds;
    g_audio.sounds = var(VAR_DICT, 0);
    float volume = (float)((double)sfx / 100.0);
    if (volume != 0.0f) {
        var it(sounds.__iter__()), name;
        while (it.__next__(name)) {
            std::string text = name;
            mixer_sample_play(mixer_sample_load(text.c_str()), volume, 0.0f);
        }
    }

    float step = 2 * dt;
    // The keys first: entries are removed while walking.
    std::vector<std::string> keys;
    var it(g_audio.vols.__iter__()), key;
    while (it.__next__(key)) keys.push_back(key);
    for (std::string const& k : keys) {
        int id = atoi(k.c_str());
        float level = g_audio.vols[k];
        float now = level;
        if (id == g_audio.music_id) {
            if (level < 1) now = level + step < 1 ? level + step : 1;
        } else {
            now = level - step > 0 ? level - step : 0;
            if (now == 0) {
                mixer_stream_stop(id);
                g_audio.vols.__del__(var(k));
                continue;
            }
        }
        if (g_audio.music_pause && music > 0) {
            g_audio.music_pause = 0;
            mixer_stream_pause(id, 0);
        }
        if (!g_audio.music_pause && music <= 0) {
            g_audio.music_pause = 1;
            mixer_stream_pause(id, 1);
        }
        if (reset || now != level) {
            mixer_stream_volume(id, (float)music * now / 100.0f);
            g_audio.vols[k] = now;
        }
    }
}

}  // namespace

void GameAudio::play_sound(char const* name) {
    if (!name || !game_is_active()) return;
    _game_audio().sounds[name] = 1;
}

void GameAudio::play_music(char const* name) {
    if (!name) return;
    // Mods name the music: an excerpt of the name.
    zem_log("play_music: %s\n", zem_log_excerpt_c(name).c_str());
    int id = mixer_stream_load(name);
    if (id == g_audio.music_id) return;
    // Id 0 ("mus-none", or a track that failed to load) is no stream: the
    // music just fades out, with no fade entry that could never finish.
    if (id) {
        mixer_stream_play(id, 0.0f);
        _game_audio().vols[_game_audio_key(id)] = 0.0;
    }
    g_audio.music_id = id;
    g_audio.music_pause = 0;
}

void GameAudio::stop_music() { g_audio.music_id = 0; }

void GameAudio::loop(float dt) { _game_audio_loop(dt, 0); }

void GameAudio::volume_reset() { _game_audio_loop(0, 1); }

var const& game_audio_vols() { return _game_audio().vols; }
int game_audio_music_id() { return g_audio.music_id; }
int game_audio_music_paused() { return g_audio.music_pause; }
var const& game_audio_sounds() { return _game_audio().sounds; }
void game_audio_reset() { g_audio = GameAudioState(); }
