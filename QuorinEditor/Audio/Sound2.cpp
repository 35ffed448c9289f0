/*
 * Plays a fully loaded wave sample on a source voice. Load reads and checks the file, wraps its
 * data in a reference-counted buffer, creates a voice and submits the buffer to it; Duplicate
 * shares that buffer but makes a voice of its own. Play, Stop, volume and frequency act on the
 * voice directly, while the 3D setters and SetTime just store values and set m_Changed. A failure
 * after the buffer is attached goes through ReleaseBuffers, which leaves the sound empty.
 */
#include "Audio/AudioServer2.h"

#include "Audio/StreamDecoder.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/audio/SourceVoice.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace Zint {

namespace {

constexpr int kMaxPath = 260;
// Larger samples are refused before anything is allocated for them.
constexpr uint32_t kMaxSampleBytes = (1u << 28) - 1;

} // namespace

Sound2::Sound2() = default;

Sound2::~Sound2()
{
    m_Cone.reset();
    ReleaseBuffers();
}

// The cast is unchecked, so a sound of this class must belong to an AudioServer2. A null reference
// stays null, and callers test for it.
AudioServer2* Sound2::GetServer2() const { return static_cast<AudioServer2*>(m_RefAudio); }

// Reads SOUND_CONE from m_Flags and the channel count from m_Voice, so both must be set before the
// call. The emitter holds a plain pointer to the cone that m_Cone owns; without the flag that
// pointer is null.
void Sound2::ResetEmitter()
{
    if (m_Flags & SOUND_CONE) {
        if (!m_Cone)
            m_Cone = std::make_unique<Audio::Cone>();
        *m_Cone = Audio::Cone{};
    } else {
        m_Cone.reset();
    }
    m_Emitter = Audio::Emitter3D{};
    m_Emitter.cone = m_Cone.get();
    m_Emitter.channelCount = m_Voice ? m_Voice->GetFormat().channels : 1;
    // The same field serves as the maximum distance, so the sound has practically no limit until
    // SetMinMaxDistance is called.
    m_Emitter.curveDistanceScaler = FLT_MAX;
}

bool Sound2::Submit()
{
    return m_Voice && m_Buffer &&
           m_Voice->SubmitBuffer(m_Buffer->m_Data, m_Buffer->m_Template.playBegin, m_Buffer->m_Template.loopCount != 0, this);
}

bool Sound2::Load(const char* name, uint32_t flags)
{
    // An earlier sample is released before the new file is looked at, so a failed Load leaves the
    // sound empty and not with its old content.
    if (m_Voice)
        ReleaseBuffers();
    AudioServer2* server = GetServer2();
    if (!server || !name)
        return false;
    const std::string gamePath = std::string("game:") + name;
    String resolved;
    ResolvePathToString(gamePath.c_str(), resolved);
    const char* path = resolved.GetText();
    WavDecoder wav;
    // The length test comes first, so Open is not tried with an overlong path; the branches below
    // pick the message for the cause.
    if (resolved.GetLength() > kMaxPath || !wav.Open(path)) {
        if (resolved.GetLength() > kMaxPath)
            LogPrint("Warning: Can't open file %s: the path is longer than %d characters", path, int(kMaxPath));
        else if (!wav.IsFileOpen())
            LogPrint("Warning: Can't open file %s", path);
        else
            LogPrint("Warning: Can't recognize file format %s: %s", path, wav.GetError().c_str());
        return false;
    }
    const WaveFormat& format = wav.GetFormat();
    if ((flags & SOUND_3D) && format.channels > 1) {
        LogPrint("Warning: Only supports 3D MONO sounds. Sample: %s", path);
        return false;
    }
    const uint32_t bytes = wav.GetLength();
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) {
        LogPrint("Warning: Unsupported bit depth %u in sample %s: only 8 and 16 bits are played",
                 unsigned(format.bitsPerSample), path);
        return false;
    }
    // Less than one frame is nothing to play: a 16-bit mono sample needs at least 2 bytes.
    if (bytes < format.blockAlign) {
        LogPrint("Warning: Sample %s holds %u bytes of data, less than one frame of %u bytes", path, unsigned(bytes),
                 unsigned(format.blockAlign));
        return false;
    }
    if (bytes > kMaxSampleBytes) {
        LogPrint("Warning: Can't allocate %d bytes for sample %s", int(std::min<uint32_t>(bytes, INT32_MAX)), path);
        return false;
    }
    std::vector<uint8_t> data(bytes);
    int got = 0;
    // A short read counts as a failure, so a truncated file does not end in a tail of zeros.
    if (!wav.Read(data.data(), int(bytes), got) || uint32_t(got) != bytes) {
        LogPrint("Warning: Can't read sample %s", path);
        return false;
    }
    wav.Close();

    const Audio::PcmFormat pcm{format.channels, format.samplesPerSec, format.bitsPerSample};
    auto sample = server->GetDevice() ? server->GetDevice()->CreateSampleData(pcm, data.data(), bytes) : nullptr;
    if (!sample) {
        LogPrint("Warning: Can't create new sound buffer");
        return false;
    }
    auto* buffer = new XAudio2Buffer();
    buffer->m_Data = std::move(sample);
    buffer->m_Format = pcm;
    // Counts frames, not single channel values: 176400 bytes of 16-bit stereo give 176400 * 8 / 16
    // / 2 = 44100.
    buffer->m_TotalSamples = uint32_t(uint64_t(bytes) * 8 / format.bitsPerSample / format.channels);
    buffer->m_Template.playBegin = 0;
    buffer->m_Template.playLength = buffer->m_TotalSamples;
    // The loop covers the whole sample. Submit just asks whether the count is nonzero, so it acts
    // as a switch there.
    if (flags & SOUND_LOOPEDBUFFER) {
        buffer->m_Template.loopBegin = 0;
        buffer->m_Template.loopLength = buffer->m_TotalSamples;
        buffer->m_Template.loopCount = 255;
    }
    m_Buffer = buffer;
    // Set before ResetEmitter below, which decides from m_Flags whether to create a cone.
    m_Flags = flags;
    m_Voice = server->CreateSourceVoice(pcm, flags, name);
    if (!m_Voice) {
        ReleaseBuffers();
        return false;
    }
    if (flags & SOUND_3D)
        ResetEmitter();
    if (!Submit()) {
        ReleaseBuffers();
        return false;
    }
    // The fallback of 1 keeps the division below defined. For example, 88200 bytes at 44100 bytes
    // per second last 2 seconds.
    m_BytesPerSecond = format.avgBytesPerSec ? float(format.avgBytesPerSec) : 1.0f;
    m_Duration = float(bytes) / m_BytesPerSecond;
    m_Name = name;
    m_Flags = flags;
    m_Changed = true;
    return true;
}

// The target must be a Sound2; another class fails the dynamic_cast and is refused. A voice it
// still holds is released first.
bool Sound2::Duplicate(ISound* target)
{
    auto* out = dynamic_cast<Sound2*>(target);
    if (!ZINT_CHECK_TEXT(m_Voice != nullptr, "m_pXAudio2SourceVoice != NULL") ||
        !ZINT_CHECK_TEXT(m_Buffer != nullptr, "m_Buffer != NULL") || !ZINT_CHECK_TEXT(out != nullptr, "outSnd != NULL"))
        return false;
    ZINT_ASSERT_TEXT(out->m_Voice == nullptr, "outSnd->m_pXAudio2SourceVoice == NULL");
    ZINT_ASSERT_TEXT(out->m_Buffer == nullptr, "outSnd->m_Buffer == NULL");
    ZINT_ASSERT_TEXT(!out->IsPlaying(), "outSnd->IsPlaying() == false");
    if (out->m_Voice)
        out->ReleaseBuffers();
    if (!ISound::Duplicate(out))
        return false;
    AudioServer2* server = GetServer2();
    // The reference is taken before the target stores the pointer, so ReleaseBuffers on the
    // failure paths below gives back exactly this one.
    m_Buffer->AddRef();
    out->m_Buffer = m_Buffer;
    out->m_Voice = server ? server->CreateSourceVoice(m_Buffer->m_Format, m_Flags, m_Name.c_str()) : nullptr;
    if (!out->m_Voice) {
        out->ReleaseBuffers();
        return false;
    }
    if (m_Flags & SOUND_3D) {
        out->m_Flags = m_Flags;
        out->ResetEmitter();
        // The copy also brings the source's cone pointer. It is redirected to the target's own
        // cone below, or it would dangle once the source is destroyed. Position and velocity start
        // at zero for the copy.
        out->m_Emitter = m_Emitter;
        if (m_Cone) {
            if (!out->m_Cone)
                out->m_Cone = std::make_unique<Audio::Cone>();
            *out->m_Cone = *m_Cone;
        }
        out->m_Emitter.cone = out->m_Cone.get();
        out->m_Emitter.position = {};
        out->m_Emitter.velocity = {};
    }
    if (!out->Submit()) {
        out->ReleaseBuffers();
        return false;
    }
    out->m_BytesPerSecond = m_BytesPerSecond;
    out->m_Duration = m_Duration;
    out->m_Name = m_Name;
    out->m_Flags = m_Flags;
    out->m_Changed = true;
    return true;
}

// The voice goes before the buffer reference, since it was given that buffer's data to play. A
// second call finds both pointers null and does nothing.
void Sound2::ReleaseBuffers()
{
    const bool report = s_report_sound.GetBool();
    if (report && (m_Voice || m_Buffer))
        LogPrint("Sound2::ReleaseBuffers %s", m_Name.c_str());
    if (m_Voice) {
        if (report)
            LogPrint("IXAudio2SourceVoice::DestroyVoice <%s>", m_Name.c_str());
        m_Voice.reset();
    }
    if (m_Buffer)
        m_Buffer->Release();
    m_Buffer = nullptr;
}

bool Sound2::Play(bool looped)
{
    (void)looped;   // looping belongs to the submitted buffer
    if (!m_Voice)
        return false;
    // A sound already in the play list is not started again, and the call still counts as a
    // success.
    if (IsInPlayList())
        return true;
    AudioServer2* server = GetServer2();
    const bool report = s_report_sound.GetBool();
    if (report)
        LogPrint("IXAudio2SourceVoice::Start <%s>", m_Name.c_str());
    if (!server) {
        if (report)
            LogPrint("IXAudio2SourceVoice::Start <%s> failed", m_Name.c_str());
        return false;
    }
    m_Voice->Start(server->GetOperationSet());
    return ISound::Play(looped);
}

void Sound2::Stop()
{
    if (!m_Voice)
        return;
    if (s_report_sound.GetBool())
        LogPrint("IXAudio2SourceVoice::Stop <%s>", m_Name.c_str());
    AudioServer2* server = GetServer2();
    // Without a server the base class is not told either, so the voice and the play list state
    // stay in step.
    if (!ZINT_CHECK_TEXT(server != nullptr, "server != NULL"))
        return;
    m_Voice->Stop(server->GetOperationSet());
    ISound::Stop();
}

float Sound2::GetVolume() { return m_Voice ? m_Voice->GetVolume() : 0.0f; }

bool Sound2::SetVolume(float volume)
{
    // Volume can be changed just for sounds loaded with SOUND_CTRLVOLUME; others return false and
    // keep theirs.
    if (!m_Voice || !(m_Flags & SOUND_CTRLVOLUME))
        return false;
    AudioServer2* server = GetServer2();
    m_Voice->SetVolume(volume, server ? server->GetOperationSet() : Audio::kCommitNow);
    return true;
}

bool Sound2::SetTime(float seconds)
{
    if (!m_Voice)
        return false;
    if (!ZINT_CHECK_TEXT(m_Buffer != nullptr, "m_Buffer != NULL"))
        return false;
    // Stored as a frame number, and the voice is not moved here: 1.5 seconds at 44100 Hz become
    // 66150. Negative times become 0.
    m_PendingSeek = int64_t(std::max(0.0, double(seconds) * m_Buffer->m_Format.sampleRate));
    m_Changed = true;
    return true;
}

float Sound2::GetTime()
{
    if (!m_Voice || !m_Buffer || m_Buffer->m_Format.sampleRate == 0)
        return 0.0f;
    // Derived from the voice's played samples; a seek still waiting in m_PendingSeek is not looked
    // at.
    return float(double(m_Voice->GetSamplesPlayed()) / m_Buffer->m_Format.sampleRate);
}

bool Sound2::SetFrequency(int frequency)
{
    if (!m_Voice)
        return false;
    AudioServer2* server = GetServer2();
    m_Voice->SetFrequencyRatio(float(frequency), server ? server->GetOperationSet() : Audio::kCommitNow);
    return true;
}

int Sound2::GetFrequency() { return m_Voice ? int(m_Voice->GetFrequencyRatio()) : 0; }

// Like the setters below, this changes the emitter alone and leaves the voice as it is.
void Sound2::SetPosition(float x, float y, float z)
{
    m_Emitter.position = {x, y, z};
    m_Changed = true;
}

Vector3 Sound2::GetPosition() const { return {m_Emitter.position.x, m_Emitter.position.y, m_Emitter.position.z}; }

void Sound2::SetVelocity(float x, float y, float z)
{
    m_Emitter.velocity = {x, y, z};
    m_Changed = true;
}

Vector3 Sound2::GetVelocity() const { return {m_Emitter.velocity.x, m_Emitter.velocity.y, m_Emitter.velocity.z}; }

// The two values are stored without checking their order, so the caller has to keep the minimum
// below the maximum.
void Sound2::SetMinMaxDistance(float minimum, float maximum)
{
    m_Emitter.innerRadius = minimum;
    m_Emitter.curveDistanceScaler = maximum;
    m_Changed = true;
}

void Sound2::GetMinMaxDistance(float& minimum, float& maximum) const
{
    minimum = m_Emitter.innerRadius;
    maximum = m_Emitter.curveDistanceScaler;
}

void Sound2::SetConeOrientation(float x, float y, float z)
{
    m_Emitter.front = {x, y, z};
    m_Changed = true;
}

Vector3 Sound2::GetConeOrientation() const { return {m_Emitter.front.x, m_Emitter.front.y, m_Emitter.front.z}; }

// A cone exists just for sounds that have both SOUND_3D and SOUND_CONE, because Load and Duplicate
// call ResetEmitter for 3D sounds alone. Without one the change is refused.
void Sound2::SetConeAngles(float inside, float outside)
{
    if (!ZINT_CHECK_TEXT(m_Cone != nullptr, "m_X3dAudioCone != NULL"))
        return;
    m_Cone->innerAngle = inside;
    m_Cone->outerAngle = outside;
    m_Changed = true;
}

void Sound2::GetConeAngles(float& inside, float& outside) const
{
    inside = m_Cone ? m_Cone->innerAngle : 0.0f;
    outside = m_Cone ? m_Cone->outerAngle : 0.0f;
}

void Sound2::SetConeOutsideVolume(float volume)
{
    if (!ZINT_CHECK_TEXT(m_Cone != nullptr, "m_X3dAudioCone != NULL"))
        return;
    m_Cone->outerVolume = volume;
    m_Changed = true;
}

// A sound without a cone reports 1, meaning no loss of volume outside it.
float Sound2::GetConeOutsideVolume() const { return m_Cone ? m_Cone->outerVolume : 1.0f; }

} // namespace Zint
