// The driver's audio part: the sound device, the table of sound sources and
// the list of what plays, mixed on SDL's audio thread.
//
// Internal format: 32-bit float stereo at 44,100 frames per second; a
// "value" is one float of it (two per frame). Source ids index the source
// table; slot 0 is always empty, so id 0 means none and ids are never
// reused. The device may take another sample format or channel count (SDL
// converts each buffer without state) but always runs at 44,100 Hz; SDL
// resamples in its own stream where the hardware wants another rate.
//
// Threads: every driver_audio_* call is made on the main thread and takes
// the device lock around each change to the source table or the playing
// list. The mixing callback runs under that lock on the audio thread and
// never loads, logs, allocates or opens files: a stream is loaded by
// driver_audio_stream_play on the main thread, and a stream that failed to
// load is silent until it is played again.
//
// Without a device (it failed to open, or driver_init had no audio bit)
// every call does nothing and returns 0.
#pragma once

#include <cstdint>
#include <vector>

constexpr int AUDIO_RATE = 44100;
constexpr int AUDIO_FRAMES = 1024;  // frames per device buffer asked for

// A sound source. Lengths and positions count values of the internal format.
class AudioSource {
public:
    AudioSource() = default;
    AudioSource(AudioSource const&) = delete;
    AudioSource& operator=(AudioSource const&) = delete;
    virtual ~AudioSource();

    // The length in values; 0 for a source that cannot deliver (a stream
    // that is not loaded). Safe on the audio thread.
    virtual int get_length();
    // Writes up to count values from position into out and returns how many
    // it wrote. Safe on the audio thread.
    virtual int get_samples(int position, int count, float* out);
    // Makes the source ready to deliver (main thread only).
    virtual bool load();
    // Releases decoding state (main thread only).
    virtual void unload();
};

// Produces values for an AudioSourceCallback. Nothing in the game makes one;
// it is the hook for generated sound.
class AudioCallback {
public:
    virtual ~AudioCallback();
    // Writes up to count values into out (position counts values since the
    // source started); returns how many it wrote.
    virtual int get_samples(int position, int count, float* out) = 0;
};

// One playing instance of a source.
struct AudioPlaying {
    int id;
    float volume;       // the wanted gain
    float prev_volume;  // the gain reached at the end of the last buffer
    int started;        // 0 until the first mix that sees the entry
    int position;       // in values
    int loop;           // streams 1, samples 0
    int paused;
};

// The mixing step, free of the device so tests can drive it: mixes n values
// (n even) of every playing entry into mix, using work as scratch (both n
// values long), walks the list from the last entry to the first, advances
// and removes entries, and applies the peak limiter with *last_peak. Entries
// whose id is 0 or past the table are dropped. sources[id] may be null.
// Returns false when nothing was mixed: mix is then all zeros and
// *last_peak is 1.
bool audio_mix(std::vector<AudioPlaying>& playing, AudioSource* const* sources, int nsources,
               float* mix, float* work, int n, float* last_peak);

// ---- the device (driver_init bit 2 starts it, driver_deinit stops it) ----

void _driver_audio_start();
void _driver_audio_stop();
// True while a device is open.
bool driver_audio_ok();

// Decodes a whole sound (".ogg" anywhere in the path: Ogg Vorbis, else WAV)
// into the internal format. Its id, or 0 and one log line when the file is
// missing, empty or undecodable (no id is used then).
int driver_audio_sample_load(char const* path);
// A path holding ".ogg" becomes a stream decoded while it plays (nothing is
// read until it is played; a path of 1,024 bytes or more is refused); any
// other path is decoded whole as for a sample. The flag has no effect.
int driver_audio_stream_load(char const* path, bool flag = false);
// Makes the Vorbis stream source for a path; null for a refused path.
AudioSource* _driver_audio_stream_load_ogg(char const* path);

// Plays a sample once at the volume (several may overlap). An id of 0 or
// past the table adds nothing. The last argument has no effect.
void driver_audio_sample_play(int id, float volume, float unused = 0);
// (Re)starts a stream from its beginning, looping: any entry of that id is
// removed first, and the source is loaded (logged when that fails).
void driver_audio_stream_play(int id, float volume, float unused = 0);
// Removes the entries of the id and releases the stream's decoder.
void driver_audio_stream_stop(int id);
void driver_audio_stream_pause(int id, int paused);
// Sets the wanted volume of every entry of the id; the next buffer glides to it.
void driver_audio_stream_volume(int id, float volume);
// The quiet forms: no log line; the stop form leaves the source loaded.
void _driver_audio_stream_stop(int id);
void _driver_audio_stream_pause(int id, int paused);
// Wraps cb (owned from now on) in a source and plays it looping; its id.
int driver_audio_callback_add(AudioCallback* cb, float volume);

void driver_audio_lock();
void driver_audio_unlock();
// Does nothing in this build: the device's callback does all the work.
void driver_audio_loop();
// Does nothing in this build: a changed sound file keeps the loaded sound.
void driver_audio_sample_reload(int id);
// Does nothing in this build: a changed sound file keeps the loaded sound.
void driver_audio_stream_reload(int id);

// For tests and diagnostics: bytes of loaded sound data, the playing list
// (read it between driver_audio_lock and driver_audio_unlock), the number of
// source slots (including the empty slot 0) and the obtained device format.
int64_t driver_audio_memused();
std::vector<AudioPlaying> const* driver_audio_playing();
int driver_audio_source_count();
void driver_audio_spec(int* freq, int* format, int* channels, int* samples);
