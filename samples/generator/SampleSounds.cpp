/*
 * Synthesises 16-bit sounds from sine waves and noise, wraps them as WAV files and writes them
 * beside an effects file that refers to them by path. The generators return bare samples at kRate,
 * and MakeWavBytes adds the header, so the caller must pass the channel count the generator used:
 * 2 for Birds, 1 for the others. PlaceSampleSound then puts an object that plays the hum into a
 * World. The same paths are spelled out in the effects file, the list of written files and the
 * placed object, and have to change together.
 */
#include "SampleSounds.h"

#include "Kernel/VScriptSave.h"
#include "Platform/win32/SafeSave.h"
#include "World/Objects/Sound/SoundKinds.h"
#include "World/World.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

namespace Zint {

namespace {

constexpr int kRate = 22050;

// Low byte first whatever the host's byte order, as RIFF wants it; PutU32 likewise sends the low
// half first.
void PutU16(std::string& out, uint32_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8 & 0xFF)); }
void PutU32(std::string& out, uint32_t v) { PutU16(out, v & 0xFFFF), PutU16(out, v >> 16); }

// The error code of create_directories is dropped: a missing folder shows up as a failure of the
// steps below. Commit is reached only when all the bytes were written.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    SafeSaveFile file;
    return file.Open(path.string()) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

// Whole cycles of a sine, so the sound loops without a click.
std::vector<int16_t> Hum()
{
    std::vector<int16_t> s(kRate);
    for (int i = 0; i < kRate; ++i) {
        const double t = double(i) / kRate;
        // The two sines together stay within 1.5, so dividing by it keeps the peak within 12000
        // and inside int16_t. One second holds 110 and 220 full cycles; a frequency that is not a
        // whole number would break the loop.
        s[size_t(i)] = int16_t(std::lround(12000.0 * (std::sin(2 * M_PI * 110 * t) + 0.5 * std::sin(2 * M_PI * 220 * t)) / 1.5));
    }
    return s;
}

// Two chirps, one a channel.
std::vector<int16_t> Birds()
{
    const int frames = kRate * 3 / 2;
    std::vector<int16_t> s(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        for (int c = 0; c < 2; ++c) {
            // The left chirp sounds from 0.1 s to 0.4 s, the right from 0.6 s to 0.9 s, and the
            // rest of the 1.5 s is silent. The half-sine envelope is zero at both ends, so neither
            // chirp starts or stops with a click.
            const double start = c ? 0.6 : 0.1, u = t - start;
            const double env = u > 0 && u < 0.3 ? std::sin(M_PI * u / 0.3) : 0.0;
            // The phase grows with u squared, so the pitch heard is 2200 + 3600 * u: it climbs
            // from 2200 Hz to 3280 Hz over the 0.3 s.
            s[size_t(2 * i + c)] = int16_t(std::lround(9000.0 * env * std::sin(2 * M_PI * (2200 + 1800 * u) * u)));
        }
    }
    return s;
}

// A short knock of a pitch: the step on a surface.
std::vector<int16_t> Step(double hz)
{
    const int frames = kRate / 8;
    std::vector<int16_t> s(static_cast<size_t>(frames));
    // A fixed seed makes every run write the same bytes. The top 16 bits, taken as signed, give
    // noise from -1 to just under 1.
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double n = double(int32_t(noise) >> 16) / 32768.0;
        // The weights 0.6 and 0.4 add up to 1, so the peak stays within 14000. After the eighth of
        // a second the decay is down to exp(-5), under one percent, and the cut is hardly heard.
        s[size_t(i)] = int16_t(std::lround(14000.0 * std::exp(-t * 40.0) * (0.6 * std::sin(2 * M_PI * hz * t) + 0.4 * n)));
    }
    return s;
}

std::string EffectsFile()
{
    VScriptSave root;
    root.InitRoot();
    VScriptSave* presets = root.AddBlock("presets");
    VScriptSave* hall = presets->AddBlock("reverb", "SampleHall");
    hall->AddKey("Room")->AddInt(-1000);
    hall->AddKey("RoomHF")->AddInt(-300);
    hall->AddKey("DecayTime")->AddFloat(2.4f);
    hall->AddKey("Reflections")->AddInt(-900);
    hall->AddKey("Reverb")->AddInt(-300);
    hall->AddKey("ReverbDelay")->AddFloat(0.03f);

    VScriptSave* item = root.AddBlock("channel", "item");
    VScriptSave* hum = item->AddBlock("effect", "Hum");
    hum->AddKey("audio")->AddString("Sounds\\Ambient\\hum.wav");
    hum->AddKey("Looped")->AddBool(true);
    hum->AddKey("Reverb")->AddBool(true);
    hum->AddKey("minDistance")->AddFloat(20.0f);
    hum->AddKey("maxDistance")->AddFloat(400.0f);
    hum->AddKey("volume")->AddFloat(50.0f);
    VScriptSave* steps = item->AddBlock("effect", "Steps");
    // Each surface here needs its "Steps" file in WriteSampleSounds.
    for (const char* surface : {"default", "stone", "metal", "wood"})
        steps->AddKey("audio")->AddString((std::string("Sounds\\Steps\\") + surface + ".wav").c_str());
    steps->AddKey("minDistance")->AddFloat(5.0f);
    steps->AddKey("maxDistance")->AddFloat(150.0f);
    steps->AddKey("VolumeCurve")->AddInt(1);
    steps->AddKey("cacheLifetime")->AddInt(10);

    VScriptSave* voice = root.AddBlock("channel", "voice");
    VScriptSave* birds = voice->AddBlock("effect", "Birds");
    birds->AddKey("audio")->AddString("Sounds\\Ambient\\birds.wav");
    birds->AddKey("Ambient")->AddBool(true);
    birds->AddKey("Looped")->AddBool(true);
    birds->AddKey("volume")->AddFloat(30.0f);
    return root.ToBytes();
}

} // namespace

std::string MakeWavBytes(const std::vector<int16_t>& samples, int channels, int sampleRate)
{
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. The one-second hum has 44100 data bytes, so 44136 goes
    // here and the file is 44144 bytes long.
    PutU32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    PutU32(out, 16);
    PutU16(out, 1);
    PutU16(out, uint32_t(channels));
    PutU32(out, uint32_t(sampleRate));
    // Bytes a second, then bytes a frame: 88200 and 4 for the two-channel birds.
    PutU32(out, uint32_t(sampleRate * channels * 2));
    PutU16(out, uint32_t(channels * 2));
    PutU16(out, 16);
    out += "data";
    PutU32(out, dataBytes);
    for (int16_t v : samples)
        PutU16(out, uint16_t(v));
    return out;
}

bool WriteSampleSounds(const std::string& dir, std::string& error)
{
    const std::filesystem::path sounds = std::filesystem::path(dir) / "Sounds";
    const std::pair<std::filesystem::path, std::string> files[] = {
        {sounds / "Ambient" / "hum.wav", MakeWavBytes(Hum(), 1, kRate)},
        {sounds / "Ambient" / "birds.wav", MakeWavBytes(Birds(), 2, kRate)},
        {sounds / "Steps" / "default.wav", MakeWavBytes(Step(180), 1, kRate)},
        {sounds / "Steps" / "stone.wav", MakeWavBytes(Step(140), 1, kRate)},
        {sounds / "Steps" / "metal.wav", MakeWavBytes(Step(900), 1, kRate)},
        {sounds / "Steps" / "wood.wav", MakeWavBytes(Step(260), 1, kRate)},
        {sounds / "basesoundsfx.zintvs", EffectsFile()},
    };
    // Stops at the first file that fails; those earlier in the list have been written by then.
    for (const auto& [path, bytes] : files)
        if (!WriteFile(path, bytes)) {
            error = "cannot write " + path.string();
            return false;
        }
    return true;
}

bool PlaceSampleSound(World& world, std::string& error)
{
    RegisterSoundKinds();
    std::unique_ptr<SoundObject> sound = SoundObject::Create();
    if (!sound->LoadEditorModel()) {
        error = "no editor model for the sound object";
        return false;
    }
    sound->SetName("Hum01");
    sound->SetLayer(world.GetLayer(world.FindLayer("Main")));
    const Vector3 at{-60.0f, 20.0f, -70.0f};
    sound->SetPosition(&at);
    sound->SetSoundName(0, "Sounds\\Ambient\\hum.wav");
    sound->SetSoundFlags(sound->GetSoundFlags() | SOUND_LOOPED | SOUND_SHOWRADIUS);
    sound->SetMinRadius(2.0f);
    sound->SetMaxRadius(40.0f);
    sound->SetVolume(80);
    SoundObject* raw = sound.get();
    // The unique_ptr keeps ownership until the World accepts the object, so a refusal deletes it
    // on return. Releasing it before this check would leak it.
    if (!world.AttachObject(raw)) {
        error = "the sound object was refused by the World";
        return false;
    }
    sound.release();   // the World's list owns it
    return true;
}

} // namespace Zint
