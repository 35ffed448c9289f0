/*
 * Plays sounds through buffers of the device, with positions and volumes kept in records on this
 * side. Setters change a record and mark it as changed; Update sends the marked records as
 * deferred settings, works out each affected sound's distance attenuation and commits everything
 * at the end. SoundDS7::Load decodes a whole file into a buffer, which Duplicate can reuse without
 * decoding again. Init has to succeed before listeners can be created or sounds loaded, and
 * Shutdown expects all sounds and streams to be gone. Streams are refilled by a thread of
 * AudioStreamDS7, whose messages the server flushes.
 */
#include "Audio/AudioServerDS7.h"

#include "Audio/StreamDecoder.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/audio/AudioDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Zint {

// These three stand for kinds 1, 2 and 3 of Set3DAlgorithm, in this order.
const Guid kAlgorithmNoVirtualization = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const Guid kAlgorithmHrtfLight = {0xC2413342, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const Guid kAlgorithmHrtfFull = {0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

namespace {

constexpr int kMaxPath = 260;
// The largest decoded size that Load accepts, 268435455 bytes.
constexpr uint32_t kMaxSampleBytes = (1u << 28) - 1;
constexpr uint32_t kMinEffectsBytes = 150;
constexpr float kPi = 3.14159265358979f;

Audio::Vector3f ToRecord(float x, float y, float z) { return {x, y, z}; }
Vector3 FromRecord(const Audio::Vector3f& v) { return {v.x, v.y, v.z}; }

// The same bits, so a setter that is given what is stored changes nothing.
template <typename T>
bool SameBits(const T& a, const T& b)
{
    // Unlike ==, this finds a NaN equal to itself but tells 0.0f from -0.0f. T must have no
    // padding, because those bytes would be compared too.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Hundredths of a decibel for a level 0..1: 0 or less is silence, otherwise (1 - level) × -5000.
int32_t HundredthsOfLevel(float level) { return level <= 0.0f ? Audio::kVolumeMin : int32_t((1.0f - level) * -5000.0f); }

// Kind 3 is treated as plain stereo, and kinds without a case, such as 7, as 5.1. Init does not
// call this for kind 0, which leaves the device's setting alone.
uint32_t SpeakerConfigOf(int kind)
{
    switch (kind) {
    case 1: return Audio::kSpeakerMono;
    case 2:
    case 3: return Audio::kSpeakerStereo;
    case 4: return Audio::kSpeakerQuad;
    case 5: return Audio::kSpeakerHeadphone;
    case 6: return Audio::kSpeakerSurround;
    case 8: return Audio::kSpeaker7Point1;
    default: return Audio::kSpeaker5Point1;
    }
}

// Turns a sound's flags into buffer capabilities, dropping combinations that are not to be
// requested together. SOUND_3D with SOUND_CTRLPAN, for example, gives kBufferLocDefer and
// kBufferCtrl3D without pan control.
uint32_t BufferCapsOf(uint32_t flags)
{
    // No flags at all still gives a buffer with volume control.
    if (flags == 0)
        return Audio::kBufferCtrlVolume | Audio::kBufferLocDefer;
    uint32_t caps = 0;
    // Static placement is left out for software buffers and for those with effects.
    if ((flags & SOUND_STATIC) && !(flags & (SOUND_SOFTWARE | SOUND_CTRLFX)))
        caps |= Audio::kBufferStatic;
    caps |= (flags & SOUND_SOFTWARE) ? Audio::kBufferSoftware : Audio::kBufferLocDefer;
    if ((flags & SOUND_CTRLPAN) && !(flags & SOUND_3D))
        caps |= Audio::kBufferCtrlPan;
    if (flags & SOUND_CTRLVOLUME)
        caps |= Audio::kBufferCtrlVolume;
    if (flags & SOUND_CTRLFX)
        caps |= Audio::kBufferCtrlFx;
    if (flags & SOUND_CTRLFREQUENCY)
        caps |= Audio::kBufferCtrlFrequency;
    if (flags & SOUND_3D)
        caps |= Audio::kBufferCtrl3D;
    if (flags & SOUND_MUTEATMAX)
        caps |= Audio::kBufferMute3DAtMaxDistance;
    return caps;
}

} // namespace

// ---- AudioListenerDS7 ----

namespace {

// Only ever raises the changed mark, so several setters can share one and a later call with an
// equal value does not hide an earlier change.
template <typename T>
void Store(T& field, const T& value, bool& changed)
{
    if (!SameBits(field, value)) {
        field = value;
        changed = true;
    }
}

} // namespace

// These setters touch only m_Record; the device learns of the new values when Commit sends the
// whole record.
void AudioListenerDS7::SetDopplerFactor(float factor) { Store(m_Record.dopplerFactor, factor, m_Changed); }
void AudioListenerDS7::SetRolloffFactor(float factor) { Store(m_Record.rolloffFactor, factor, m_Changed); }
void AudioListenerDS7::SetDistanceFactor(float factor) { Store(m_Record.distanceFactor, factor, m_Changed); }
void AudioListenerDS7::SetVelocity(const Vector3& v) { Store(m_Record.velocity, ToRecord(v.x, v.y, v.z), m_Changed); }
void AudioListenerDS7::SetPosition(const Vector3& p) { Store(m_Record.position, ToRecord(p.x, p.y, p.z), m_Changed); }
void AudioListenerDS7::SetOrientFront(const Vector3& v) { Store(m_Record.front, ToRecord(v.x, v.y, v.z), m_Changed); }
void AudioListenerDS7::SetOrientTop(const Vector3& v) { Store(m_Record.top, ToRecord(v.x, v.y, v.z), m_Changed); }
Vector3 AudioListenerDS7::GetVelocity() const { return FromRecord(m_Record.velocity); }
Vector3 AudioListenerDS7::GetPosition() const { return FromRecord(m_Record.position); }
Vector3 AudioListenerDS7::GetOrientFront() const { return FromRecord(m_Record.front); }
Vector3 AudioListenerDS7::GetOrientTop() const { return FromRecord(m_Record.top); }

// With deferred set, the record waits for CommitDeferredSettings, which is how Update uses it.
// Returns false when there is no device pointer, when the listener is not attached or when the
// device refuses.
bool AudioListenerDS7::Commit(bool deferred)
{
    if (!ZINT_CHECK_TEXT(m_pdListener != nullptr, "m_pdListener") || !m_Attached)
        return false;
    return m_pdListener->SetListener3D(m_Record, deferred) == Audio::kBufferOk;
}

// ---- AudioServerDS7 ----

AudioServerDS7::~AudioServerDS7() { Shutdown(); }

// A second call shuts the running device down first, which also puts its speaker setting back. On
// failure m_pdSound stays empty, so CreateListener returns null and sounds cannot load.
bool AudioServerDS7::Init(void* window, int sampleRate, int speakerKind, int device, uint32_t flags)
{
    (void)window;   // the device is the process's own: no cooperative level to ask for
    if (m_pdSound)
        Shutdown();
    // The primary format: the mix's rate and its channels (the device mixes in floats, so an 8-bit
    // primary format changes nothing heard).
    Audio::Device::Options options;
    options.device = device;
    // A rate of -1 means 44100 Hz; any other value is passed on as it is.
    options.sampleRate = sampleRate == -1 ? 44100 : sampleRate;
    options.outputChannels = (flags & 0x2) ? 1 : 2;
    std::string error;
    m_pdSound = Audio::Device::Open(options, error);
    if (!m_pdSound) {
        LogPrint("Failed to create sound device, code(0x%X)", unsigned(Audio::kBufferErrDevice));
        LogPrint("Sound device: %s", error.c_str());
        return false;
    }
    LogPrint("Sound device: %s, %d Hz, %d channels", m_pdSound->GetName().c_str(), m_pdSound->GetSampleRate(),
             m_pdSound->GetOutputChannels());
    // Points into the device that m_pdSound owns, so it must be cleared before that is reset.
    m_pdListener = m_pdSound.get();
    // -1 means that there is nothing to put back; the old setting is saved only when a speaker
    // kind is requested.
    m_SavedSpeakerConfig = -1;
    if (speakerKind != 0) {
        m_SavedSpeakerConfig = m_pdSound->GetSpeakerConfig();
        m_pdSound->SetSpeakerConfig(SpeakerConfigOf(speakerKind));
    }
    ZINT_ASSERT_TEXT(m_pdListener != nullptr, "m_pdListener");
    return true;
}

// May be called again, as the destructor does: without a device the restoring step is skipped. The
// listener and its device pointer are dropped while the device still exists.
void AudioServerDS7::Shutdown()
{
    ZINT_ASSERT_TEXT(m_lSounds == nullptr, "m_lSounds == NULL");
    ZINT_ASSERT_TEXT(m_lStreams == nullptr, "m_lStreams == NULL");
    SetListener(nullptr);
    m_pdListener = nullptr;
    if (m_pdSound) {
        // The old speaker setting has to be written back before the reset, since it goes through
        // the device.
        if (m_SavedSpeakerConfig != -1)
            m_pdSound->SetSpeakerConfig(uint32_t(m_SavedSpeakerConfig));
        m_SavedSpeakerConfig = -1;
        m_pdSound.reset();
    }
    AudioStreamDS7::EndThread();
    // Flushed after the thread has been told to end, so that messages it posted until then are not
    // left over.
    AudioStreamDS7::FlushThreadMessages();
}

// Returns null before a successful Init. The listener keeps a plain pointer to the device, so it
// must not be used after Shutdown.
IAudioListener* AudioServerDS7::CreateListener()
{
    return m_pdListener ? new AudioListenerDS7(m_pdListener) : nullptr;
}

// An unknown kind keeps the current choice. Kind 0 stores a default Guid, which matches none of
// the three in Get3DAlgorithm and is therefore reported as 0.
void AudioServerDS7::Set3DAlgorithm(int kind)
{
    switch (kind) {
    case 0: m_3DAlgorithm = Guid{}; break;
    case 1: m_3DAlgorithm = kAlgorithmNoVirtualization; break;
    case 2: m_3DAlgorithm = kAlgorithmHrtfLight; break;
    case 3: m_3DAlgorithm = kAlgorithmHrtfFull; break;
    default: return;
    }
}

int AudioServerDS7::Get3DAlgorithm()
{
    if (m_3DAlgorithm == kAlgorithmNoVirtualization)
        return 1;
    if (m_3DAlgorithm == kAlgorithmHrtfLight)
        return 2;
    if (m_3DAlgorithm == kAlgorithmHrtfFull)
        return 3;
    return 0;
}

ISound* AudioServerDS7::NewSound()
{
    auto* sound = new SoundDS7();
    // Load and Duplicate reach the device through the sound's server, so it is set before the
    // sound is handed out.
    sound->SetServer(this);
    return sound;
}

IAudioStream* AudioServerDS7::NewStream()
{
    auto* stream = new AudioStreamDS7();
    stream->m_RefAudio = this;
    return stream;
}

bool AudioServerDS7::RenderLoopback(float* out, int frames)
{
    if (!IAudioServer::RenderLoopback(out, frames))
        return false;
    // What the block played out is refilled before the next one is mixed, as it would be in real time.
    if (!AudioStreamDS7::WaitForRefills(kRefillWaitMs))
        LogPrint("WARNING: The stream thread did not refill its streams within %d ms", kRefillWaitMs);
    // A timeout above is only logged: the block has already been rendered, so the result stays
    // true.
    AudioStreamDS7::FlushThreadMessages();
    return true;
}

// Flushes stream messages, runs the base update, then sends listener and sound changes as deferred
// settings. A change of the listener affects the distance to every playing 3D sound, so all of
// those get a new attenuation, while otherwise only changed sounds do.
void AudioServerDS7::Update(float seconds)
{
    AudioStreamDS7::FlushThreadMessages();
    IAudioServer::Update(seconds);
    bool changed = false;
    auto* listener = static_cast<AudioListenerDS7*>(m_Listener);
    if (listener) {
        if (!SameBits(GetDistanceFactor(), listener->GetDistanceFactor()) || listener->m_Changed) {
            listener->SetDistanceFactor(GetDistanceFactor());
            // The Doppler and rolloff factors are fixed here, so values set on the listener from
            // outside are replaced before they are sent.
            listener->SetDopplerFactor(1.0f);
            listener->SetRolloffFactor(0.1f);
            listener->Commit(true);
            changed = true;
        }
    }
    // Without a listener, distances are measured from a default Vector3.
    const Vector3 at = listener ? listener->GetPosition() : Vector3{};
    for (ISound* s = m_lPlaySounds; s; s = s->m_lPlayNext) {
        auto* sound = static_cast<SoundDS7*>(s);
        if (!changed && !sound->m_Changed)
            continue;
        // When only the listener moved, the sound's own record is still valid and is not sent
        // again.
        if (sound->m_Changed)
            sound->Apply3D(true);
        if (sound->m_Flags & SOUND_3D) {
            const Audio::Buffer3DParams& r = sound->m_3DBuffer;
            const float distance = (FromRecord(r.position) - at).GetLength();
            // The attenuation has to be stored before ApplyVolume, which is called to bring it
            // into the buffer's volume.
            sound->m_Attenuation = DistanceAttenuation(distance, r.minDistance, r.maxDistance);
            sound->ApplyVolume();
            sound->m_Distance = distance;
        }
    }
    // One commit at the end makes the listener and all sounds move at the same moment rather than
    // one after another.
    if (m_pdSound)
        m_pdSound->CommitDeferredSettings();
}

// ---- SoundDS7 ----

SoundDS7::~SoundDS7()
{
    ZINT_ASSERT_TEXT(m_nRefCount == 0, "m_nRefCount == 0");
    ReleaseBuffers();
}

// Gives a new or duplicated 3D buffer known values instead of those of its predecessor. The
// changed mark makes the next Apply3D send them, so the device's buffer matches the record.
void SoundDS7::Reset3DRecord()
{
    m_3DBuffer = Audio::Buffer3DParams{};
    m_3DBuffer.coneOrientation = {0.0f, 0.0f, -1.0f};
    m_3DBuffer.minDistance = 1.0f;
    m_3DBuffer.maxDistance = 1e9f;
    m_3DBuffer.mode = Audio::kMode3DNormal;
    m_Changed = true;
}

// Replaces the sound's data with the decoded contents of a file. The old buffer is released first,
// so a failed load does not bring it back. Name, flags and duration are set only after the data is
// in place.
bool SoundDS7::Load(const char* name, uint32_t flags)
{
    ReleaseBuffers();
    Audio::Device* device = m_RefAudio ? m_RefAudio->GetDevice() : nullptr;
    if (!name || !device)
        return false;
    std::unique_ptr<StreamDecoder> decoder = CreateStreamDecoder(name);
    if (!decoder)
        return false;
    const std::string gamePath = std::string("game:") + name;
    String resolved;
    ResolvePathToString(gamePath.c_str(), resolved);
    if (resolved.GetLength() > kMaxPath || !decoder->Open(resolved.GetText()))
        return false;
    const uint32_t length = decoder->GetLength();
    // Turned away before any decoding, going by the length that the file claims.
    if (length <= 3 || length > kMaxSampleBytes || ((flags & SOUND_CTRLFX) && length < kMinEffectsBytes))
        return false;
    const WaveFormat format = decoder->GetFormat();

    // The data is decoded before the buffer is made, so a file that claims more than it holds gets a
    // buffer of what it holds.
    std::vector<uint8_t> data;
    // Reserves at most 1 MiB up front, so a false length in the file cannot claim a large block
    // before any data has been read.
    data.reserve(std::min<uint32_t>(length, 1u << 20));
    constexpr uint32_t kChunk = 64 * 1024;
    // Grows the vector by up to 64 KiB, reads into the new part and cuts it back to what arrived.
    // A length of 150000 is read as 65536, 65536 and 18928 bytes if each read is full; after a
    // short read the next one continues where it ended.
    while (data.size() < length) {
        const size_t at = data.size();
        data.resize(std::min<size_t>(length, at + kChunk));
        int got = 0;
        // A failed or empty read ends the loop but keeps the data read so far.
        if (!decoder->Read(data.data() + at, int(data.size() - at), got) || got <= 0) {
            data.resize(at);
            break;
        }
        data.resize(at + size_t(got));
    }
    decoder.reset();
    // What was decoded must hold at least one whole sample block and no fewer than 4 bytes.
    if (data.size() < std::max<uint32_t>(format.blockAlign, 4))
        return false;

    Audio::BufferDesc desc;
    desc.caps = BufferCapsOf(flags);
    desc.bytes = uint32_t(data.size());
    desc.format = {format.channels, format.samplesPerSec, format.bitsPerSample};
    int result = Audio::kBufferOk;
    m_pdSoundBuffer = device->CreateSoundBuffer(desc, result);
    if (!ZINT_CHECK_TEXT(m_pdSoundBuffer != nullptr, "m_pdSoundBuffer"))
        return false;
    if (flags & SOUND_3D) {
        // Points to the same object as m_pdSoundBuffer without owning it; being null is how
        // Apply3D knows a sound that is not 3D.
        m_pdSound3D = m_pdSoundBuffer.get();
        ZINT_ASSERT_TEXT(m_pdSound3D != nullptr, "m_pdSound3D");
        Reset3DRecord();
    }
    void *first = nullptr, *second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    if (m_pdSoundBuffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes) != Audio::kBufferOk)
        return false;
    std::memcpy(first, data.data(), firstBytes);
    if (m_pdSoundBuffer->Unlock(first, firstBytes, second, secondBytes) != Audio::kBufferOk)
        return false;
    // A missing byte rate becomes 1 so that the divisions here and in GetTime stay defined. At
    // 176400 bytes per second, 352800 bytes last 2 seconds.
    m_BytesPerSecond = format.avgBytesPerSec ? float(format.avgBytesPerSec) : 1.0f;
    m_Duration = float(desc.bytes) / m_BytesPerSecond;
    m_Name = name;
    m_Flags = flags;
    return true;
}

// Gives the target its own buffer made from this one, without reading the file again. The target
// has to be a SoundDS7 and loses the buffer it had, even if a later step fails.
bool SoundDS7::Duplicate(ISound* target)
{
    auto* out = dynamic_cast<SoundDS7*>(target);
    Audio::Device* device = m_RefAudio ? m_RefAudio->GetDevice() : nullptr;
    if (!out || !m_pdSoundBuffer || !device)
        return false;
    if (out->m_pdSoundBuffer)
        out->ReleaseBuffers();
    if (!ISound::Duplicate(out))
        return false;
    int result = Audio::kBufferOk;
    out->m_pdSoundBuffer = device->DuplicateSoundBuffer(*m_pdSoundBuffer, result);
    if (!out->m_pdSoundBuffer)
        return false;
    if (m_Flags & SOUND_3D) {
        out->m_pdSound3D = out->m_pdSoundBuffer.get();
        // The 3D record starts from defaults, so position, velocity, distances and cone are not
        // taken over from this sound.
        out->Reset3DRecord();
    }
    out->m_Changed = true;
    return true;
}

void SoundDS7::ReleaseBuffers()
{
    // Cleared first, so that it never points to a buffer that is already gone.
    m_pdSound3D = nullptr;
    m_pdSoundBuffer.reset();
}

bool SoundDS7::Play(bool looped)
{
    if (!m_pdSoundBuffer || m_pdSoundBuffer->Play(looped) != Audio::kBufferOk)
        return false;
    // The base class is told only after the buffer has really started, so a failed start is not
    // recorded as playing.
    ISound::Play(looped);
    return true;
}

void SoundDS7::Stop()
{
    if (m_pdSoundBuffer)
        m_pdSoundBuffer->Stop();
    ISound::Stop();
}

bool SoundDS7::Rewind() { return m_pdSoundBuffer && m_pdSoundBuffer->SetCurrentPosition(0) == Audio::kBufferOk; }

// Asks the buffer itself, so a sound that has run to its end counts as stopped without a call to
// Stop.
bool SoundDS7::IsPlaying() { return m_pdSoundBuffer && (m_pdSoundBuffer->GetStatus() & Audio::kBufferPlaying); }

float SoundDS7::GetTime()
{
    uint32_t play = 0;
    if (!m_pdSoundBuffer || m_pdSoundBuffer->GetCurrentPosition(&play, nullptr) != Audio::kBufferOk)
        return 0.0f;
    return float(play) / m_BytesPerSecond;
}

// Times past the end wrap around: with a duration of 4 seconds, 9.5 becomes 1.5. A time equal to
// the duration is not wrapped, and negative times go to the start.
bool SoundDS7::SetTime(float seconds)
{
    if (!m_pdSoundBuffer)
        return false;
    if (seconds > m_Duration && m_Duration > 0.0f)
        seconds = std::fmod(seconds, m_Duration);
    return m_pdSoundBuffer->SetCurrentPosition(uint32_t(std::max(0.0f, seconds) * m_BytesPerSecond)) == Audio::kBufferOk;
}

// Zero is passed on to the buffer; only negative values are refused here.
bool SoundDS7::SetFrequency(int frequency)
{
    return m_pdSoundBuffer && frequency >= 0 && m_pdSoundBuffer->SetFrequency(uint32_t(frequency)) == Audio::kBufferOk;
}

int SoundDS7::GetFrequency() { return m_pdSoundBuffer ? int(m_pdSoundBuffer->GetFrequency()) : 0; }

// Works only for sounds loaded with SOUND_CTRLVOLUME. A volume of 0.5 is stored as -2500
// hundredths of a decibel, and GetVolume turns that back into 0.5.
bool SoundDS7::SetVolume(float volume)
{
    ZINT_ASSERT_TEXT(volume >= 0.0f && volume <= 1.0f, "f >= 0.0f && f <= 1.0f");
    if (!m_pdSoundBuffer || !(m_Flags & SOUND_CTRLVOLUME))
        return false;
    return m_pdSoundBuffer->SetVolume(HundredthsOfLevel(volume)) == Audio::kBufferOk;
}

float SoundDS7::GetVolume()
{
    if (!m_pdSoundBuffer || !(m_Flags & SOUND_CTRLVOLUME))
        return 0.0f;
    // A stored level of -5000 or lower reads back as 0.
    return 1.0f - std::clamp(float(m_pdSoundBuffer->GetVolume()) / -5000.0f, 0.0f, 1.0f);
}

bool SoundDS7::SetPan(int pan) { return m_pdSoundBuffer && m_pdSoundBuffer->SetPan(pan) == Audio::kBufferOk; }
int SoundDS7::GetPan() const { return m_pdSoundBuffer ? m_pdSoundBuffer->GetPan() : 0; }

// Like the setters below, this only updates the record; the buffer follows when Update calls
// Apply3D. The getters read the record and so return a new value before the device has it.
void SoundDS7::SetPosition(float x, float y, float z) { Store(m_3DBuffer.position, ToRecord(x, y, z), m_Changed); }
Vector3 SoundDS7::GetPosition() const { return FromRecord(m_3DBuffer.position); }
void SoundDS7::SetVelocity(float x, float y, float z) { Store(m_3DBuffer.velocity, ToRecord(x, y, z), m_Changed); }
Vector3 SoundDS7::GetVelocity() const { return FromRecord(m_3DBuffer.velocity); }
void SoundDS7::SetConeOrientation(float x, float y, float z) { Store(m_3DBuffer.coneOrientation, ToRecord(x, y, z), m_Changed); }
Vector3 SoundDS7::GetConeOrientation() const { return FromRecord(m_3DBuffer.coneOrientation); }

void SoundDS7::SetMinMaxDistance(float minimum, float maximum)
{
    Store(m_3DBuffer.minDistance, minimum, m_Changed);
    Store(m_3DBuffer.maxDistance, maximum, m_Changed);
}

void SoundDS7::GetMinMaxDistance(float& minimum, float& maximum) const
{
    minimum = m_3DBuffer.minDistance;
    maximum = m_3DBuffer.maxDistance;
}

// Passes the position straight to the buffer and leaves m_Changed alone, so this call by itself
// does not make Update send the whole record or work out a new attenuation. SetVelocityNow works
// the same way.
void SoundDS7::SetPositionNow(float x, float y, float z)
{
    m_3DBuffer.position = ToRecord(x, y, z);
    if (m_pdSound3D)
        m_pdSound3D->Set3DPosition(m_3DBuffer.position, true);
}

void SoundDS7::SetVelocityNow(float x, float y, float z)
{
    m_3DBuffer.velocity = ToRecord(x, y, z);
    if (m_pdSound3D)
        m_pdSound3D->Set3DVelocity(m_3DBuffer.velocity, true);
}

// Angles arrive in radians and are kept as whole degrees, cut off rather than rounded. An angle of
// 1.0 is 57.3 degrees, is stored as 57 and is returned by GetConeAngles as about 0.995. Negative
// angles become 0.
void SoundDS7::SetConeAngles(float inside, float outside)
{
    auto degrees = [](float radians) { return uint32_t(std::max(0.0f, radians) / kPi * 180.0f); };
    Store(m_3DBuffer.insideConeAngle, degrees(inside), m_Changed);
    Store(m_3DBuffer.outsideConeAngle, degrees(outside), m_Changed);
}

void SoundDS7::GetConeAngles(float& inside, float& outside) const
{
    inside = float(m_3DBuffer.insideConeAngle) / 180.0f * kPi;
    outside = float(m_3DBuffer.outsideConeAngle) / 180.0f * kPi;
}

void SoundDS7::SetConeOutsideVolume(float volume)
{
    // Keeps the volume as given, because the record holds only the converted level, for example
    // -2500 for 0.5.
    m_ConeOutsideVolume = volume;
    Store(m_3DBuffer.coneOutsideVolume, HundredthsOfLevel(volume), m_Changed);
}

// Sends the whole record in one call. Returns false for a sound without a 3D buffer, leaving its
// mark set, and true without any call when nothing has changed.
bool SoundDS7::Apply3D(bool deferred)
{
    if (!m_pdSound3D)
        return false;
    if (!m_Changed)
        return true;
    const bool ok = m_pdSound3D->Set3DParameters(m_3DBuffer, deferred) == Audio::kBufferOk;
    // Cleared whatever the device answered, so the record is sent again only after another change.
    m_Changed = false;
    return ok;
}

} // namespace Zint
