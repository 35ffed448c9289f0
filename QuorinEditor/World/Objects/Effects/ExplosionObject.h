// The explosion (effect kind 3): a destructible set of level geometry. Each part is bound to a brush
// and carries the physics values the game breaks it apart with; the parts' brushes follow the
// explosion when it is moved or turned. The explosion itself is not exported.
#pragma once

#include "World/ObjectRef.h"
#include "World/Objects/Effects/EffectObject.h"

#include <memory>
#include <vector>

namespace Zint {

enum ExplosionPartFlags : uint32_t {
    EXPLOSION_PART_PHYSICS = 0x1,
    EXPLOSION_PART_DRAW_SHAPE = 0x2,
    EXPLOSION_PART_DRAW_FORCE = 0x4,
    EXPLOSION_PART_SWEEP = 0x8,
    EXPLOSION_PART_CAN_BE_FORCED = 0x10,
    EXPLOSION_PART_CAST_SHADOW = 0x20,
};
enum ExplosionPartType : uint16_t { EXPLOSION_PART_BOX = 0, EXPLOSION_PART_SPHERE = 1, EXPLOSION_PART_CYLINDER = 2 };
enum : uint32_t { EXPLOSION_FIRST_TIME_GLASS = 0x1 };

struct ExplosionPart {
    ObjectRef object;   // the brush the part breaks
    Vector3 size, offset, force;
    float forceStrength = 0.0f;
    uint16_t type = EXPLOSION_PART_BOX;
    uint16_t axis = 0;
    uint32_t flags = 0;
    int32_t explosionEffect = -1;
    int32_t fireEffect = -1;
    float mass = 1.0f;
    float density = 1.0f;
    float erp = 0.2f;
    float bounce = 0.2f;
    float friction = 300.0f;
    float bounceVel = 1.0f;
    int32_t disableSteps = 15;
    float disableLVel = 0.02f;
    float disableAVel = 0.02f;
    float sweepRadius = 1.0f;
    float sweepBounce = 0.5f;
    float sweepVelocity = 1.0f;
    int32_t destroyForce = 65535;
    int32_t minPushForce = 10000;
    float pushForce = 2000.0f;
    int32_t removeForce = 0;

    // Everything but the object reference, in store order.
    bool SerializeValues(FILE* file, bool save);
};

// Turns an object's placement about a pivot by a rotation taken in the object's own rotated frame,
// then moves it by an offset (for scale 1: position P + Q + (t - P) turned by r q r^-1, rotation r q).
// Two steps, each set through the object's SetTransform (scale kept).
void TurnObjectAboutPivot(ObjectClass& object, const Vector3& pivot, const Vector3& offset, const Quaternion& turn);
// The same on a placement of that scale (the intermediate world matrix composed from it).
void TurnPlacementAboutPivot(Vector3& position, Quaternion& rotation, const Vector3& scale, const Vector3& pivot,
                             const Vector3& offset, const Quaternion& turn);

class ExplosionObject : public EffectObject {
public:
    static constexpr const char* kModelName = "editor:EditorModels\\Explosion.zmf";
    static constexpr int32_t kDefaultExplodeForce = 16;

    ExplosionObject();
    ~ExplosionObject() override;

    // A part for a brush with a model that no part refers to yet; null otherwise.
    ExplosionPart* AddPart(ObjectClass* object);
    bool RemovePart(int index);
    // Takes the part out of the list for the caller to hold (null for a bad index); InsertPart puts a
    // held part back at the index (clamped to the list).
    std::unique_ptr<ExplosionPart> TakePart(int index);
    void InsertPart(int index, std::unique_ptr<ExplosionPart> part);
    // Writes the description as a VScript file: the explosion's values, then a "Part" block per part
    // whose brush has a model, placed in the explosion's frame. False (an old file kept) when the
    // file cannot be written.
    bool SaveParts(const char* path) const;
    int GetNumParts() const { return int(m_Parts.size()); }
    ExplosionPart& GetPart(int index) { return *m_Parts[size_t(index)]; }

    int32_t GetExplodeForce() const { return m_ExplodeForce; }
    void SetExplodeForce(int32_t force) { m_ExplodeForce = force; }
    int32_t GetGlassTesselate() const { return m_GlassTesselate; }
    void SetGlassTesselate(int32_t value) { m_GlassTesselate = value; }
    uint32_t GetExplosionFlags() const { return m_ExplosionFlags; }
    void SetExplosionFlags(uint32_t flags) { m_ExplosionFlags = flags; }

    // ---- EffectObject ----
    bool Initialize() override { return LoadEditorModel(kModelName); }
    void UpdateEffectTransform() override;
    void Render(RenderServer* server) override;
    std::unique_ptr<ObjectClass> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    void FillPropertyRows(PropertyRowList& rows) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;
    // The parameters page, then the "Parts" page when one explosion is shown.
    void CreateRollouts(IRolloutHost* host) override;

private:
    Vector3 m_LastPosition;
    Quaternion m_LastRotation;
    std::vector<std::unique_ptr<ExplosionPart>> m_Parts;
    int32_t m_ExplodeForce = kDefaultExplodeForce;
    int32_t m_GlassTesselate = -1;
    uint32_t m_ExplosionFlags = 0;
};

} // namespace Zint
