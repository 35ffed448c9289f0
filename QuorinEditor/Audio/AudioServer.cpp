/*
 * Keeps the bookkeeping shared by the audio back ends in three linked lists: loaded sounds,
 * playing sounds and open streams. LoadSound first tries to duplicate a loaded sound of the same
 * name and reads the data only when that fails. A sound's Play and Stop enter and leave the play
 * list through its server, so the server pointer has to be set first. Changes to the play list
 * happen under its spin lock, and Update drops sounds that have ended. Release goes back to the
 * server, which deletes a sound once no further references are counted.
 */
#include "Audio/AudioServer.h"

#include "Audio/AudioServer2.h"
#include "Audio/AudioServerDS7.h"

#include "Kernel/ListClass.h"
#include "Kernel/Report.h"
#include "Platform/audio/AudioDevice.h"

#include <algorithm>
#include <strings.h>

namespace Zint {

namespace {

using SoundLinks = ListDetail::Links<ISound, &ISound::m_Next, &ISound::m_Prev>;
using PlayLinks = ListDetail::Links<ISound, &ISound::m_lPlayNext, &ISound::m_lPlayPrev>;
using StreamLinks = ListDetail::Links<IAudioStream, &IAudioStream::m_Next, &IAudioStream::m_Prev>;
constexpr ListDetail::CheckTexts kSoundTexts = {"pSound->m_Next == NULL", "m_lSounds == m_lSoundsEnd", "m_lSoundsEnd",
                                                "pSound == m_lSounds", "pSound == m_lSoundsEnd"};
constexpr ListDetail::CheckTexts kPlayTexts = {"pSound->m_lPlayNext == NULL", "m_lPlaySoundsEnd == NULL",
                                               "m_lPlaySoundsEnd", "pSound == m_lPlaySounds", "pSound == m_lPlaySoundsEnd"};
constexpr ListDetail::CheckTexts kStreamTexts = {"pStream->m_Next == NULL", "m_lStreamsEnd == NULL", "m_lStreamsEnd",
                                                 "pStream == m_lStreams", "pStream == m_lStreamsEnd"};

} // namespace

// ---- ISound ----

bool ISound::Play(bool looped)
{
    (void)looped;
    // A sound without a server is not listed anywhere, yet the base still reports success.
    if (m_RefAudio)
        m_RefAudio->AddToPlayList(this);
    return true;
}

void ISound::Stop()
{
    if (m_RefAudio)
        m_RefAudio->RemoveFromPlayList(this);
}

ISound::~ISound()
{
    ZINT_ASSERT_TEXT(m_nRefCount == 0, "m_nRefCount == 0");
    // A sound deleted while listed would leave its server's play list pointing at freed memory.
    if (m_RefAudio && IsInPlayList())
        m_RefAudio->RemoveFromPlayList(this);
}

bool ISound::Duplicate(ISound* target)
{
    if ((m_Flags & SOUND_CTRLFX) || !target)
        return false;
    target->m_BytesPerSecond = m_BytesPerSecond;
    target->m_Duration = m_Duration;
    target->m_Flags = m_Flags;
    target->m_OwnVolume = m_OwnVolume;
    target->m_Name = m_Name;
    target->m_RefAudio = m_RefAudio;
    // The flag is cleared without unlinking, so the target must not be in a play list; the check
    // below holds callers to that.
    target->m_InPlayList = false;
    target->m_Changed = false;
    ZINT_ASSERT_TEXT(!target->m_lPlayNext && !target->m_lPlayPrev, "outSnd->m_lPlayNext == NULL");
    return true;
}

void ISound::SetVolumeCurve(int curve)
{
    if (!ZINT_CHECK_TEXT(curve >= 0 && curve < NUM_VOLUME_CURVE, "curve < NUM_VOLUME_CURVE"))
        return;
    m_VolumeCurve = uint8_t(curve);
    m_Changed = true;
}

void ISound::SetRegion(float x, float y, float z, float radius)
{
    m_RegionCentre = {x, y, z};
    m_RegionRadius = radius;
    m_HasRegion = radius > 0.01f;
    m_Changed = true;
}

void ISound::Release()
{
    // This may delete the sound, so the caller must not touch it afterwards. Without a server
    // nothing is freed.
    if (ZINT_CHECK_TEXT(m_RefAudio, "m_RefAudio"))
        m_RefAudio->ReleaseSound(this);
}

// ---- IAudioServer ----

IAudioServer::~IAudioServer() = default;

void IAudioServer::SetListener(IAudioListener* listener)
{
    if (listener == m_Listener)
        return;
    // The old listener is written to here, so it must still exist when it is replaced. Detach it
    // with null before destroying it.
    if (m_Listener)
        m_Listener->m_Attached = false;
    m_Listener = listener;
    if (listener) {
        listener->m_Attached = true;
        listener->m_Changed = true;
    }
}

IAudioStream* IAudioServer::OpenStream(const char* name, uint32_t flags)
{
    IAudioStream* stream = NewStream();
    if (!stream)
        return nullptr;
    stream->m_RefAudio = this;
    // A null name skips Open and yields a listed but unopened stream. After a failed Open the
    // stream is not yet in the list, which DeleteStream allows for.
    if (name && !stream->Open(name, flags)) {
        DeleteStream(stream);
        return nullptr;
    }
    StreamLinks::AddTail(m_lStreams, m_lStreamsEnd, stream, kStreamTexts);
    return stream;
}

void IAudioServer::DeleteStream(IAudioStream* stream)
{
    if (!stream)
        return;
    // A deleted stream left in the list would leave the list pointing at freed memory.
    bool listed = stream == m_lStreams;
    for (IAudioStream* s = m_lStreams; s && !listed; s = s->m_Next)
        listed = s == stream;
    if (listed)
        StreamLinks::Remove(m_lStreams, m_lStreamsEnd, stream, kStreamTexts);
    delete stream;
}

bool IAudioServer::RenderLoopback(float* out, int frames)
{
    Audio::Device* device = GetDevice();
    return device && device->Render(out, frames);
}

float DistanceAttenuation(float distance, float minimum, float maximum)
{
    const float span = maximum - minimum;
    // This also catches a maximum below the minimum and avoids dividing by zero. Otherwise, with
    // 10 and 50, a distance of 20 gives 1 - 10 / 40 = 0.75.
    if (span < 0.01f)
        return 1.0f;
    return std::clamp(1.0f - (distance - minimum) / span, 0.0f, 1.0f);
}

ISound* IAudioServer::LoadSound(const char* name, uint32_t flags)
{
    ISound* result = nullptr;
    // Names match without regard to case, and a null name goes straight to Load. If a match
    // refuses to be duplicated, as the base does for SOUND_CTRLFX, the search goes on and may end
    // in a fresh load.
    for (ISound* s = m_lSounds; s && !result && name; s = s->m_Next) {
        if (strcasecmp(s->GetName().c_str(), name) != 0)
            continue;
        ISound* copy = NewSound();
        if (!copy)
            break;
        copy->SetServer(this);
        if (s->Duplicate(copy))
            result = copy;
        else
            copy->Release();
    }
    if (!result) {
        result = NewSound();
        if (!result)
            return nullptr;
        result->SetServer(this);
        if (!result->Load(name, flags)) {
            DeleteSound(result);
            return nullptr;
        }
    }
    // Replaces the volume that Duplicate took from the original, so copies and fresh loads both
    // start at the server's sound volume.
    result->m_OwnVolume = m_SoundVolume;
    result->ApplyVolume();
    SoundLinks::AddTail(m_lSounds, m_lSoundsEnd, result, kSoundTexts);
    return result;
}

void IAudioServer::ReleaseSound(ISound* sound)
{
    if (!ZINT_CHECK_TEXT(sound, "pSound"))
        return;
    // The count holds references beyond the first: at 2, two calls only lower it and the third
    // deletes the sound.
    if (sound->m_nRefCount > 0) {
        --sound->m_nRefCount;
        return;
    }
    bool listed = sound == m_lSounds;
    for (ISound* s = m_lSounds; s && !listed; s = s->m_Next)
        listed = s == sound;
    if (listed)
        SoundLinks::Remove(m_lSounds, m_lSoundsEnd, sound, kSoundTexts);
    DeleteSound(sound);
}

void IAudioServer::AddToPlayList(ISound* sound)
{
    if (!ZINT_CHECK_TEXT(sound != nullptr, "pSound != NULL"))
        return;
    m_PlayListLock.Lock();
    // Tested under the lock, so adding a listed sound again changes nothing. The flag is set only
    // after linking, so a thread that reads it as true also sees the links.
    if (!sound->IsInPlayList()) {
        PlayLinks::AddTail(m_lPlaySounds, m_lPlaySoundsEnd, sound, kPlayTexts);
        sound->m_InPlayList.store(true, std::memory_order_release);
    }
    m_PlayListLock.Unlock();
}

void IAudioServer::RemoveFromPlayList(ISound* sound)
{
    if (!ZINT_CHECK_TEXT(sound != nullptr, "pSound != NULL"))
        return;
    m_PlayListLock.Lock();
    if (sound->IsInPlayList()) {
        PlayLinks::Remove(m_lPlaySounds, m_lPlaySoundsEnd, sound, kPlayTexts);
        sound->m_InPlayList.store(false, std::memory_order_release);
    }
    m_PlayListLock.Unlock();
}

void IAudioServer::Update(float seconds)
{
    (void)seconds;
    for (ISound* s = m_lPlaySounds; s;) {
        // The next pointer is read before the sound can be unlinked. RemoveFromPlayList takes the
        // spin lock itself and would wait forever if this thread already held it.
        ISound* next = s->m_lPlayNext;
        if (!s->IsPlaying())
            RemoveFromPlayList(s);
        s = next;
    }
}

std::unique_ptr<IAudioServer> CreateAudioServer(int kind)
{
    switch (kind) {
    case 0:
    case 2: return std::make_unique<AudioServer2>();
    case 1: return std::make_unique<AudioServerDS7>();
    default: return nullptr;
    }
}

} // namespace Zint
