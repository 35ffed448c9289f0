// The effect object: the placed level object of class 12 (script class "effect") and the base of the
// effect kinds (particle system, flare, explosion). It keeps the placement, the editor model and
// colour, the game unique ID, the quadtree entry and the store record; hit tests use its world box.
// The level files store the effect kind before each record and make the object again through
// EffectObject::Create.
#pragma once

#include "World/DrawObject.h"
#include "World/Render/ParticleQueue.h"
#include "World/LevelFiles.h"
#include "World/Objects/TagPoints/PropertyRows.h"

#include <cstdint>
#include <memory>

namespace Zint {

enum EffectKind : uint32_t { EFFECT_BASE = 0, EFFECT_PARTICLE = 1, EFFECT_FLARE = 2, EFFECT_EXPLOSION = 3 };

// Whether the segment from start to end touches the box (separating axes: the box's three and their
// cross products with the segment).
bool AabbOverlapsSegment(const Box3& box, const Vector3& start, const Vector3& end);

class EffectObject : public DrawObject, public IStoredKind, public IPropertyRowSource, public IRenderEffect {
public:
    static constexpr uint32_t kDefaultColor = 0xFFFF9B37;
    static constexpr int32_t kQuadTreeKey = 4;
    static constexpr uint32_t kQuadTreeVisMask = 0x8;   // the render pass's effect bit
    static constexpr float kHalfSizeWithoutModel = 2.5f;
    static constexpr float kPickRayLength = 1000000.0f;

    EffectObject();

    // A new object of the effect kind 0 to 3; null for any other kind.
    static std::unique_ptr<EffectObject> Create(uint32_t kind);

    uint32_t GetEffectKind() const { return m_EffectKind; }
    // Called after creation by the create panel; the kinds load their editor model here.
    virtual bool Initialize();
    // The reload-effects command calls it on every effect object.
    virtual void Restart() {}
    // An effects system was installed (true) or removed (false): the kinds start what waited for one,
    // or give back what they had of it.
    virtual void OnEffectsChanged(bool installed) { (void)installed; }
    // Called after every change of the placement.
    virtual void UpdateEffectTransform() {}

    // Loads the editor model (see DrawObject::LoadModel).
    bool LoadEditorModel(const char* name) { return LoadModel(name); }
    // A new effect loads its kind's editor model through Initialize.
    bool LoadEditorModel() override { return Initialize(); }
    // World box from the local box; the quadtree entry is updated or added only when asked.
    void RefreshWorldBounds(bool updateTree);

    // ---- IStoredKind ----
    uint32_t GetStoredKind() const override { return m_EffectKind; }

    // ---- ObjectClass ----
    uint32_t GetClassID() const override { return OBJ_CLASSID_EFFECT; }
    const char* GetScriptClassName() override { return "effect"; }
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    std::unique_ptr<ObjectClass> Clone() const override;
    float GetGroundOffset() override;
    void GetLocalAABB(Box3* out) const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override { (void)exporter; return false; }
    uint32_t GetExportVersion() const override { return 0x100; }
    bool HitTestRay(const Vector3& origin, const Vector3& direction) override;
    bool RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance) override;
    bool HitTestFrustum(const Vector3* points) override;
    bool HitTestBox(const Box3& box) override;
    uint32_t GetUniqueId() const override { return uint32_t(m_UniqueId); }
    void SetUniqueId(uint32_t id) override { m_UniqueId = int32_t(id); }
    void FillPropertyGrid(CDeclPropertyList* grid) override;
    void FillPropertyRows(PropertyRowList& rows) override { (void)rows; }

    // ---- IRenderEffect ----
    QuadTreeData* GetRenderEntry() override { return &m_QTreeData; }
    // The plain kinds draw their editor model.
    void RenderEffect(float step, RenderServer& server, uint32_t color, IParticleRenderer* particles,
                      const Vector3& eye) override;

protected:
    void OnTransformChanged() override { UpdateEffectTransform(); }
    // The base part of a clone: flags, placement, box, unique ID, colour and the shared model.
    void CopyEffectTo(EffectObject& target) const;
    // The rows and changes the kinds share: "Name", the unique ID and "Color".
    void ApplyNameRow(const LuaValue& value);
    void ApplyUniqueIdRow(const LuaValue& value, bool fourCC);
    void ApplyColorRow(const LuaValue& value);
    // Calls visit for every selected effect object of the kind.
    static void ForEachSelectedEffect(uint32_t kind, const std::function<void(EffectObject&)>& visit);

    uint32_t m_EffectKind = EFFECT_BASE;
    int32_t m_UniqueId = 0;
};

} // namespace Zint
