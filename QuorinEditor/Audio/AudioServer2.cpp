/*
 * Opens the output device, keeps a table of 64 reverb presets and drives source voices that report
 * back when their buffers start and end. Init fills the table and must come before
 * CreateSourceVoice, while LoadPresets writes over the slots from kFirstFileReverbPreset on.
 * Update copies the play list, recomputes what has changed, commits the voice changes as one
 * operation set and carries out pending seeks last. The buffer callbacks put sounds on the play
 * list and take them off it, and set the event that a seek waits for.
 */
#include "Audio/AudioServer2.h"

#include "Audio/PropertyKeys.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/audio/SourceVoice.h"

#include <algorithm>
#include <cmath>

namespace Zint {

using Audio::I3DL2Reverb;

namespace {

// Each mask returned by LayoutOf has as many bits set as the layout has channels, for example
// 0x107 with four bits for four channels.
struct SpeakerLayout {
    int channels;
    uint32_t mask;
};

// Kinds 2 and 5 share the two-channel layout, and a kind without a case of its own, such as 0 or
// 7, gets six channels.
SpeakerLayout LayoutOf(int speakerKind)
{
    switch (speakerKind) {
    case 1: return {1, 0x4};
    case 2:
    case 5: return {2, 0x3};
    case 3: return {3, 0xB};
    case 4: return {4, 0x33};
    case 6: return {4, 0x107};
    case 8: return {8, 0xFF};
    default: return {6, 0x3F};
    }
}

// One number that a reverb block may give. Exactly one of the two member pointers is set in each
// row of kPresetKeys; LoadPresets tests floatField first and otherwise writes through intField, so
// a new row must keep to this.
struct PresetKey {
    const char* name;
    float I3DL2Reverb::*floatField;
    int32_t I3DL2Reverb::*intField;
    // These limits only lead to a warning: LoadPresets stores a finite value outside them as it
    // was read.
    float minimum, maximum;
};

const PresetKey kPresetKeys[] = {
    {"WetDryMix", &I3DL2Reverb::wetDryMix, nullptr, 0.0f, 100.0f},
    {"Room", nullptr, &I3DL2Reverb::room, -10000.0f, 0.0f},
    {"RoomHF", nullptr, &I3DL2Reverb::roomHF, -10000.0f, 0.0f},
    {"RoomRolloffFactor", &I3DL2Reverb::roomRolloffFactor, nullptr, 0.0f, 10.0f},
    {"DecayTime", &I3DL2Reverb::decayTime, nullptr, 0.1f, 20.0f},
    {"DecayHFRatio", &I3DL2Reverb::decayHFRatio, nullptr, 0.1f, 2.0f},
    {"Reflections", nullptr, &I3DL2Reverb::reflections, -10000.0f, 1000.0f},
    {"ReflectionsDelay", &I3DL2Reverb::reflectionsDelay, nullptr, 0.0f, 0.3f},
    {"Reverb", nullptr, &I3DL2Reverb::reverb, -10000.0f, 2000.0f},
    {"ReverbDelay", &I3DL2Reverb::reverbDelay, nullptr, 0.0f, 0.1f},
    {"Diffusion", &I3DL2Reverb::diffusion, nullptr, 0.0f, 100.0f},
    {"Density", &I3DL2Reverb::density, nullptr, 0.0f, 100.0f},
    {"HFReference", &I3DL2Reverb::hfReference, nullptr, 20.0f, 20000.0f},
};

} // namespace

// ---- AudioServer2 ----

AudioServer2::AudioServer2()
{
    // Before Init every slot holds the device's default reverb.
    m_Presets.fill(Audio::ReverbProperties{});
}

AudioServer2::~AudioServer2() = default;

bool AudioServer2::Init(void* window, int sampleRate, int speakerKind, int device, uint32_t flags)
{
    (void)window;
    (void)flags;
    const SpeakerLayout layout = LayoutOf(speakerKind);
    Audio::Device::Options options;
    options.device = device;
    // A rate of -1 asks for 44100 Hz and any other value for 48000 Hz; m_SampleRate is later taken
    // from what the device reports.
    options.sampleRate = sampleRate == -1 ? 44100 : 48000;
    options.outputChannels = layout.channels == 1 ? 1 : 2;
    std::string error;
    m_Device = Audio::Device::Open(options, error);
    if (!m_Device) {
        if (device >= 0)
            LogPrint("Error: Can't get device %d", device);
        else
            LogPrint("Error: Can't create xaudio2 mastering voice");
        LogPrint("Sound device: %s", error.c_str());
        return false;
    }
    // Outputs beyond two are mixed down to the device's stereo.
    m_OutputChannels = layout.channels;
    m_ChannelMask = layout.mask;
    m_SampleRate = m_Device->GetSampleRate();
    LogPrint("Sound device: %s, %d Hz, %d channels", m_Device->GetName().c_str(), m_SampleRate,
             m_Device->GetOutputChannels());
    // The whole table is filled so that each slot is usable without LoadPresets; slots past the
    // named presets repeat preset 0.
    for (int i = 0; i < NUM_REVERB_PRESET; ++i)
        m_Presets[size_t(i)] = Audio::GetNamedReverbPreset(i < Audio::kNumNamedReverbPresets ? i : 0);
    m_NumFilePresets = 0;
    m_CurrentReverbPreset = -1;
    // Needs the filled table and the open device, since it sends the slot's contents to the
    // reverbs. The change stays pending until an Update that has a listener.
    SetReverbPreset(0, 0.0f);
    ZINT_ASSERT_TEXT(GetDistanceFactor() > 0.01f, "GetDistanceFactor() > 0.01f");
    // The lower bound of 0.01 keeps a zero or tiny factor from dividing by zero and limits the
    // quotient to 34350.
    m_Positional = Audio::Positional3D(343.5f / std::max(GetDistanceFactor(), 0.01f));
    return true;
}

void AudioServer2::Shutdown()
{
    SetListener(nullptr);
    m_Device.reset();
}

ISound* AudioServer2::NewSound()
{
    auto* sound = new Sound2();
    sound->SetServer(this);
    return sound;
}

// Returns true on every path: a missing root or "presets" block just leaves the table as it was.
// Only Init sets m_NumFilePresets back to 0, so a second call adds its presets after those of the
// first.
bool AudioServer2::LoadPresets(const VScriptBlock* root)
{
    if (!ZINT_CHECK_TEXT(root != nullptr, "block != NULL"))
        return true;
    const VScriptBlock* presets = root->GetBlock("presets");
    if (!presets)
        return true;
    for (int b = 0; b < presets->GetNumBlocks(); ++b) {
        const VScriptBlock* block = presets->GetBlockAt(b);
        if (!vscript::EqualsNoCase(block->GetName(), "reverb") || block->GetNumKeys() == 0)
            continue;
        // Slots 30 to 63 leave room for 34 file presets; the test keeps the index used at the end
        // of the loop inside the table.
        if (kFirstFileReverbPreset + m_NumFilePresets >= NUM_REVERB_PRESET) {
            LogPrint("WARNING: No room for reverb preset <%s>: the table holds %d file presets", block->GetId(),
                     NUM_REVERB_PRESET - kFirstFileReverbPreset);
            break;
        }
        // Starts from the record's own defaults, which stay in place for keys that the block
        // lacks.
        I3DL2Reverb record;
        for (const PresetKey& key : kPresetKeys) {
            float value = 0.0f;
            if (!ReadKeyNumber(*block, key.name, value))
                continue;
            // Has to come before the range test and the rounding: NaN compares false with both
            // limits, so it would pass unreported, and lround gives no defined result for it.
            if (!std::isfinite(value)) {
                LogPrint("WARNING: Reverb preset <%s>: %s %g is not a finite number; kept the default", block->GetId(),
                         key.name, double(value));
                continue;
            }
            if (value < key.minimum || value > key.maximum)
                LogPrint("WARNING: Reverb preset <%s>: %s %g is outside %g..%g", block->GetId(), key.name, double(value),
                         double(key.minimum), double(key.maximum));
            // Integer fields are rounded to the nearest whole number, halves away from zero, so
            // -1000.5 is stored as -1001.
            if (key.floatField)
                record.*key.floatField = value;
            else
                record.*key.intField = int32_t(std::lround(value));
        }
        m_Presets[size_t(kFirstFileReverbPreset + m_NumFilePresets++)] = Audio::ConvertI3DL2(record);
    }
    return true;
}

// An index outside 0..63 changes nothing. Without a device the index is still remembered, but no
// reverb is set. Both reverbs get the same preset under one set number, so they switch together at
// the next commit.
void AudioServer2::SetReverbPreset(int preset, float seconds)
{
    (void)seconds;
    if (!ZINT_CHECK_TEXT(preset >= 0 && preset < NUM_REVERB_PRESET, "preset < NUM_REVERB_PRESET"))
        return;
    if (m_Device) {
        const uint32_t set = GetOperationSet();
        if (!m_Device->SetReverb(0, m_Presets[size_t(preset)], set))
            LogPrint("WARNING: Can't set default reverb effect");
        if (!m_Device->SetReverb(1, m_Presets[size_t(preset)], set))
            LogPrint("WARNING: Can't set stereo reverb effect");
    }
    m_CurrentReverbPreset = preset;
}

// The first call after a commit opens a new set and later calls return the same number, which lets
// separate changes take effect together. Starting from the initial 1, the first set is number 2.
uint32_t AudioServer2::GetOperationSet()
{
    if (!m_PendingOperationSet) {
        ++m_OperationSet;
        // The numbers 0 and 0xFFFFFFFF are skipped, so after 0xFFFFFFFE the count goes on with 1.
        if (m_OperationSet == 0 || m_OperationSet == uint32_t(-1))
            m_OperationSet = 1;
        m_PendingOperationSet = true;
    }
    return m_OperationSet;
}

// Returns null when the format does not fit the flags, when there is no device or when the device
// refuses, so callers must test the result. The server passes itself as the voice's callback and
// thus has to outlive the voice.
std::unique_ptr<Audio::SourceVoice> AudioServer2::CreateSourceVoice(const Audio::PcmFormat& format, uint32_t flags,
                                                                    const char* name)
{
    if ((flags & SOUND_3D) && format.channels > 1) {
        LogPrint("WARNING: Can't create 3d stereo sound");
        return nullptr;
    }
    if (!ZINT_CHECK_TEXT(m_Device != nullptr, "m_pXAudio2 != NULL"))
        return nullptr;
    int send = -1;
    // Voices that are 3D or mono use reverb 0 and stereo voices use reverb 1; SetReverbPreset
    // keeps the two alike.
    if (flags & SOUND_REVERBSEND)
        send = (flags & SOUND_3D) || format.channels == 1 ? 0 : 1;
    if (s_report_sound.GetBool())
        LogPrint("IXAudio2SourceVoice::Create <%s>", name ? name : "");
    auto voice = m_Device->CreateVoice(format, this, send);
    if (!voice)
        LogPrint("WARNING: Can't create source voice");
    return voice;
}

// The context is the sound that was passed to SubmitBuffer, as ApplySeek does; a buffer without
// one is ignored.
void AudioServer2::OnBufferStart(void* context)
{
    if (context)
        AddToPlayList(static_cast<ISound*>(context));
}

void AudioServer2::OnBufferEnd(void* context)
{
    if (!context)
        return;
    auto* sound = static_cast<Sound2*>(context);
    // The sound leaves the list before the event is set. In the other order ApplySeek could wake
    // up and list the sound again, only to have this call remove it.
    RemoveFromPlayList(sound);
    sound->m_BufferEnd.Set();
}

// Writes up to six points, so the array must have room for them. An unknown curve gives 0, as do
// NaN distances, which fail the comparison. With minimum 10 and maximum 50, a is 0.2 and curve 2
// has its points at 0, 0.2, 0.4, 0.6, 0.8 and 1.
int AudioServer2::BuildVolumeCurve(int curve, float minimum, float maximum, Audio::CurvePoint* points)
{
    if (!(maximum > minimum) || !points)
        return 0;
    const float a = minimum / maximum;
    int n = 0;
    auto add = [&](float d, float v) { points[n++] = {d, v}; };
    switch (curve) {
    case 0: add(0, 1), add(1, 1); break;
    case 1: add(0, 1), add(a, 1), add(1, 0); break;
    case 2:
        add(0, 1), add(a, 1), add(a + 0.25f * (1 - a), 0.5f), add(a + 0.5f * (1 - a), 0.2f),
            add(a + 0.75f * (1 - a), 0.1f), add(1, 0);
        break;
    case 3: add(0, 1), add(1, 0); break;
    case 4: add(0, 1), add(0.25f, 0.5f), add(0.5f, 0.2f), add(0.75f, 0.1f), add(1, 0); break;
    default: return 0;
    }
    return n;
}

// Moves the points in place by ((l + radius) - r) / scaler. With l 40, radius 10, r 30 and scaler
// 100 the shift is 0.2: the straight curve's points go to -0.2 and 0.8, the first is replaced by
// one at 0, and a closing point at 1 makes three. The array must hold kMaxCurvePoints, as the
// result can be longer than the input.
int AudioServer2::ShiftCurve(Audio::CurvePoint* points, int count, float l, float r, float radius, float scaler)
{
    if (count <= 0 || !points || !(scaler > 0.0f))
        return count;
    const float lastGain = points[count - 1].value;
    const float shift = ((l + radius) - r) / scaler;
    for (int i = 0; i < count; ++i)
        points[i].distance -= shift;
    // Every point at 0 or below collapses into one point at 0 with the curve's gain there.
    const Audio::DistanceCurve shifted{points, count};
    float atZero = 0.0f;
    if (!Audio::EvaluateCurve(shifted, 0.0f, atZero))
        ReportError("FALSE");
    int firstPositive = 0;
    while (firstPositive < count && points[firstPositive].distance <= 0.0f)
        ++firstPositive;
    int n = 0;
    Audio::CurvePoint out[kMaxCurvePoints];
    if (firstPositive > 0)
        out[n++] = {0.0f, atZero};
    // Stops one short of the array's size to leave room for the closing point.
    for (int i = firstPositive; i < count && n < kMaxCurvePoints - 1; ++i)
        out[n++] = points[i];
    // The curve has to reach distance 1, so one that was moved towards 0 is extended at its last
    // gain.
    if (n == 1 || out[n - 1].distance < 1.0f)
        out[n++] = {1.0f, lastGain};
    ZINT_ASSERT_TEXT(n >= 2, "curve->PointCount >= 2");
    std::copy(out, out + n, points);
    return n;
}

// Works out one sound's voice settings under the given set number, so nothing is heard before
// Update commits that set. A 3D sound gets the full calculation; a flat one with a reverb send
// only has its send level set.
void AudioServer2::RecomputeSound(Sound2& sound, const AudioListener2& listener, uint32_t set)
{
    Audio::SourceVoice* voice = sound.m_Voice.get();
    if (!voice)
        return;
    const uint32_t flags = sound.m_Flags;
    const int dataChannels = voice->GetFormat().channels;
    const int outputs = std::min(m_OutputChannels, 2);
    if (flags & SOUND_3D) {
        uint32_t calc = Audio::kCalcMatrix | Audio::kCalcDoppler;
        if (flags & SOUND_LOWPASS)
            calc |= Audio::kCalcLpfDirect | Audio::kCalcLpfReverb;
        if (flags & SOUND_REVERBSEND)
            calc |= Audio::kCalcReverb;
        Audio::DspSettings dsp;
        dsp.sourceChannels = dataChannels;
        dsp.destinationChannels = outputs;
        // Works on a copy because volumeCurve is pointed at the local curve below, which must not
        // be reachable from the sound after this call.
        Audio::Emitter3D emitter = sound.m_Emitter;
        Audio::CurvePoint points[kMaxCurvePoints];
        int count = BuildVolumeCurve(sound.m_VolumeCurve, emitter.innerRadius, emitter.curveDistanceScaler, points);
        Audio::DistanceCurve curve{points, count};
        if (count > 0 && sound.m_HasRegion) {
            const Vector3 at = listener.GetPosition();
            const Vector3 e = {emitter.position.x, emitter.position.y, emitter.position.z};
            curve.count = ShiftCurve(points, count, (sound.m_RegionCentre - at).GetLength(), (e - at).GetLength(),
                                     sound.m_RegionRadius, emitter.curveDistanceScaler);
        }
        emitter.volumeCurve = count > 0 ? &curve : nullptr;
        emitter.dopplerScaler = listener.GetDopplerFactor();
        m_Positional.Calculate(listener.GetRecord(), emitter, calc, dsp);
        voice->SetFrequencyRatio(dsp.dopplerFactor, set);
        voice->SetOutputMatrix(dsp.matrix, dataChannels == 1 ? 2 : 4, set);
        if (flags & SOUND_REVERBSEND)
            voice->SetSendLevel(dsp.reverbLevel * sound.m_ReverbLevel, set);
        // Turns the coefficient into the filter's frequency value: 1 gives 2 * sin(30 degrees) =
        // 1, and 0.5 gives about 0.52.
        if (flags & SOUND_LOWPASS)
            voice->SetFilterFrequency(2.0f * std::sin(float(M_PI) / 6.0f * dsp.lpfDirectCoefficient), set);
        sound.m_Dsp = dsp;
        sound.m_Changed = false;
    } else if (flags & SOUND_REVERBSEND) {
        voice->SetSendLevel(sound.m_ReverbLevel, set);
        sound.m_Changed = false;
    }
}

// Restarts the voice from the pending position by stopping it, flushing its buffer, waiting for
// the end callback and submitting the data again. It can block for up to kSeekWaitMs. A sound
// without a buffer or voice just loses its request.
void AudioServer2::ApplySeek(Sound2& sound)
{
    if (!ZINT_CHECK_TEXT(sound.m_Buffer != nullptr, "m_Buffer != NULL") || !sound.m_Voice) {
        sound.m_PendingSeek = -1;
        return;
    }
    Audio::SourceVoice& voice = *sound.m_Voice;
    // Has to be read before the flush, since OnBufferEnd takes the sound off the list.
    const bool listed = sound.IsInPlayList();
    // Only a buffer that had not ended reports its end when flushed; without one nothing is waited for.
    const bool queued = voice.HasQueuedBuffer();
    // Reset before the flush, so that an end reported at once is not lost and an earlier one does
    // not count.
    sound.m_BufferEnd.Reset();
    voice.Stop(Audio::kCommitNow);
    voice.FlushSourceBuffers();
    if (queued && !sound.m_BufferEnd.Wait(kSeekWaitMs))
        LogPrint("WARNING: No buffer end for the seek of <%s>", sound.m_Name.c_str());
    XAudio2Buffer& buffer = *sound.m_Buffer;
    // At least 1, to keep the remainder below defined. A seek to 2500 in a buffer of 1000 begins
    // at 500.
    const uint32_t length = std::max<uint32_t>(buffer.m_Template.playLength, 1);
    const uint32_t begin = uint32_t(uint64_t(sound.m_PendingSeek) % length);
    voice.SubmitBuffer(buffer.m_Data, begin, buffer.m_Template.loopCount != 0, &sound);
    if (listed) {
        voice.Start(Audio::kCommitNow);
        AddToPlayList(&sound);
    }
    sound.m_PendingSeek = -1;
}

// Does nothing without a listener or a device, which leaves an open operation set and pending
// seeks for a later call.
void AudioServer2::Update(float seconds)
{
    (void)seconds;
    auto* listener = static_cast<AudioListener2*>(m_Listener);
    if (!listener || !m_Device)
        return;
    int copied = 0;
    // The lock covers only the copying, so voice calls and the wait in ApplySeek run without it.
    // At most kMaxPlayListCopy sounds are handled in one call.
    LockPlayList();
    for (ISound* s = m_lPlaySounds; s && copied < kMaxPlayListCopy; s = s->m_lPlayNext)
        m_Copy[size_t(copied++)] = s;
    UnlockPlayList();
    // Done before the commit, so a new reverb takes effect together with the voices recomputed
    // below.
    if (listener->m_ReverbPreset != m_CurrentReverbPreset)
        SetReverbPreset(listener->m_ReverbPreset, 0.5f);
    for (int i = 0; i < copied; ++i) {
        auto* sound = static_cast<Sound2*>(m_Copy[size_t(i)]);
        if (listener->m_Changed || sound->m_Changed)
            RecomputeSound(*sound, *listener, GetOperationSet());
    }
    if (m_PendingOperationSet) {
        m_Device->CommitChanges(m_OperationSet);
        m_PendingOperationSet = false;
    }
    // Seeks come after the commit because they stop and start voices at once instead of joining
    // the operation set.
    for (int i = 0; i < copied; ++i) {
        auto* sound = static_cast<Sound2*>(m_Copy[size_t(i)]);
        if (sound->m_PendingSeek >= 0)
            ApplySeek(*sound);
    }
    listener->m_Changed = false;
}

} // namespace Zint
