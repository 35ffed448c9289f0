// Sound objects: defaults, playback through the sound manager, the sound list, clone and drawing.
#include "World/Objects/Sound/SoundObject.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"

#include <cmath>

namespace Zint {

namespace {

// Shared by all sound objects and null until a manager is installed, so each use tests it first.
ISoundManager* g_SoundManager = nullptr;

// GetEffectName checks its index against GetEffectCount alone, so that count must not exceed the
// length of this table.
constexpr const char* kEffectNames[] = {"OceanIncomingWave", "OceanOutgoingWave"};

// Draws a level circle in the XZ plane. The step is a sixteenth of a full turn in radians, and a
// 17th vertex repeats the first to close the line strip.
void DrawCircle(RenderServer& server, const Vector3& at, float radius)
{
    constexpr int kSegments = 16;
    constexpr float kStep = 0.3926991f;
    server.BeginPrimitives(D3DPT_LINESTRIP, kSegments + 1);
    for (int k = 0; k < kSegments; ++k) {
        const float a = float(k) * kStep;
        server.AddVertex(at.x + radius * std::cos(a), at.y, at.z + radius * std::sin(a), 0xFFFFFFFFu);
    }
    server.AddVertex(at.x + radius, at.y, at.z, 0xFFFFFFFFu);
    server.EndPrimitives();
}

} // namespace

ISoundManager* GetSoundManager() { return g_SoundManager; }
void SetSoundManager(ISoundManager* manager) { g_SoundManager = manager; }

SoundObject::SoundObject()
{
    m_Color = kColor;
    m_QTreeData.m_FlagMask = kQuadTreeFlagMask;
}

SoundObject::~SoundObject()
{
    if (IsPlaying() && g_SoundManager)
        g_SoundManager->StopSoundEffect(m_EffectHandle);
    m_EffectHandle = ISoundManager::kNoEffect;
}

std::unique_ptr<SoundObject> SoundObject::Create() { return std::make_unique<SoundObject>(); }

const char* SoundObject::GetEffectName(int index)
{
    return index >= 0 && index < GetEffectCount() ? kEffectNames[index] : nullptr;
}

// ---- playback ----

void SoundObject::PrepareEffectDescription()
{
    // Only fills the description; nothing changes in the manager until RestartSound passes it on.
    // Distances are ten times the object's values: a maximum radius of 20 gives 200, and 40000 for
    // its square.
    SoundEffectDesc& d = m_EffectDesc;
    d.sounds = m_Sounds;
    d.minDistance = m_MinRadius * 10.0f;
    d.maxDistance = m_MaxRadius * 10.0f;
    d.mixDuration = m_MixDuration;
    d.maxDistanceSquared = d.maxDistance * d.maxDistance;
    d.region = m_Region * 10.0f;
    uint32_t flags = 0;
    // Mixing takes precedence over looping: with both flags set, only SFX_MIX goes into the
    // description.
    if ((m_SoundFlags & SOUND_LOOPED) && !(m_SoundFlags & SOUND_MIXSOUNDS))
        flags |= SFX_LOOPED;
    if (m_SoundFlags & SOUND_MIXSOUNDS)
        flags |= SFX_MIX;
    if (m_SoundFlags & SOUND_USEREGION)
        flags |= SFX_REGION;
    if (m_SoundFlags & SOUND_AMBIENT)
        flags |= SFX_AMBIENT;
    if (m_SoundFlags & SOUND_OBSTACLES)
        flags |= SFX_OBSTACLES;
    if (m_SoundFlags & SOUND_REVERB)
        flags |= SFX_REVERB;
    if (m_SoundFlags & SOUND_BACKGROUND)
        flags |= SFX_BACKGROUND;
    d.flags = flags;
    d.cacheLifetime = kCacheLifetime;
    // The 0 to 100 volume becomes a 0 to 1 factor, so 75 gives 0.75.
    d.volume = float(m_Volume) / 100.0f;
    d.volumeCurve = m_VolumeCurve;
    d.reverbLevel = m_ReverbLevel;
}

// Starts the effect from m_EffectDesc as it stands, so PrepareEffectDescription has to run first
// for changed settings to count. The old effect is stopped and its handle cleared before the later
// checks, which leaves the object silent when its sound list is empty or g_soundenabled is off.
void SoundObject::RestartSound()
{
    ISoundManager* manager = g_SoundManager;
    if (!manager)
        return;
    if (IsPlaying())
        manager->StopSoundEffect(m_EffectHandle);
    m_EffectHandle = ISoundManager::kNoEffect;
    if (m_Sounds.empty())
        return;
    if (g_soundenabled.GetBool())
        m_EffectHandle = manager->StartSoundEffect(m_EffectDesc, m_Position);
    // Reached even when nothing was started; the handle is then -1 and prints as 0xFFFFFFFF.
    if (s_report_sound.GetBool())
        LogPrint("SoundObject::ReStartSoundEffect <0x%X>", unsigned(m_EffectHandle));
}

// Starts without looking at SOUND_ENABLED, unlike RestartWhenEnabled. Turning off clears the
// handle even when no manager is installed.
void SoundObject::SetPlaying(bool on)
{
    if (on) {
        PrepareEffectDescription();
        RestartSound();
        return;
    }
    if (IsPlaying() && g_SoundManager)
        g_SoundManager->StopSoundEffect(m_EffectHandle);
    m_EffectHandle = ISoundManager::kNoEffect;
}

void SoundObject::RestartWhenEnabled()
{
    if (m_SoundFlags & SOUND_ENABLED) {
        PrepareEffectDescription();
        RestartSound();
    }
}

// The manager has no call that changes the flags of a running effect, so a changed flag needs a
// new start to be heard.
void SoundObject::SetFlagAndRestart(uint32_t mask, bool on)
{
    m_SoundFlags = on ? (m_SoundFlags | mask) : (m_SoundFlags & ~mask);
    RestartWhenEnabled();
}

// Like the setters below, changes a running effect in place instead of restarting it, and keeps
// the description in step. While silent only the member is stored, and the next
// PrepareEffectDescription picks it up.
void SoundObject::SetMinRadius(float r)
{
    m_MinRadius = r;
    if (IsPlaying() && g_SoundManager) {
        m_EffectDesc.minDistance = r * 10.0f;
        g_SoundManager->SetEffectMinDistance(m_EffectHandle, r * 10.0f);
    }
}

void SoundObject::SetMaxRadius(float r)
{
    m_MaxRadius = r;
    if (IsPlaying() && g_SoundManager) {
        m_EffectDesc.maxDistance = r * 10.0f;
        // The square is derived from the distance, so both must change together.
        m_EffectDesc.maxDistanceSquared = m_EffectDesc.maxDistance * m_EffectDesc.maxDistance;
        g_SoundManager->SetEffectMaxDistance(m_EffectHandle, r * 10.0f);
    }
}

void SoundObject::SetVolumeCurve(int curve)
{
    m_VolumeCurve = uint32_t(curve);
    if (IsPlaying() && g_SoundManager) {
        m_EffectDesc.volumeCurve = m_VolumeCurve;
        g_SoundManager->SetEffectVolumeCurve(m_EffectHandle, m_VolumeCurve);
    }
}

void SoundObject::SetReverbLevel(float level)
{
    m_ReverbLevel = level;
    if (IsPlaying() && g_SoundManager) {
        m_EffectDesc.reverbLevel = level;
        g_SoundManager->SetEffectReverbLevel(m_EffectHandle, level);
    }
}

void SoundObject::SetVolume(int volume)
{
    // Clamped before the narrowing to a byte, where 300 would otherwise wrap to 44.
    m_Volume = uint8_t(volume < 0 ? 0 : volume > 100 ? 100 : volume);
    if (IsPlaying() && g_SoundManager) {
        m_EffectDesc.volume = float(m_Volume) / 100.0f;
        g_SoundManager->SetEffectVolume(m_EffectHandle, m_EffectDesc.volume);
    }
}

void SoundObject::SetConnectedBrush(ObjectClass* brush)
{
    // Null is accepted and stands for no connected brush.
    ZINT_CHECK_TEXT(brush == nullptr || brush->GetClassID() == OBJ_CLASSID_BRUSH,
                    "b == NULL || b->GetClassID() == OBJ_CLASSID_BRUSH");
    m_ConnectedBrush.SetTarget(brush);
}

// ---- the sound list ----

const char* SoundObject::GetSoundName(uint32_t index) const
{
    return index < m_Sounds.size() ? m_Sounds[index].c_str() : "";
}

// Emptying an entry keeps its slot, so the other indices stay put until Tidy runs; bit 0 of
// m_ListDirty records that there is something to remove. An index past the end appends: with two
// sounds, a name set at index 5 becomes entry 2. Empty text past the end is ignored.
void SoundObject::SetSoundName(uint32_t index, const char* text)
{
    const bool empty = !text || !*text;
    if (index < m_Sounds.size()) {
        if (empty)
            m_ListDirty |= 1u;
        m_Sounds[index] = text ? text : "";
    } else if (!empty) {
        m_Sounds.emplace_back(text);
    }
}

void SoundObject::Tidy()
{
    if (!(m_ListDirty & 1u))
        return;
    // Runs from the back so that an erase shifts only entries already looked at.
    for (size_t i = m_Sounds.size(); i-- > 0;)
        if (m_Sounds[i].empty())
            m_Sounds.erase(m_Sounds.begin() + std::ptrdiff_t(i));
    m_ListDirty &= ~1u;
}

// ---- ObjectClass ----

std::unique_ptr<ObjectClass> SoundObject::Clone() const
{
    // The object's own fields are copied one by one, so a new field must be added here too. The
    // effect handle is left out, since two objects holding the same handle would stop each other's
    // sound.
    auto copy = std::make_unique<SoundObject>();
    CopyFrom(copy.get());
    copy->m_SoundFlags = m_SoundFlags;
    copy->m_ListDirty = m_ListDirty;
    copy->m_MinRadius = m_MinRadius;
    copy->m_MaxRadius = m_MaxRadius;
    copy->m_MixDuration = m_MixDuration;
    copy->m_Region = m_Region;
    copy->m_Volume = m_Volume;
    copy->m_Sounds = m_Sounds;
    copy->m_RoomMask = m_RoomMask;
    copy->m_SpareFactor = m_SpareFactor;
    copy->m_VolumeCurve = m_VolumeCurve;
    copy->m_ReverbLevel = m_ReverbLevel;
    copy->m_EffectFx = m_EffectFx;
    copy->m_HdraPower = m_HdraPower;
    copy->m_ConnectedBrush.SetTarget(m_ConnectedBrush.GetPtr());
    // Gives the copy an effect and handle of its own, built from the fields copied above.
    if (IsPlaying())
        copy->SetPlaying(true);
    return copy;
}

void SoundObject::SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation)
{
    (void)scale;   // a sound object has no scale
    // Comes before the manager call, which sends m_Position and so needs the new position in
    // place. A change of rotation alone is not passed to the manager.
    DrawObject::SetTransform(position, nullptr, rotation);
    if (position && IsPlaying() && g_SoundManager)
        g_SoundManager->SetEffectPosition(m_EffectHandle, m_Position, true);
}

void SoundObject::OnLevelLoaded() { RestartWhenEnabled(); }

// The settings stay in the object, so OnUndelete can start the sound again from them.
void SoundObject::OnDelete()
{
    LogPrint("SoundObject::OnDelete");
    SetPlaying(false);
    InvalidateRefs();
}

void SoundObject::OnUndelete()
{
    RestartWhenEnabled();
    RevalidateRefs();
}

void SoundObject::Render(RenderServer* server)
{
    DrawObject::Render(server);
    if (!server)
        return;
    const bool selected = IsSelected();
    if (m_SoundFlags & SOUND_SHOWRADIUS) {
        // The circle's vertices are already in world space, so the world transform has to be the
        // identity.
        D3DXMATRIX identity = {};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        server->SetTransform(D3DTS_WORLD, &identity);
        // Unselected objects get a yellow minimum and a blue maximum circle through the texture
        // factor, which is set to m_Color afterwards. For a selected object the factor is left
        // alone.
        if (!selected)
            server->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFF00u);
        DrawCircle(*server, m_Position, m_MinRadius * 10.0f);
        if (!selected)
            server->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FFu);
        DrawCircle(*server, m_Position, m_MaxRadius * 10.0f);
        if (!selected)
            server->SetRenderState(D3DRS_TEXTUREFACTOR, m_Color);
    }
    // The connected brush is outlined with a green box only while this object is selected.
    if (selected)
        if (ObjectClass* brush = m_ConnectedBrush.GetPtr()) {
            Box3 box;
            brush->GetAABB(&box);
            const Vector3 centre = box.GetCenter(), half = box.GetHalfSize();
            server->DrawBox(centre - half, centre + half, 0xFF00FF00u);
        }
}

} // namespace Zint
