// GameAudio in the whole shell: the real sound registry and generated data,
// the dummy audio device, the playing list read under the audio lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_files.h"
#include "kestro.h"
#include "shell_game.h"
#include "zem_audio.h"
#include "zem_log.h"
#include "zem_mixer.h"
#include "log_capture.h"

using audio_files::count_logged;
using audio_files::playing_now;

namespace {

// The result points into the vector passed in. With a temporary from playing_now() it is valid
// only until the end of that full expression, so read the field there and don't store the pointer.
AudioPlaying const* find_entry(std::vector<AudioPlaying> const& p, int id) {
    for (AudioPlaying const& e : p) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// Fade level of one music, looked up under its id as a decimal string. A music with no entry gives
// -1, which keeps "gone" apart from "present but silent" at 0.
float level_of(int id) {
    var vols = game_audio_vols();
    std::string key = std::to_string(id);
    if (!vols.__has__(var(key))) return -1.0f;
    return (float)vols[key];
}

class GameAudioTest : public ShellGame {
protected:
    LogCapture log;
    // The base set-up comes first because it provides g. Clearing the log last keeps start-up
    // lines out of what the tests count.
    void SetUp() override {
        ShellGame::SetUp();
        ASSERT_TRUE(driver_audio_ok());
        g->settings.music = 100;
        g->settings.sfx = 100;
        log.clear();
    }
    // The observer may hold references to a test's locals, which are gone by now even if an ASSERT
    // ended the test early, so it is removed before the shell shuts down.
    void TearDown() override {
        mixer_set_play_observer(nullptr);
        ShellGame::TearDown();
    }
    // Advances the audio by hand in fixed steps of 1/60 s, so 30 frames make the half second of a
    // fade.
    void frames(int n) {
        for (int i = 0; i < n; i++) g->audio.loop(1.0f / 60.0f);
    }
};

}  // namespace

TEST_F(GameAudioTest, AnEffectMarkedTwicePlaysOnceAndVolumeZeroOnlyClears) {
    std::vector<std::pair<int, float>> plays;
    mixer_set_play_observer([&](int id, float v, float) { plays.push_back({id, v}); });
    g->settings.sfx = 40;
    g->audio.play_sound("sfx-ping");
    g->audio.play_sound("sfx-ping");
    g->audio.loop(1.0f / 60.0f);
    // Two marks before one pass collapse into a single play, at 40 / 100 = 0.4.
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_GT(plays[0].first, 0);
    EXPECT_FLOAT_EQ(plays[0].second, 0.4f);
    EXPECT_EQ(game_audio_sounds().__len__(), 0);

    // At volume 0 the mark is still recorded; the pass removes it without a play, so the count
    // stays at 1.
    g->settings.sfx = 0;
    g->audio.play_sound("sfx-hit");
    EXPECT_EQ(game_audio_sounds().__len__(), 1);
    g->audio.loop(1.0f / 60.0f);
    EXPECT_EQ(plays.size(), 1u);
    EXPECT_EQ(game_audio_sounds().__len__(), 0);

    // The match's sounds reach the pass through the hook; an inactive
    // application marks nothing.
    ASSERT_NE(kestro_hooks().play_sound, nullptr);
    // No pass runs from here on, so the marks stay to be counted: "hit" arrives as "sfx-hit", and
    // "sfx-explode" leaves none.
    g->settings.sfx = 100;
    kestro_sound("hit");
    g->active = 0;
    g->audio.play_sound("sfx-explode");
    g->active = 1;
    EXPECT_EQ(game_audio_sounds().__len__(), 1);
    EXPECT_TRUE(game_audio_sounds().__has__(var("sfx-hit")));
}

TEST_F(GameAudioTest, MusicCrossFadesInHalfASecond) {
    g->audio.play_music("mus-menu");
    int menu = game_audio_music_id();
    ASSERT_GT(menu, 0);
    EXPECT_EQ(level_of(menu), 0.0f);
    frames(31);
    EXPECT_EQ(level_of(menu), 1.0f);
    // The same music again is not restarted.
    int plays = count_logged("_mixer: stream_play");
    g->audio.play_music("mus-menu");
    EXPECT_EQ(count_logged("_mixer: stream_play"), plays);

    g->audio.play_music("mus-galaxy");
    int galaxy = game_audio_music_id();
    ASSERT_GT(galaxy, 0);
    ASSERT_NE(galaxy, menu);
    // 29 frames are about 0.483 s, just short of the full fade, so both musics must still be
    // sounding.
    frames(29);
    EXPECT_LT(level_of(galaxy), 1.0f);
    EXPECT_GT(level_of(menu), 0.0f);
    frames(2);  // 0.5 s, with one frame of float slack
    EXPECT_EQ(level_of(galaxy), 1.0f);
    EXPECT_EQ(level_of(menu), -1.0f) << "faded out and gone";
    std::vector<AudioPlaying> p = playing_now();
    EXPECT_EQ(find_entry(p, menu), nullptr);
    ASSERT_NE(find_entry(p, galaxy), nullptr);
    EXPECT_FLOAT_EQ(find_entry(p, galaxy)->volume, 1.0f);
}

TEST_F(GameAudioTest, MusicVolumeZeroPausesAndResumes) {
    g->audio.play_music("mus-menu");
    int menu = game_audio_music_id();
    ASSERT_GT(menu, 0);
    // More than the 31 frames a fade needs, so the level rests at 1 before the setting changes.
    frames(40);
    g->settings.music = 0;
    frames(1);
    EXPECT_EQ(game_audio_music_paused(), 1);
    // A paused music keeps its place in the playing list; only its flag changes.
    ASSERT_NE(find_entry(playing_now(), menu), nullptr);
    EXPECT_EQ(find_entry(playing_now(), menu)->paused, 1);
    g->settings.music = 50;
    frames(1);
    EXPECT_EQ(game_audio_music_paused(), 0);
    EXPECT_EQ(find_entry(playing_now(), menu)->paused, 0);
    // A level that does not move keeps the volume set at 100 until volume_reset.
    EXPECT_FLOAT_EQ(find_entry(playing_now(), menu)->volume, 1.0f);
    g->audio.volume_reset();
    EXPECT_FLOAT_EQ(find_entry(playing_now(), menu)->volume, 0.5f);
}

TEST_F(GameAudioTest, NoneNamesNoMusic) {
    g->audio.play_music("mus-menu");
    int menu = game_audio_music_id();
    frames(40);
    g->audio.play_music("mus-none");
    // Id 0 stands for no music at once, while the old one still fades out over the next frames.
    EXPECT_EQ(game_audio_music_id(), 0);
    frames(31);
    EXPECT_EQ(game_audio_vols().__len__(), 0);
    EXPECT_EQ(find_entry(playing_now(), menu), nullptr);
    // Music back after silence; stop_music fades it again.
    g->audio.play_music("mus-menu");
    EXPECT_EQ(game_audio_music_id(), menu);
    frames(31);
    EXPECT_EQ(level_of(menu), 1.0f);
    g->audio.stop_music();
    frames(31);
    EXPECT_EQ(game_audio_vols().__len__(), 0);
}
