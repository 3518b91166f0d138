// The sound registry over the dummy audio device, with its own data and
// documents folders.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "audio_files.h"
#include "shell_tempdocs.h"
#include "zem_audio.h"
#include "zem_driver.h"
#include "zem_log.h"
#include "zem_mixer.h"
#include "test_clock.h"
#include "log_capture.h"

using audio_files::count_logged;
using audio_files::playing_now;

namespace {

// Whole seconds shown by the fake clock; test_clock scales them to the clock's unit. A test sets
// this before it calls anything that depends on the time.
int64_t g_now = 0;
int64_t test_clock() { return g_now * TEST_US_PER_SECOND; }

// Each test gets new folders and a newly started driver and mixer, so no loaded name carries over.
// The mixer starts last and stops first, since it runs on top of the driver.
class MixerRegistry : public ::testing::Test {
protected:
    LogCapture log;
    void SetUp() override {
        data = data_dir.path;
        // Set before the driver and mixer start, so that neither can pick up another data folder.
        setenv("ZEM_DATA_DIR", data.c_str(), 1);
        log.clear();
        driver_init(DRIVER_PART_AUDIO);
        ASSERT_TRUE(driver_audio_ok());
        driver_set_gamename("Kestro 2");  // driver_init cleared it
        ASSERT_EQ(std::string(driver_doc_dir()), docs.docs);  // made now
        mixer_init();
    }
    void TearDown() override {
        mixer_deinit();
        driver_deinit();
        // Without this, a later test would run on whatever g_now was left at.
        zem_clock_set(nullptr, nullptr);
        unsetenv("ZEM_DATA_DIR");
    }
    // A ramp of 400 samples, about 9 ms at 44100 Hz. Its top value, 399 * 50 = 19950, still fits a
    // short.
    static std::vector<unsigned char> good_wav() {
        std::vector<short> s(400);
        for (size_t i = 0; i < s.size(); i++) s[i] = (short)(i * 50);
        return audio_files::wav(s, 1, 44100);
    }
    // A failed ASSERT here returns from put only: the test is marked as failed but carries on.
    void put(std::string const& folder, std::string const& name,
             std::vector<unsigned char> const& bytes) {
        ASSERT_TRUE(audio_files::write_bytes(folder + "/" + name, bytes));
    }
    audio_files::TempDir data_dir;
    ShellTempDocs docs;
    std::string data;
};

}  // namespace

TEST_F(MixerRegistry, SearchOrderAndNamesAsGiven) {
    put(data, "x.ogg", {1, 2, 3});      // junk: would not decode
    put(docs.docs, "x", good_wav());    // the bare name wins, found as a document
    put(data, "a.wav", good_wav());
    put(data, "s.wav", good_wav());
    put(docs.docs, "s.wav", {9, 9});    // the data folder comes first
    // The logged path shows that the bare name is tried in both folders before an extension is
    // added: x in the documents beats x.ogg in the data folder.
    int x = mixer_sample_load("x");
    EXPECT_GT(x, 0);
    EXPECT_EQ(count_logged("_mixer: sample_load " + std::to_string(x) + " (" + docs.docs + "/x)"),
              1);
    EXPECT_GT(mixer_sample_load("a.wav"), 0);
    EXPECT_GT(mixer_sample_load("a"), 0);
    // Only the data folder's s.wav can decode, so a valid id proves which of the two was chosen.
    EXPECT_GT(mixer_sample_load("s"), 0);
    // Streams have their own map: the same name loads again as a stream.
    int sx = mixer_stream_load("x");
    EXPECT_GT(sx, 0);
    EXPECT_NE(sx, x);
    EXPECT_EQ(count_logged("trying load stream x"), 1);
}

TEST_F(MixerRegistry, ANameIsSearchedOnceEvenWhenItMissed) {
    put(data, "b.wav", good_wav());
    int b = mixer_sample_load("b");
    EXPECT_EQ(mixer_sample_load("b"), b);
    EXPECT_EQ(count_logged(":: trying load sample b"), 1);

    // The miss is remembered: the file written next is valid, yet the name still gives 0 and no
    // second search is logged.
    EXPECT_EQ(mixer_sample_load("late"), 0);
    EXPECT_EQ(count_logged("unable to find sample late"), 1);
    put(data, "late.wav", good_wav());
    EXPECT_EQ(mixer_sample_load("late"), 0);
    EXPECT_EQ(count_logged(":: trying load sample late"), 1);

    // The four bytes are enough to reach the WAV decoder and too few to decode. One logged error
    // for two loads shows that a failed decode is not retried either.
    put(data, "bad.wav", {'R', 'I', 'F', 'F'});
    EXPECT_EQ(mixer_sample_load("bad"), 0);
    EXPECT_EQ(mixer_sample_load("bad"), 0);
    EXPECT_EQ(count_logged("_mixer: error in _sample_load_wav"), 1);
    // Names whose path would not fit count as not found.
    EXPECT_EQ(mixer_sample_load(std::string(600, 'n').c_str()), 0);
    EXPECT_EQ(mixer_stream_load("mus-none"), 0);
}

TEST_F(MixerRegistry, AChangedFileIsReportedOnceAfterTwoQuietSeconds) {
    put(data, "c.wav", good_wav());
    put(data, "d.ogg", audio_files::ogg_sine(2, 44100, 5000, 0.3f));
    ASSERT_GT(mixer_sample_load("c"), 0);
    ASSERT_GT(mixer_stream_load("d"), 0);
    // A hundred seconds ahead of real time, so the file times set below surely differ from those
    // the files had when loaded.
    int64_t t = (int64_t)time(nullptr) + 100;
    struct utimbuf when = {(time_t)(t - 1), (time_t)(t - 1)};
    ASSERT_EQ(utime((data + "/c.wav").c_str(), &when), 0);
    ASSERT_EQ(utime((data + "/d.ogg").c_str(), &when), 0);
    zem_clock_set(test_clock, nullptr);
    g_now = t;  // rewritten one second ago
    mixer_reload_auto();
    EXPECT_EQ(count_logged("sample reload:"), 0);
    g_now = t + 1;  // two seconds
    mixer_reload_auto();
    EXPECT_EQ(count_logged("sample reload: " + data + "/c.wav"), 1);
    EXPECT_EQ(count_logged("stream reload: " + data + "/d.ogg"), 1);
    // Both files were reported at t + 1 and have not changed since, so the total stays at two.
    g_now = t + 5;
    mixer_reload_auto();
    EXPECT_EQ(count_logged("reload:"), 2);
    // At most one check per clock second.
    struct utimbuf later = {(time_t)(t + 2), (time_t)(t + 2)};
    ASSERT_EQ(utime((data + "/c.wav").c_str(), &later), 0);
    // The clock still stands at t + 5, a second already checked, so the new time on c.wav goes
    // unnoticed although it is three seconds old. The step to t + 6 allows the next check, which
    // finds it.
    mixer_reload_auto();
    EXPECT_EQ(count_logged("reload:"), 2);
    g_now = t + 6;
    mixer_reload_auto();
    EXPECT_EQ(count_logged("sample reload:"), 2);
}

TEST_F(MixerRegistry, ThePlayObserverSeesEverySamplePlay) {
    put(data, "e.wav", good_wav());
    int e = mixer_sample_load("e");
    std::vector<int> seen;
    // The lambda holds a reference to the local vector, so it must be removed before the test
    // returns.
    mixer_set_play_observer([&](int id, float, float) { seen.push_back(id); });
    mixer_sample_play(e, 1.0f, 0.0f);
    // Id 0 is what a failed load gives; the observer is told of it all the same.
    mixer_sample_play(0, 1.0f, 0.0f);
    mixer_set_play_observer(nullptr);
    // Played after the observer is gone, so it must not appear in the list.
    mixer_sample_play(e, 1.0f, 0.0f);
    EXPECT_EQ(seen, (std::vector<int>{e, 0}));
}
