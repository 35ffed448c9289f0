// What the audio tests share: a game folder of their own under a temporary directory, WAV and Ogg
// files made in the test, a sound manager on the loopback device and level measurements of what
// it renders.
#pragma once

#include "Audio/AudioServer2.h"
#include "Audio/SoundManager.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Test {

// A sine of `hz` at `amplitude` (0..1), `channels` interleaved copies.
std::vector<int16_t> SinePcm(int frames, int rate, float hz, float amplitude, int channels = 1);

struct WavChunk {
    std::string id;
    std::string bytes;
};

// A RIFF WAVE file: its format chunk (of `formatSize` bytes), further chunks before the data, and
// the data chunk (whose declared size may differ from the bytes).
struct WavLayout {
    uint16_t tag = 1, channels = 1, bits = 16;
    uint32_t rate = 44100;
    uint32_t formatSize = 16;
    std::vector<WavChunk> before;
    std::string data;
    int64_t declaredDataSize = -1;   // -1: the data's size
};
std::string MakeWav(const WavLayout& layout);
std::string PcmBytes(const std::vector<int16_t>& pcm);

// Interleaved 16-bit PCM encoded as Ogg Vorbis with libvorbisenc.
std::string EncodeOgg(const std::vector<int16_t>& pcm, int channels, int rate, float quality = 0.6f);

// A folder registered as the "game:" alias for the test's lifetime.
class GameFolder {
public:
    GameFolder();
    ~GameFolder();
    const std::filesystem::path& Path() const { return m_Path; }
    // Writes the bytes under the folder (folders made), returns the host path.
    std::string Write(const std::string& relative, const std::string& bytes) const;

private:
    std::filesystem::path m_Path;
};

// RMS of each of the two output channels.
struct Levels {
    double left = 0.0, right = 0.0;
    double Both() const { return (left + right) * 0.5; }
};

// A sound manager on the loopback device (the manager is the singleton while it lives).
class LoopbackSound {
public:
    LoopbackSound();
    ~LoopbackSound();
    SoundManager& Manager() { return *m_Manager; }
    AudioServer2& Server();
    IAudioListener& Listener() { return *m_Manager->GetListener(); }
    // Updates the manager in steps of 10 ms and renders them; the levels of what was rendered.
    Levels Run(float seconds);
    // Renders without updating.
    Levels Render(int frames);

private:
    std::unique_ptr<SoundManager> m_Manager;
};

} // namespace Zint::Test
