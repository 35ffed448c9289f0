// The sound manager: start-up, the audio properties files, the sound cache and the records' pools.
// The running effects are in SoundEffects.cpp.
#include "Audio/SoundManager.h"

#include "Audio/PropertyKeys.h"
#include "Kernel/ListClass.h"
#include "Kernel/PathAlias.h"
#include "Kernel/ReadChecks.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Kernel/Timer.h"
#include "Kernel/VScript.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace Zint {

// Set by the constructor when no manager exists yet and cleared by the destructor. A second
// manager built while one is alive fails the check and leaves this pointer on the first.
SoundManager* g_sgSoundMgr = nullptr;

namespace {

using BucketLinks = ListDetail::Links<BaseSound, &BaseSound::m_Next, &BaseSound::m_Prev>;
constexpr ListDetail::CheckTexts kBucketTexts = {"sound->m_Next == NULL", "bucket->Tail == NULL", "bucket->Tail",
                                                 "sound->m_Next", "sound->m_Prev"};

} // namespace

// Matches without regard to case and returns the table position plus one, so "Voice" at position 2
// gives 3. Null and unknown names give 0. LoadAudioProperties uses the result as an index into a
// library's effects array, so a new name needs a larger loop bound here and a slot there.
int GetSoundChannel(const char* name)
{
    static const char* const kNames[] = {"menu", "weapon", "voice", "item", "body", "vehicle"};
    for (int i = 0; name && i < 6; ++i)
        if (strcasecmp(name, kNames[i]) == 0)
            return i + 1;
    return 0;
}

SoundManager::SoundManager() : m_Random([] { return std::rand() & 0x7FFF; })
{
    m_Fades.reserve(24);
    if (ZINT_CHECK_TEXT(g_sgSoundMgr == nullptr, "g_sgSoundMgr==NULL"))
        g_sgSoundMgr = this;
}

// The order matters: effects let go of their sounds, the cache gives its sounds back to the
// server, the listener is detached and freed, and then the server goes. The pools are replaced
// last because the earlier steps still use their records.
SoundManager::~SoundManager()
{
    ZINT_ASSERT_TEXT(g_sgSoundMgr == this, "g_sgSoundMgr==this");
    // Effects still running hold sounds; the sounds go before the server that made them.
    for (SoundEffect* e = m_EffectsStart; e;) {
        // Read before DropSound so that the walk does not depend on what the call leaves in the
        // record.
        SoundEffect* next = e->next;
        DropSound(*e);
        e = next;
    }
    // Each pass deletes the leader of one chain. DeleteSound then links the next duplicate into
    // the bucket as the new leader, so the loop ends when every duplicate is gone too, not just
    // the leaders.
    while (BaseSound* first = m_BucketHead[0])
        DeleteSound(first);
    // The server holds a plain pointer to the listener, which must be taken back before m_Listener
    // frees the object.
    if (m_Audio)
        m_Audio->SetListener(nullptr);
    m_Listener.reset();
    if (m_Audio)
        m_Audio->Shutdown();
    m_Audio.reset();
    m_Libraries.clear();
    ClearPools();
    if (g_sgSoundMgr == this)
        g_sgSoundMgr = nullptr;
}

void SoundManager::SetRandom(std::function<int()> random)
{
    // An empty function brings back the default generator, so m_Random can be called at any time.
    // The default yields 0 to 32767.
    m_Random = random ? std::move(random) : std::function<int()>([] { return std::rand() & 0x7FFF; });
}

// Replacing the pools ends the life of every record in them. The bucket heads are not reset here,
// so the cache must already be empty: Init calls this before a server exists, and the destructor
// after deleting the sounds.
void SoundManager::ClearPools()
{
    m_EffectsStart = m_EffectsEnd = nullptr;
    m_NumSoundEffects = 0;
    m_EffectTable.clear();
    m_EffectPool = std::make_unique<ItemArray<SoundEffect>>(kEffectBlock);
    m_SoundPool = std::make_unique<ItemArray<BaseSound>>(kSoundBlock);
}

bool SoundManager::Init(void* window, int engine, int algorithm, int speakerKind, int device)
{
    (void)speakerKind;   // the back end is always set up for stereo
    if (!ZINT_CHECK_TEXT(m_Audio == nullptr, "m_Audio==NULL"))
        return false;
    // Done before the algorithm test, so the pools exist even when sound is turned off.
    ClearPools();
    // An algorithm of -1 means running without sound. That counts as success, but m_Audio stays
    // null, so LoadAudioProperties then returns -1 and LoadSound returns null.
    if (algorithm == -1)
        return true;
    m_Audio = CreateAudioServer(engine);
    if (!m_Audio) {
        LogPrint("WARNING: Failed to create audio server %d", engine);
        return false;
    }
    m_Audio->Set3DAlgorithm(algorithm);
    m_Audio->SetDistanceFactor(0.1f);
    if (!m_Audio->Init(window, -1, 2, device, 0)) {
        LogPrint("WARNING: Failed to initialize sound device");
        // Every failure path leaves m_Audio null, which lets Init be called again.
        m_Audio.reset();
        return false;
    }
    std::unique_ptr<IAudioListener> listener(m_Audio->CreateListener());
    if (!listener) {
        m_Audio->Shutdown();
        m_Audio.reset();
        LogPrint("WARNING: Failed to create audio listener");
        return false;
    }
    // The manager owns the listener and the server gets a plain pointer to it, so ownership is
    // settled before the pointer is handed over.
    m_Listener = std::move(listener);
    m_Audio->SetListener(m_Listener.get());
    m_Listener->SetDopplerFactor(2.0f);
    return true;
}

// ---- audio properties files ----

int SoundManager::LoadAudioProperties(const char* path)
{
    // Returns the library's index for GetLibrary, or -1 when there is no server, no path or the
    // file does not load.
    if (!m_Audio || !path)
        return -1;
    // A file that is already loaded is shared: its use count goes up and the same index comes
    // back. The comparison uses the path as given, before aliases are resolved, so two spellings
    // of one file make two libraries.
    for (size_t i = 0; i < m_Libraries.size(); ++i)
        if (strcasecmp(m_Libraries[i]->name.c_str(), path) == 0) {
            ++m_Libraries[i]->useCount;
            return int(i);
        }
    String resolved;
    ResolvePathToString(path, resolved);
    VScript doc;
    if (!doc.Load(resolved.GetText()))
        return -1;
    // Missing presets only cause a warning; the effects are still read from the same document.
    if (!m_Audio->LoadPresets(&doc))
        LogPrint("WARNING: Can't load audio properties");
    auto library = std::make_unique<SoundEffectLibrary>();
    library->name = path;
    for (int b = 0; b < doc.GetNumBlocks(); ++b) {
        const VScriptBlock* channel = doc.GetBlockAt(b);
        if (!vscript::EqualsNoCase(channel->GetName(), "channel"))
            continue;
        // Channels with an unknown name all land in slot 0. A slot is expected to be filled by one
        // channel block per file, which the assertion checks.
        std::vector<SoundEffectDesc>& effects = library->effects[size_t(GetSoundChannel(channel->GetId()))];
        ZINT_ASSERT_TEXT(effects.empty(), "effects->Size()==0");
        for (int k = 0; k < channel->GetNumBlocks(); ++k) {
            const VScriptBlock* block = channel->GetBlockAt(k);
            if (!vscript::EqualsNoCase(block->GetName(), "effect"))
                continue;
            SoundEffectDesc& desc = effects.emplace_back();
            // Set before ReadEffectDescription, which puts the name into its warnings.
            desc.name = block->GetId();
            ReadEffectDescription(*block, desc, resolved.GetText());
        }
    }
    m_Libraries.push_back(std::move(library));
    return int(m_Libraries.size()) - 1;
}

const SoundEffectLibrary* SoundManager::GetLibrary(int index) const
{
    // Accepts any index, so the -1 of a failed load simply gives null.
    return index >= 0 && index < int(m_Libraries.size()) ? m_Libraries[size_t(index)].get() : nullptr;
}

namespace {

// A number of an effect description: one that is not finite or leaves its range keeps the default,
// with a warning naming the file, the effect and the key.
bool ReadSoundEffectNumber(const VScriptBlock& block, const char* key, float& out, double lo, double hi,
                           const char* file, const std::string& effect)
{
    // Read into a local so that a missing key leaves the caller's default alone. The result is
    // true only when the key was present and its value was accepted.
    float read = 0.0f;
    if (!ReadKeyNumber(block, key, read))
        return false;
    const std::string field = "effect <" + effect + "> " + key;
    return TakeFiniteInRange(out, read, lo, hi, file, field.c_str());
}

constexpr double kSoundEffectFarthest = 1.0e7;   // metres; any distance or duration beyond is damage

} // namespace

void SoundManager::ReadEffectDescription(const VScriptBlock& block, SoundEffectDesc& d, const char* file)
{
    // Defaults come first, because each reader below leaves its field unchanged when the key is
    // missing or refused.
    d.minDistance = 10.0f;
    d.maxDistance = 500.0f;
    d.mixDuration = 1.0f;
    d.cacheLifetime = 5.0f;
    d.volume = 1.0f;
    d.volumeCurve = 2;
    d.reverbLevel = 1.0f;
    d.flags = 0;
    const double far = kSoundEffectFarthest;
    ReadSoundEffectNumber(block, "minDistance", d.minDistance, 0.0, far, file, d.name);
    ReadSoundEffectNumber(block, "maxDistance", d.maxDistance, 0.0, far, file, d.name);
    d.maxDistanceSquared = d.maxDistance * d.maxDistance;
    // The floor keeps the difference positive when the two distances are equal or reversed: a
    // minimum of 10 with a maximum of 5 gives 0.01, not -5.
    d.distanceDifference = std::max(d.maxDistance - d.minDistance, 0.01f);
    float number = d.cacheLifetime;
    if (ReadSoundEffectNumber(block, "cacheLifetime", number, 0.0, far, file, d.name))
        d.cacheLifetime = float(int(number));
    ReadSoundEffectNumber(block, "mixDuration", d.mixDuration, 0.0, far, file, d.name);
    // A switch that is absent or off sets nothing. Note the pairing: "Ambient" sets
    // SFX_AMBIENT_EFFECT, while "AmbienceCtrl" sets SFX_AMBIENT.
    const struct {
        const char* key;
        uint32_t flag;
    } switches[] = {{"Ambient", SFX_AMBIENT_EFFECT}, {"CtrlFreq", SFX_CTRLFREQ}, {"AmbienceCtrl", SFX_AMBIENT},
                    {"Looped", SFX_LOOPED},          {"mixSounds", SFX_MIX},     {"UseRoom", SFX_USEROOM},
                    {"Reverb", SFX_REVERB},          {"Obstacles", SFX_OBSTACLES}};
    for (const auto& s : switches) {
        bool on = false;
        if (ReadKeyFlag(block, s.key, on) && on)
            d.flags |= s.flag;
    }
    // Mixing wins over looping when a description asks for both.
    if (d.flags & SFX_MIX)
        d.flags &= ~uint32_t(SFX_LOOPED);
    number = float(d.volumeCurve);
    // The limits of one billion either way keep the conversion to int within range. A curve
    // outside the valid set is reported and then clamped to the nearest end, so -3 becomes 0.
    if (ReadSoundEffectNumber(block, "VolumeCurve", number, -1e9, 1e9, file, d.name)) {
        const int curve = int(number);
        if (curve < 0 || curve >= NUM_VOLUME_CURVE)
            LogPrint("WARNING: Effect <%s>: volume curve %d is not one of 0..4", d.name.c_str(), curve);
        d.volumeCurve = uint32_t(std::clamp(curve, 0, NUM_VOLUME_CURVE - 1));
    }
    ReadSoundEffectNumber(block, "ReverbLevel", d.reverbLevel, 0.0, 1.0, file, d.name);
    number = 0.0f;
    if (ReadSoundEffectNumber(block, "volume", number, -double(FLT_MAX), double(FLT_MAX), file, d.name))
        d.volume = number > 1.0f ? std::clamp(0.5f * std::log10(number), 0.0f, 1.0f) : 0.0f;
    if (const VScriptKey* region = block.GetKey("useRegion"); region && region->GetNumValues() >= 3) {
        const std::string field = "effect <" + d.name + "> useRegion";
        // The flag is set only with an accepted vector, so SFX_REGION implies a usable region.
        if (TakeFiniteVector(d.region, {region->GetFloat(0), region->GetFloat(1), region->GetFloat(2)},
                             float(kSoundEffectFarthest), file, field.c_str()))
            d.flags |= SFX_REGION;
    }
    // Each "audio" key adds at most one sound, taken from its first value; keys without values are
    // skipped.
    const int files = block.CountKeys("audio");
    if (files < 2) {
        if (const VScriptKey* audio = block.GetKey("audio"); audio && audio->GetNumValues() > 0)
            d.sounds.emplace_back(audio->GetString(0));
    } else {
        d.sounds.clear();
        VScriptIterator it;
        for (const VScriptKey* audio = block.FindFirstKey("audio", it); audio; audio = block.FindNextKey(it))
            if (audio->GetNumValues() > 0)
                d.sounds.emplace_back(audio->GetString(0));
    }
    bool useId = false;
    // Choosing by id needs something to choose from, so the flag is ignored with fewer than two
    // sounds.
    if (d.sounds.size() >= 2 && ReadKeyFlag(block, "UseId", useId) && useId)
        d.flags |= SFX_USEID;
}

// ---- the sound cache ----

BaseSound* SoundManager::AllocSound()
{
    // The record comes back reset and with a server sound attached, but not yet linked into the
    // cache. It is given back through FreeSound.
    if (!m_Audio || !m_SoundPool)
        return nullptr;
    BaseSound* record = m_SoundPool->Alloc();
    if (!record)
        return nullptr;
    *record = BaseSound{};
    record->m_pSound = m_Audio->NewSound();
    if (!ZINT_CHECK_TEXT(record->m_pSound != nullptr, "m_pSound != NULL")) {
        m_SoundPool->Free(record);
        return nullptr;
    }
    record->m_pSound->SetServer(m_Audio.get());
    return record;
}

// Returns the server's sound first and the record second. The links are not touched, so a cached
// record must be taken out of its chain and bucket before this call.
void SoundManager::FreeSound(BaseSound* record)
{
    if (record->m_pSound && m_Audio)
        m_Audio->DeleteSound(record->m_pSound);
    record->m_pSound = nullptr;
    m_SoundPool->Free(record);
}

BaseSound* SoundManager::FindSound(const char* name, int hash) const
{
    if (hash < 0 || hash >= kBuckets || !name)
        return nullptr;
    // Buckets hold only the leader of each chain. The caller reaches the other records of the same
    // name through m_NextDup.
    for (BaseSound* r = m_BucketHead[size_t(hash)]; r; r = r->m_Next)
        if (strcasecmp(r->m_pSound->GetName().c_str(), name) == 0)
            return r;
    return nullptr;
}

void SoundManager::LinkToBucket(BaseSound* sound)
{
    if (ZINT_CHECK_TEXT(sound->m_StorageHashID != -1, "sound->m_StorageHashID!=ZINT_INVALID"))
        BucketLinks::AddTail(m_BucketHead[size_t(sound->m_StorageHashID)], m_BucketTail[size_t(sound->m_StorageHashID)],
                             sound, kBucketTexts);
}

// Unlike LinkToBucket, this does not test the id. An id of -1 would index far outside the arrays,
// so the caller checks it first, as DeleteSound does.
void SoundManager::UnlinkFromBucket(BaseSound* sound)
{
    const size_t b = size_t(sound->m_StorageHashID);
    BucketLinks::Remove(m_BucketHead[b], m_BucketTail[b], sound, kBucketTexts);
}

BaseSound* SoundManager::LoadSound(const char* name, bool is3D, bool freqCtrl, float lifetime, float volume, bool ambience,
                                   bool looped, bool reverb, bool music, int curve, float reverbLevel)
{
    if (!m_Audio || !name)
        return nullptr;
    // The flags decide whether a cached sound can serve a request: reuse and duplication below
    // both demand an exact match.
    uint32_t flags = m_UseSoftwareBuffers ? (SOUND_CTRLVOLUME | SOUND_SOFTWARE) : (SOUND_CTRLVOLUME | SOUND_STATIC);
    if (is3D)
        flags |= SOUND_3D | SOUND_MUTEATMAX | SOUND_LOWPASS;
    if (looped)
        flags |= SOUND_LOOPEDBUFFER;
    if (reverb)
        flags |= SOUND_REVERBSEND;
    if (freqCtrl)
        flags |= SOUND_CTRLFREQUENCY;
    if (music)
        flags |= SOUND_MUSIC;

    // Sounds are all kept in bucket 0. This must agree with the m_StorageHashID given to new
    // records and with the loops that walk m_BucketHead[0].
    BaseSound* first = FindSound(name, 0);
    BaseSound* record = nullptr;
    bool fresh = false;
    if (first) {
        // First choice: a record of this name that is not in the play list, not locked and made
        // with the same flags.
        for (BaseSound* r = first; r && !record; r = r->m_NextDup)
            if (!r->m_pSound->IsInPlayList() && !r->m_Locked && r->m_pSound->GetFlags() == flags)
                record = r;
        if (record) {
            record->m_CacheLifetime = lifetime;
            record->m_IdleTime = -1.0f;
            record->m_pSound->m_FadeVolume = 1.0f;
        } else if (first->m_pSound->GetFlags() == flags) {
            record = AllocSound();
            // Second choice: a new record duplicated from the chain's leader. If that fails, the
            // record is undone and the load below gets its turn.
            if (record && first->m_pSound->Duplicate(record->m_pSound)) {
                fresh = true;
            } else if (record) {
                record->m_pSound->ReleaseBuffers();
                FreeSound(record);
                record = nullptr;
            }
        }
    }
    // Last choice: load by name. This also serves a known name asked for with flags the leader
    // lacks, so one chain can hold records with different flags.
    if (!record) {
        record = AllocSound();
        if (!record)
            return nullptr;
        const float start = GetTimeSeconds();
        if (!record->m_pSound->Load(name, flags)) {
            LogPrint("WARNING: Failed to load sound (%s)..", name);
            // The record was not linked yet, so releasing its buffers and freeing it undoes
            // everything.
            record->m_pSound->ReleaseBuffers();
            FreeSound(record);
            return nullptr;
        }
        LogPrint("Load sound <%s>..%f", name, double(GetTimeSeconds() - start));
        fresh = true;
    }
    if (fresh) {
        record->m_CacheLifetime = lifetime;
        record->m_StorageHashID = 0;
        record->m_Locked = false;
        record->m_IdleTime = -1.0f;
        if (first) {
            // m_SoundList has two meanings: in the leader it points to the last record, in the
            // others to the leader. With A alone, A points to itself; adding B makes A point to B
            // and B to A; adding C makes A point to C and C to A. Appending therefore needs no
            // walk.
            BaseSound* last = first->m_SoundList ? first->m_SoundList : first;
            last->m_NextDup = record;
            record->m_PrevDup = last;
            record->m_NextDup = nullptr;
            record->m_SoundList = first;
            first->m_SoundList = record;
        } else {
            record->m_SoundList = record;
            LinkToBucket(record);
        }
    }
    // Every user of a cached sound gets its own curve and reverb level, whoever loaded it first.
    ISound& sound = *record->m_pSound;
    sound.SetVolumeCurve(curve);
    sound.m_ReverbLevel = reverbLevel;
    sound.MarkChanged();
    // The caller's volume is scaled by the manager's ambience or effects level, as it stands at
    // this moment.
    sound.m_OwnVolume = (ambience ? m_AmbienceVolume : m_EffectsVolume) * volume;
    sound.ApplyVolume();
    return record;
}

void SoundManager::DeleteSound(BaseSound* sound)
{
    if (!sound || !ZINT_CHECK_TEXT(sound->m_StorageHashID != -1, "sound->m_StorageHashID!=ZINT_INVALID"))
        return;
    // An effect still holding this sound has its pointer cleared, so that it does not point to a
    // freed record.
    if (sound->m_InUse) {
        LogPrint("WARNING: Deleting sound used by effect (%s)..", sound->m_pSound->GetName().c_str());
        ReportError("~SoundManager::DeleteSound::EffLocked");
        if (sound->m_Effect && sound->m_Effect->Sound == sound)
            sound->m_Effect->Sound = nullptr;
    }
    if (sound->m_PrevDup == nullptr) {
        // A chain's first record: the next duplicate leads the chain now.
        UnlinkFromBucket(sound);
        if (BaseSound* next = sound->m_NextDup) {
            // Deleting A from A, B, C makes B the leader: B points to the last record C, and C
            // must point to B instead of A. With only A and B, B ends up pointing to itself, as a
            // lone record does.
            BaseSound* last = sound->m_SoundList;
            next->m_PrevDup = nullptr;
            next->m_SoundList = !last || last == sound ? next : last;
            for (BaseSound* d = next->m_NextDup; d; d = d->m_NextDup)
                d->m_SoundList = next;
            next->m_StorageHashID = sound->m_StorageHashID;
            // The new leader takes over the bucket id but joins at the bucket's tail, not in the
            // old leader's place.
            LinkToBucket(next);
        }
    } else {
        BaseSound* first = sound->m_SoundList;
        if (sound->m_PrevDup)
            sound->m_PrevDup->m_NextDup = sound->m_NextDup;
        if (sound->m_NextDup) {
            sound->m_NextDup->m_PrevDup = sound->m_PrevDup;
        } else if (first) {
            ZINT_ASSERT_TEXT(first->m_SoundList == sound, "sound->m_SoundList->m_SoundList==sound");
            // The last record is going, so the leader must point to the one before it. If that is
            // the leader itself, it points to itself again.
            first->m_SoundList = sound->m_PrevDup;
        }
    }
    sound->m_NextDup = sound->m_PrevDup = sound->m_SoundList = nullptr;
    sound->m_pSound->ReleaseBuffers();
    FreeSound(sound);
}

// Lists each chain's leader followed by its duplicates. The pointers still belong to the cache and
// are valid until their sound is deleted.
std::vector<const BaseSound*> SoundManager::GetCachedSounds() const
{
    std::vector<const BaseSound*> out;
    for (const BaseSound* first = m_BucketHead[0]; first; first = first->m_Next)
        for (const BaseSound* r = first; r; r = r->m_NextDup)
            out.push_back(r);
    return out;
}

} // namespace Zint
