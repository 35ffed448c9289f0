// The placed sound emitter: an ordered list of sound files played at the object's position through the
// sound manager while the level is open, with radii, volume, curve, reverb, region, room mask, an
// optional connected brush and playback switches. Object class 7, script class "sound".
#pragma once

#include "World/DrawObject.h"
#include "World/ObjectRef.h"
#include "World/Objects/Sound/ObjectGridRows.h"
#include "World/Objects/Sound/SoundManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class IExporter;
class World;

// Single-bit masks combined in m_SoundFlags. The script names and the property rows test and
// change the same bits, so a changed value here changes what every stored flag word means.
enum SoundFlags : uint32_t {
    SOUND_ENABLED = 0x1,
    SOUND_LOOPED = 0x2,
    SOUND_MIXSOUNDS = 0x4,
    SOUND_SHOWRADIUS = 0x8,
    SOUND_USEREGION = 0x10,
    SOUND_AMBIENT = 0x20,
    SOUND_ROOMONLY = 0x40,
    SOUND_MUTEONALARM = 0x80,
    SOUND_RUNONALARM = 0x100,
    SOUND_SYNCHRO = 0x200,
    SOUND_OBSTACLES = 0x1000,
    SOUND_REVERB = 0x2000,
    SOUND_BACKGROUND = 0x4000,
    SOUND_RANDOMQUEUE = 0x8000,
    SOUND_RANDOMDONTREPEAT = 0x10000,
    SOUND_PLAYORDER = 0x20000,
    SOUND_HDRA = 0x40000,
};

class SoundObject : public DrawObject {
public:
    // 0x40041 is SOUND_ENABLED (0x1), SOUND_ROOMONLY (0x40) and SOUND_HDRA (0x40000); a new object
    // starts with these three set.
    static constexpr uint32_t kDefaultFlags = 0x40041;
    static constexpr uint32_t kStoreVersion = 0x108;
    static constexpr uint32_t kExportVersion = 0x106;
    static constexpr uint32_t kColor = 0xFFFFFF00u;
    static constexpr uint32_t kQuadTreeFlagMask = 32;
    static constexpr float kCacheLifetime = 5.0f;
    // Must agree with the property rows ROW_SOUND_FIRST to ROW_SOUND_LAST, ids 32 to 41, which
    // also make ten.
    static constexpr int kSoundRows = 10;
    static constexpr const char* kEditorModel = "editor:EditorModels\\Sound.zmf";

    SoundObject();
    ~SoundObject() override;

    static std::unique_ptr<SoundObject> Create();
    static const char* GetEmitterClassName() { return "SoundEmitter"; }
    // "OceanIncomingWave", "OceanOutgoingWave"; null outside 0 and 1.
    static const char* GetEffectName(int index);
    static int GetEffectCount() { return 2; }

    // ---- playback ----
    void SetPlaying(bool on);
    // Judged by the effect handle, not by SOUND_ENABLED, so the flag can be set while this returns
    // false.
    bool IsPlaying() const { return m_EffectHandle != ISoundManager::kNoEffect; }
    int GetEffectHandle() const { return m_EffectHandle; }
    void PrepareEffectDescription();
    void RestartSound();
    const SoundEffectDesc& GetEffectDesc() const { return m_EffectDesc; }

    // ---- the sound list ----
    const char* GetSoundName(uint32_t index) const;
    void SetSoundName(uint32_t index, const char* text);
    uint32_t GetSoundCount() const { return uint32_t(m_Sounds.size()); }
    const std::vector<std::string>& GetSounds() const { return m_Sounds; }
    // The list entry as an indexed script value.
    void SetSoundText(uint32_t index, const std::string& text);
    std::string GetSoundText(uint32_t index) const;
    // Only bit 0 of m_ListDirty counts; a value of 2 would read as not dirty.
    bool IsListDirty() const { return (m_ListDirty & 1u) != 0; }

    // ---- fields (the live setters also update a running effect) ----
    uint32_t GetSoundFlags() const { return m_SoundFlags; }
    // Replaces the whole word and does nothing to a running effect. Flags that need a restart go
    // through SetFlagAndRestart instead.
    void SetSoundFlags(uint32_t flags) { m_SoundFlags = flags; }
    void SetFlagAndRestart(uint32_t mask, bool on);
    // The mask is a template argument so that the function's address fits an undo record, which
    // takes a setter with a bool as its only parameter. HasFlag is the matching getter.
    template <uint32_t Mask>
    void SetFlagRestarting(bool on) { SetFlagAndRestart(Mask, on); }
    template <uint32_t Mask>
    bool HasFlag() const { return (m_SoundFlags & Mask) != 0; }
    float GetMinRadius() const { return m_MinRadius; }
    void SetMinRadius(float r);
    float GetMaxRadius() const { return m_MaxRadius; }
    void SetMaxRadius(float r);
    float GetMixDuration() const { return m_MixDuration; }
    void SetMixDuration(float d) { m_MixDuration = d; }
    const Vector3& GetRegion() const { return m_Region; }
    // Stores the region only; the scaled copy in m_EffectDesc is not touched here.
    void SetRegion(const Vector3& region) { m_Region = region; }
    int GetVolume() const { return m_Volume; }
    void SetVolume(int volume);
    float GetSpareFactor() const { return m_SpareFactor; }
    void SetSpareFactor(float f) { m_SpareFactor = f; }
    uint32_t GetRoomMask() const { return m_RoomMask; }
    void SetRoomMask(uint32_t mask) { m_RoomMask = mask; }
    int GetVolumeCurve() const { return int(m_VolumeCurve); }
    void SetVolumeCurve(int curve);
    float GetReverbLevel() const { return m_ReverbLevel; }
    void SetReverbLevel(float level);
    int GetEffectFx() const { return m_EffectFx; }
    // Takes the index unchecked. GetEffectName gives null for -1, so readers have to handle that.
    void SetEffectFx(int index) { m_EffectFx = index; }
    float GetHdraPower() const { return m_HdraPower; }
    void SetHdraPower(float power) { m_HdraPower = power; }
    // Null when no brush is connected, so callers test the result before use.
    ObjectClass* GetConnectedBrush() const { return m_ConnectedBrush.GetPtr(); }
    void SetConnectedBrush(ObjectClass* brush);
    const ObjectRef& GetConnectedBrushRef() const { return m_ConnectedBrush; }

    // ---- property page ----
    void FillRows(ObjectGridRows& out);

    // ---- export (the checks log their warnings) ----
    bool CanExport();
    void WriteExportRecord(IExporter& exporter) const;

    // ---- ObjectClass ----
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* GetScriptClassName() override { return "sound"; }
    uint32_t GetClassID() const override { return OBJ_CLASSID_SOUND; }
    std::unique_ptr<ObjectClass> Clone() const override;
    // A sound has no scale of its own, so the call is accepted and ignored.
    void SetScale(const Vector3* scale) override { (void)scale; }
    void SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation) override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return kExportVersion; }
    const char* GetDisplayName() const override { return GetEmitterClassName(); }
    void FillPropertyGrid(CDeclPropertyList* grid) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;
    void Tidy() override;
    void OnLevelLoaded() override;
    void OnDelete() override;
    void OnUndelete() override;
    void Render(RenderServer* server) override;
    bool LoadEditorModel() override { return LoadModel(kEditorModel); }

private:
    void RestartWhenEnabled();

    uint32_t m_SoundFlags = kDefaultFlags;
    uint32_t m_ListDirty = 0;
    float m_MinRadius = 1.0f;
    float m_MaxRadius = 10.0f;
    float m_MixDuration = 0.5f;
    // Kept in the object's own units. The Region row writes ten times this into
    // m_EffectDesc.region, so 50 becomes 500 there.
    Vector3 m_Region = {50.0f, 50.0f, 50.0f};
    // One byte, so it can't hold more than 255; the Volume row offers 0 to 100.
    uint8_t m_Volume = 100;
    float m_SpareFactor = 1.0f;
    std::vector<std::string> m_Sounds;
    SoundEffectDesc m_EffectDesc;
    // The one record of whether an effect runs: kNoEffect means silent, and IsPlaying tests just
    // this.
    int m_EffectHandle = ISoundManager::kNoEffect;
    // One bit per room mask row: bit 0 is "Mask 01" and bit 31 is "Mask 32".
    uint32_t m_RoomMask = 0;
    // Index into the curve names of SoundPresets. The 2 is "rsquared" and has to stay equal to
    // SoundPresets::kDefaultCurve.
    uint32_t m_VolumeCurve = 2;
    float m_ReverbLevel = 1.0f;
    // -1 means no effect. The EffectFx row shows this plus one, because its choice 0 is "...".
    int32_t m_EffectFx = -1;
    ObjectRef m_ConnectedBrush;
    float m_HdraPower = 1.0f;
};

} // namespace Zint
