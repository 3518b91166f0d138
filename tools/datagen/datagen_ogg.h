// Ogg Vorbis encoding with libvorbis: planar float channels in, the file's
// bytes out. A fixed stream serial makes the same input give the same bytes.
// Shared by the data generator and the sound tests.
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Encodes the channels in chunks and collects the finished Ogg pages at the end of out, which is
// not cleared beforehand. Samples go through the Vorbis analysis to become packets, packets go
// into the Ogg stream, and the stream gives back pages that emit copies before the next library
// call can reuse their memory. The three header packets come first and are flushed onto pages of
// their own. The result is false when the encoder rejects the channel count or rate, and then out
// is untouched.
inline bool dg_ogg_encode(float const* const* channels, int nch, size_t frames, int rate,
                          std::vector<unsigned char>& out) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, nch, rate, 0.3f) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "zem_datagen");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x4b32);  // fixed serial: same bytes every run
    ogg_page og;
    ogg_packet op, oc, ocode;
    vorbis_analysis_headerout(&vd, &vc, &op, &oc, &ocode);
    ogg_stream_packetin(&os, &op);
    ogg_stream_packetin(&os, &oc);
    ogg_stream_packetin(&os, &ocode);
    auto emit = [&](const ogg_page& pg) {
        out.insert(out.end(), pg.header, pg.header + pg.header_len);
        out.insert(out.end(), pg.body, pg.body + pg.body_len);
    };
    while (ogg_stream_flush(&os, &og)) emit(og);
    const size_t chunk = 4096;
    size_t pos = 0;
    bool eos = false;
    while (!eos) {
        // With 10000 frames the rounds take 4096, 4096, 1808 and then 0. The empty round tells the
        // encoder that the input has ended, and it also handles frames == 0.
        size_t cnt = std::min(chunk, frames - pos);
        if (cnt == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, (int)cnt);
            for (int c = 0; c < nch; ++c) std::memcpy(buf[c], channels[c] + pos, cnt * sizeof(float));
            vorbis_analysis_wrote(&vd, (int)cnt);
            pos += cnt;
        }
        // A chunk may yield no block or several, so everything ready is drained before more
        // samples are handed in.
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
        // pageout holds back partly filled pages, so the remainder is forced out here. Setting eos
        // afterwards ends the loop even if no page carried the end mark.
        if (cnt == 0) {
            while (!eos && ogg_stream_flush(&os, &og)) {
                emit(og);
                if (ogg_page_eos(&og)) eos = true;
            }
            eos = true;
        }
    }
    // Released in reverse order of setup, with vi last because the analysis state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return !out.empty();
}

