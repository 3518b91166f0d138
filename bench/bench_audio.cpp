// Cost of mixing one device buffer (1,024 frames, 2,048 values) with 1, 16
// and 64 playing samples, and with one and two Vorbis music streams, as
// microseconds and as a share of the buffer's 23.2 ms of sound.
//   build/bench_audio [buffers-per-measurement]   (the best of five rounds)
// Needs the generated data folder (mus-menu.ogg, mus-galaxy.ogg).
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zem_audio.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

constexpr int N = AUDIO_FRAMES * 2;

// A decoded sound of about three seconds, as a sample would be.
class TableSource : public AudioSource {
public:
    explicit TableSource(int length) : data_((size_t)length) {
        for (int i = 0; i < length; i++) data_[(size_t)i] = 0.3f * std::sin(0.01f * (float)i);
    }
    int get_length() override { return (int)data_.size(); }
    int get_samples(int position, int count, float* out) override {
        int len = (int)data_.size();
        if (position >= len) return 0;
        int n = count < len - position ? count : len - position;
        memcpy(out, data_.data() + position, (size_t)n * sizeof(float));
        return n;
    }

private:
    std::vector<float> data_;
};

double _measure(std::vector<AudioSource*> const& table, std::vector<AudioPlaying> const& start,
                int buffers, float volume_wobble) {
    std::vector<float> mix(N), work(N);
    std::vector<AudioPlaying> playing = start;
    float last_peak = 1.0f;
    // The best of five rounds: the machine is shared, and other work only
    // ever adds time.
    double best = 1e30;
    int per_round = buffers / 5 > 0 ? buffers / 5 : 1;
    for (int round = 0; round < 5; round++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < per_round; b++) {
            // Vary the volumes so the ramp path runs, as during a fade.
            for (AudioPlaying& e : playing) e.volume = 0.5f + volume_wobble * (float)(b & 1);
            audio_mix(playing, table.data(), (int)table.size(), mix.data(), work.data(), N,
                      &last_peak);
            if (playing.size() < start.size()) playing = start;  // keep the count steady
        }
        auto t1 = std::chrono::steady_clock::now();
        double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / per_round;
        if (us < best) best = us;
    }
    return best;
}

void _report(char const* what, double us) {
    double buffer_us = 1e6 * AUDIO_FRAMES / AUDIO_RATE;
    printf("%-28s %9.2f us per buffer  %6.3f%% of %.1f ms\n", what, us, 100.0 * us / buffer_us,
           buffer_us / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    int buffers = argc > 1 ? atoi(argv[1]) : 2000;
    if (buffers < 10) buffers = 10;
    zem_log_set_stdout(false);

    std::vector<std::unique_ptr<AudioSource>> owned;
    std::vector<AudioSource*> table{nullptr};
    owned.push_back(std::make_unique<TableSource>(AUDIO_RATE * 2 * 3));
    table.push_back(owned.back().get());
    for (int count : {1, 16, 64}) {
        std::vector<AudioPlaying> start;
        for (int i = 0; i < count; i++)
            start.push_back(AudioPlaying{1, 0.5f, 0.5f, 1, (i * 4099) % (AUDIO_RATE * 4), 0, 0});
        char what[64];
        snprintf(what, sizeof what, "%d sample%s", count, count == 1 ? "" : "s");
        _report(what, _measure(table, start, buffers, 0.1f));
    }

    // Streams decode through the device's own Vorbis source.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    driver_init(DRIVER_PART_AUDIO);
    if (!driver_audio_ok()) {
        printf("no audio device: streams not measured\n");
        return 0;
    }
    std::vector<AudioSource*> streams{nullptr};
    for (char const* name : {"mus-menu.ogg", "mus-galaxy.ogg"}) {
        AudioSource* s = _driver_audio_stream_load_ogg(driver_data_fname(name));
        if (!s || !s->load()) {
            printf("cannot load %s: streams not measured\n", name);
            delete s;
            for (AudioSource* p : streams) delete p;
            driver_deinit();
            return 1;
        }
        streams.push_back(s);
    }
    std::vector<AudioPlaying> one = {AudioPlaying{1, 0.5f, 0.5f, 1, 0, 1, 0}};
    std::vector<AudioPlaying> two = {one[0], AudioPlaying{2, 0.5f, 0.5f, 1, 0, 1, 0}};
    _report("1 Vorbis stream", _measure(streams, one, buffers, 0.0f));
    _report("2 Vorbis streams (fading)", _measure(streams, two, buffers, 0.1f));
    for (AudioSource* p : streams) delete p;
    driver_deinit();
    return 0;
}
