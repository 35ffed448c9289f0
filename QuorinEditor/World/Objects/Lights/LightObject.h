// The base of every light placed in a level (class 13, script class "light"): colours, shadow biases,
// photon settings, a custom box, a brush link, the light flag word, the kind factory, the store record,
// the export header and the export flags. Point lights, projectors and environment samples derive from it.
#pragma once

#include "World/DrawConstants.h"
#include "World/DrawObject.h"
#include "World/LevelFiles.h"
#include "World/ObjectRef.h"
#include "World/Render/RenderKinds.h"

#include <cstdint>
#include <memory>

namespace Zint {

class IExporter;

// Bits of a light's flag word (stored whole).
enum LightFlags : uint32_t {
    LIGHT_ENABLED = 0x1,
    LIGHT_LIGHTMAPPED = 0x2,
    LIGHT_DYNAMIC = 0x4,
    LIGHT_CAST_SHADOWS = 0x10,
    LIGHT_LIGHTMAP_SHADOW = 0x20,
    LIGHT_BRIGHTNESS_2X = 0x40,
    LIGHT_RECORD_DIRTY = 0x80,        // the render record must be rebuilt before use
    LIGHT_AFFECT_LIGHTMAP = 0x100,
    LIGHT_AFFECT_AREA_ONLY = 0x200,
    LIGHT_CUSTOM_BOX = 0x400,
    LIGHT_LIGHT_AREA_ONLY = 0x800,
    LIGHT_GI_AREA_ONLY = 0x1000,
    LIGHT_VIEW_INDOOR_ONLY = 0x2000,
    LIGHT_CAST_TERRAIN = 0x4000,
    LIGHT_SHADOW_INDOOR_ONLY = 0x8000,
    LIGHT_BLUR_SHADOW = 0x10000,
    LIGHT_USE_SHADOW_MASK = 0x20000,  // point lights
    LIGHT_NOT_ANTIALIASED = 0x1000000, // environment samples
    LIGHT_DEFAULT_USE = 0x2000000,    // environment samples
};

inline constexpr uint32_t kDefaultLightFlags = 0x18C5;

// What the World's light pass hands to the render system (72 bytes).
struct RenderLightRecord {
    uint32_t type = 0;   // 1 point light, 0 projector
    float diffuse[4] = {};
    float specular[4] = {};
    float position[3] = {};   // a projector's negated direction
    float skinMultiplier = 1.0f;
    float reserved6 = 0.0f;
    float inverseRange = 0.0f;
    float intensity = 0.0f;
    float reserved9[2] = {};
};
static_assert(sizeof(RenderLightRecord) == 72, "the render system reads 72 bytes");

class LightObject : public DrawObject, public IStoredKind, public IRenderLight {
public:
    static constexpr uint32_t kStoreVersion = 5;
    static constexpr uint32_t kExportVersion = 0x109;
    static constexpr uint32_t kQuadTreeKey = 3;
    static constexpr uint32_t kQuadTreeVisMask = 4;
    static constexpr uint32_t kQuadTreeFlagMask = 2048;
    static constexpr unsigned kLightChannel = 1;

    LightObject();
    ~LightObject() override;

    // 1 a point light, 3 a projector, 5 an environment sample, any other value a plain light (kind 0).
    static std::unique_ptr<LightObject> Create(uint32_t kind);
    // "Light", "PointLight", "SpotLight", "ProjectorLight", "DirectLight", "EnvSample"; "Light" past 5.
    static const char* GetKindName(uint32_t kind);
    static const char* GetKindEditorModel(uint32_t kind);

    // ---- kind operations ----
    virtual uint32_t GetKind() const { return LIGHT_PLAIN; }
    // Loads the kind's editor model; false when it does not load.
    bool LoadEditorModel() override;
    // The kind's render record refresh (point lights rebuild it).
    virtual void RefreshBakeCache() {}
    virtual uint32_t GetReadyExportFlags() const;
    // Kind, position, rotation, diffuse, specular and power (the point light appends two floats).
    virtual bool WriteLightRecord(FILE* file) const;
    virtual void ExportLightRecord(IExporter& exporter) const;
    // The common header of an exported light.
    void ExportHeader(IExporter& exporter) const;
    // The base fields into another light (flags with the dirty bit, not the AI factor nor the brush link).
    void CopyFrom(LightObject& target) const;
    // Rebuilds the render record when it is marked dirty and clears the mark (the World's light pass).
    const RenderLightRecord& GetRenderRecord();

    // ---- ObjectClass / DrawObject ----
    uint32_t GetClassID() const override { return OBJ_CLASSID_LIGHT; }
    const char* GetScriptClassName() override { return "light"; }
    const char* GetDisplayName() const override { return GetKindName(GetKind()); }
    std::unique_ptr<ObjectClass> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    uint32_t GetExportVersion() const override { return kExportVersion; }
    void OnTransformChanged() override { m_LightFlags |= LIGHT_RECORD_DIRTY; }
    uint32_t GetUniqueId() const override { return m_UniqueCode; }
    void SetUniqueId(uint32_t id) override { m_UniqueCode = id; }
    // ---- IStoredKind ----
    uint32_t GetStoredKind() const override { return GetKind(); }
    // ---- property rows (LightProperties.cpp) ----
    int FindProperty(const char* name) override;
    LuaValue& GetProperty(LuaValue& out, int row) override;
    bool SetProperty(int row, const LuaValue& value) override;
    // The rows of the light's page in its kind's order; an edited row goes to every selected light
    // that shows it, as one undo step.
    void FillPropertyGrid(CDeclPropertyList* grid) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;
    void Index(const LuaValue& key, lua_State* L) override;
    // "Specular" takes a table of "a", "r", "g", "b"; other keys go to the rows and the object's own.
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    // ---- IRenderLight ----
    ObjectClass* GetLightObject() override { return this; }
    QuadTreeData* GetRenderEntry() override { return &m_QTreeData; }
    int GetLightKind() const override { return int(GetKind()); }
    bool IsLightEnabled() const override { return (m_LightFlags & LIGHT_ENABLED) != 0; }
    Vector3 GetLightPosition() const override { return m_Position; }
    Vector3 GetLightColour() const override;
    float GetLightRadius() const override { return 0.0f; }
    uint32_t GetLightShadowFlags() const override;
    const Matrix& GetLightWorld() const override { return m_WorldMatrix; }
    uint32_t GetLightFlagWord() const override { return m_LightFlags; }
    Box3 GetLightCustomBox() const override { return {m_Position + m_CustomBox.min, m_Position + m_CustomBox.max}; }
    void RefreshLightRecord() override { GetRenderRecord(); }

    // ---- fields ----
    uint32_t GetLightFlags() const { return m_LightFlags; }
    void SetLightFlags(uint32_t flags) { m_LightFlags = flags; }
    void SetLightFlag(uint32_t mask, bool on) { m_LightFlags = on ? (m_LightFlags | mask) : (m_LightFlags & ~mask); }
    bool HasLightFlag(uint32_t mask) const { return (m_LightFlags & mask) != 0; }
    // Sets or clears AffectAreaOnly and re-files the light (on: into its visibility area).
    void SetAffectAreaOnly(bool on);
    // On: the box becomes the light's local box first; off keeps the box values.
    void SetCustomBBox(bool on);
    uint32_t GetSpecularPacked() const;
    void SetSpecularPacked(uint32_t argb);
    // Either may be null; each given one marks the render record dirty.
    void PasteColor(const uint32_t* diffuse, const uint32_t* specular);
    // The diffuse colour's channels / 255: r, g, b, a.
    void GetDiffuseFloats(float out[4]) const;

    float m_PhotonEnergy = 5000.0f;
    int32_t m_PhotonsCount = 5000;
    float m_Specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_SpecPower = 1.0f;
    float m_LightmapPower = 1.0f;
    float m_HWSlopeBias = 2.0f;
    float m_DepthBias = 0.0009f;
    float m_HWDepthBias = 0.00015f;
    Box3 m_CustomBox;   // relative to the position
    uint8_t m_ShowRadius = 1;
    float m_AILightFactor = 1.0f;
    ObjectRef m_LinkedBrush;

protected:
    // What a kind stores after the light's record.
    virtual bool SerializeKind(FILE* file, bool save) { (void)file; (void)save; return true; }

    uint32_t m_LightFlags = kDefaultLightFlags;
    uint32_t m_UniqueCode = 0;
    RenderLightRecord m_RenderLight;
};

} // namespace Zint
