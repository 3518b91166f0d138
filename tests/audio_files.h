// Sound files made at test time: 16-bit PCM WAV and Ogg Vorbis (libvorbis),
// plus a temporary folder that removes itself.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include "../tools/datagen/datagen_ogg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log_capture.h"
#include "zem_audio.h"

namespace audio_files {

inline bool write_bytes(std::string const& path, std::vector<unsigned char> const& b) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = b.empty() || fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

inline void put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(v & 255);
    b.push_back((v >> 8) & 255);
}
inline void put32(std::vector<unsigned char>& b, unsigned v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Interleaved 16-bit samples as a WAV file's bytes.
inline std::vector<unsigned char> wav(std::vector<short> const& s, int channels, int rate) {
    std::vector<unsigned char> b;
    unsigned data = (unsigned)s.size() * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);
    put16(b, (unsigned)channels);
    put32(b, (unsigned)rate);
    put32(b, (unsigned)(rate * channels * 2));
    put16(b, (unsigned)(channels * 2));
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, data);
    for (short v : s) put16(b, (unsigned short)v);
    return b;
}

// frames of a 440 Hz sine, the same in every channel, as Ogg Vorbis.
inline std::vector<unsigned char> ogg_sine(int channels, int rate, int frames, float amp) {
    std::vector<float> wave((size_t)frames);
    for (int i = 0; i < frames; i++)
        wave[(size_t)i] = amp * std::sin(6.2831853f * 440.0f * (float)i / (float)rate);
    std::vector<float const*> planes((size_t)channels, wave.data());
    std::vector<unsigned char> out;
    if (!dg_ogg_encode(planes.data(), channels, (size_t)frames, rate, out)) out.clear();
    return out;
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/zem_audio_XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
        else ADD_FAILURE() << "mkdtemp";
    }
    ~TempDir() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (ec) ADD_FAILURE() << "remove " << path << ": " << ec.message();
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::string file(std::string const& name) const { return path + "/" + name; }
    std::string path;
};

// ---- shared by the sound tests: log lines and the playing list ------------

// Lines of the running LogCapture containing needle.
inline int count_logged(std::string const& needle) {
    int n = 0;
    for (auto const& l : LogCapture::lines()) n += l.find(needle) != std::string::npos;
    return n;
}

// A copy of the device's playing list, taken under the audio lock.
inline std::vector<AudioPlaying> playing_now() {
    driver_audio_lock();
    std::vector<AudioPlaying> copy;
    if (driver_audio_playing()) copy = *driver_audio_playing();
    driver_audio_unlock();
    return copy;
}

}  // namespace audio_files
