// The vegetation brush's stamp, the placement of one instance on the ground, snapping and the
// script function's stroke.
#include "World/Vegetation/VegetationPaint.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Kernel/SeededRandom.h"
#include "Undo/UndoInterface.h"
#include "World/Vegetation/VegetationEditUndo.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kNoHit = 100000000.0f;

SeededRandom g_Random(214013u, 2531011u);   // the run-time library's rand

float Fraction() { return float(VegetationRandom()) / float(kVegetationRandomMax); }

// The lowest ground under five rays around the sample point, from the start height; kNoHit when all miss.
float LowestGround(ITerrain& terrain, float x, float z, float startHeight)
{
    static constexpr float kOffsets[5][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}, {0, 0}};
    float lowest = kNoHit;
    for (const auto& o : kOffsets) {
        Vector3 hit;
        if (terrain.RayCastStraightDown(Vector3(x + o[0], startHeight, z + o[1]), &hit, nullptr))
            lowest = std::min(lowest, hit.y);
    }
    return lowest;
}

Box3 ModelBox(const VegetationObject& object)
{
    return Box3(object.m_Lod0->GetBoxMin(), object.m_Lod0->GetBoxMax());
}

} // namespace

int VegetationRandom() { return g_Random.Next(); }

void SeedVegetationRandom(uint32_t seed) { g_Random.Seed(seed); }

void ListenToVegetationSeed(bool on) { veg_paintseed.SetListener(on ? &g_Random : nullptr); }

float GetPaintObjectRadius(const VegetationObject& object)
{
    if (!object.GetModel0())
        return 0.0f;
    const Vector3 half = ModelBox(object).GetHalfSize();
    return std::max(half.x, half.z);
}

Vegetation::Instance* PaintVegetationInstance(Vegetation& vegetation, ITerrain& terrain, VegetationObject* paintObject,
                                              Vector3 position, float scale)
{
    if (!ZINT_CHECK_TEXT(paintObject != nullptr, "paintObject != NULL") ||
        !ZINT_CHECK_TEXT(paintObject->m_Lod0 != nullptr, "paintObject->Lod0 != NULL") || !paintObject->GetModel0())
        return nullptr;
    const VegetationObject& o = *paintObject;
    Quaternion heading;
    if (o.m_RandomRotation > 0.0f)
        heading = Quaternion::FromAxisAngle(Fraction() * o.m_RandomRotation * kDegrees, Vector3(0, 1, 0));
    const Box3 box = ModelBox(o);
    const Vector3 half = box.GetHalfSize() * scale;
    const float heightOffset = scale * (o.m_ElevationOffset - box.min.y);
    Quaternion rotation = heading;
    if (o.m_PlaneAlign) {
        Quaternion align;
        terrain.DropOnSurface(half, heightOffset, true, &position, &align, r_snapoffset.GetFloat());
        rotation = align * heading;
    } else {
        Matrix m;
        m.SetTransform(Vector3(), Vector3(scale, scale, scale), heading);
        const Vector3 d = m.TransformVector(o.m_BaseCentre);
        const float lowest = LowestGround(terrain, position.x + d.x, position.z + d.z,
                                          position.y + 2.0f * half.y + r_snapoffset.GetFloat());
        if (lowest >= kNoHit)
            return nullptr;
        position.y = lowest + heightOffset;
    }
    return vegetation.CreateInstance(paintObject, position, scale, rotation);
}

int PaintVegetation(Vegetation& vegetation, ITerrain& terrain, VegetationObject* paintObject, const Vector3& centre,
                    float radius, float objectRadius, std::vector<Vegetation::Instance*>* out)
{
    if (!ZINT_CHECK_TEXT(paintObject != nullptr, "paintObject != NULL"))
        return 0;
    const VegetationObject& o = *paintObject;
    // The spacing of one instance; a zero spacing stamps one instance a try.
    const float spacing = o.m_PaintDensity * objectRadius;
    const float n = spacing > 0.0f ? std::trunc(radius / spacing) : 1.0f;
    // The count is bounded by what one brush can hold at the smallest spacing; past it stamps stop.
    constexpr float kMaxCount = 65536.0f;
    const int count = int(std::clamp(n * n, 1.0f, kMaxCount));
    const int tries = count > 3 ? std::max(1, 25 / count) : 25;
    const float minHeight = o.m_ElevationMin * 10.0f, maxHeight = o.m_ElevationMax * 10.0f;
    const float minSlope = o.m_SlopeMin * kDegrees, maxSlope = o.m_SlopeMax * kDegrees;
    // The tries probe inside the brush's square, the placements a little around them.
    const float reach = radius + 2.5f;
    terrain.PrefetchStraightDown(centre.x - reach, centre.z - reach, centre.x + reach, centre.z + reach);
    int created = 0;
    for (int i = 0; i < count; ++i) {
        const float scale = Fraction() * o.m_PaintSizeVar + o.m_PaintSize;
        for (int t = 0; t < tries; ++t) {
            const int r1 = VegetationRandom(), r2 = VegetationRandom();
            const int r3 = VegetationRandom(), r4 = VegetationRandom();
            const float x = centre.x + float(r1 - r2) / float(kVegetationRandomMax) * radius;
            const float z = centre.z + float(r3 - r4) / float(kVegetationRandomMax) * radius;
            Vector3 hit, normal;
            if (!terrain.RayCastStraightDown(Vector3(x, centre.y + 1000.0f, z), &hit, &normal))
                continue;
            if (hit.y < minHeight || hit.y > maxHeight)
                continue;
            const float slope = std::acos(std::clamp(normal.y, -1.0f, 1.0f));
            if (slope < minSlope || slope > maxSlope)
                continue;
            if (vegetation.HasInstanceNear(paintObject, hit, scale * objectRadius * o.m_PaintDensity, o.m_PaintDensity))
                continue;
            if (Vegetation::Instance* instance = PaintVegetationInstance(vegetation, terrain, paintObject, hit, scale)) {
                if (out)
                    out->push_back(instance);
                ++created;
            }
            break;
        }
    }
    return created;
}

void SnapInstanceToTerrain(ITerrain& terrain, Vegetation::Instance& instance, Vector3 position)
{
    VegetationObject* object = instance.m_Object;
    if (!object || !object->GetModel0())
        return;
    const float s = instance.m_Scale;
    const Box3 box = ModelBox(*object);
    const Vector3 half = box.GetHalfSize() * s;
    const float heightOffset = object->m_ElevationOffset * s - box.min.y * s;
    if (!object->m_PlaneAlign) {
        const Vector3 d = instance.m_World.TransformVector(object->m_BaseCentre);
        const float sx = position.x + d.x, sz = position.z + d.z;
        const float lowest = LowestGround(terrain, sx, sz, position.y + 2.0f * half.y + r_snapoffset.GetFloat());
        if (lowest >= kNoHit)
            return;
        instance.m_World.SetRow(3, Vector3(sx - d.x, lowest + heightOffset, sz - d.z));
        return;
    }
    float ax = 0, ay = 0, az = 0;
    QuaternionToEuler2(instance.GetRotation(), ax, ay, az);
    Quaternion align;
    terrain.DropOnSurface(half, heightOffset, true, &position, &align, r_snapoffset.GetFloat());
    const Quaternion rotation = align * Quaternion::FromAxisAngle(ay, Vector3(0, 1, 0));
    instance.m_World.SetTransform(position, Vector3(s, s, s), rotation);
}

std::vector<Vegetation::Instance*> PaintVegetationFromScript(VegetationObject* object, const Vector3& position,
                                                             float radius)
{
    World* world = World::GetSg();
    Vegetation* vegetation = GetWorldVegetation();
    if (!ZINT_CHECK_TEXT(object != nullptr, "obj != NULL") || !ZINT_CHECK_TEXT(object->m_Lod0 != nullptr, "obj->Lod0 != NULL") ||
        !ZINT_CHECK_TEXT(object->GetModel0() != nullptr, "obj->Lod0->GetModel() != NULL") || !world || !vegetation ||
        !world->GetTerrain().IsValid())
        return {};
    VegetationPaintUndo* record = NewVegetationPaintUndo(object);
    if (!record)
        return {};
    PaintVegetation(*vegetation, world->GetTerrain(), object, position, radius, GetPaintObjectRadius(*object),
                    &record->m_Instances);
    std::vector<Vegetation::Instance*> painted = record->m_Instances;
    PushUndo(record);
    if (IVegetationEditor* editor = GetVegetationEditor())
        editor->OnVegetationInstancesChanged();
    RequestWorldRedraw();
    return painted;
}

} // namespace Zint
