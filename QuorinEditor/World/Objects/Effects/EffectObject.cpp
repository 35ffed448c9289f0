// Effect objects: the factory, the placement and box, the store record, the world-box hit tests and
// the rows the kinds share.
#include "World/Objects/Effects/EffectObject.h"

#include "World/Objects/PropertyGridRows.h"

#include "World/Objects/Effects/ExplosionObject.h"
#include "World/Objects/Effects/FlareObject.h"
#include "World/Objects/Effects/ParticleObject.h"
#include "World/FileStore.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelRef.h"
#include "math/Plane.h"

#include <cmath>
#include <cstdlib>

namespace Zint {

namespace {

// The installed system, held without ownership; null means none is installed. SetEffectsManager is
// the one place that writes it.
IEffectsManager* g_EffectsManager = nullptr;

// The dynamic_cast picks out the EffectObject part of a listed object and skips an entry that has
// none. Without a World nothing is visited, so a system can be installed or removed before one
// exists.
void ForEachWorldEffect(const std::function<void(EffectObject&)>& visit)
{
    if (!g_WorldSg)
        return;
    g_WorldSg->ForEachInList(OBJ_CLASSID_EFFECT, [&](ObjectClass* object) {
        if (auto* effect = dynamic_cast<EffectObject*>(object))
            visit(*effect);
    });
}

} // namespace

void SetEffectsManager(IEffectsManager* manager)
{
    // Installing the same system again must not stop and restart the effects that already run on
    // it.
    if (manager == g_EffectsManager)
        return;
    // What the old system made goes back to it before it can go.
    if (g_EffectsManager)
        ForEachWorldEffect([](EffectObject& e) { e.OnEffectsChanged(false); });
    // The pointer changes between the two passes: effects giving things back still find the old
    // system through GetEffectsManager, and effects starting up find the new one.
    g_EffectsManager = manager;
    if (manager)
        ForEachWorldEffect([](EffectObject& e) { e.OnEffectsChanged(true); });
}

IEffectsManager* GetEffectsManager() { return g_EffectsManager; }

int ReloadWorldEffects()
{
    IEffectsManager* manager = GetEffectsManager();
    if (!manager)
        return 0;
    const int reloaded = manager->ReloadEffects();
    // When no definition was replaced, the running effects are left undisturbed.
    if (reloaded > 0)
        ForEachWorldEffect([](EffectObject& e) { e.Restart(); });
    // Must come after the restarts: until then, running instances may still use the definitions
    // released here.
    manager->ClearReloadedEffects();
    return reloaded;
}

bool AabbOverlapsSegment(const Box3& box, const Vector3& start, const Vector3& end)
{
    // The segment becomes a midpoint and half vector d, the box a centre c and half size e, and t
    // runs from box centre to midpoint. All comparisons are strict, so touching counts as overlap.
    const Vector3 d = (end - start) * 0.5f;
    const Vector3 a{std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
    const Vector3 c = (box.min + box.max) * 0.5f;
    const Vector3 e = (box.max - box.min) * 0.5f;
    const Vector3 t = (start + d) - c;
    if (std::fabs(t.x) > e.x + a.x || std::fabs(t.y) > e.y + a.y || std::fabs(t.z) > e.z + a.z)
        return false;
    // The cross-product axes catch diagonal misses. For a box from -1 to 1 and a segment from
    // (0,3,0) to (3,0,0), the box axes pass with 1.5 against 2.5, but the last test has 4.5
    // against 3 and returns false.
    if (std::fabs(t.y * d.z - t.z * d.y) > e.y * a.z + e.z * a.y)
        return false;
    if (std::fabs(t.z * d.x - t.x * d.z) > e.x * a.z + e.z * a.x)
        return false;
    if (std::fabs(t.x * d.y - t.y * d.x) > e.x * a.y + e.y * a.x)
        return false;
    return true;
}

EffectObject::EffectObject()
{
    m_QTreeData.m_Key = kQuadTreeKey;
    m_QTreeData.m_VisMask = kQuadTreeVisMask;
    m_Color = kDefaultColor;
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, true);
}

// The numbers are what level files store, so a kind must keep its number. Callers have to handle
// null for a number outside the enum.
std::unique_ptr<EffectObject> EffectObject::Create(uint32_t kind)
{
    switch (kind) {
    case EFFECT_BASE: return std::make_unique<EffectObject>();
    case EFFECT_PARTICLE: return std::make_unique<ParticleObject>();
    case EFFECT_FLARE: return std::make_unique<FlareObject>();
    case EFFECT_EXPLOSION: return std::make_unique<ExplosionObject>();
    default: return nullptr;
    }
}

bool EffectObject::Initialize()
{
    LogPrint("EffectObject:Initialze");
    return true;
}

void EffectObject::FillPropertyGrid(CDeclPropertyList* grid) { FillGridFromRows(*this, grid); }

void EffectObject::RenderEffect(float step, RenderServer& server, uint32_t color, IParticleRenderer* particles,
                                const Vector3& eye)
{
    (void)step;
    (void)color;
    (void)particles;
    (void)eye;
    Render(&server);
}

void EffectObject::RefreshWorldBounds(bool updateTree)
{
    // The local box comes from a virtual call, so a kind can supply its own. The world matrix must
    // already be up to date here.
    Box3 local;
    GetLocalAABB(&local);
    m_WorldBox.Transform(local, m_WorldMatrix);
    if (updateTree)
        RefileQuadTree();
}

LuaValue& EffectObject::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.EqualsString("effectClass"))
        return out = LuaValue::Str("Base");
    return DrawObject::GetValue(out, key);
}

void EffectObject::CopyEffectTo(EffectObject& target) const
{
    // CopyFrom is called on the const source with the target as argument, so the data goes from
    // this object into target.
    CopyFrom(&target);
    target.m_UniqueId = m_UniqueId;
}

std::unique_ptr<ObjectClass> EffectObject::Clone() const
{
    // This makes a plain base object; a kind with data of its own has to override Clone, as
    // ExplosionObject does.
    auto copy = std::make_unique<EffectObject>();
    CopyEffectTo(*copy);
    return copy;
}

float EffectObject::GetGroundOffset()
{
    Box3 local;
    GetLocalAABB(&local);
    // Height that puts the bottom of the box on the ground. Without a model, min.y is -2.5, so a
    // scale of 2 gives 5.
    return -(m_Scale.x * local.min.y);
}

void EffectObject::GetLocalAABB(Box3* out) const
{
    if (m_Model) {
        DrawObject::GetLocalAABB(out);
        return;
    }
    // A cube 5 units wide keeps an effect without a model selectable.
    const float h = kHalfSizeWithoutModel;
    *out = Box3({-h, -h, -h}, {h, h, h});
}

bool EffectObject::Serialize(FILE* file, bool save)
{
    if (!ObjectClass::Serialize(file, save))
        return false;
    // Reads and writes take three floats from each pointer, so x, y and z must lie next to each
    // other in Vector3.
    float* box[2] = {&m_WorldBox.min.x, &m_WorldBox.max.x};
    if (save) {
        // The record after the ObjectClass part is 34 values, and both branches must keep the same
        // order.
        const float rotation[4] = {m_Rotation.x, m_Rotation.y, m_Rotation.z, m_Rotation.w};
        return WriteF32s(file, &m_Position.x, 3) && WriteF32s(file, &m_Scale.x, 3) && WriteF32s(file, rotation, 4) &&
               WriteU32(file, m_Color) && WriteI32(file, m_UniqueId) && WriteF32s(file, m_WorldMatrix.Data(), 16) &&
               WriteF32s(file, box[0], 3) && WriteF32s(file, box[1], 3);
    }
    float rotation[4];
    // A failed read returns with the earlier fields already overwritten.
    if (!ReadF32s(file, &m_Position.x, 3) || !ReadF32s(file, &m_Scale.x, 3) || !ReadF32s(file, rotation, 4) ||
        !ReadU32(file, m_Color) || !ReadI32(file, m_UniqueId) || !ReadF32s(file, m_WorldMatrix.Data(), 16) ||
        !ReadF32s(file, box[0], 3) || !ReadF32s(file, box[1], 3))
        return false;
    m_Rotation = Quaternion(rotation[0], rotation[1], rotation[2], rotation[3]);
    // The inverse is not in the record, so it is rebuilt from the matrix just read.
    m_WorldMatrix.GetInverseAffine(m_InvWorldMatrix);
    return true;
}

// ---- hit tests against the world box ----

bool EffectObject::HitTestRay(const Vector3& origin, const Vector3& direction)
{
    return AabbOverlapsSegment(m_WorldBox, origin, origin + direction * kPickRayLength);
}

bool EffectObject::RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance)
{
    const float length = direction.GetLength();
    if (distance)
        *distance = 0.0f;
    // Written as a negation so that a NaN length is refused along with zero.
    if (!(length > 0.0f))
        return false;
    const Vector3 dir = direction * (1.0f / length);
    // The range t0 to t1 is narrowed by one pair of box faces at a time. Starting at 0 makes an
    // origin inside the box its own hit point, at distance 0.
    float t0 = 0.0f, t1 = maxLength;
    for (int k = 0; k < 3; ++k) {
        const float o = origin[k], d = dir[k], lo = m_WorldBox.min[k], hi = m_WorldBox.max[k];
        // A ray parallel to these faces can't be divided by d; it misses unless the origin lies
        // between them.
        if (std::fabs(d) < 1e-12f) {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        float a = (lo - o) / d, b = (hi - o) / d;
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    const Vector3 point = origin + dir * t0;
    if (hit)
        *hit = point;
    // The distance is squared, while maxLength is a plain length. From (-5,0,0) along +x to a box
    // from -1 to 1, t0 is 4, the hit is (-1,0,0) and the distance is 16.
    if (distance)
        *distance = (point - origin).GetSquaredLength();
    return true;
}

bool EffectObject::HitTestFrustum(const Vector3* points)
{
    if (!points)
        return false;
    // Index pairs for the four side planes through points[0], so points needs five entries. The
    // order within a pair decides which way the plane faces; positive distances are outside.
    const int sides[4][2] = {{1, 3}, {2, 4}, {4, 1}, {3, 2}};
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? m_WorldBox.max.x : m_WorldBox.min.x, (i & 2) ? m_WorldBox.max.y : m_WorldBox.min.y,
                      (i & 4) ? m_WorldBox.max.z : m_WorldBox.min.z};
    for (const auto& side : sides) {
        Plane plane;
        plane.SetFromPoints(points[0], points[side[0]], points[side[1]]);
        // Only a box wholly outside one plane is rejected, so a box near a frustum edge can pass
        // without touching it.
        bool allOutside = true;
        for (const Vector3& c : corners)
            if (!(plane.Distance(c) > 0.0f)) {
                allOutside = false;
                break;
            }
        if (allOutside)
            return false;
    }
    return true;
}

bool EffectObject::HitTestBox(const Box3& box) { return m_WorldBox.Intersects(box); }

// ---- shared rows ----

void EffectObject::ApplyNameRow(const LuaValue& value)
{
    std::vector<ObjectClass*> objects;
    ForEachSelectedObject([&](ObjectClass* object) { objects.push_back(object); });
    ObjectClass::NameObjects(objects, RowText(value).c_str());
}

void EffectObject::ApplyUniqueIdRow(const LuaValue& value, bool fourCC)
{
    const std::string text = RowText(value);
    // Text without a leading number gives 0, and -1 survives the unsigned step because SetUniqueId
    // casts it back to int32_t.
    const uint32_t id = fourCC ? (text.empty() ? 0u : StringToFourCC(text.c_str()))
                               : uint32_t(std::strtol(text.c_str(), nullptr, 10));
    ForEachSelectedObject([&](ObjectClass* object) { object->SetUniqueId(id); });
}

void EffectObject::ApplyColorRow(const LuaValue& value)
{
    const uint32_t color = ColorRefToArgb(uint32_t(value.ToInt()));
    ForEachSelectedObject([&](ObjectClass* object) {
        // Other selected objects keep their colour, although the name and ID rows do apply to
        // them.
        if (object->GetClassID() == OBJ_CLASSID_EFFECT)
            if (auto* effect = dynamic_cast<EffectObject*>(object))
                effect->SetColor(color);
    });
    RequestWorldRedraw();
}

void EffectObject::ForEachSelectedEffect(uint32_t kind, const std::function<void(EffectObject&)>& visit)
{
    ForEachSelectedObject([&](ObjectClass* object) {
        if (object->GetClassID() != OBJ_CLASSID_EFFECT)
            return;
        auto* effect = dynamic_cast<EffectObject*>(object);
        // The kind test is what lets callers cast the visited object to the class of that kind.
        if (effect && effect->GetEffectKind() == kind)
            visit(*effect);
    });
}

} // namespace Zint
