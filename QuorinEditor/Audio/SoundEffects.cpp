// The sound manager's running effects: handles, starting, the per-update walk with fades, rooms and
// range, pause and resume, and the live settings.
#include "Audio/SoundManager.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/ListClass.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <cstdlib>

namespace Zint {

namespace {

constexpr int kMaxEffects = 0x10000;   // the handle's index is 16 bits wide
// Fifteen bits above the 16-bit index keep handles non-negative: the largest is 0x7FFFFFFF.
// FindEffect relies on this when it refuses negative values.
constexpr int kMaxGeneration = 0x7FFF;

using EffectLinks = ListDetail::Links<SoundEffect, &SoundEffect::next, &SoundEffect::prev>;
constexpr ListDetail::CheckTexts kEffectTexts = {"s->next == NULL", "s_SoundEffects.End == NULL", "s_SoundEffects.End",
                                                 "s->next", "s->prev"};

// SFX_MIX counts as looping because such an effect goes on to another file when one nears its end.
bool Looping(const SoundEffectDesc& d) { return (d.flags & (SFX_LOOPED | SFX_MIX)) != 0; }

} // namespace

// ---- records and handles ----

SoundEffect* SoundManager::AllocEffect()
{
    SoundEffect* e = m_EffectPool ? m_EffectPool->Alloc() : nullptr;
    if (!ZINT_CHECK_TEXT(e != nullptr, "s"))
        return nullptr;
    // A record gets its table slot on first use and keeps it when the pool hands it out again, so
    // the table grows with the number of distinct records, not with starts.
    if (e->index < 0) {
        if (int(m_EffectTable.size()) >= kMaxEffects) {
            m_EffectPool->Free(e);
            return nullptr;
        }
        e->index = int(m_EffectTable.size());
        m_EffectTable.push_back(e);
    }
    // Everything is reset except the index and the generation. Losing the generation would let
    // handles from an earlier use match again.
    const int index = e->index, generation = e->generation;
    *e = SoundEffect{};
    e->index = index;
    e->generation = generation;
    return e;
}

// The generation runs from 1 to 0x7FFF and then wraps: 5 becomes 6, and 0x7FFF becomes 1. Clearing
// Storage makes FindEffect refuse the record while it lies in the pool.
void SoundManager::FreeEffect(SoundEffect* e)
{
    // A handle of the record's earlier use is refused from now on.
    e->generation = e->generation % kMaxGeneration + 1;
    e->running = false;
    e->Storage = nullptr;
    m_EffectPool->Free(e);
}

SoundEffect* SoundManager::FindEffect(int handle) const
{
    if (handle < 0)
        return nullptr;
    // The low 16 bits are the table index, the bits above them the generation: 0x00030005 means
    // slot 5, third generation.
    const size_t index = size_t(handle & 0xFFFF);
    if (index >= m_EffectTable.size())
        return nullptr;
    SoundEffect* e = m_EffectTable[index];
    return e->generation == (handle >> 16) && e->Storage ? e : nullptr;
}

// Gives the record back to the cache without stopping it. Callers that want silence stop the sound
// first; the SFX_MIX overlap depends on it playing on. Once unlocked, the record can be removed by
// the sweep in Update.
void SoundManager::DropSound(SoundEffect& e)
{
    if (!e.Sound)
        return;
    e.Sound->m_Locked = false;
    e.Sound->m_InUse = false;
    e.Sound = nullptr;
}

// Compares squares to save a root. The limit comes from the description, and a distance exactly on
// it is still in range.
bool SoundManager::OutOfRange(const SoundEffect& e, const Vector3& listener) const
{
    return (e.position - listener).GetSquaredLength() > e.desc->maxDistanceSquared;
}

// ---- starting ----

void SoundManager::InitEffect(SoundEffect& e, const SoundEffectDesc* desc)
{
    e.desc = desc;
    e.Sound = nullptr;
    // No file chosen yet: with -1 the random pick in StartEffectSound accepts whichever file it
    // draws first.
    e.CurrentSound = -1;
    e.running = true;
    e.restartPending = false;
    e.IsPaused = false;
    e.StateFlags = 0;
    e.fadeLevel = 1.0f;
    if (desc->flags & SFX_AMBIENT_EFFECT)
        e.StateFlags |= FS_AMBINET;
}

// A valid handle does not mean that something is heard: the effect may be waiting out of range, or
// its sound may have failed to load. In the second case the next Update finds no sound and removes
// it.
int SoundManager::StartSoundEffect(const SoundEffectDesc* desc, const Vector3* position)
{
    if (!m_Audio || !desc || desc->sounds.empty())
        return kNoEffect;
    SoundEffect* e = AllocEffect();
    if (!e)
        return kNoEffect;
    InitEffect(*e, desc);
    e->room = 0;
    PlaceEffect(*e, position);
    EffectLinks::AddTail(m_EffectsStart, m_EffectsEnd, e, kEffectTexts);
    // FindEffect needs Storage, so the handle works from here on, once the effect is linked into
    // the list.
    e->Storage = &m_EffectsStart;
    ++m_NumSoundEffects;
    return Handle(*e);
}

void SoundManager::PlaceEffect(SoundEffect& e, const Vector3* position)
{
    if (e.StateFlags & FS_AMBINET) {
        StartEffectSound(e, 1.0f);
        return;
    }
    const SoundEffectDesc& d = *e.desc;
    e.basePosition = position ? *position : Vector3::Zero;
    e.spreadOffset = Vector3::Zero;
    // The difference of two draws centres the offset on the base position and favours small
    // offsets. With a = 0.75, b = 0.25 and a region of 10 the axis moves by 5; equal draws give 0.
    // The offset is kept for later moves.
    if (d.flags & SFX_REGION)
        for (int axis = 0; axis < 3; ++axis) {
            const float a = float(m_Random()) / 32767.0f;
            const float b = float(m_Random()) / 32767.0f;
            e.spreadOffset[axis] = (a - b) * d.region[axis];
        }
    e.position = e.basePosition + e.spreadOffset;
    if ((d.flags & SFX_USEROOM) && e.room != m_CurrentRoom)
        e.StateFlags |= FS_MUTED_BY_ROOM;
    const Vector3 listener = m_Listener ? m_Listener->GetPosition() : Vector3::Zero;
    // Nothing is loaded for an effect that cannot be heard yet. It waits with restartPending set,
    // and UpdateEffect starts it when it comes into range.
    if ((e.StateFlags & FS_MUTED_BY_ROOM) || OutOfRange(e, listener)) {
        e.resumeTime = 0.0f;
        e.countdown = 0.0f;
        e.restartPending = true;
        return;
    }
    StartEffectSound(e, 1.0f);
}

// Picks a file of the description and plays it, or begins a silence. On failure e.Sound stays
// null, which UpdateEffect takes as the end of the effect unless a silence is running.
void SoundManager::StartEffectSound(SoundEffect& e, float fadeLevel)
{
    DropSound(e);
    const SoundEffectDesc& d = *e.desc;
    const int files = int(d.sounds.size());
    if (files == 0)
        return;
    int index = 0;
    // With SFX_USEID the current file is kept, or the first one taken if none is set. Otherwise
    // draws repeat until the file differs from the last one, which can end just because there are
    // at least two.
    if (d.flags & SFX_USEID)
        index = e.CurrentSound >= 0 && e.CurrentSound < files ? e.CurrentSound : 0;
    else if (files > 1)
        do
            index = m_Random() % files;
        while (index == e.CurrentSound);
    e.CurrentSound = index;
    const std::string& name = d.sounds[size_t(index)];
    const bool ambient = (e.StateFlags & FS_AMBINET) != 0;
    // An entry such as "$5" is a pause, not a file: it sets a countdown of 5 seconds. For an
    // ambient effect this holds with SFX_MIX alone; without it the text is taken as a file name.
    if (!name.empty() && name[0] == '$' && (!ambient || (d.flags & SFX_MIX))) {
        e.countdown = float(std::atoi(name.c_str() + 1));
        e.StateFlags |= FS_SILENCE;
        return;
    }
    const bool freq = (d.flags & SFX_CTRLFREQ) != 0, looped = (d.flags & SFX_LOOPED) != 0;
    const bool reverb = (d.flags & SFX_REVERB) != 0, music = (d.flags & SFX_BACKGROUND) != 0;
    BaseSound* record = nullptr;
    if (ambient) {
        record = LoadSound(name.c_str(), false, freq, d.cacheLifetime, d.volume, true, looped, reverb, music,
                           int(d.volumeCurve), d.reverbLevel);
    } else {
        const bool ambience = (d.flags & SFX_AMBIENT) != 0;
        record = LoadSound(name.c_str(), !ambience, freq, d.cacheLifetime, d.volume, ambience, looped, reverb, music,
                           int(d.volumeCurve), d.reverbLevel);
        if (record) {
            ISound& s = *record->m_pSound;
            s.SetMinMaxDistance(d.minDistance, d.maxDistance);
            s.SetPosition(e.position.x, e.position.y, e.position.z);
            s.SetVelocity(0.0f, 0.0f, 0.0f);
        }
    }
    if (!record)
        return;
    e.Sound = record;
    record->m_InUse = true;
    record->m_Effect = &e;
    ISound& s = *record->m_pSound;
    // The sound's own fade volume is tested too, because a record reused from the cache may still
    // be quiet from an earlier fade.
    if (fadeLevel < 0.99f || s.m_FadeVolume < 0.99f) {
        s.m_FadeVolume = fadeLevel;
        s.ApplyVolume();
    }
    // A cached sound may have stopped somewhere in the middle, so it goes back to the start before
    // playing.
    s.Rewind();
    if (d.flags & SFX_OBSTACLES)
        s.SetRegion(e.regionCentre.x, e.regionCentre.y, e.regionCentre.z, e.regionRadius);
    if (s.Play(looped)) {
        // Locked after a successful start, so the sweep in Update leaves the record alone while
        // the effect holds it.
        record->m_Locked = true;
    } else {
        record->m_InUse = false;
        s.Stop();
        record->m_Locked = false;
        e.Sound = nullptr;
    }
}

// ---- running ----

void SoundManager::FadeEffect(SoundEffect& e, float seconds, bool in)
{
    // Update divides by the duration, so zero must not get into the list.
    if (!ZINT_CHECK_TEXT(seconds > 0.0f, "t>0.0f"))
        return;
    if (!(e.StateFlags & FS_FADING)) {
        m_Fades.push_back({&e, 0.0f, seconds, in ? 1 : 0});
        e.StateFlags |= FS_FADING;
        e.fadeLevel = in ? 0.0f : 1.0f;
        return;
    }
    // A running fade is redirected, not doubled, so an effect has at most one entry. The elapsed
    // time is chosen to continue from the present volume: with 2 seconds and volume 0.25, fading
    // in resumes at 0.5 and fading out at 1.5, and both give 0.25 again.
    for (Fade& f : m_Fades)
        if (f.effect == &e) {
            f.duration = seconds;
            f.in = in ? 1 : 0;
            const float volume = e.Sound ? e.Sound->m_pSound->m_FadeVolume : 0.0f;
            f.elapsed = e.Sound ? (in ? seconds * volume : seconds * (1.0f - volume)) : 0.0f;
        }
}

// Fades point at effect records, so an entry must be gone before its record returns to the pool
// and is used for another effect.
void SoundManager::RemoveFade(SoundEffect& e)
{
    m_Fades.erase(std::remove_if(m_Fades.begin(), m_Fades.end(), [&](const Fade& f) { return f.effect == &e; }),
                  m_Fades.end());
}

// Advances one effect and returns false when it is over, upon which Update stops and frees it.
// Ambient effects just count down silences; positional ones also pass the room and range checks.
// Both then meet at the common end, which handles mixing and natural endings.
bool SoundManager::UpdateEffect(SoundEffect& e, float seconds, const Vector3& listener)
{
    const SoundEffectDesc& d = *e.desc;
    const float level = (e.StateFlags & FS_FADING) ? e.fadeLevel : 1.0f;
    if (e.StateFlags & FS_AMBINET) {
        if (e.StateFlags & FS_SILENCE) {
            e.countdown -= seconds;
            if (e.countdown >= 0.0f)
                return true;
            e.countdown = 0.0f;
            e.StateFlags &= ~FS_SILENCE;
            e.restartPending = false;
            StartEffectSound(e, 1.0f);
        }
    } else {
        if (e.StateFlags & FS_SILENCE) {
            e.countdown -= seconds;
            if (e.countdown >= 0.0f)
                return true;
            e.countdown = 0.0f;
            // A positional effect is not started right here. The flag sends it through the room
            // and range checks below, so the next file stays silent if the listener has gone.
            e.restartPending = true;
            e.StateFlags &= ~FS_SILENCE;
        }
        // The flag flips at once while the volume takes a second to follow; the flag also keeps
        // the fade from being requested again on the next update.
        if (d.flags & SFX_USEROOM) {
            const bool muted = (e.StateFlags & FS_MUTED_BY_ROOM) != 0;
            if (e.room == m_CurrentRoom && muted) {
                FadeEffect(e, 1.0f, true);
                e.StateFlags &= ~FS_MUTED_BY_ROOM;
            } else if (e.room != m_CurrentRoom && !muted) {
                FadeEffect(e, 1.0f, false);
                e.StateFlags |= FS_MUTED_BY_ROOM;
            }
        }
        ISound* s = e.Sound ? e.Sound->m_pSound : nullptr;
        if (OutOfRange(e, listener) || (e.StateFlags & FS_MUTED_BY_ROOM)) {
            // While a fade runs, the sound keeps playing at the fade level even though it is out
            // of range or muted. It is stopped after Update has cleared FS_FADING.
            if (e.StateFlags & FS_FADING) {
                if (s) {
                    s->m_FadeVolume = e.fadeLevel;
                    s->ApplyVolume();
                    e.Sound->m_Locked = true;
                }
                return true;
            }
            if (e.restartPending) {
                // The time the effect would have reached keeps counting while it is out of range.
                e.countdown += seconds;
                // A one-shot sound that would have ended meanwhile is finished: stopped at 2 of 5
                // seconds, it is dropped after more than 3 seconds away. Without a loaded sound
                // the length is unknown, so the effect goes on waiting.
                if (s && s->GetDuration() < e.resumeTime + e.countdown && !Looping(d)) {
                    DropSound(e);
                    return false;
                }
                return true;
            }
            if (s) {
                if (s->IsInPlayList())
                    s->Stop();
                // A looping effect gives its sound back and later starts afresh. A one-shot keeps
                // its record locked against the cache sweep and remembers where it was.
                if (Looping(d)) {
                    DropSound(e);
                } else {
                    e.Sound->m_Locked = true;
                    e.resumeTime = s->GetTime();
                }
            }
            e.restartPending = true;
            e.countdown = 0.0f;
            return true;
        }
        // Back in range. A looping effect starts a file from its beginning; a one-shot continues
        // at the time it would have reached, including the time away.
        if (e.restartPending) {
            if (Looping(d)) {
                StartEffectSound(e, level);
            } else {
                e.countdown += seconds;
                const float at = e.resumeTime + e.countdown;
                if (!s) {
                    // Started out of range: its sound is loaded now and starts where it would be.
                    StartEffectSound(e, level);
                    s = e.Sound ? e.Sound->m_pSound : nullptr;
                    // The length is known just after loading, so the check for a sound that would
                    // already be over comes here.
                    if (s && at > s->GetDuration()) {
                        s->Stop();
                        DropSound(e);
                        return false;
                    }
                    if (s)
                        s->SetTime(at);
                } else {
                    e.Sound->m_Locked = false;
                    if (at > s->GetDuration()) {
                        DropSound(e);
                        return false;
                    }
                    s->SetTime(at);
                    s->m_FadeVolume = level;
                    s->ApplyVolume();
                    if (d.flags & SFX_OBSTACLES)
                        s->SetRegion(e.regionCentre.x, e.regionCentre.y, e.regionCentre.z, e.regionRadius);
                    if (!s->Play(false)) {
                        DropSound(e);
                        return false;
                    }
                    e.Sound->m_Locked = true;
                }
            }
            // Cleared even if the start failed: with no sound and no silence the common end below
            // then finishes the effect.
            e.restartPending = false;
        } else if (s && s->m_FadeVolume != level) {
            // ApplyVolume is called just when the level differs from what the sound has.
            s->m_FadeVolume = level;
            s->ApplyVolume();
        }
    }
    // Common end.
    if (!e.Sound)
        return (e.StateFlags & FS_SILENCE) != 0;
    ISound& s = *e.Sound->m_pSound;
    if (d.flags & SFX_MIX) {
        // With a duration of 30 and a mixDuration of 4, the next file starts at 26 and overlaps
        // the last 4 seconds. The play list test covers a sound that ended before that point was
        // noticed.
        if (s.GetTime() >= s.GetDuration() - d.mixDuration || !s.IsInPlayList()) {
            // The sound plays out on its own while the next file starts.
            DropSound(e);
            StartEffectSound(e, (e.StateFlags & FS_FADING) ? e.fadeLevel : 1.0f);
        }
        return true;
    }
    if (s.IsInPlayList())
        return true;
    DropSound(e);
    return false;
}

// The order matters: the listener's room and the fades come first because UpdateEffect reads both.
// The cache sweep follows, when finished effects have let go of their sounds, and the audio server
// runs last on the resulting state.
void SoundManager::Update(float seconds)
{
    if (!m_Audio)
        return;
    const Vector3 listener = m_Listener ? m_Listener->GetPosition() : Vector3::Zero;
    if (m_Listener && m_Listener->m_RoomId != m_CurrentRoom)
        m_CurrentRoom = m_Listener->m_RoomId;

    // Runs backwards because a finished entry is overwritten by the last one, which has then
    // already been handled in this pass.
    for (size_t i = m_Fades.size(); i-- > 0;) {
        Fade& f = m_Fades[i];
        f.elapsed += seconds;
        // After 0.5 of 2 seconds a fade in is at 0.25 and a fade out at 0.75. The unclamped value
        // decides the end, so a fade finishes once its time is exceeded, not merely reached.
        const float raw = f.in ? f.elapsed / f.duration : 1.0f - f.elapsed / f.duration;
        const float level = std::clamp(raw, 0.0f, 1.0f);
        const bool finished = f.in ? raw > 1.0f : raw < 0.0f;
        SoundEffect& e = *f.effect;
        // UpdateEffect does not apply fade levels to a playing ambient sound, so it is done here.
        // Positional effects just get the level stored. An ambient effect that has faded out loses
        // its sound, and unless it is paused or in a silence the walk below then removes it.
        if (e.StateFlags & FS_AMBINET) {
            if (!f.in && finished) {
                if (e.Sound) {
                    e.Sound->m_pSound->Stop();
                    DropSound(e);
                }
            } else if (e.Sound) {
                e.Sound->m_pSound->m_FadeVolume = level;
                e.Sound->m_pSound->ApplyVolume();
            }
        } else {
            e.fadeLevel = level;
        }
        if (finished) {
            e.StateFlags &= ~FS_FADING;
            m_Fades[i] = m_Fades.back();
            m_Fades.pop_back();
        }
    }

    for (SoundEffect* e = m_EffectsStart; e;) {
        // Read ahead, because StopSoundEffect unlinks the record and returns it to the pool.
        // Paused effects are skipped, so their countdowns stand still.
        SoundEffect* next = e->next;
        if (!e->IsPaused && !UpdateEffect(*e, seconds, listener))
            StopSoundEffect(Handle(*e));
        e = next;
    }

    // The cache sweep: idle sounds go after their lifetime.
    std::vector<BaseSound*>& records = m_SweepScratch;
    // Records are collected before deleting, since removing one during the walk would break the
    // chain being followed. The vector is a member, so its memory is reused.
    records.clear();
    for (BaseSound* first = m_BucketHead[0]; first; first = first->m_Next)
        for (BaseSound* r = first; r; r = r->m_NextDup)
            records.push_back(r);
    for (BaseSound* r : records) {
        // A lifetime of -1 keeps a sound for good; locked and playing sounds are passed over.
        if (r->m_Locked || r->m_CacheLifetime == -1.0f || r->m_pSound->IsInPlayList())
            continue;
        if (r->m_CacheLifetime == 0.0f) {
            DeleteSound(r);
        } else if (r->m_IdleTime == -1.0f) {
            // -1 means the idle clock has not started, and the first idle sweep just sets it to 0.
            // With a lifetime of 2 and steps of 0.5, the sixth sweep reaches 2.5 and deletes the
            // sound.
            r->m_IdleTime = 0.0f;
        } else {
            r->m_IdleTime += seconds;
            if (r->m_IdleTime > r->m_CacheLifetime)
                DeleteSound(r);
        }
    }
    m_Audio->Update(seconds);
}

// ---- pause, resume, stop ----

void SoundManager::PauseAll()
{
    if (m_Paused)
        return;
    for (SoundEffect* e = m_EffectsStart; e; e = e->next) {
        if (e->StateFlags & FS_PAUSED)
            continue;
        if (e->Sound) {
            ZINT_ASSERT_TEXT(e->Sound->m_Locked, "startEffect->Sound->m_Locked");
            ISound& s = *e->Sound->m_pSound;
            e->resumeTime = s.GetTime();
            // Asked before Stop, which would otherwise hide that the sound was playing. ResumeAll
            // restarts just the sounds marked here, so an effect silent out of range stays silent.
            if (s.IsInPlayList())
                e->StateFlags |= FS_WAS_PLAYING;
            s.Stop();
        }
        e->StateFlags |= FS_PAUSED;
        e->IsPaused = true;
    }
    m_Paused = true;
}

void SoundManager::ResumeAll()
{
    if (!m_Paused)
        return;
    for (SoundEffect* e = m_EffectsStart; e; e = e->next) {
        if (!(e->StateFlags & FS_PAUSED))
            continue;
        e->StateFlags &= ~FS_PAUSED;
        e->IsPaused = false;
        if (e->Sound && (e->StateFlags & FS_WAS_PLAYING)) {
            // A failed restart needs no handling: the next Update finds the sound outside the play
            // list and deals with it as with one that ended.
            e->Sound->m_pSound->Play((e->desc->flags & SFX_LOOPED) != 0);
            e->StateFlags &= ~FS_WAS_PLAYING;
        }
    }
    m_Paused = false;
}

void SoundManager::StopAll()
{
    for (size_t i = m_Fades.size(); i-- > 0;) {
        SoundEffect* e = m_Fades[i].effect;
        // With the flag cleared, StopSoundEffect skips RemoveFade, which would erase entries from
        // the vector this loop is indexing. An effect has one entry at most, so no pointer here
        // refers to a record already freed.
        e->StateFlags &= ~FS_FADING;
        StopSoundEffect(Handle(*e));
    }
    m_Fades.clear();
    for (SoundEffect* e = m_EffectsStart; e;) {
        SoundEffect* next = e->next;
        StopSoundEffect(Handle(*e));
        e = next;
    }
    ZINT_ASSERT_TEXT(m_EffectsStart == nullptr, "s_SoundEffects.Start==NULL");
}

// Ends an effect and frees its record. An outdated handle finds nothing, so stopping twice is
// harmless. The sound is stopped before DropSound, which would let it play on, and the fade and
// the list links go before FreeEffect hands the record back for reuse.
void SoundManager::StopSoundEffect(int handle)
{
    SoundEffect* e = FindEffect(handle);
    if (s_report_sound.GetBool()) {
        LogPrint("ptr size: %d", int(sizeof(handle)));
        if (handle == kNoEffect)
            LogPrint("SoundManager::StopSoundEffect <0x%X>", unsigned(handle));
        else
            LogPrint("SoundManager::StopSoundEffect <0x%X, running: %d; sound: %s>", unsigned(handle), e ? int(e->running) : 0,
                     e && e->Sound ? e->Sound->m_pSound->GetName().c_str() : "null ptr");
    }
    if (!e || !e->running)
        return;
    e->running = false;
    if (e->Sound) {
        e->Sound->m_pSound->Stop();
        DropSound(*e);
    }
    if (e->StateFlags & FS_FADING)
        RemoveFade(*e);
    if (!ZINT_CHECK_TEXT(m_NumSoundEffects > 0, "s_NumSoundEffects>0") || !ZINT_CHECK_TEXT(e->Storage != nullptr, "s->Storage!=NULL"))
        return;
    EffectLinks::Remove(m_EffectsStart, m_EffectsEnd, e, kEffectTexts);
    --m_NumSoundEffects;
    FreeEffect(e);
}

// ---- live settings ----

void SoundManager::SetEffectPosition(int handle, const Vector3& position, bool moving)
{
    SoundEffect* e = FindEffect(handle);
    if (!e || (e->StateFlags & FS_AMBINET))
        return;
    Vector3 at = position;
    // The random offset drawn at the start is added again, so the effect moves along with its base
    // and does not jump to a new spot.
    if (e->desc->flags & SFX_REGION) {
        at = position + e->spreadOffset;
        e->basePosition = position;
    }
    // An effect waiting out of range keeps its place too, so it comes into range where it is.
    ISound* s = e->Sound ? e->Sound->m_pSound : nullptr;
    if (moving) {
        // The velocity is the step since the previous position, not divided by time: from (0, 0,
        // 0) to (0, 0, 3) it is (0, 0, 3).
        const Vector3 velocity = at - e->position;
        e->position = at;
        if (s && velocity != Vector3::Zero) {
            s->SetPositionNow(at.x, at.y, at.z);
            s->SetVelocityNow(velocity.x, velocity.y, velocity.z);
        }
    } else if (at != e->position) {
        if (s)
            s->SetPositionNow(at.x, at.y, at.z);
        e->position = at;
    }
}

// Null for an outdated handle and for an effect that has no sound at the moment. The setters below
// then do nothing, and the value is not kept for a later start.
ISound* SoundManager::SoundOfEffect(int handle) const
{
    SoundEffect* e = FindEffect(handle);
    return e && e->Sound ? e->Sound->m_pSound : nullptr;
}

// A new minimum above the maximum moves the maximum just beyond it, and a new maximum below the
// minimum moves the minimum just under it.
void SoundManager::SetEffectDistance(int handle, float distance, bool minimum)
{
    ISound* s = SoundOfEffect(handle);
    if (!s)
        return;
    float low = 0, high = 0;
    s->GetMinMaxDistance(low, high);
    // With a range of 5 to 50, a new minimum of 60 gives 60 to 60.1 and a new maximum of 3 gives
    // 2.9 to 3.
    if (minimum)
        s->SetMinMaxDistance(distance, high < distance ? distance + 0.1f : high);
    else
        s->SetMinMaxDistance(low > distance ? distance - 0.1f : low, distance);
}

void SoundManager::SetEffectMinDistance(int handle, float distance) { SetEffectDistance(handle, distance, true); }
void SoundManager::SetEffectMaxDistance(int handle, float distance) { SetEffectDistance(handle, distance, false); }

void SoundManager::SetEffectVolumeCurve(int handle, uint32_t curve)
{
    if (ISound* s = SoundOfEffect(handle)) {
        // Limited while still unsigned, so a huge value becomes 255 and not a negative int.
        s->SetVolumeCurve(int(std::min<uint32_t>(curve, 255)));
        s->MarkChanged();
    }
}

void SoundManager::SetEffectReverbLevel(int handle, float level)
{
    if (ISound* s = SoundOfEffect(handle)) {
        s->m_ReverbLevel = level;
        s->MarkChanged();
    }
}

void SoundManager::SetEffectVolume(int handle, float volume)
{
    if (ISound* s = SoundOfEffect(handle)) {
        // Kept apart from m_FadeVolume, so setting the volume does not overwrite the level of a
        // running fade.
        s->m_OwnVolume = volume;
        s->ApplyVolume();
    }
}

} // namespace Zint
