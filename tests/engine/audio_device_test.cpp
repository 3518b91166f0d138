// The audio device through SDL's dummy driver (real callback, no sound) and
// the disk driver (the mixed output read back from its file).
#include <gtest/gtest.h>
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio_files.h"
#include "zem_audio.h"
#include "zem_driver.h"
#include "zem_log.h"
#include "zem_mixer.h"
#include "log_capture.h"

using audio_files::TempDir;

using audio_files::count_logged;
using audio_files::playing_now;

namespace {

// Exercises the audio device with two fixtures. One opens SDL's dummy driver and checks returned
// ids, the list of playing entries, the memory count and captured log lines. The other has SDL
// write its output to a file, waits for the sound to end, closes the device and compares the
// written floats with the source samples. Small builders make sound files, whole or damaged, in a
// temporary folder owned by the fixture. The driver and the environment variables that choose it
// are shared by the whole process, so each test closes the driver and the disk fixture resets its
// variables.
class AudioDevice : public ::testing::Test {
protected:
    // A member is constructed before SetUp runs, so what the driver logs while opening can be
    // captured too.
    LogCapture log;
    void SetUp() override {
        driver_init(DRIVER_PART_AUDIO);
        ASSERT_TRUE(driver_audio_ok()) << "the dummy driver always opens";
    }
    // Runs before the members are destroyed, so the device is closed while the folder with its
    // files still exists.
    void TearDown() override { driver_deinit(); }
    // A failed write is reported but the path is still returned, so the test goes on and its load
    // fails as well.
    std::string put(std::string const& name, std::vector<unsigned char> const& bytes) {
        std::string path = dir.file(name);
        EXPECT_TRUE(audio_files::write_bytes(path, bytes));
        return path;
    }
    TempDir dir;
};

// An Ogg stream with each packet on a page of its own (no checksums: the
// program's own header check reads them first).
std::vector<unsigned char> ogg_pages(std::vector<std::vector<unsigned char>> const& packets) {
    std::vector<unsigned char> out;
    unsigned seq = 0;
    for (auto const& p : packets) {
        // Ogg gives a packet's length as a run of 255s and a final byte below 255. A 30-byte
        // packet is {30}, and one of exactly 255 bytes is {255, 0}; without that last 0 the packet
        // would continue on the next page.
        std::vector<unsigned char> lacing(p.size() / 255, 255);
        lacing.push_back((unsigned char)(p.size() % 255));
        // Byte 5 is 2 on the first page only, which marks the beginning of the stream. Bytes 18
        // and 26 hold the page number and the count of length bytes. Each is written as one byte,
        // so a packet must stay below 255 * 255 bytes.
        unsigned char head[27] = {'O', 'g', 'g', 'S', 0, (unsigned char)(seq == 0 ? 2 : 0)};
        head[18] = (unsigned char)seq++;
        head[26] = (unsigned char)lacing.size();
        out.insert(out.end(), head, head + 27);
        out.insert(out.end(), lacing.begin(), lacing.end());
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Vorbis identification and comment headers as a hostile file has them.
std::vector<unsigned char> vorbis_ident(int channels) {
    std::vector<unsigned char> id = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, (unsigned char)channels};
    audio_files::put32(id, 44100);
    for (int i = 0; i < 12; i++) id.push_back(0);
    id.push_back(0xB8);  // block sizes 256 and 2048
    id.push_back(1);
    return id;
}
// The count is written as given and never compared with `rest`, which lets a test declare more
// comments, or longer ones, than the bytes that follow.
std::vector<unsigned char> vorbis_comments(unsigned count, std::vector<unsigned char> const& rest) {
    std::vector<unsigned char> c = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    audio_files::put32(c, 0);  // vendor text
    audio_files::put32(c, count);
    c.insert(c.end(), rest.begin(), rest.end());
    return c;
}

// Rises by 7 from -10000 and wraps before 10000, so the values fit a short at any n used here:
// ramp(500) ends at 499 * 7 - 10000 = -6507.
std::vector<short> ramp(int n) {
    std::vector<short> s((size_t)n);
    for (int i = 0; i < n; i++) s[(size_t)i] = (short)(i * 7 % 20000 - 10000);
    return s;
}

}  // namespace

TEST_F(AudioDevice, IdsStartAtOneAndFailedLoadsUseNone) {
    std::string good = put("a.wav", audio_files::wav(ramp(500), 1, 44100));
    std::vector<unsigned char> whole = audio_files::wav(ramp(500), 1, 44100);
    // A plain WAV has 44 bytes ahead of its samples, so 20 bytes end inside the header.
    std::vector<unsigned char> cut(whole.begin(), whole.begin() + 20);
    std::vector<unsigned char> junk(3000);
    // The bytes run 7, 38, 69 and so on, the same on every run, and the first matches neither
    // "OggS" nor "RIFF".
    for (size_t i = 0; i < junk.size(); i++) junk[i] = (unsigned char)(i * 31 + 7);
    struct Bad {
        char const* name;
        std::vector<unsigned char> bytes;
    };
    // The extension matters as well as the bytes, since the loop below expects a different stream
    // result for .ogg names. The lengths are little-endian: FE FF FF FF is 4,294,967,294 and F0 FF
    // FF 7F is 2,147,483,632, both far past the end of these short files.
    std::vector<Bad> bad = {
        {"empty.wav", {}},
        {"cut.wav", cut},
        {"junk.ogg", junk},
        {"junk2.wav", junk},
        {"header.ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0}},
        // Comment counts and lengths the decoder would trust: a count whose
        // allocation wraps to nothing, one longer than the file, a length
        // past the end; and more channels than a sound has.
        {"wrap.ogg", ogg_pages({vorbis_ident(2), vorbis_comments(0x20000000u, {}), {5, 1, 2, 3}})},
        {"count.ogg", ogg_pages({vorbis_ident(2), vorbis_comments(64, {0xFE, 0xFF, 0xFF, 0xFF}), {5}})},
        {"length.ogg", ogg_pages({vorbis_ident(1), vorbis_comments(1, {0xF0, 0xFF, 0xFF, 0x7F, 'a'}), {5}})},
        {"channels.ogg", ogg_pages({vorbis_ident(16), vorbis_comments(0, {}), {5}})},
    };
    EXPECT_EQ(driver_audio_sample_load(good.c_str()), 1);
    for (Bad const& b : bad) {
        std::string path = put(b.name, b.bytes);
        // Cleared for each file, so the count of 1 belongs to this load alone and not to an
        // earlier one.
        LogCapture::lines().clear();
        EXPECT_EQ(driver_audio_sample_load(path.c_str()), 0) << b.name;
        EXPECT_EQ(count_logged("_mixer: error in"), 1) << b.name;
        // A stream of such a file: a Vorbis one loads nothing until played,
        // then fails once and stays silent.
        int sid = driver_audio_stream_load(path.c_str());
        // An .ogg stream gets a real id even though its content is bad, because the content is
        // first read on play. A .wav is refused at once with 0.
        if (strstr(b.name, ".ogg")) {
            ASSERT_GT(sid, 0) << b.name;
            LogCapture::lines().clear();
            driver_audio_stream_play(sid, 1.0f);
            EXPECT_EQ(count_logged("_mixer: error in _stream_load_ogg"), 1) << b.name;
            driver_audio_stream_stop(sid);
        } else {
            EXPECT_EQ(sid, 0) << b.name;
        }
    }
    EXPECT_EQ(driver_audio_sample_load(dir.file("missing.wav").c_str()), 0);
    int next = driver_audio_sample_load(good.c_str());
    // The bad .ogg streams above were given ids, so the new id need not be 2. Slot 0 of the table
    // counts as a source but is no valid id, hence the last id is the count less one.
    EXPECT_EQ(next, driver_audio_source_count() - 1);
    // A Vorbis path of 1,024 bytes or more is refused.
    std::string longpath = "/tmp/" + std::string(1100, 'x') + ".ogg";
    // The path has 5 + 1,100 + 4 = 1,109 bytes.
    EXPECT_EQ(driver_audio_stream_load(longpath.c_str()), 0);
}

TEST_F(AudioDevice, PlayCallsIgnoreBadIdsAndAReplayedStreamIsOneEntry) {
    std::string ogg = put("m.ogg", audio_files::ogg_sine(2, 44100, 44100 * 4, 0.5f));
    int sid = driver_audio_stream_load(ogg.c_str());
    ASSERT_GT(sid, 0);
    // The reserved slot, a negative index and one past the end of the table.
    for (int id : {0, -1, 999}) {
        driver_audio_sample_play(id, 1.0f);
        driver_audio_stream_play(id, 1.0f);
        driver_audio_stream_volume(id, 0.5f);
        driver_audio_stream_pause(id, 1);
        driver_audio_stream_stop(id);
    }
    EXPECT_TRUE(playing_now().empty());
    driver_audio_stream_play(sid, 1.0f);
    driver_audio_stream_play(sid, 0.5f);
    // A snapshot held by the test: later calls do not change it, so it is fetched again after the
    // pause and the stop.
    std::vector<AudioPlaying> p = playing_now();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].volume, 0.5f);
    EXPECT_EQ(p[0].loop, 1);
    // Pausing keeps the entry in the list, and a volume set while paused must still reach it.
    driver_audio_stream_pause(sid, 1);
    driver_audio_stream_volume(sid, 0.25f);
    p = playing_now();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].paused, 1);
    EXPECT_EQ(p[0].volume, 0.25f);
    driver_audio_stream_stop(sid);
    EXPECT_TRUE(playing_now().empty());
}

TEST_F(AudioDevice, StreamMemoryReturnsAfterStopAndMonoPlaysBothSides) {
    std::vector<unsigned char> bytes = audio_files::ogg_sine(1, 44100, 30000, 0.6f);
    ASSERT_FALSE(bytes.empty());
    std::string ogg = put("mono.ogg", bytes);
    int64_t before = driver_audio_memused();
    int sid = driver_audio_stream_load(ogg.c_str());
    ASSERT_GT(sid, 0);
    EXPECT_EQ(driver_audio_memused(), before);  // nothing read yet
    driver_audio_stream_play(sid, 1.0f);
    // The count grows by exactly the file's size, so a playing stream holds its compressed bytes
    // and the decoded sound is not counted.
    EXPECT_EQ(driver_audio_memused(), before + (int64_t)bytes.size());
    driver_audio_stream_stop(sid);
    EXPECT_EQ(driver_audio_memused(), before);

    // The source itself: every right value equals its left one.
    AudioSource* src = _driver_audio_stream_load_ogg(ogg.c_str());
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->get_length(), 0);  // not loaded yet: delivers nothing
    ASSERT_TRUE(src->load());
    // Lengths count single values, not frames: 30,000 mono frames are delivered as left and right,
    // 60,000 values.
    EXPECT_EQ(src->get_length(), 60000);
    std::vector<float> out(4096);
    int got = src->get_samples(0, 4096, out.data());
    ASSERT_EQ(got, 4096);
    float loudest = 0;
    for (int i = 0; i < got; i += 2) {
        ASSERT_EQ(out[(size_t)i], out[(size_t)i + 1]) << i;
        loudest = std::max(loudest, std::fabs(out[(size_t)i]));
    }
    // The sine has amplitude 0.6 and Vorbis is lossy, so this only proves that the equal pairs
    // above were not all silence.
    EXPECT_GT(loudest, 0.3f);
    // This source was created directly by the test, which must delete it for the count to fall
    // back.
    delete src;
    EXPECT_EQ(driver_audio_memused(), before);
}

TEST_F(AudioDevice, SampleMemoryIsCountedAndLoggedAtTheEnd) {
    std::string good = put("a.wav", audio_files::wav(ramp(1000), 2, 44100));
    int64_t before = driver_audio_memused();
    ASSERT_EQ(driver_audio_sample_load(good.c_str()), 1);
    EXPECT_EQ(driver_audio_memused(), before + 1000 * 4);  // 500 frames, float stereo
    driver_deinit();
    EXPECT_GE(count_logged("_mixer: audio_deinit: OK"), 1);
    EXPECT_FALSE(driver_audio_ok());
    // Without a device every call is a no-op answering 0.
    EXPECT_EQ(driver_audio_sample_load(good.c_str()), 0);
    driver_audio_sample_play(1, 1.0f);
    EXPECT_EQ(driver_audio_playing(), nullptr);
    // TearDown closes the driver once more, so it is opened again here to keep the calls paired.
    driver_init(DRIVER_PART_AUDIO);
}

TEST(AudioNoDevice, AFailingDriverLogsOnceAndRunsOn) {
    LogCapture log;
    char const* old = getenv("SDL_AUDIODRIVER");
    // Copied because setenv may overwrite or free the text getenv pointed to; afterwards `old`
    // only tells whether the variable was set.
    std::string keep = old ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    driver_init(DRIVER_PART_AUDIO);
    EXPECT_FALSE(driver_audio_ok());
    EXPECT_EQ(count_logged("_mixer: error in audio_init"), 1);
    // The mixer sits on top of the driver, so its calls must also get through without a device,
    // the load answering 0.
    mixer_init();
    EXPECT_EQ(mixer_sample_load("sfx-ping"), 0);
    mixer_sample_play(1, 1.0f, 0);
    mixer_stream_play(1, 1.0f);
    mixer_deinit();
    driver_deinit();
    if (old) setenv("SDL_AUDIODRIVER", keep.c_str(), 1);
}

// ---- disk driver: what the device was given, read back ------------------

namespace {

class DiskAudio : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.file("out.raw");
        // SDL reads both variables when the device opens, so they have to be set before
        // driver_init.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        driver_init(DRIVER_PART_AUDIO);
        ASSERT_TRUE(driver_audio_ok());
        int freq = 0, format = 0, channels = 0, samples = 0;
        driver_audio_spec(&freq, &format, &channels, &samples);
        ASSERT_EQ(freq, 44100);
        // The tests rely on this format: finish() reads the file as raw floats in left and right
        // pairs, and the start of a sound is checked against buffers of 1,024 frames.
        ASSERT_EQ(format, AUDIO_F32LSB);
        ASSERT_EQ(channels, 2);
        ASSERT_EQ(samples, 1024);
        mixer_init();
    }
    // A test that called finish() has closed both already, so these two calls also run on a closed
    // mixer and driver.
    void TearDown() override {
        mixer_deinit();
        driver_deinit();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
    // Waits (bounded) until nothing plays and a few more buffers are written,
    // then closes the device and reads the file.
    std::vector<float> finish() {
        for (int i = 0; i < 500 && !playing_now().empty(); i++) SDL_Delay(10);
        EXPECT_TRUE(playing_now().empty());
        // One buffer is 1,024 frames * 2 channels * 4 bytes = 8,192 bytes. The list can empty
        // before the last buffer is in the file, and four more also leave silence to check after
        // the sound.
        long target = file_size() + 4 * 8192;
        for (int i = 0; i < 500 && file_size() < target; i++) SDL_Delay(10);
        // Closing comes before reading, so that the file is complete and no longer growing.
        mixer_deinit();
        driver_deinit();
        std::vector<float> v;
        FILE* f = fopen(file.c_str(), "rb");
        // An empty result makes the callers' own checks fail, since they look for sound in it.
        if (!f) return v;
        float buf[1024];
        size_t n;
        while ((n = fread(buf, sizeof(float), 1024, f)) > 0) v.insert(v.end(), buf, buf + n);
        fclose(f);
        return v;
    }
    long file_size() {
        FILE* f = fopen(file.c_str(), "rb");
        if (!f) return 0;
        fseek(f, 0, SEEK_END);
        long n = ftell(f);
        fclose(f);
        return n;
    }
    TempDir dir;
    std::string file;
};

// The generated effect as mono 16-bit samples.
std::vector<short> load_ping() {
    // Read through SDL and not the driver, so the expected samples do not depend on the code under
    // test. A failed load gives an empty vector, which both callers reject.
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 len = 0;
    std::vector<short> s;
    if (!SDL_LoadWAV(driver_data_fname("sfx-ping.wav"), &spec, &data, &len)) return s;
    EXPECT_EQ(spec.format, AUDIO_S16LSB);
    EXPECT_EQ(spec.channels, 1);
    s.resize(len / 2);
    memcpy(s.data(), data, s.size() * 2);
    SDL_FreeWAV(data);
    return s;
}

}  // namespace

TEST_F(DiskAudio, ASampleAtHalfVolumeIsWrittenFromABufferBoundary) {
    std::vector<short> ping = load_ping();
    ASSERT_GT(ping.size(), 2048u);
    // Zeros at the start of the effect look like the silence before it in the output, so they are
    // counted here and taken off again below.
    size_t lead = 0;
    while (lead < ping.size() && ping[lead] == 0) lead++;
    int id = mixer_sample_load("sfx-ping");
    ASSERT_GT(id, 0);
    mixer_sample_play(id, 0.5f, 0.0f);
    std::vector<float> out = finish();
    size_t first = 0;
    while (first < out.size() && out[first] == 0.0f) first++;
    ASSERT_LT(first, out.size()) << "nothing was played";
    // With one leading zero and the first sound at value 4,098, the frame is 2,049 and the start
    // 2,048, which is a multiple of 1,024.
    size_t start = first / 2 - lead;  // in frames
    EXPECT_EQ(start % 1024, 0u);
    ASSERT_LE((start + ping.size() + 1024) * 2, out.size());
    for (size_t i = 0; i < ping.size(); i++) {
        // 16-bit samples scale by 1/32768, so 16,384 at half volume is written as 0.25.
        float want = (float)ping[i] / 32768.0f * 0.5f;
        ASSERT_NEAR(out[(start + i) * 2], want, 1e-6f) << "frame " << i;
        ASSERT_EQ(out[(start + i) * 2], out[(start + i) * 2 + 1]) << "frame " << i;
    }
    for (size_t i = (start + ping.size()) * 2; i < out.size(); i++) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(DiskAudio, TwoOverlappingSamplesAreLimited) {
    std::vector<short> ping = load_ping();
    int peak = 0;
    for (short v : ping) peak = std::max(peak, std::abs((int)v));
    ASSERT_GT(peak * 2, 32768) << "two of them must overflow for this test to mean anything";
    int id = mixer_sample_load("sfx-ping");
    ASSERT_GT(id, 0);
    // The lock holds off the audio callback between the two plays. Otherwise the second could
    // start a buffer later and the peaks would not add up.
    driver_audio_lock();  // both start in the same buffer
    mixer_sample_play(id, 1.0f, 0.0f);
    mixer_sample_play(id, 1.0f, 0.0f);
    driver_audio_unlock();
    std::vector<float> out = finish();
    float loudest = 0;
    for (float v : out) loudest = std::max(loudest, std::fabs(v));
    EXPECT_LE(loudest, 1.0f + 1e-6f);
    // The limiter must bring the sum down to full scale and no further: a peak of 1.2 is divided
    // by 1.2, giving 1.
    EXPECT_GT(loudest, 0.999f);
}
