/*
 * Encodes 16-bit mono or stereo samples to WMA 2 through libavcodec and wraps the packets in a
 * RIFF XWMA file. EncodeXwma opens an encoder, feeds it planar float frames of the encoder's own
 * frame size and drains the packets after each; a packet fills one block of data and adds one
 * entry to the packet table. MakeXwmaFile only serialises the resulting stream, so its table and
 * data must come from the same encode.
 */
#include "Platform/consolekit/XwmaEncoder.h"

#include "Platform/consolekit/LittleEndian.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace Zint::ConsoleKit {

namespace {

constexpr uint32_t kRiff = 0x46464952, kXwma = 0x414D5758, kFmt = 0x20746D66, kDpds = 0x73647064,
                   kData = 0x61746164;

// The libav free functions take the address of a pointer and null it; here that is the by-value
// parameter.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, CodecFree>;
using PacketPtr = std::unique_ptr<AVPacket, CodecFree>;

bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

CodecPtr OpenEncoder(uint16_t channels, uint32_t rate, int bitRate, std::string* error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec) {
        Fail(error, "the WMA 2 encoder is not available");
        return nullptr;
    }
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        Fail(error, "out of memory");
        return nullptr;
    }
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = int(rate);
    ctx->bit_rate = bitRate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    // Opening the codec sets frame_size and block_align; they must be positive because the encode
    // divides by one and cuts its blocks by the other.
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0 || ctx->frame_size <= 0 || ctx->block_align <= 0) {
        Fail(error, "the WMA 2 encoder refused the sample rate, channel count or bit rate");
        return nullptr;
    }
    return ctx;
}


} // namespace

bool EncodeXwma(const int16_t* samples, size_t frames, uint16_t channels, uint32_t rate, int bitRate,
                XwmaStream& out, std::string* error)
{
    out = XwmaStream{};
    if (channels < 1 || channels > 2)
        return Fail(error, "only mono and stereo sounds are encoded");
    if (!samples && frames)
        return Fail(error, "no samples");
    CodecPtr ctx = OpenEncoder(channels, rate, bitRate, error);
    if (!ctx)
        return false;
    const int frameSize = ctx->frame_size;
    const size_t blockAlign = size_t(ctx->block_align);
    // PCM bytes one packet stands for: 2048 samples in stereo make 8192.
    const uint64_t packetDecoded = uint64_t(frameSize) * channels * 2;
    // Table entries are 32-bit and the block size field 16-bit. The 4 extra frames cover a partial
    // last frame and the silence added below: 10000 samples at 2048 a frame count as 8 packets,
    // while 7 frames are sent.
    if (blockAlign > 0xFFFF || (uint64_t(frames) / uint64_t(frameSize) + 4) * packetDecoded > 0xFFFFFFFFu)
        return Fail(error, "the sound is too long for the packet table");

    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet)
        return Fail(error, "out of memory");
    frame->nb_samples = frameSize;
    frame->format = ctx->sample_fmt;
    frame->sample_rate = ctx->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        return Fail(error, "out of memory");

    // Stored in the table before it grows, so stereo packets of 2048 samples get 0, 8192, 16384.
    uint64_t decoded = 0;
    auto drain = [&]() {
        int r;
        while ((r = avcodec_receive_packet(ctx.get(), packet.get())) == 0) {
            const size_t at = out.data.size();
            // A packet shorter than the block is filled up with zeros, so packet i starts at i *
            // blockAlign.
            out.data.resize(at + blockAlign, 0);
            std::memcpy(out.data.data() + at, packet->data, std::min(blockAlign, size_t(packet->size)));
            // The decoder gives nothing for the first packet (its overlap) and one frame for each later one.
            out.packetTable.push_back(uint32_t(decoded));
            decoded += packetDecoded;
            av_packet_unref(packet.get());
        }
        // EAGAIN means the encoder wants more input and EOF that it is flushed; other codes are
        // failures.
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
    };

    // Two frames of silence after the sound let the decoder's delay run out, so nothing of it is cut.
    const size_t padded = frames + 2 * size_t(frameSize);
    for (size_t pos = 0; pos < padded; pos += size_t(frameSize)) {
        // The encoder may still hold a reference to the last frame's buffer; this gives the frame
        // its own copy before it is overwritten.
        if (av_frame_make_writable(frame.get()) < 0)
            return Fail(error, "out of memory");
        const size_t n = pos < frames ? std::min(frames - pos, size_t(frameSize)) : 0;
        for (uint16_t c = 0; c < channels; ++c) {
            float* dst = reinterpret_cast<float*>(frame->extended_data[c]);
            // Splits the interleaved samples into one plane per channel and scales them, -32768 to
            // -1.0 and 16384 to 0.5.
            for (size_t i = 0; i < n; ++i)
                dst[i] = float(samples[(pos + i) * channels + c]) * (1.0f / 32768.0f);
            std::fill(dst + n, dst + frameSize, 0.0f);
        }
        frame->pts = int64_t(pos);
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || !drain())
            return Fail(error, "the WMA 2 encoder failed");
    }
    // A null frame flushes the encoder, which hands over the packets it still holds and takes no
    // more input.
    if (avcodec_send_frame(ctx.get(), nullptr) < 0 || !drain())
        return Fail(error, "the WMA 2 encoder failed");

    out.channels = channels;
    out.samplesPerSec = rate;
    out.avgBytesPerSec = uint32_t(bitRate / 8);
    out.blockAlign = uint16_t(blockAlign);
    out.bitsPerSample = 16;
    return true;
}

std::vector<uint8_t> XwmaCodecExtraData()
{
    // The settings are fixed at stereo and 44100 Hz; the result is empty when the encoder does not
    // open or has no extradata.
    CodecPtr ctx = OpenEncoder(2, 44100, kXwmaDefaultBitRate, nullptr);
    if (!ctx || !ctx->extradata)
        return {};
    return std::vector<uint8_t>(ctx->extradata, ctx->extradata + ctx->extradata_size);
}

std::vector<uint8_t> MakeXwmaFile(const XwmaStream& s)
{
    const uint32_t tableSize = uint32_t(s.packetTable.size() * 4);
    const uint32_t dataSize = uint32_t(s.data.size());
    std::vector<uint8_t> out;
    out.reserve(46 + 8 + tableSize + 8 + dataSize);
    PutLe32(out, kRiff);
    // The file size less the 8 bytes of the RIFF tag and this field. Three packets of 1000 bytes
    // have a 12-byte table, which gives 3058 here and a 3066-byte file.
    PutLe32(out, 4 + 8 + 18 + 8 + tableSize + 8 + dataSize);
    PutLe32(out, kXwma);
    PutLe32(out, kFmt);
    PutLe32(out, 18);
    PutLe16(out, s.formatTag);
    PutLe16(out, s.channels);
    PutLe32(out, s.samplesPerSec);
    PutLe32(out, s.avgBytesPerSec);
    PutLe16(out, s.blockAlign);
    PutLe16(out, s.bitsPerSample);
    // The size of extra format data, none here; it brings the 16-byte record to 18.
    PutLe16(out, 0);
    PutLe32(out, kDpds);
    PutLe32(out, tableSize);
    for (uint32_t v : s.packetTable)
        PutLe32(out, v);
    PutLe32(out, kData);
    PutLe32(out, dataSize);
    out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
}

} // namespace Zint::ConsoleKit
