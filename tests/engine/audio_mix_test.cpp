// The mixing step without a device: fake sources, one table of cases, each a
// few buffers of 2,048 values with what the buffer must hold after it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zem_audio.h"

namespace {

// Mixes fake sources buffer by buffer with audio_mix and checks the values, the list of playing
// entries and the remembered peak. Each case starts from a fresh Mixer; for each buffer it makes a
// change, mixes once and checks. Positions, previous volumes and the last peak carry over between
// buffers, so their order within a case matters.
constexpr int N = 2048;

// length values; value k is value(k).
class FakeSource : public AudioSource {
public:
    FakeSource(int length, std::function<float(int)> value) : length_(length), value_(value) {}
    int get_length() override { return length_; }
    // Cuts the request at the end and returns how many values it wrote, leaving the rest of `out`
    // untouched. With length 3,000, position 2,048 and count 2,048 it writes 952; a position
    // outside the source gives 0.
    int get_samples(int position, int count, float* out) override {
        if (position < 0 || position >= length_) return 0;
        int n = count < length_ - position ? count : length_ - position;
        for (int i = 0; i < n; i++) out[i] = value_(position + i);
        return n;
    }

private:
    int length_;
    std::function<float(int)> value_;
};

// Holds what audio_mix needs between calls. `owned` keeps the sources alive while `table` has
// plain pointers to them; these stay valid when `owned` grows, because only the unique_ptrs move.
struct Mixer {
    std::vector<std::unique_ptr<AudioSource>> owned;
    // Slot 0 is null, so the first id add() returns is 1.
    std::vector<AudioSource*> table{nullptr};
    std::vector<AudioPlaying> playing;
    std::vector<float> mix = std::vector<float>(N), work = std::vector<float>(N);
    float last_peak = 1.0f;
    bool mixed = false;

    int add(int length, std::function<float(int)> value) {
        owned.push_back(std::make_unique<FakeSource>(length, value));
        table.push_back(owned.back().get());
        return (int)table.size() - 1;
    }
    // The id is not checked, which lets a case queue ids that have no source.
    void play(int id, float volume, int loop = 0) {
        playing.push_back(AudioPlaying{id, volume, 0.0f, 0, 0, loop, 0});
    }
    void step() {
        mixed = audio_mix(playing, table.data(), (int)table.size(), mix.data(), work.data(), N,
                          &last_peak);
    }
};

// The index is ignored; std::bind fixes `c` and passes the index through, giving the one-argument
// function a source takes.
float constant(float c, int) { return c; }

struct MixCase {
    char const* name;
    std::function<void(Mixer&)> setup;
    // Each buffer: an optional change before it, then the check after it.
    std::vector<std::pair<std::function<void(Mixer&)>, std::function<void(Mixer&)>>> buffers;
};

// Checks the values from `from` up to but not including `to`. A failed ASSERT leaves only this
// helper, so the case itself goes on.
void expect_all(Mixer& m, float v, int from = 0, int to = N) {
    for (int i = from; i < to; i++) ASSERT_FLOAT_EQ(m.mix[(size_t)i], v) << "value " << i;
}

// The loop calls the change for every buffer, and calling an empty std::function would throw.
void nothing(Mixer&) {}

}  // namespace

TEST(AudioMix, Cases) {
    using namespace std::placeholders;
    std::vector<MixCase> cases = {
        {"silence gives zeros and peak 1",
         [](Mixer& m) { m.last_peak = 3.0f; },
         {{nothing, [](Mixer& m) {
               EXPECT_FALSE(m.mixed);
               expect_all(m, 0.0f);
               // The peak of 3 set beforehand must be forgotten after a silent buffer, or the next
               // sound would start too quiet.
               EXPECT_EQ(m.last_peak, 1.0f);
           }}}},
        {"two full-scale samples halve, then the gain glides back",
         [](Mixer& m) {
             // 100,000 values outlast the three buffers of 2,048, so the source cannot end during
             // the case.
             int a = m.add(100000, std::bind(constant, 1.0f, _1));
             m.play(a, 1.0f);
             m.play(a, 1.0f);
         },
         {{nothing,
           [](Mixer& m) {
               expect_all(m, 1.0f);  // 2.0 scaled by 0.5
               EXPECT_EQ(m.last_peak, 2.0f);
           }},
          {[](Mixer& m) { m.playing.pop_back(); },
           [](Mixer& m) {
               // The gain moves from 1/2, left by the last peak of 2, to 1 over the buffer: value
               // 1,024 is 0.75, and full level is reached at the start of the next buffer.
               for (int i = 0; i < N; i++)
                   ASSERT_NEAR(m.mix[(size_t)i], 0.5f + 0.5f * (float)i / N, 1e-5f) << i;
               EXPECT_EQ(m.last_peak, 1.0f);
           }},
          {nothing, [](Mixer& m) { expect_all(m, 1.0f); }}}},
        {"volume 1 to 0 ramps per value",
         [](Mixer& m) { m.play(m.add(100000, std::bind(constant, 0.5f, _1)), 1.0f, 1); },
         {{nothing, [](Mixer& m) { expect_all(m, 0.5f); }},
          {[](Mixer& m) { m.playing[0].volume = 0.0f; },
           [](Mixer& m) {
               // The volume glides from the old to the new one, which avoids a jump in the sound:
               // value 512 is 0.5 * 0.75 = 0.375.
               for (int i = 0; i < N; i++)
                   ASSERT_NEAR(m.mix[(size_t)i], 0.5f * (1.0f - (float)i / N), 1e-5f) << i;
           }},
          {nothing, [](Mixer& m) { expect_all(m, 0.0f); }}}},
        {"a new entry starts at its volume",
         [](Mixer& m) { m.play(m.add(100000, std::bind(constant, 1.0f, _1)), 0.3f); },
         {{nothing, [](Mixer& m) { expect_all(m, 0.3f); }}}},
        {"3,000 values last two buffers, then leave",
         [](Mixer& m) { m.play(m.add(3000, std::bind(constant, 0.25f, _1)), 1.0f); },
         {{nothing,
           [](Mixer& m) {
               expect_all(m, 0.25f);
               EXPECT_EQ(m.playing.size(), 1u);
           }},
          {nothing,
           [](Mixer& m) {
               // The first buffer used 2,048 of the 3,000 values, so 952 remain and the rest of
               // this buffer must be zero.
               expect_all(m, 0.25f, 0, 3000 - N);
               expect_all(m, 0.0f, 3000 - N, N);
               EXPECT_TRUE(m.playing.empty());
           }},
          {nothing, [](Mixer& m) { EXPECT_FALSE(m.mixed); }}}},
        {"a looping source goes on from its start in the same buffer",
         [](Mixer& m) {
             // Each position has its own value, so a skipped or repeated one shows. The largest is
             // 1.0, which keeps the limiter out of it.
             m.play(m.add(1000, [](int k) { return 0.001f * (float)(k + 1); }), 1.0f, 1);
         },
         {{nothing,
           [](Mixer& m) {
               for (int i = 0; i < N; i++)
                   ASSERT_FLOAT_EQ(m.mix[(size_t)i], 0.001f * (float)(i % 1000 + 1)) << i;
               // 2,048 values are two full rounds and 48 more, so the next buffer starts with
               // value 48, which is 0.049.
               EXPECT_EQ(m.playing[0].position, N % 1000);
           }},
          {nothing, [](Mixer& m) {
               for (int i = 0; i < N; i++)
                   ASSERT_FLOAT_EQ(m.mix[(size_t)i], 0.001f * (float)((N + i) % 1000 + 1)) << i;
           }}}},
        {"a paused entry keeps its position",
         [](Mixer& m) { m.play(m.add(100000, [](int k) { return k < N ? 0.5f : 0.25f; }), 1.0f); },
         {{[](Mixer& m) { m.playing[0].paused = 1; },
           [](Mixer& m) {
               EXPECT_FALSE(m.mixed);
               // The source changes to 0.25 after its first N values. If the pause had let the
               // position run on, the next buffer would hold 0.25 and not 0.5.
               EXPECT_EQ(m.playing[0].position, 0);
           }},
          {[](Mixer& m) { m.playing[0].paused = 0; }, [](Mixer& m) { expect_all(m, 0.5f); }},
          {nothing, [](Mixer& m) { expect_all(m, 0.25f); }}}},
        {"ids 0 and 999 add nothing and are dropped",
         [](Mixer& m) {
             // One real source makes the table two long: id 0 finds the null slot and 999 lies
             // past the end. The second entry loops, and that must not keep it in the list.
             m.add(100000, std::bind(constant, 1.0f, _1));
             m.play(0, 1.0f);
             m.play(999, 1.0f, 1);
         },
         {{nothing, [](Mixer& m) {
               EXPECT_FALSE(m.mixed);
               expect_all(m, 0.0f);
               EXPECT_TRUE(m.playing.empty());
           }}}},
        {"an empty looping source is silent and stays",
         [](Mixer& m) { m.play(m.add(0, std::bind(constant, 1.0f, _1)), 1.0f, 1); },
         {{nothing, [](Mixer& m) {
               // Going back to the start of a source with no values never fills the buffer, so
               // this also checks that the mixing step returns.
               expect_all(m, 0.0f);
               EXPECT_EQ(m.playing.size(), 1u);
           }}}},
    };
    for (MixCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer m;
        c.setup(m);
        for (auto& b : c.buffers) {
            b.first(m);
            m.step();
            b.second(m);
        }
    }
}
