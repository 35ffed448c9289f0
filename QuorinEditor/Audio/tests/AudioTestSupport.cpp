/*
 * Builds WAV files byte by byte, puts them in a temporary folder reachable through the "game"
 * path, and measures what a loopback sound manager renders. GameFolder and LoopbackSound are
 * independent helpers that register and release what they set up in their constructors and
 * destructors. Run drives the sound by alternating manager updates with rendered blocks, and
 * Render gives the level of one block.
 */
#include "Audio/tests/AudioTestSupport.h"

#include "Audio/AudioServer2.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Timer.h"
#include "Platform/audio/AudioDevice.h"

#include "Audio/tests/OggEncode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace Zint::Test {

namespace {

// Low byte first, as WAV fields need: 0x1234 is written as 34 12.
void PutU16(std::string& out, uint32_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8 & 0xFF)); }
void PutU32(std::string& out, uint32_t v) { PutU16(out, v & 0xFFFF), PutU16(out, v >> 16); }

} // namespace

std::vector<int16_t> SinePcm(int frames, int rate, float hz, float amplitude, int channels)
{
    std::vector<int16_t> s(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[size_t(i * channels + c)] = int16_t(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * i / rate)));
    return s;
}

std::string PcmBytes(const std::vector<int16_t>& pcm)
{
    std::string out;
    for (int16_t v : pcm)
        PutU16(out, uint16_t(v));
    return out;
}

std::string MakeWav(const WavLayout& layout)
{
    std::string body = "WAVEfmt ";
    PutU32(body, layout.formatSize);
    std::string format;
    PutU16(format, layout.tag);
    PutU16(format, layout.channels);
    PutU32(format, layout.rate);
    PutU32(format, layout.rate * layout.channels * layout.bits / 8);
    PutU16(format, uint32_t(layout.channels * layout.bits / 8));
    PutU16(format, layout.bits);
    // Pads with zeros or cuts the 16 bytes written above, so a test can ask for an extended format
    // chunk or a truncated one.
    format.resize(layout.formatSize, '\0');
    body += format;
    for (const WavChunk& c : layout.before) {
        body += c.id;
        PutU32(body, uint32_t(c.bytes.size()));
        body += c.bytes;
    }
    body += "data";
    // A declared size of 0 or more is written as given, even when it disagrees with the data.
    PutU32(body, uint32_t(layout.declaredDataSize < 0 ? int64_t(layout.data.size()) : layout.declaredDataSize));
    body += layout.data;
    std::string out = "RIFF";
    // The RIFF size counts what follows it, from "WAVE" on: 36 bytes plus the data in the default
    // layout.
    PutU32(out, uint32_t(body.size()));
    return out + body;
}

std::string EncodeOgg(const std::vector<int16_t>& pcm, int channels, int rate, float quality)
{
    bool ok = false;
    std::string out = EncodeOggVorbis(pcm, channels, rate, quality, ok);
    EXPECT_TRUE(ok) << "the encoder takes " << channels << " channels at " << rate << " Hz";
    return out;
}

GameFolder::GameFolder()
{
    // mkdtemp replaces the X letters in place, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zint_audio_XXXXXX").string();
    m_Path = mkdtemp(tmpl.data());
    SetPathID("game", (m_Path.string() + "/").c_str());
}

GameFolder::~GameFolder()
{
    SetPathID("game", nullptr);
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(m_Path, ec);
}

std::string GameFolder::Write(const std::string& relative, const std::string& bytes) const
{
    const std::filesystem::path path = m_Path / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

LoopbackSound::LoopbackSound()
{
    InitTimer();
    m_Manager = std::make_unique<SoundManager>();
    // Kind 2 must yield an AudioServer2, because Server() casts to it unchecked. Algorithm 0
    // rather than -1 keeps audio on.
    EXPECT_TRUE(m_Manager->Init(nullptr, 2, 0, 2, kSoundDeviceLoopback));
    m_Manager->m_UseSoftwareBuffers = true;
}

LoopbackSound::~LoopbackSound()
{
    if (m_Manager)
        m_Manager->StopAll();
    m_Manager.reset();
}

AudioServer2& LoopbackSound::Server() { return *static_cast<AudioServer2*>(m_Manager->GetAudio()); }

Levels LoopbackSound::Render(int frames)
{
    std::vector<float> out(size_t(frames) * 2);
    EXPECT_TRUE(Server().GetDevice()->Render(out.data(), frames));
    Levels l;
    for (int i = 0; i < frames; ++i) {
        l.left += double(out[size_t(2 * i)]) * out[size_t(2 * i)];
        l.right += double(out[size_t(2 * i + 1)]) * out[size_t(2 * i + 1)];
    }
    // The floor of 1 avoids dividing by zero when no frames are asked for.
    l.left = std::sqrt(l.left / std::max(frames, 1));
    l.right = std::sqrt(l.right / std::max(frames, 1));
    return l;
}

Levels LoopbackSound::Run(float seconds)
{
    const int rate = Server().GetDevice()->GetSampleRate();
    const int step = rate / 100;
    // At least one step is run, even for 0 seconds.
    const int steps = std::max(1, int(std::lround(seconds * 100.0f)));
    double l = 0, r = 0;
    for (int i = 0; i < steps; ++i) {
        m_Manager->Update(0.01f);
        const Levels part = Render(step);
        // The blocks are equally long, so the level of the whole is the root of the mean of their
        // squares: 0.3 and 0.4 give 0.354, not 0.35.
        l += part.left * part.left;
        r += part.right * part.right;
    }
    return {std::sqrt(l / steps), std::sqrt(r / steps)};
}

} // namespace Zint::Test
