// Sound files made at test time: 16-bit PCM WAV and Ogg Vorbis (libvorbis),
// plus a temporary folder that removes itself.
#pragma once

#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// frames of a sine (per channel) encoded as Ogg Vorbis at the given rate.
inline std::vector<unsigned char> ogg_sine(int channels, int rate, int frames, float amp) {
    std::vector<unsigned char> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    ogg_packet h0, h1, h2, op;
    ogg_page og;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    auto emit = [&](ogg_page const& pg) {
        out.insert(out.end(), pg.header, pg.header + pg.header_len);
        out.insert(out.end(), pg.body, pg.body + pg.body_len);
    };
    while (ogg_stream_flush(&os, &og)) emit(og);
    int done = 0;
    bool eos = false;
    while (!eos) {
        int cnt = frames - done < 1024 ? frames - done : 1024;
        if (cnt <= 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, cnt);
            for (int i = 0; i < cnt; i++) {
                float v = amp * std::sin(6.2831853f * 440.0f * (float)(done + i) / (float)rate);
                for (int c = 0; c < channels; c++) buf[c][i] = v;
            }
            vorbis_analysis_wrote(&vd, cnt);
            done += cnt;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og)) {
                    emit(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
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
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::string file(std::string const& name) const { return path + "/" + name; }
    std::string path;
};

}  // namespace audio_files
