// The audio device over SDL2: source table, playing list and the mixing
// callback. See zem_audio.h for the threading rules.
//
// Gain of one entry over a buffer: from the volume reached at the end of
// the previous buffer to the wanted one, linearly per value, so a volume
// change never clicks. The limiter scales the summed buffer by 1 / peak when
// it exceeds 1; after a loud buffer the gain glides back over one buffer.
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zem_audio.h"
#include "zem_driver.h"
#include "zem_log.h"

AudioSource::~AudioSource() = default;
int AudioSource::get_length() { return 0; }
int AudioSource::get_samples(int, int, float*) { return 0; }
bool AudioSource::load() { return true; }
void AudioSource::unload() {}

AudioCallback::~AudioCallback() = default;

namespace {

constexpr int VORBIS_PATH_MAX = 1024;
constexpr int VORBIS_CHANNELS_MAX = 8;
constexpr int VORBIS_SOUND_FRAMES_MAX = 48000 * 120;  // a sound decoded whole: two minutes

// The top byte is widened before its shift, since a value of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t _le32(unsigned char const* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The decoder trusts the first two Vorbis headers: a comment count of 2^29
// wraps its allocation, a failed allocation frees pointers never set, any
// channel count goes. Files come from the documents folder too, where the
// account service writes, so both headers are checked here first: the
// identification header's channels (1 to 8), rate and block sizes, and the
// comment header's counts and lengths against the bytes there are.
bool _vorbis_headers_ok(unsigned char const* b, int len) {
    // cur gathers one packet across segments and pages. A segment shorter than 255 bytes ends the
    // packet: 300 bytes arrive as 255 + 45, and exactly 255 bytes as 255 + 0.
    std::string packets[2], cur;
    int got = 0, pos = 0;
    while (got < 2) {
        if (pos + 27 > len || std::memcmp(b + pos, "OggS", 4) != 0) return false;
        int segments = b[pos + 26];
        int body = pos + 27 + segments;
        if (body > len) return false;
        int at = body;
        for (int i = 0; i < segments && got < 2; ++i) {
            int n = b[pos + 27 + i];
            if (at + n > len) return false;
            cur.append(reinterpret_cast<char const*>(b + at), size_t(n));
            at += n;
            if (n < 255) {
                packets[got++].swap(cur);
                cur.clear();
            }
        }
        // Sums all segments of the page, including those the loop above left unread, so pos lands
        // on the next page header. A page that runs past the end is caught by the length test at
        // the top of the loop.
        int size = 0;
        for (int i = 0; i < segments; ++i) size += b[pos + 27 + i];
        pos = body + size;
    }
    auto const* id = reinterpret_cast<unsigned char const*>(packets[0].data());
    // The size test comes first: bytes up to id[29] are read below, so anything under 30 bytes
    // must be refused before that.
    if (packets[0].size() < 30 || id[0] != 1 || std::memcmp(id + 1, "vorbis", 6) != 0) return false;
    int channels = id[11];
    uint32_t rate = _le32(id + 12);
    // One byte holds both block sizes as powers of two, the small one in the low half. The
    // accepted range of 6 to 13 means 64 to 8192 samples.
    int small = id[28] & 15, large = id[28] >> 4;
    if (_le32(id + 7) != 0 || channels < 1 || channels > VORBIS_CHANNELS_MAX || rate < 1 || rate > 192000 ||
        small < 6 || large > 13 || small > large || !(id[29] & 1))
        return false;
    auto const* c = reinterpret_cast<unsigned char const*>(packets[1].data());
    size_t n = packets[1].size(), at = 7;
    if (n < 11 || c[0] != 3 || std::memcmp(c + 1, "vorbis", 6) != 0) return false;
    uint32_t vendor = _le32(c + at);
    at += 4;
    // at never exceeds n here, so n - at cannot wrap. Comparing a length with what is left, rather
    // than adding it to at, keeps a huge length from overflowing the sum.
    if (vendor > n - at) return false;
    at += vendor;
    if (n - at < 4) return false;
    uint32_t comments = _le32(c + at);
    at += 4;
    // Each comment needs at least its 4-byte length field, so a count above a quarter of the
    // remaining bytes cannot be real.
    if (comments > (n - at) / 4) return false;
    for (uint32_t i = 0; i < comments; ++i) {
        if (n - at < 4) return false;
        uint32_t length = _le32(c + at);
        at += 4;
        if (length > n - at) return false;
        at += length;
    }
    return true;
}

// The decoder reads from bytes for as long as it is open and does not own them: the caller frees
// them only after stb_vorbis_close. Null means refused headers or a failed open.
stb_vorbis* _vorbis_open(unsigned char const* bytes, int len) {
    if (!_vorbis_headers_ok(bytes, len)) return nullptr;
    int err = 0;
    return stb_vorbis_open_memory(bytes, len, &err, nullptr);
}

// State shared by the driver calls and the audio callback, which gets this record as its user
// pointer. The callback uses table, playing, last_peak and the buffers, so changes to the table or
// the playing list are made under the device lock once the device runs. memused stays outside the
// callback's reach.
struct _SDL_audioData {
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    SDL_AudioDeviceID dev = 0;
    // An id is an index here. The list only grows while the device is open, so an id keeps meaning
    // the same source until _driver_audio_stop.
    std::vector<std::unique_ptr<AudioSource>> sources;  // [0] is always empty
    std::vector<AudioSource*> table;                    // the same, as raw pointers
    std::vector<AudioPlaying> playing;
    float last_peak = 1.0f;
    int64_t memused = 0;
    // Made when the device opens; the callback only reuses them.
    int chunk_values = 0;  // values mixed per pass (2 per frame)
    std::vector<float> mix, work;
    bool convert = false;
    SDL_AudioCVT cvt{};
    std::vector<Uint8> cvt_buf;
    int frame_bytes = 8;  // bytes of one frame in the device format
};

// Null whenever audio is not running; the driver calls test this and then do nothing or return 0
// or null.
std::unique_ptr<_SDL_audioData> _sdl_audio_data;

void _audio_memused_log(_SDL_audioData* a) {
    zem_log("_mixer->memused: %.2fM\n", (double)a->memused / 1048576.0);
}

// Appends a source under the lock (the callback reads the table); its id.
int _audio_add_source(_SDL_audioData* a, std::unique_ptr<AudioSource> src) {
    // Both vectors may reallocate on push_back, so the callback must not be reading the table
    // meanwhile. They grow together, which keeps the same index valid in each.
    SDL_LockAudioDevice(a->dev);
    a->sources.push_back(std::move(src));
    a->table.push_back(a->sources.back().get());
    int id = (int)a->sources.size() - 1;
    SDL_UnlockAudioDevice(a->dev);
    return id;
}

// Accepts a null record, so callers can pass the result of _audio() straight in. Id 0 is refused
// because it stands for a failed load.
bool _audio_id_ok(_SDL_audioData* a, int id) {
    return a && id > 0 && id < (int)a->sources.size() && a->sources[(size_t)id];
}

// The caller must hold the device lock, since this edits the list the callback walks. It drops
// every entry with the id, however many times the sound was started.
void _audio_remove_id(_SDL_audioData* a, int id) {
    auto& p = a->playing;
    p.erase(std::remove_if(p.begin(), p.end(), [id](AudioPlaying const& e) { return e.id == id; }),
            p.end());
}

// A fully decoded sound. Lengths and positions count single float values, not frames, so one
// second of stereo at 48000 Hz would be 96000. It keeps no read position of its own, so several
// playing entries can share it.
class AudioSourceMemory : public AudioSource {
public:
    AudioSourceMemory(std::vector<float> data, _SDL_audioData* owner)
        : data_(std::move(data)), owner_(owner) {
        bytes_ = (int64_t)data_.size() * (int64_t)sizeof(float);
        // The destructor takes the same amount off again through owner_, so the record must
        // outlive its sources.
        owner_->memused += bytes_;
        _audio_memused_log(owner_);
    }
    ~AudioSourceMemory() override {
        owner_->memused -= bytes_;
        _audio_memused_log(owner_);
    }
    int get_length() override { return (int)data_.size(); }
    int get_samples(int position, int count, float* out) override {
        int len = (int)data_.size();
        if (position < 0 || position >= len || count <= 0) return 0;
        int n = std::min(count, len - position);
        memcpy(out, data_.data() + position, (size_t)n * sizeof(float));
        return n;
    }

private:
    std::vector<float> data_;
    _SDL_audioData* owner_;
    int64_t bytes_ = 0;
};

// A streamed file. Until load() it holds just the path and reports length 0; after that it keeps
// the compressed bytes in memory and decodes them as the callback asks. One decoder means one read
// position for the whole source.
class AudioSourceVorbis : public AudioSource {
public:
    AudioSourceVorbis(char const* path, _SDL_audioData* owner) : owner_(owner) {
        snprintf(path_, sizeof path_, "%s", path);
    }
    ~AudioSourceVorbis() override { unload(); }

    int get_length() override { return vorbis_ ? length_ : 0; }

    int get_samples(int position, int count, float* out) override {
        if (!vorbis_ || position < 0 || position >= length_ || count < 2) return 0;
        count = std::min(count, length_ - position);
        // Position 0 is the only one that seeks. For any other position the decoder simply goes
        // on, so the caller must continue where the last read ended.
        if (position == 0) stb_vorbis_seek_start(vorbis_);
        // The count is cut to an even number of values to keep left and right paired. The result
        // counts frames, hence the doubling on return.
        int frames = stb_vorbis_get_samples_float_interleaved(vorbis_, 2, out, count & ~1);
        if (frames <= 0) return 0;
        // With a mono file the decoder fills only the left value and zeroes the right, so the left
        // is copied across.
        if (channels_ == 1) {
            for (int i = 0; i < frames; i++) out[2 * i + 1] = out[2 * i];
        }
        return frames * 2;
    }

    bool load() override {
        if (vorbis_) return true;
        zem_log("_mixer: AudioSourceVorbis.load '%s' ...\n", path_);
        int len = 0;
        unsigned char* bytes = driver_file_alloc(path_, &len);
        if (!bytes) {
            zem_log("_mixer: error in _stream_load_ogg '%s' (driver_file_alloc)\n", path_);
            return false;
        }
        stb_vorbis* v = _vorbis_open(bytes, len);
        int length = 0;
        if (v) {
            stb_vorbis_info info = stb_vorbis_get_info(v);
            unsigned frames = stb_vorbis_stream_length_in_samples(v);
            // The frame count is doubled into an int below, so anything above INT_MAX / 2 is
            // refused before it can overflow.
            if (info.channels < 1 || frames == 0 || frames > (unsigned)(INT_MAX / 2)) {
                stb_vorbis_close(v);
                v = nullptr;
            } else {
                channels_ = info.channels;
                rate_ = (int)info.sample_rate;
                length = (int)frames * 2;
            }
        }
        if (!v) {
            free(bytes);
            zem_log("_mixer: error in _stream_load_ogg '%s' (stb_vorbis_open_memory)\n", path_);
            return false;
        }
        // Members are set only after every check has passed, so a failed load leaves the source
        // unloaded and a later load() can try again. memused counts the compressed size, not the
        // decoded one.
        bytes_ = bytes;
        size_ = len;
        length_ = length;
        vorbis_ = v;
        owner_->memused += size_;
        _audio_memused_log(owner_);
        return true;
    }

    // The source must be out of the playing list first, because the callback may otherwise be
    // decoding from it. The decoder is closed before the bytes it reads are freed.
    void unload() override {
        if (!vorbis_) return;
        zem_log("_mixer: AudioSourceVorbis.unload '%s' ...\n", path_);
        stb_vorbis_close(vorbis_);
        vorbis_ = nullptr;
        free(bytes_);
        bytes_ = nullptr;
        owner_->memused -= size_;
        size_ = 0;
        _audio_memused_log(owner_);
    }

private:
    char path_[VORBIS_PATH_MAX] = {};
    stb_vorbis* vorbis_ = nullptr;
    int channels_ = 0;
    int rate_ = 0;  // kept for diagnostics: values are not resampled
    unsigned char* bytes_ = nullptr;
    int size_ = 0;
    int length_ = 0;
    _SDL_audioData* owner_;
};

// Wraps generated sound and owns the callback object. The length of 1 is only a positive number:
// in a looping entry any read goes past it, so _audio_fill_loop returns to position 0 and the
// object is asked for position 0 each time.
class AudioSourceCallback : public AudioSource {
public:
    explicit AudioSourceCallback(AudioCallback* cb) : cb_(cb) {}
    int get_length() override { return 1; }
    int get_samples(int position, int count, float* out) override {
        return cb_ ? cb_->get_samples(position, count, out) : 0;
    }

private:
    std::unique_ptr<AudioCallback> cb_;
};

// Converts count values in the given SDL format to the internal format.
bool _audio_convert(SDL_AudioFormat format, int channels, int rate, Uint8 const* data, int len,
                    std::vector<float>* out) {
    SDL_AudioCVT cvt;
    int rc = SDL_BuildAudioCVT(&cvt, format, (Uint8)channels, rate, AUDIO_F32LSB, 2, AUDIO_RATE);
    if (rc < 0) return false;
    // SDL converts in place, so the buffer needs len_mult times the input even if the result is
    // smaller. The product is taken in 64 bits so the limit test sees the true size.
    int64_t room = (int64_t)len * (cvt.len_mult > 0 ? cvt.len_mult : 1);
    if (room > INT_MAX / 2) return false;
    std::vector<Uint8> buf((size_t)std::max<int64_t>(room, len));
    memcpy(buf.data(), data, (size_t)len);
    int outlen = len;
    // SDL_BuildAudioCVT gives 0 when the formats already agree; the copied input is then the
    // result and outlen stays len.
    if (rc == 1) {
        cvt.buf = buf.data();
        cvt.len = len;
        if (SDL_ConvertAudio(&cvt) != 0) return false;
        outlen = cvt.len_cvt;
    }
    out->assign((size_t)outlen / sizeof(float), 0.0f);
    memcpy(out->data(), buf.data(), out->size() * sizeof(float));
    return !out->empty();
}

bool _audio_load_ogg(char const* path, std::vector<float>* out) {
    int len = 0;
    unsigned char* bytes = driver_file_alloc(path, &len);
    if (!bytes) {
        zem_log("_mixer: error in _sample_load_ogg '%s' (driver_file_alloc)\n", path);
        return false;
    }
    // Decoded frame by frame, so a file of many tiny packets (each one a
    // whole block of sound) stops at the cap instead of filling gigabytes.
    stb_vorbis* v = _vorbis_open(bytes, len);
    int channels = 0, rate = 0;
    std::vector<short> pcm;
    bool whole = false;
    if (v) {
        stb_vorbis_info info = stb_vorbis_get_info(v);
        channels = info.channels;
        rate = (int)info.sample_rate;
        std::vector<short> frame(size_t(8192) * size_t(channels));
        // whole is set only when the decoder runs out of frames. Leaving through the cap keeps it
        // false, so an overlong sound is refused, not cut short.
        for (;;) {
            int n = stb_vorbis_get_frame_short_interleaved(v, channels, frame.data(), (int)frame.size());
            if (n <= 0) {
                whole = true;
                break;
            }
            if (pcm.size() / size_t(channels) + size_t(n) > size_t(VORBIS_SOUND_FRAMES_MAX)) break;
            pcm.insert(pcm.end(), frame.begin(), frame.begin() + long(n) * channels);
        }
        stb_vorbis_close(v);
    }
    free(bytes);
    // The byte count fits an int because of the cap: 5,760,000 frames of 8 channels at 2 bytes
    // make 92,160,000.
    bool ok = whole && !pcm.empty() && channels > 0 && rate > 0 &&
              _audio_convert(AUDIO_S16SYS, channels, rate, (Uint8 const*)pcm.data(),
                             int(pcm.size() * 2), out);
    if (!ok) zem_log("_mixer: error in _sample_load_ogg '%s' (stb_vorbis_decode_memory)\n", path);
    return ok;
}

bool _audio_load_wav(char const* path, std::vector<float>* out) {
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 len = 0;
    bool ok = false;
    if (SDL_LoadWAV(path, &spec, &data, &len)) {
        ok = len > 0 && len <= (Uint32)(INT_MAX / 8) &&
             _audio_convert(spec.format, spec.channels, spec.freq, data, (int)len, out);
        SDL_FreeWAV(data);
    }
    if (!ok) zem_log("_mixer: error in _sample_load_wav '%s'\n", path);
    return ok;
}

// A whole sound as a memory source, or null (logged).
std::unique_ptr<AudioSource> _audio_load_whole(_SDL_audioData* a, char const* path) {
    std::vector<float> values;
    // The choice rests on ".ogg" appearing anywhere in the path, in lower case; every other name
    // is read as WAV.
    bool ok = strstr(path, ".ogg") ? _audio_load_ogg(path, &values) : _audio_load_wav(path, &values);
    if (!ok) return nullptr;
    return std::make_unique<AudioSourceMemory>(std::move(values), a);
}

// Adds got values of work into mix with the gain gliding from p to v.
void _audio_add(float* mix, float const* work, int got, float p, float v) {
    if (got <= 0 || (p == 0.0f && v == 0.0f)) return;
    if (p == 1.0f && v == 1.0f) {
        for (int i = 0; i < got; i++) mix[i] += work[i];
    } else if (p != v) {
        // The last value stops one step short of v: from 0 to 1 over 4 values the gains are 0,
        // 0.25, 0.5 and 0.75. The next buffer starts at 1, because audio_mix then stores v as
        // prev_volume.
        float step = (v - p) / (float)got;
        for (int i = 0; i < got; i++) mix[i] += work[i] * (p + (float)i * step);
    } else {
        for (int i = 0; i < got; i++) mix[i] += work[i] * v;
    }
}

void _audio_limit(float* mix, int n, float* last_peak) {
    // Starting from 1 means quiet sound is never amplified.
    float peak = 1.0f;
    for (int i = 0; i < n; i++) peak = std::max(peak, std::fabs(mix[i]));
    float m = std::max(peak, *last_peak);
    // A new or equal peak applies its full gain at once, as a glide would let the first values
    // pass 1. When the peak falls the gain rises slowly: from 2 to 1 over 4 values it is 0.5,
    // 0.625, 0.75 and 0.875, never above 1 / peak.
    if (peak == 1.0f && m == 1.0f) {
        // nothing to scale
    } else if (m == peak) {
        float g = 1.0f / peak;
        for (int i = 0; i < n; i++) mix[i] *= g;
    } else {
        float g0 = 1.0f / m, g1 = 1.0f / peak, step = (g1 - g0) / (float)n;
        for (int i = 0; i < n; i++) mix[i] *= g0 + (float)i * step;
    }
    *last_peak = peak;
}

// Fills up to n values of a looping entry, going on from position 0 in the
// same buffer when the source ends; the count filled.
int _audio_fill_loop(AudioSource* src, AudioPlaying& e, float* work, int n) {
    int filled = 0;
    while (filled < n) {
        // A source of 6 values asked for 10 gives 6, wraps, gives 4 and leaves position at 4.
        // Length is asked again on each turn; an unloaded stream reports 0 and ends the loop.
        int length = src->get_length();
        if (length <= 0) {
            e.position = 0;
            break;
        }
        if (e.position >= length) e.position = 0;
        int got = src->get_samples(e.position, n - filled, work + filled);
        if (got <= 0) {
            // Without this test a source that yields nothing at its very start would be retried
            // forever inside the audio callback.
            if (e.position == 0) break;  // an empty source: silence
            e.position = 0;              // the decoder ended early: wrap
            continue;
        }
        filled += got;
        e.position += got;
        if (e.position >= length) e.position = 0;
    }
    return filled;
}

void _audio_callback(void* user, Uint8* stream, int len);

}  // namespace

bool audio_mix(std::vector<AudioPlaying>& playing, AudioSource* const* sources, int nsources,
               float* mix, float* work, int n, float* last_peak) {
    // Becomes true for any entry that is not paused, even one that adds only silence. While it
    // stays false the mix is all zeros and the caller can write plain silence.
    bool mixed = false;
    memset(mix, 0, (size_t)n * sizeof(float));
    // Walking from the back lets an entry be erased without shifting those still to be visited.
    for (int i = (int)playing.size() - 1; i >= 0; i--) {
        AudioPlaying& e = playing[(size_t)i];
        AudioSource* src = e.id > 0 && e.id < nsources ? sources[e.id] : nullptr;
        if (!src) {
            playing.erase(playing.begin() + i);
            continue;
        }
        // A new entry takes its wanted volume as the previous one too, so it starts at that level
        // and does not fade in from the 0 it was created with.
        if (!e.started) {
            e.started = 1;
            e.prev_volume = e.volume;
        }
        // A paused entry keeps its position and previous volume, so it resumes where it stopped.
        if (e.paused) continue;
        mixed = true;
        if (e.loop) {
            int got = _audio_fill_loop(src, e, work, n);
            _audio_add(mix, work, got, e.prev_volume, e.volume);
            e.prev_volume = e.volume;
            continue;
        }
        int got = src->get_samples(e.position, n, work);
        _audio_add(mix, work, got, e.prev_volume, e.volume);
        e.prev_volume = e.volume;
        // Moves by the full n even after a short read, which makes the end test work: 10 values in
        // passes of 4 give positions 4, 8 and 12, and the entry leaves at 12. A source of length 0
        // goes after one pass.
        e.position += n;
        if (src->get_length() <= e.position) playing.erase(playing.begin() + i);
    }
    if (!mixed) {
        *last_peak = 1.0f;
        return false;
    }
    _audio_limit(mix, n, last_peak);
    return true;
}

namespace {

// Runs on SDL's audio thread with the device lock held, so it needs no lock of its own. The
// request is split into passes of at most chunk_values, as mix and work are never resized here.
void _audio_callback(void* user, Uint8* stream, int len) {
    auto* a = static_cast<_SDL_audioData*>(user);
    int frames = len / a->frame_bytes;
    int chunk_frames = a->chunk_values / 2;
    Uint8* out = stream;
    int left = len;
    while (frames > 0) {
        int f = std::min(frames, chunk_frames);
        int n = f * 2;
        int bytes = f * a->frame_bytes;
        bool mixed = audio_mix(a->playing, a->table.data(), (int)a->table.size(), a->mix.data(),
                               a->work.data(), n, &a->last_peak);
        if (!mixed) {
            memset(out, 0, (size_t)bytes);
            // Unsigned 8-bit sound has its silent middle at 0x80; zero would be the lowest level.
            if (a->have.format == AUDIO_U8) memset(out, 0x80, (size_t)bytes);
        } else if (!a->convert) {
            memcpy(out, a->mix.data(), (size_t)bytes);
        } else {
            // Conversion happens in place, so the mix is first copied into cvt_buf, which has room
            // for the growth. The length is set on every pass because the last one may be shorter.
            memcpy(a->cvt_buf.data(), a->mix.data(), (size_t)n * sizeof(float));
            a->cvt.buf = a->cvt_buf.data();
            a->cvt.len = n * (int)sizeof(float);
            if (SDL_ConvertAudio(&a->cvt) == 0)
                memcpy(out, a->cvt_buf.data(), (size_t)std::min(bytes, a->cvt.len_cvt));
            else
                memset(out, 0, (size_t)bytes);
        }
        out += bytes;
        left -= bytes;
        frames -= f;
    }
    if (left > 0) memset(out, 0, (size_t)left);  // a partial frame: never seen in practice
}

_SDL_audioData* _audio() { return _sdl_audio_data.get(); }

}  // namespace

// A second call while running does nothing. The global record is set only at the end, so each
// failure path undoes the SDL steps already taken and leaves audio off.
void _driver_audio_start() {
    if (_sdl_audio_data) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        zem_log("_mixer: error in audio_init - %s\n", SDL_GetError());
        return;
    }
    auto a = std::make_unique<_SDL_audioData>();
    // Fills slot 0 in both lists, so the first real id is 1 and 0 is free to mean failure.
    a->sources.emplace_back();
    a->table.push_back(nullptr);
    a->want.freq = AUDIO_RATE;
    a->want.format = AUDIO_F32LSB;
    a->want.channels = 2;
    a->want.samples = AUDIO_FRAMES;
    a->want.callback = _audio_callback;
    // This raw pointer stays valid when the record is moved into the global below: the move passes
    // on ownership, not the object's address.
    a->want.userdata = a.get();
    // Format and channels may change (converted per buffer, no state kept);
    // the rate may not: SDL resamples for the hardware in its own stream.
    a->dev = SDL_OpenAudioDevice(nullptr, 0, &a->want, &a->have,
                                 SDL_AUDIO_ALLOW_FORMAT_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (a->dev == 0) {
        zem_log("_mixer: error in audio_init - %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    int frames = std::max<int>(a->have.samples, AUDIO_FRAMES);
    a->chunk_values = frames * 2;
    a->mix.assign((size_t)a->chunk_values, 0.0f);
    a->work.assign((size_t)a->chunk_values, 0.0f);
    a->frame_bytes = (int)(SDL_AUDIO_BITSIZE(a->have.format) / 8) * std::max<int>(a->have.channels, 1);
    int rc = SDL_BuildAudioCVT(&a->cvt, AUDIO_F32LSB, 2, AUDIO_RATE, a->have.format,
                               a->have.channels, a->have.freq);
    // Only a result of 1 asks for conversion; with 0 the callback copies the mix straight to the
    // device.
    a->convert = rc == 1;
    if (rc < 0) {
        zem_log("_mixer: error in audio_init - %s\n", SDL_GetError());
        SDL_CloseAudioDevice(a->dev);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    if (a->convert) {
        int mult = a->cvt.len_mult > 0 ? a->cvt.len_mult : 1;
        a->cvt_buf.assign((size_t)a->chunk_values * sizeof(float) * (size_t)mult, 0);
    }
    zem_log("_mixer: freq=%d, channels=%d, samples=%d\n", a->have.freq, a->have.channels,
            a->have.samples);
    zem_log("_mixer: audio_init: OK\n");
    _sdl_audio_data = std::move(a);
    // SDL opens devices paused. Unpausing last ensures the callback finds its buffers ready; with
    // chunk_values still 0 its loop would make no progress.
    SDL_PauseAudioDevice(_sdl_audio_data->dev, 0);
}

void _driver_audio_stop() {
    _SDL_audioData* a = _audio();
    if (!a) return;
    zem_log("_mixer: audio_deinit ...\n");
    // Closing the device comes first, since after it the callback no longer runs and the list and
    // sources can go without a lock.
    SDL_CloseAudioDevice(a->dev);
    a->playing.clear();
    // Sources are destroyed while the record is still whole, because their destructors update and
    // log memused through it. The loop ends at slot 1, as slot 0 is empty.
    for (size_t i = a->sources.size(); i-- > 1;) a->sources[i].reset();
    _sdl_audio_data.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    zem_log("_mixer: audio_deinit: OK\n");
}

bool driver_audio_ok() { return _audio() != nullptr; }

int driver_audio_sample_load(char const* path) {
    _SDL_audioData* a = _audio();
    if (!a || !path) return 0;
    // Reading and decoding happen before any lock is taken, so a slow load does not hold up the
    // callback.
    std::unique_ptr<AudioSource> src = _audio_load_whole(a, path);
    int id = src ? _audio_add_source(a, std::move(src)) : 0;
    zem_log("_mixer: sample_load %d (%s)\n", id, path);
    return id;
}

AudioSource* _driver_audio_stream_load_ogg(char const* path) {
    _SDL_audioData* a = _audio();
    if (!a || !path) return nullptr;
    // path_ has room for 1023 bytes and the closing NUL. A longer path would be cut by snprintf
    // and name another file.
    if (strlen(path) >= (size_t)VORBIS_PATH_MAX) {
        zem_log("_mixer: error in _stream_load_ogg (path of %d bytes refused)\n", (int)strlen(path));
        return nullptr;
    }
    // The caller owns the result. Nothing is read from disk yet, so driver_audio_stream_load can
    // return a valid id for a file that later fails to load.
    return new AudioSourceVorbis(path, a);
}

int driver_audio_stream_load(char const* path, bool) {
    _SDL_audioData* a = _audio();
    if (!a || !path) return 0;
    std::unique_ptr<AudioSource> src;
    if (strstr(path, ".ogg")) src.reset(_driver_audio_stream_load_ogg(path));
    else src = _audio_load_whole(a, path);
    int id = src ? _audio_add_source(a, std::move(src)) : 0;
    zem_log("_mixer: stream_load %d (%s)\n", id, path);
    return id;
}

void driver_audio_sample_play(int id, float volume, float) {
    _SDL_audioData* a = _audio();
    if (!_audio_id_ok(a, id)) return;
    SDL_LockAudioDevice(a->dev);
    // Each call adds an entry of its own, so the same sound can overlap itself. Unlike
    // driver_audio_stream_play, this does not call load().
    a->playing.push_back(AudioPlaying{id, volume, 0.0f, 0, 0, 0, 0});
    SDL_UnlockAudioDevice(a->dev);
}

void driver_audio_stream_play(int id, float volume, float) {
    _SDL_audioData* a = _audio();
    if (!a) return;
    zem_log("_mixer: stream_play %d\n", id);
    if (!_audio_id_ok(a, id)) return;
    SDL_LockAudioDevice(a->dev);
    // Removing the old entry means a stream plays at most once through this call, and a repeat
    // starts it again from position 0. If load() then fails, the source reports length 0 and adds
    // only silence.
    _audio_remove_id(a, id);
    SDL_UnlockAudioDevice(a->dev);
    // Not playing now, so loading outside the lock races with nothing.
    a->sources[(size_t)id]->load();
    SDL_LockAudioDevice(a->dev);
    a->playing.push_back(AudioPlaying{id, volume, 0.0f, 0, 0, 1, 0});
    SDL_UnlockAudioDevice(a->dev);
}

void _driver_audio_stream_stop(int id) {
    _SDL_audioData* a = _audio();
    if (!_audio_id_ok(a, id)) return;
    SDL_LockAudioDevice(a->dev);
    _audio_remove_id(a, id);
    SDL_UnlockAudioDevice(a->dev);
}

void driver_audio_stream_stop(int id) {
    _SDL_audioData* a = _audio();
    if (!a) return;
    zem_log("_mixer: stream_stop\n");
    if (!_audio_id_ok(a, id)) return;
    // The entry must leave the list before unload(), which frees the decoder the callback would
    // still be using.
    _driver_audio_stream_stop(id);
    a->sources[(size_t)id]->unload();
}

void _driver_audio_stream_pause(int id, int paused) {
    _SDL_audioData* a = _audio();
    if (!_audio_id_ok(a, id)) return;
    SDL_LockAudioDevice(a->dev);
    for (AudioPlaying& e : a->playing) {
        if (e.id == id) e.paused = paused;
    }
    SDL_UnlockAudioDevice(a->dev);
}

void driver_audio_stream_pause(int id, int paused) {
    if (!_audio()) return;
    zem_log("_mixer: stream_pause\n");
    _driver_audio_stream_pause(id, paused);
}

// Sets only the target. audio_mix makes the glide from prev_volume during its next pass.
void driver_audio_stream_volume(int id, float volume) {
    _SDL_audioData* a = _audio();
    if (!_audio_id_ok(a, id)) return;
    SDL_LockAudioDevice(a->dev);
    for (AudioPlaying& e : a->playing) {
        if (e.id == id) e.volume = volume;
    }
    SDL_UnlockAudioDevice(a->dev);
}

int driver_audio_callback_add(AudioCallback* cb, float volume) {
    _SDL_audioData* a = _audio();
    // Ownership of cb passes to this function in every case, so it is deleted here when there is
    // no device. The caller must not delete it, and must expect calls from the audio thread even
    // before this returns.
    if (!a || !cb) {
        delete cb;
        return 0;
    }
    int id = _audio_add_source(a, std::make_unique<AudioSourceCallback>(cb));
    driver_audio_stream_play(id, volume);
    return id;
}

// Must be paired with driver_audio_unlock; the callback waits in between, so hold it briefly.
// Without a device both do nothing.
void driver_audio_lock() {
    if (_audio()) SDL_LockAudioDevice(_audio()->dev);
}

void driver_audio_unlock() {
    if (_audio()) SDL_UnlockAudioDevice(_audio()->dev);
}

void driver_audio_loop() {}
void driver_audio_sample_reload(int) {}
void driver_audio_stream_reload(int) {}

int64_t driver_audio_memused() { return _audio() ? _audio()->memused : 0; }

// Points at the live list, not a copy. The callback moves and erases entries, so hold the driver
// lock while reading, and drop the pointer before audio stops.
std::vector<AudioPlaying> const* driver_audio_playing() {
    return _audio() ? &_audio()->playing : nullptr;
}

// Includes the empty slot 0, so a freshly started driver gives 1.
int driver_audio_source_count() { return _audio() ? (int)_audio()->sources.size() : 0; }

void driver_audio_spec(int* freq, int* format, int* channels, int* samples) {
    // Reports what the device was opened with, which may differ from the requested format or
    // channels. Null pointers are skipped, and without a device the values are 0.
    _SDL_audioData* a = _audio();
    if (freq) *freq = a ? a->have.freq : 0;
    if (format) *format = a ? a->have.format : 0;
    if (channels) *channels = a ? a->have.channels : 0;
    if (samples) *samples = a ? a->have.samples : 0;
}
