// Interleaved 16-bit PCM encoded as Ogg Vorbis with libvorbisenc, for the audio tests and benchmarks
// that make their own files.
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Zint::Test {

// False in `ok` when the encoder does not take the channels, rate or quality.
inline std::string EncodeOggVorbis(const std::vector<int16_t>& pcm, int channels, int rate, float quality, bool& ok)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    // A non-zero result means the settings were refused. Only the info has been set up by then, so
    // it is the one thing to clear.
    ok = vorbis_encode_init_vbr(&vi, channels, rate, quality) == 0;
    if (!ok) {
        vorbis_info_clear(&vi);
        return {};
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    std::string out;
    // With `all` set, a partly filled page is forced out too; otherwise packets wait until a page
    // is full enough. The page points into the stream's own memory, so both parts are copied
    // before the next call.
    auto flush = [&](bool all) {
        ogg_page page;
        while (all ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
            out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
            out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
        }
    };
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    // Vorbis needs the audio to begin on a fresh page, so the three headers are forced out before
    // the first audio packet.
    flush(true);
    const int frames = int(pcm.size()) / channels;
    // The bound includes `frames` so that a last pass writes 0 samples, which tells the encoder
    // that the stream has ended: 2500 frames go in as 1024, 1024, 452 and 0. Empty input makes
    // just that last pass.
    for (int at = 0; at <= frames;) {
        const int n = std::min(1024, frames - at);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = float(pcm[size_t((at + i) * channels + c)]) / 32768.0f;
        }
        vorbis_analysis_wrote(&vd, n);
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                flush(false);
            }
        }
        if (n == 0)
            break;
        at += n;
    }
    flush(true);
    ogg_stream_clear(&os);
    // The block and the DSP state refer to the info, so the info is cleared after them.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

} // namespace Zint::Test
