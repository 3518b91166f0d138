// Sound registry: a name is searched for once (the bare name, then with each
// extension, each in the data folder and then the documents folder); the
// device's id is kept under the name for the rest of the run, 0 included,
// so a missing sound costs one search and one log line. Names come from
// mods: the first MIXER_MISSES_MAX missing names of a kind are kept and
// logged (as excerpts), later ones are searched for at each use without a
// line, and a name too long for any path is refused before the search.
//
// The change check notices a rewritten sound file once it has been left
// alone for two seconds and logs it; the loaded sound keeps playing.
#include "zem_mixer.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "zem_audio.h"
#include "zem_clock.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

constexpr size_t MIXER_PATH_MAX = 512;  // path texts of 511 bytes at most
constexpr int MIXER_MISSES_MAX = 1024;  // missing names kept (and logged) per kind

struct MixerEntry {
    int id = 0;
    std::string path;  // empty when nothing was found
    int64_t mtime = 0;
};

struct MixerData {
    std::map<std::string, MixerEntry> samples;
    std::map<std::string, MixerEntry> streams;
    int sample_misses = 0;
    int stream_misses = 0;
};

// Lives for the whole run: the play observer and the time of the last
// change check (against which clock source) outlast any one registry.
struct MixerRun {
    std::function<void(int, float, float)> play_observer;
    uint32_t clock_generation = 0;
    int64_t last_check = -1;
};

std::unique_ptr<MixerData> _mixer;
MixerRun _mixer_run;

// A new clock source starts the once-a-second rule afresh.
int64_t _mixer_now() {
    if (_mixer_run.clock_generation != zem_clock_generation()) {
        _mixer_run.clock_generation = zem_clock_generation();
        _mixer_run.last_check = -1;
    }
    return zem_wall_seconds();
}

// The full path of the first candidate that exists, or "".
std::string _mixer_find(char const* name) {
    static char const* const exts[] = {"", ".wav", ".ogg", ".mp3", ".aac", ".caf", ".raw"};
    for (char const* ext : exts) {
        std::string candidate = std::string(name) + ext;
        std::string path;
        if (driver_data_exists(candidate.c_str())) path = driver_data_fname(candidate.c_str());
        else if (driver_doc_exists(candidate.c_str())) path = driver_doc_fname(candidate.c_str());
        else continue;
        if (path.empty() || path.size() >= MIXER_PATH_MAX) {
            zem_log("_mixer_find: path of %s refused (%d bytes)\n", zem_log_excerpt(candidate).c_str(),
                    (int)path.size());
            return std::string();
        }
        return path;
    }
    return std::string();
}

struct MixerKind {
    std::map<std::string, MixerEntry> MixerData::*map;
    int MixerData::*misses;
    char const* word;  // "sample" or "stream"
    int (*load)(char const* path);
};

int _mixer_sample_device_load(char const* path) { return driver_audio_sample_load(path); }
int _mixer_stream_device_load(char const* path) { return driver_audio_stream_load(path, false); }

MixerKind const kSample = {&MixerData::samples, &MixerData::sample_misses, "sample", _mixer_sample_device_load};
MixerKind const kStream = {&MixerData::streams, &MixerData::stream_misses, "stream", _mixer_stream_device_load};

int _mixer_load(MixerKind const& kind, char const* name) {
    if (!_mixer || !name) return 0;
    auto& map = (*_mixer).*kind.map;
    auto it = map.find(name);
    if (it != map.end()) return it->second.id;
    if (strnlen(name, MIXER_PATH_MAX) >= MIXER_PATH_MAX) {
        zem_log("unable to find %s %s: name of %zu bytes refused\n", kind.word,
                zem_log_excerpt_c(name, 64).c_str(), strlen(name));
        return 0;
    }
    int& misses = (*_mixer).*kind.misses;
    bool const quiet = misses >= MIXER_MISSES_MAX;
    std::string const shown = zem_log_excerpt_c(name);
    if (!quiet) {
        if (kind.map == &MixerData::samples) zem_log(":: trying load sample %s\n", shown.c_str());
        else zem_log("trying load stream %s\n", shown.c_str());
    }
    MixerEntry entry;
    std::string path = _mixer_find(name);
    if (path.empty()) {
        if (quiet) return 0;
        zem_log("unable to find %s %s\n", kind.word, shown.c_str());
        if (++misses == MIXER_MISSES_MAX)
            zem_log("mixer: %d %s names not found; more are searched for at each use, without a log line\n",
                    MIXER_MISSES_MAX, kind.word);
    } else {
        zem_log("doing load %s %s\n", kind.word, shown.c_str());
        entry.id = kind.load(path.c_str());
        entry.path = path;
        entry.mtime = driver_file_mtime(path.c_str());
    }
    map[name] = entry;
    return entry.id;
}

void _mixer_check(std::map<std::string, MixerEntry>& map, char const* word, int64_t now,
                  void (*reload)(int)) {
    for (auto& kv : map) {
        MixerEntry& e = kv.second;
        if (e.path.empty()) continue;
        int64_t m = driver_file_mtime(e.path.c_str());
        if (m > e.mtime && m <= now - 2) {
            zem_log("%s reload: %s\n", word, e.path.c_str());
            reload(e.id);
            e.mtime = m;
        }
    }
}

}  // namespace

void mixer_init() { _mixer = std::make_unique<MixerData>(); }
void mixer_deinit() { _mixer.reset(); }
void mixer_loop() { driver_audio_loop(); }

int mixer_sample_load(char const* name) { return _mixer_load(kSample, name); }
int mixer_stream_load(char const* name) { return _mixer_load(kStream, name); }

void mixer_sample_play(int id, float volume, float pan) {
    if (_mixer_run.play_observer) _mixer_run.play_observer(id, volume, pan);
    driver_audio_sample_play(id, volume, pan);
}
void mixer_stream_play(int id, float volume) { driver_audio_stream_play(id, volume, 0.0f); }
void mixer_stream_stop(int id) { driver_audio_stream_stop(id); }
void mixer_stream_pause(int id, int paused) { driver_audio_stream_pause(id, paused); }
void mixer_stream_volume(int id, float volume) { driver_audio_stream_volume(id, volume); }

void mixer_reload_auto() {
    if (!_mixer) return;
    int64_t now = _mixer_now();
    if (now == _mixer_run.last_check) return;
    _mixer_run.last_check = now;
    _mixer_check(_mixer->samples, "sample", now, driver_audio_sample_reload);
    _mixer_check(_mixer->streams, "stream", now, driver_audio_stream_reload);
}

void mixer_set_play_observer(std::function<void(int, float, float)> observer) {
    _mixer_run.play_observer = std::move(observer);
}
