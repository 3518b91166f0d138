// Sounds and music, synthesised.
//
// Sound effects are 16-bit mono PCM WAV at 44,100 Hz ("sfx-*.wav").
// Music is 44,100 Hz stereo Ogg Vorbis ("mus-*.ogg"): the loop is rendered
// into a circular buffer (every note and echo that runs past the end wraps
// to the start), so the track repeats without a seam.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "datagen.h"
#include "datagen_ogg.h"

namespace dg {
namespace {

const int kRate = 44100;
const double kTau = 6.283185307179586;

void _dg_put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(v & 255);
    b.push_back((v >> 8) & 255);
}
void _dg_put32(std::vector<unsigned char>& b, unsigned v) {
    _dg_put16(b, v & 0xFFFF);
    _dg_put16(b, v >> 16);
}

std::vector<unsigned char> _dg_wav(const std::vector<float>& s) {
    std::vector<unsigned char> b;
    unsigned data = (unsigned)s.size() * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    _dg_put32(b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    _dg_put32(b, 16);
    _dg_put16(b, 1);  // PCM
    _dg_put16(b, 1);  // mono
    _dg_put32(b, kRate);
    _dg_put32(b, kRate * 2);
    _dg_put16(b, 2);
    _dg_put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    _dg_put32(b, data);
    for (float v : s) {
        int q = (int)std::lround(clampf(v, -1.0f, 1.0f) * 32767.0f);
        _dg_put16(b, (unsigned)(q & 0xFFFF));
    }
    return b;
}

std::vector<float> _dg_sfx(int kind) {
    Rng rng(4000 + kind);
    auto noise = [&]() { return rng.unit() * 2 - 1; };
    std::vector<float> s;
    switch (kind) {
    case 0: {  // hit: a short knock and crackle
        int n = kRate * 14 / 100;
        float lp = 0;
        for (int i = 0; i < n; ++i) {
            double t = (double)i / kRate;
            lp += (noise() - lp) * 0.35f;
            double thump = std::sin(kTau * (180 - 900 * t) * t) * std::exp(-t * 40);
            s.push_back((float)(0.55 * thump + 0.5 * lp * std::exp(-t * 30)));
        }
        break;
    }
    case 1: {  // explode: filtered noise burst with a falling rumble
        int n = kRate * 9 / 10;
        float lp = 0, lp2 = 0;
        for (int i = 0; i < n; ++i) {
            double t = (double)i / kRate;
            float cut = (float)(0.5 * std::exp(-t * 4) + 0.03);
            lp += (noise() - lp) * cut;
            lp2 += (lp - lp2) * cut;
            double rumble = std::sin(kTau * (70 - 30 * t) * t) * std::exp(-t * 5);
            double env = std::min(1.0, t * 400) * std::exp(-t * 4.5);
            s.push_back((float)(env * (1.6 * lp2 + 0.45 * rumble)));
        }
        break;
    }
    case 2: {  // kazoo: a buzzy sawtooth with vibrato, bending up
        int n = kRate * 6 / 10;
        double ph = 0;
        for (int i = 0; i < n; ++i) {
            double t = (double)i / kRate;
            double f = 330 * (1 + 0.25 * t) * (1 + 0.02 * std::sin(kTau * 6 * t));
            ph += f / kRate;
            double saw = 2 * (ph - std::floor(ph)) - 1;
            double buzz = std::tanh(3 * saw) * 0.6 + 0.2 * std::sin(kTau * 3 * ph);
            double env = std::min(1.0, t * 60) * std::min(1.0, (0.6 - t) * 20);
            s.push_back((float)(0.45 * env * buzz));
        }
        break;
    }
    case 3: {  // click: a crisp 25 ms tick
        int n = kRate * 25 / 1000;
        for (int i = 0; i < n; ++i) {
            double t = (double)i / kRate;
            s.push_back((float)(0.6 * std::sin(kTau * 2400 * t) * std::exp(-t * 260) + 0.15 * noise() * std::exp(-t * 600)));
        }
        break;
    }
    default: {  // ping: a bright bell with two partials
        int n = kRate * 6 / 10;
        for (int i = 0; i < n; ++i) {
            double t = (double)i / kRate;
            double v = std::sin(kTau * 1320 * t) * std::exp(-t * 7) + 0.35 * std::sin(kTau * 3310 * t) * std::exp(-t * 14);
            s.push_back((float)(0.45 * v * std::min(1.0, t * 2000)));
        }
        break;
    }
    }
    return s;
}

double _dg_midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A circular stereo buffer for one loop.
struct Loop {
    size_t n;
    std::vector<float> l, r;
    explicit Loop(double seconds) : n((size_t)(seconds * kRate)), l(n, 0.0f), r(n, 0.0f) {}
    void add(size_t i, float vl, float vr) {
        i %= n;
        l[i] += vl;
        r[i] += vr;
    }
    // A soft pad: a few detuned partials with slow attack and release.
    void pad(double start, double dur, int note, float amp, float pan) {
        double f = _dg_midi(note);
        size_t s0 = (size_t)(start * kRate), len = (size_t)((dur + 1.5) * kRate);
        for (size_t i = 0; i < len; ++i) {
            double t = (double)i / kRate;
            double env = std::min(1.0, t / 0.8) * (t < dur ? 1.0 : std::exp(-(t - dur) * 3));
            double v = 0;
            for (int k = 1; k <= 4; ++k) {
                double det = 1 + (k % 2 ? 0.0015 : -0.0012);
                v += std::sin(kTau * f * k * det * t + k) / (k * k);
            }
            float o = (float)(amp * env * v);
            add(s0 + i, o * (1 - pan), o * pan);
        }
    }
    // A plucked bell note.
    void pluck(double start, int note, float amp, float pan, double decay = 3.0) {
        double f = _dg_midi(note);
        size_t s0 = (size_t)(start * kRate), len = (size_t)(2.5 * kRate);
        for (size_t i = 0; i < len; ++i) {
            double t = (double)i / kRate;
            double env = std::min(1.0, t * 300) * std::exp(-t * decay);
            double v = std::sin(kTau * f * t) + 0.3 * std::sin(kTau * f * 2.01 * t) * std::exp(-t * 4);
            float o = (float)(amp * env * v);
            add(s0 + i, o * (1 - pan), o * pan);
        }
    }
    void echo(double seconds, float feedback) {
        // y[i] = x[i] + feedback * y[i - d] (channels crossed), solved on the
        // circle by running the recursion round until the wrapped tail has
        // died away: after 8 rounds its weight is below feedback^8.
        size_t d = (size_t)(seconds * kRate) % n;
        std::vector<float> xl = l, xr = r;
        for (size_t k = 0; k < 8 * n; ++k) {
            size_t i = k % n, j = (i + n - d) % n;
            float nl = xl[i] + r[j] * feedback, nr = xr[i] + l[j] * feedback;
            l[i] = nl;
            r[i] = nr;
        }
    }
    void normalise(float peak) {
        float m = 1e-6f;
        for (size_t i = 0; i < n; ++i) m = std::max(m, std::max(std::fabs(l[i]), std::fabs(r[i])));
        for (size_t i = 0; i < n; ++i) {
            l[i] *= peak / m;
            r[i] *= peak / m;
        }
    }
};

Loop _dg_menu_music() {
    // A minor, F, C, G; 3 s per chord, 12 s loop.
    Loop m(12.0);
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    for (int c = 0; c < 4; ++c) {
        double t0 = c * 3.0;
        for (int k = 0; k < 3; ++k) m.pad(t0, 2.6, chords[c][k], 0.16f, 0.3f + 0.2f * k);
        m.pad(t0, 2.6, chords[c][0] - 12, 0.2f, 0.5f);
        const int arp[6] = {0, 1, 2, 1, 2, 0};
        for (int s = 0; s < 6; ++s) m.pluck(t0 + s * 0.5, chords[c][arp[s]] + 12, 0.12f, s % 2 ? 0.7f : 0.3f);
    }
    m.echo(0.375, 0.3f);
    m.normalise(0.7f);
    return m;
}

Loop _dg_galaxy_music() {
    // D minor, B flat, G minor, A; 2.5 s per chord, 10 s loop; slow bells.
    Loop m(10.0);
    const int chords[4][3] = {{50, 53, 57}, {46, 50, 53}, {43, 46, 50}, {45, 49, 52}};
    for (int c = 0; c < 4; ++c) {
        double t0 = c * 2.5;
        for (int k = 0; k < 3; ++k) m.pad(t0, 2.2, chords[c][k] + 12, 0.12f, 0.25f + 0.25f * k);
        m.pad(t0, 2.2, chords[c][0] - 12, 0.28f, 0.5f);
        m.pluck(t0 + 0.0, chords[c][2] + 24, 0.08f, 0.2f, 1.5);
        m.pluck(t0 + 1.25, chords[c][1] + 24, 0.07f, 0.8f, 1.5);
    }
    m.echo(0.625, 0.35f);
    m.normalise(0.7f);
    return m;
}

bool _dg_ogg(const Loop& m, std::vector<unsigned char>& out) {
    float const* channels[2] = {m.l.data(), m.r.data()};
    return dg_ogg_encode(channels, 2, m.n, kRate, out);
}

}  // namespace

void gen_audio(Out& out) {
    const char* names[5] = {"sfx-hit", "sfx-explode", "sfx-kazoo", "sfx-click", "sfx-ping"};
    for (int i = 0; i < 5; ++i) out.bytes(std::string(names[i]) + ".wav", _dg_wav(_dg_sfx(i)));
    std::vector<unsigned char> ogg;
    if (_dg_ogg(_dg_menu_music(), ogg)) out.bytes("mus-menu.ogg", ogg);
    else out.failed = true;
    ogg.clear();
    if (_dg_ogg(_dg_galaxy_music(), ogg)) out.bytes("mus-galaxy.ogg", ogg);
    else out.failed = true;
}

}  // namespace dg
