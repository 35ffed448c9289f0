// Explosions: parts bound to brushes, the parts following the explosion, the store record and rows.
#include "World/Objects/Effects/ExplosionObject.h"

#include "World/FileStore.h"
#include "World/WorldServices.h"
#include "World/Objects/Effects/ResourceNames.h"
#include "World/World.h"

#include "Kernel/Script.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "math/Matrix.h"

#include <algorithm>
#include <cstdlib>

namespace Zint {

namespace {

// A null object gives null too, since dynamic_cast passes null through.
ZmfModelRef* ModelOf(ObjectClass* object)
{
    auto* notifier = dynamic_cast<ZmfModelNotifier*>(object);
    return notifier ? notifier->GetModel() : nullptr;
}

// Prefers the matrix the object keeps and builds one from position, scale and rotation only when
// it has none.
Matrix WorldMatrixOf(const ObjectClass& object)
{
    if (const Matrix* m = object.GetWorldMatrix())
        return *m;
    Vector3 p, s;
    Quaternion q;
    object.GetPosition(&p);
    object.GetScale(&s);
    object.GetRotation(&q);
    Matrix m;
    m.SetTransform(p, s, q);
    return m;
}

// One call per field serves both directions, so saving and loading can't drift apart in order or
// width. The last branch takes three floats from v.x and is meant for Vector3; another type
// without an x member will not compile.
template <typename T>
bool Value(FILE* file, bool save, T& v)
{
    if constexpr (std::is_same_v<T, float>)
        return save ? WriteF32(file, v) : ReadF32(file, v);
    else if constexpr (std::is_same_v<T, int32_t>)
        return save ? WriteI32(file, v) : ReadI32(file, v);
    else if constexpr (std::is_same_v<T, uint32_t>)
        return save ? WriteU32(file, v) : ReadU32(file, v);
    else if constexpr (std::is_same_v<T, uint16_t>)
        return save ? WriteU16(file, v) : ReadU16(file, v);
    else
        return save ? WriteF32s(file, &v.x, 3) : ReadF32s(file, &v.x, 3);
}

} // namespace

// The order of this chain is the stored layout of a part, so moving or inserting a field makes
// existing records unreadable. It stops at the first failure. The brush reference is not included:
// Serialize handles it just before calling this.
bool ExplosionPart::SerializeValues(FILE* file, bool save)
{
    return Value(file, save, size) && Value(file, save, offset) && Value(file, save, force) &&
           Value(file, save, forceStrength) && Value(file, save, type) && Value(file, save, axis) &&
           Value(file, save, flags) && Value(file, save, explosionEffect) && Value(file, save, fireEffect) &&
           Value(file, save, mass) && Value(file, save, density) && Value(file, save, erp) &&
           Value(file, save, bounce) && Value(file, save, friction) && Value(file, save, bounceVel) &&
           Value(file, save, disableSteps) && Value(file, save, disableLVel) && Value(file, save, disableAVel) &&
           Value(file, save, sweepRadius) && Value(file, save, sweepBounce) && Value(file, save, sweepVelocity) &&
           Value(file, save, destroyForce) && Value(file, save, minPushForce) && Value(file, save, pushForce) &&
           Value(file, save, removeForce);
}

namespace {

// The first step: the placement turned back to its pivot frame, moved by the offset, turned by q.
void FirstTurnStep(const Vector3& t, const Quaternion& r, const Matrix& m, const Vector3& pivot, const Vector3& offset,
                   const Quaternion& turn, Vector3& v, Vector3& p1, Quaternion& r1)
{
    // The transposed rotation undoes r, so v is the arm from pivot to object in the object's own
    // frame. Shifting by -v brings the placement to the pivot, where the turn can be applied
    // without swinging the object.
    Matrix back;
    r.ToMatrixTransposed(back);
    v = back.TransformVector(t - pivot);
    Matrix shift;
    shift.SetTranslation(-v);
    const Matrix d = shift * m;
    Quaternion q1;
    q1.FromMatrix(d);
    p1 = offset + d.GetTranslation();
    r1 = q1 * turn;
}

// The second step: the offset from the pivot put back, from the intermediate world matrix.
void SecondTurnStep(const Vector3& v, const Matrix& intermediate, Vector3& p2, Quaternion& r2)
{
    Matrix shift;
    shift.SetTranslation(v);
    // Since v is in the object's own frame, the new rotation carries the arm round with it. At
    // unit scale with pivot (2,0,0), no offset and an object at (5,0,0), v is (3,0,0); after a
    // half turn about y the object ends at (-1,0,0).
    const Matrix d2 = shift * intermediate;
    r2.FromMatrix(d2);
    // The result becomes the object's rotation and is the input of the next turn, so it is brought
    // back to unit length to keep errors from building up.
    r2.Normalize();
    p2 = d2.GetTranslation();
}

} // namespace

void TurnObjectAboutPivot(ObjectClass& object, const Vector3& pivot, const Vector3& offset, const Quaternion& turn)
{
    Vector3 t, v, p1, p2;
    Quaternion r, r1, r2;
    object.GetPosition(&t);
    object.GetRotation(&r);
    FirstTurnStep(t, r, WorldMatrixOf(object), pivot, offset, turn, v, p1, r1);
    // The intermediate placement has to be set on the object first, because the second step reads
    // the object's world matrix again.
    object.SetTransform(&p1, nullptr, &r1);
    SecondTurnStep(v, WorldMatrixOf(object), p2, r2);
    object.SetTransform(&p2, nullptr, &r2);
}

// The same two steps on plain values, for when no object may be moved. Position and rotation are
// both input and result; the intermediate matrix is built here instead of being read from an
// object.
void TurnPlacementAboutPivot(Vector3& position, Quaternion& rotation, const Vector3& scale, const Vector3& pivot,
                             const Vector3& offset, const Quaternion& turn)
{
    Matrix m;
    m.SetTransform(position, scale, rotation);
    Vector3 v, p1;
    Quaternion r1;
    FirstTurnStep(position, rotation, m, pivot, offset, turn, v, p1, r1);
    Matrix intermediate;
    intermediate.SetTransform(p1, scale, r1);
    SecondTurnStep(v, intermediate, position, rotation);
}

// The kind is what the level files store and what ForEachSelectedEffect compares, so it must be
// set before either uses the object.
ExplosionObject::ExplosionObject() { m_EffectKind = EFFECT_EXPLOSION; }

ExplosionObject::~ExplosionObject() = default;

// Returns null when the object is null, is not a brush, has no model or is already a part of this
// explosion. The returned pointer stays valid while other parts come and go, because the list
// holds pointers and not the parts themselves.
ExplosionPart* ExplosionObject::AddPart(ObjectClass* object)
{
    if (!object || object->GetClassID() != OBJ_CLASSID_BRUSH)
        return nullptr;
    ZmfModelRef* model = ModelOf(object);
    if (!model)
        return nullptr;
    for (const auto& part : m_Parts)
        if (part->object.GetPtr() == object)
            return nullptr;
    auto part = std::make_unique<ExplosionPart>();
    part->object.SetTarget(object);
    part->flags = EXPLOSION_PART_PHYSICS | EXPLOSION_PART_DRAW_SHAPE;
    part->forceStrength = 1.0f;
    part->force = {0.0f, 1.0f, 0.0f};
    const ZmfModelData& data = model->GetData();
    // The shape starts as the extent of the model's own box, without the brush's scale: a box from
    // (-1,0,-2) to (1,3,2) gives (2,3,4).
    part->size = {data.boxMax[0] - data.boxMin[0], data.boxMax[1] - data.boxMin[1], data.boxMax[2] - data.boxMin[2]};
    m_Parts.push_back(std::move(part));
    return m_Parts.back().get();
}

bool ExplosionObject::RemovePart(int index)
{
    if (index < 0 || index >= int(m_Parts.size()))
        return false;
    m_Parts.erase(m_Parts.begin() + index);
    return true;
}

// Hands the part to the caller with its values intact, so InsertPart can put the same part back
// later. An index out of range gives null and changes nothing.
std::unique_ptr<ExplosionPart> ExplosionObject::TakePart(int index)
{
    if (index < 0 || index >= int(m_Parts.size()))
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the part.
    std::unique_ptr<ExplosionPart> part = std::move(m_Parts[size_t(index)]);
    m_Parts.erase(m_Parts.begin() + index);
    return part;
}

void ExplosionObject::InsertPart(int index, std::unique_ptr<ExplosionPart> part)
{
    if (!part)
        return;
    // An index out of range is clamped rather than refused: with three parts, -1 inserts at the
    // front and 10 at the end.
    const size_t at = std::min(size_t(std::max(index, 0)), m_Parts.size());
    m_Parts.insert(m_Parts.begin() + std::ptrdiff_t(at), std::move(part));
}

void ExplosionObject::CreateRollouts(IRolloutHost* host)
{
    ObjectClass::CreateRollouts(host);
    // The panel is bound to this one object, so it is left out for a multiple selection.
    if (host && !host->IsMultipleSelection())
        AddRolloutOfKind(*host, "ExplosionObjectRollout", this, "Parts");
}

// Carries the bound brushes along by the difference between the last placement seen and the
// current one. If the explosion moves from (0,0,0) to (2,0,0), dp is 2 along x and a brush at
// (5,0,0) goes to (7,0,0).
void ExplosionObject::UpdateEffectTransform()
{
    const Vector3 dp = m_Position - m_LastPosition;
    Quaternion inverse;
    Quaternion last = m_LastRotation;
    last.Invert(inverse);
    const Quaternion turn = m_Rotation * inverse;
    for (const auto& part : m_Parts)
        if (ObjectClass* brush = part->object.GetPtr())
            TurnObjectAboutPivot(*brush, m_Position, dp, turn);
    // Recorded only after the parts have followed; without this the next change would apply the
    // same movement again.
    m_LastPosition = m_Position;
    m_LastRotation = m_Rotation;
}

void ExplosionObject::Render(RenderServer* server)
{
    EffectObject::Render(server);
    for (const auto& part : m_Parts) {
        ObjectClass* object = part->object.GetPtr();
        // This flag also governs the force ray below, so a part with its shape hidden shows no
        // force either.
        if (!object || !(part->flags & EXPLOSION_PART_DRAW_SHAPE))
            continue;
        const Matrix m = WorldMatrixOf(*object);
        // The cast relies on Matrix having the same memory layout as D3DXMATRIX.
        const auto* dm = reinterpret_cast<const D3DXMATRIX*>(&m);
        // Size of the drawn shape, used to scale the force ray so that it sticks out. A box of
        // (2,3,4) has a reach of 4 and passes 8 to DrawRay; an unknown type leaves it at 0.
        float reach = 0.0f;
        switch (part->type) {
        case EXPLOSION_PART_BOX:
            DrawOrientedBox(*dm, part->size, 0xFF379B37);
            reach = std::max({part->size.x, part->size.y, part->size.z});
            break;
        case EXPLOSION_PART_SPHERE:
            DrawWireSphereTransformed(*dm, part->size.x, 0xFF379B37);
            reach = part->size.x;
            break;
        case EXPLOSION_PART_CYLINDER:
            if (part->axis == 0)
                DrawCylinderX(*dm, part->size.y, part->size.x, 0xFF379B37);
            else if (part->axis == 2)
                DrawCylinderZ(*dm, part->size.y, part->size.x, 0xFF379B37);
            else
                DrawCylinderY(*dm, part->size.y, part->size.x, 0xFF379B37);
            reach = std::max(part->size.x, part->size.y);
            break;
        default: break;
        }
        if (part->flags & EXPLOSION_PART_DRAW_FORCE) {
            Quaternion q;
            object->GetRotation(&q);
            Vector3 at;
            object->GetPosition(&at);
            // The force is kept in the brush's own frame, so it is turned by the brush's rotation
            // before drawing.
            DrawRay(at, q.RotateVector(part->force), 0xFFFF0000, 2.0f * reach);
        }
    }
}

std::unique_ptr<ObjectClass> ExplosionObject::Clone() const
{
    auto copy = std::make_unique<ExplosionObject>();
    CopyEffectTo(*copy);
    // The copy's first move must be measured from where it stands; with a default last placement,
    // its brushes would jump by the whole distance.
    copy->m_LastPosition = m_Position;
    copy->m_LastRotation = m_Rotation;
    copy->m_ExplodeForce = m_ExplodeForce;
    copy->m_GlassTesselate = m_GlassTesselate;
    copy->m_ExplosionFlags = m_ExplosionFlags;
    for (const auto& part : m_Parts)
        if (part->object.GetPtr())
            copy->m_Parts.push_back(std::make_unique<ExplosionPart>(*part));
    return copy;
}

bool ExplosionObject::Serialize(FILE* file, bool save)
{
    if (!EffectObject::Serialize(file, save))
        return false;
    if (save) {
        // Bit 1 says a glass value follows and bit 2 that flags follow. With glass 3 and no flags
        // the byte is 1, and only the glass value is written after the explode force.
        const uint8_t presence = (m_GlassTesselate != -1 ? 1 : 0) | (m_ExplosionFlags != 0 ? 2 : 0);
        bool ok = WriteU8(file, presence) && WriteI32(file, m_ExplodeForce);
        if (presence & 1)
            ok = ok && WriteI32(file, m_GlassTesselate);
        if (presence & 2)
            ok = ok && WriteU32(file, m_ExplosionFlags);
        // The count covers the whole list, so parts whose brush is gone must be written as well,
        // or the reader would run out of step.
        ok = ok && WriteI32(file, int32_t(m_Parts.size()));
        for (const auto& part : m_Parts)
            ok = ok && part->object.Serialize(file, true) && part->SerializeValues(file, true);
        return ok;
    }
    uint8_t presence = 0;
    int32_t count = 0;
    if (!ReadU8(file, presence) || !ReadI32(file, m_ExplodeForce))
        return false;
    // Values missing from the record mean their defaults, so these are reset before the presence
    // bits are tested.
    m_GlassTesselate = -1;
    m_ExplosionFlags = 0;
    if ((presence & 1) && !ReadI32(file, m_GlassTesselate))
        return false;
    if ((presence & 2) && !ReadU32(file, m_ExplosionFlags))
        return false;
    if (!ReadI32(file, count) || count < 0)
        return false;
    m_Parts.clear();
    // Parts are read one by one: a count beyond what the record holds ends at the first cut part.
    for (int32_t i = 0; i < count; ++i) {
        auto part = std::make_unique<ExplosionPart>();
        if (!part->object.Serialize(file, false) || !part->SerializeValues(file, false))
            return false;
        m_Parts.push_back(std::move(part));
    }
    // The record holds no model, so it is loaded by name here. The result is ignored: a missing
    // editor model does not fail the load.
    LoadEditorModel(kModelName);
    // The brushes are stored with placements of their own, so the loaded placement becomes the
    // starting point and the next move carries them only by the change.
    m_LastPosition = m_Position;
    m_LastRotation = m_Rotation;
    return true;
}

// Writes the explosion as a script: values of its own first, then one "Part" block for each part
// that has a living brush with a usable model name. Optional keys are written only when they
// differ from the default, so a reader has to assume the same defaults.
bool ExplosionObject::SaveParts(const char* path) const
{
    Script root;
    root.InitRoot();
    root.SetName("ExplosionObject");
    root.SetId(GetName());
    const auto integer = [](Script* block, const char* name, int32_t value) {
        block->AddKey(name)->AddValue(T_INT)->intValue = value;
    };
    const auto boolean = [](Script* block, const char* name, bool value) {
        block->AddKey(name)->AddValue(T_BOOL)->intValue = value ? 1 : 0;
    };
    if (m_ExplodeForce != kDefaultExplodeForce)
        integer(&root, "ExplodeForce", m_ExplodeForce);
    if (m_GlassTesselate != -1)
        integer(&root, "Glass", m_GlassTesselate);
    if (m_UniqueId != 0)
        integer(&root, "UniqueId", m_UniqueId);
    if (m_ExplosionFlags != 0)
        integer(&root, "EFlags", int32_t(m_ExplosionFlags));

    // The explosion's turn, taken back through its Euler angles.
    float ax = 0, ay = 0, az = 0;
    QuaternionToEuler(m_Rotation, ax, ay, az);
    Quaternion back;
    QuaternionFromEuler(-ax, -ay, -az, back);
    // A fresh part supplies the values to compare with. Changing a default in ExplosionPart
    // therefore also changes which keys are written below.
    const ExplosionPart defaults;
    for (const auto& part : m_Parts) {
        ObjectClass* brush = part->object.GetPtr();
        ZmfModelRef* model = brush ? ModelOf(brush) : nullptr;
        // A part is named by its model, so one without a brush, a model or a models-relative name
        // is left out without failing the save.
        if (!model)
            continue;
        const std::string modelName = MakeModelsRelativePath(model->GetName().c_str());
        if (modelName.empty())
            continue;
        Vector3 position, scale;
        Quaternion rotation;
        brush->GetPosition(&position);
        brush->GetScale(&scale);
        brush->GetRotation(&rotation);
        // Works on local copies, so the brush itself stays put. The first call makes the position
        // relative to the explosion: a brush at (13,0,0) with the explosion at (10,0,0) gives
        // (3,0,0). The second turns that placement about the origin to take out the explosion's
        // rotation.
        TurnPlacementAboutPivot(position, rotation, scale, m_Position, -m_Position, Quaternion());
        TurnPlacementAboutPivot(position, rotation, {1, 1, 1}, {}, {}, back);

        Script* block = root.AddBlock("Part", brush->GetName());
        block->AddKey("Model")->AddValue(T_STRING)->text = modelName;
        // Written only when off, because AddPart gives new parts physics; the flags further down
        // start off and are written only when on. The two drawing flags are not written at all.
        if (!(part->flags & EXPLOSION_PART_PHYSICS))
            boolean(block, "PhysicsEnabled", false);
        integer(block, "Type", part->type);
        integer(block, "Axis", part->axis);
        block->AddFloatKey("ForceStrength", part->forceStrength);
        block->AddVectorKey("Size", part->size);
        block->AddVectorKey("Offset", part->offset);
        block->AddVectorKey("Force", part->force);
        block->AddVectorKey("Position", position);
        ScriptKey* turn = block->AddKey("Rotation");
        for (float c : {rotation.x, rotation.y, rotation.z, rotation.w})
            turn->AddValue(T_FLOAT)->floatValue = c;
        const auto intIf = [&](const char* name, int32_t value, int32_t unset) {
            if (value != unset)
                integer(block, name, value);
        };
        const auto floatIf = [&](const char* name, float value, float unset) {
            // Exact comparison is enough, since an untouched value is still bit for bit the
            // default.
            if (value != unset)
                block->AddFloatKey(name, value);
        };
        intIf("ExplosionEffect", part->explosionEffect, defaults.explosionEffect);
        intIf("FireEffect", part->fireEffect, defaults.fireEffect);
        floatIf("Mass", part->mass, defaults.mass);
        floatIf("Erp", part->erp, defaults.erp);
        floatIf("Bounce", part->bounce, defaults.bounce);
        floatIf("BounceVel", part->bounceVel, defaults.bounceVel);
        floatIf("Friction", part->friction, defaults.friction);
        intIf("DisableSteps", part->disableSteps, defaults.disableSteps);
        floatIf("DisableLVel", part->disableLVel, defaults.disableLVel);
        floatIf("DisableAVel", part->disableAVel, defaults.disableAVel);
        floatIf("Sweep_Radius", part->sweepRadius, defaults.sweepRadius);
        floatIf("Sweep_Bounce", part->sweepBounce, defaults.sweepBounce);
        floatIf("Sweep_Velocity", part->sweepVelocity, defaults.sweepVelocity);
        if (part->flags & EXPLOSION_PART_SWEEP)
            boolean(block, "Sweep", true);
        floatIf("Density", part->density, defaults.density);
        if (part->flags & EXPLOSION_PART_CAN_BE_FORCED)
            boolean(block, "CanbeForced", true);
        if (part->flags & EXPLOSION_PART_CAST_SHADOW)
            boolean(block, "CastShadow", true);
        intIf("DestroyForce", part->destroyForce, defaults.destroyForce);
        intIf("MinPushForce", part->minPushForce, defaults.minPushForce);
        floatIf("PushForce", part->pushForce, defaults.pushForce);
        intIf("RemoveForce", part->removeForce, defaults.removeForce);
    }
    return root.Save(path);
}

void ExplosionObject::FillPropertyRows(PropertyRowList& rows)
{
    // With several objects selected, the name, ID and colour rows are left blank or unset, while
    // the remaining rows show this object's values.
    const bool single = SelectedObjectCount() == 1;
    rows.AddCategory(nullptr);
    rows.AddText(0, "Name", single ? GetName() : "");
    // The first argument is the row number that comes back in OnPropertyChanged, not the display
    // position, so the two methods must agree on it.
    rows.AddText(4, "UniqueId", single ? std::to_string(m_UniqueId) : "");
    rows.AddColor(1, "Color", single ? ArgbToColorRef(m_Color) : -1);
    rows.AddInteger(2, "ExplodeForce", m_ExplodeForce, 0, 256000);
    rows.AddInteger(3, "GlassTesselate", m_GlassTesselate, -1, 6);
    rows.AddCheck(5, "FirstTimeGlass", (m_ExplosionFlags & EXPLOSION_FIRST_TIME_GLASS) != 0);
}

void ExplosionObject::OnPropertyChanged(int row, const LuaValue& value)
{
    const auto each = [&](const std::function<void(ExplosionObject&)>& apply) {
        // The static_cast holds because only objects of the explosion kind are visited, and the
        // ExplosionObject constructor sets that kind.
        ForEachSelectedEffect(EFFECT_EXPLOSION, [&](EffectObject& e) { apply(static_cast<ExplosionObject&>(e)); });
    };
    switch (row) {
    case 0: ApplyNameRow(value); break;
    // False makes the text a decimal number, matching how FillPropertyRows shows the ID.
    case 4: ApplyUniqueIdRow(value, false); break;
    case 1: ApplyColorRow(value); break;
    case 2: each([&](ExplosionObject& e) { e.m_ExplodeForce = value.ToInt(); }); break;
    case 3: each([&](ExplosionObject& e) { e.m_GlassTesselate = value.ToInt(); }); break;
    case 5:
        each([&](ExplosionObject& e) {
            // Changes this one bit and keeps any other flags, which may differ between the
            // selected explosions.
            e.m_ExplosionFlags = value.ToBool() ? (e.m_ExplosionFlags | EXPLOSION_FIRST_TIME_GLASS)
                                                : (e.m_ExplosionFlags & ~EXPLOSION_FIRST_TIME_GLASS);
        });
        break;
    default: break;
    }
}

} // namespace Zint
