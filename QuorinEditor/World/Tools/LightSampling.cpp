/*
 * Works out how bright a spot is from the sun, the ambient colours and the lights, both for one
 * point and for a grid over the terrain. ComputeLightingAt looks up the visibility area at the
 * point: with none it weighs sun against ambient, otherwise it sums the area's lights through
 * LightContribution. ComputeLightMap averages sun casts for each cell and adds the outdoor point
 * lights. Both rely on TestLineOfSight for shadow, and sums pass through ApplyLightTuning except
 * for the outdoor point value. Map bytes are inverted, so 0 is full light. ComputeVisionMap stores
 * a finished map in the World together with its rectangle.
 */
#include "World/Tools/LightSampling.h"

#include "World/LevelFiles.h"
#include "World/LevelTask.h"
#include "World/Objects/Lights/PointLightObject.h"
#include "World/Objects/Lights/ProjectorLightObject.h"
#include "World/Render/RenderKinds.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"
#include "World/WorldKinds.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Kernel/TaskProgress.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace Zint {

namespace {

const Vector3 kUp(0.0f, 1.0f, 0.0f);
constexpr int kLineOfSightCasts = 10;
constexpr int kBlockedLimit = 5;
// Sun casts end this many lengths of the sun's direction vector away, so a caster beyond that end
// throws no shadow here.
constexpr float kSunReach = 1000.0f;
constexpr float kDefaultTuning[3] = {0.0f, 1.0f, 1.0f};

// The weights add up to 1, so white gives 1 and a grey keeps its own level.
float Luminance(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }
float Luminance(const float* rgb) { return Luminance(rgb[0], rgb[1], rgb[2]); }
// Red is in bits 16 to 23 and blue in the low byte; the top byte is ignored. 0xFFFF0000 gives
// 0.299.
float LuminancePacked(uint32_t argb)
{
    return Luminance(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                     float(argb & 0xFF) / 255.0f);
}

// The terrain's ambient colour as the level's terrain settings keep it (white when not set).
uint32_t TerrainAmbientColor(World& world)
{
    const Script* prop = world.GetLevelFiles().m_TerrainProp.get();
    if (!prop)
        return 0xFFFFFFFFu;
    // The first matching key that holds a value decides. A matching key without values is passed
    // over and the search goes on.
    for (const auto& key : prop->Keys())
        if (strcasecmp(key->GetName().c_str(), "TerrainAmbient") == 0 && key->GetNumValues() > 0)
            return uint32_t(key->Values().front()->intValue);
    return 0xFFFFFFFFu;
}

const World::BrushFilter& SunShadowCasters()
{
    // Built on the first call and then shared. The lambda captures nothing, so one filter serves
    // every World and the returned reference stays valid.
    static const World::BrushFilter filter = [](ObjectClass* object) {
        const auto* brush = dynamic_cast<const IWorldBrush*>(object);
        return brush && (brush->GetBrushFlags() & BRUSH_CAST_SUN_SHADOW) != 0;
    };
    return filter;
}

void AreaTuning(ObjectClass* area, float out[3])
{
    if (const auto* tuning = dynamic_cast<const ILightTuning*>(area)) {
        tuning->GetLightTuning(out);
        return;
    }
    // The default triple leaves a non-negative sum as it is, apart from the cap at 1.
    std::copy(kDefaultTuning, kDefaultTuning + 3, out);
}

// The contribution of one light inside area V, or a negative value when the light does not count;
// `last` is set when the walk over the lights ends with it.
float LightContribution(World& world, LightObject& light, ObjectClass* area, const Vector3& p, bool& last)
{
    // A negative result means "not counted", which the caller tests before adding; 0 is a valid
    // contribution.
    if (!light.HasLightFlag(LIGHT_ENABLED))
        return -1.0f;
    Vector3 position;
    light.GetPosition(&position);
    // Distances are measured from p, but sight is tested from 12 units higher.
    const Vector3 eye = p + kUp * 12.0f;
    if (auto* projector = dynamic_cast<ProjectorLightObject*>(&light)) {
        Camera& camera = projector->GetCamera();
        Vector3 toPoint = p - position;
        const float distance = toPoint.GetLength();
        // The tiny lower bound keeps the division below finite when the point lies on the
        // projector itself.
        if (distance < 0.000001f || distance > camera.GetFarPlane() || distance < camera.GetNearPlane())
            return -1.0f;
        toPoint = toPoint * (1.0f / distance);
        Vector3 forward = projector->GetWorldMatrix()->TransformVector(Vector3(0.0f, 0.0f, 1.0f));
        forward.Normalize();
        // Rounding can push the dot product just past 1, where acos gives NaN; a NaN angle would
        // pass the comparison below.
        const float angle = std::acos(std::clamp(forward.Dot(toPoint), -1.0f, 1.0f));
        // Only the inner 60% of the half angle counts, compared in radians: a field of view of 1.0
        // accepts points up to 0.3 from the axis.
        if (angle > 0.6f * 0.5f * camera.GetFov())
            return -1.0f;
        if (light.HasLightFlag(LIGHT_CAST_SHADOWS) && !TestLineOfSight(world, eye, position))
            return -1.0f;
        // Set only once the projector has passed its tests. The caller then skips the lights after
        // it in query order, while those already added stay in the sum. The value does not fall
        // off with distance.
        last = true;
        float c[4];
        light.GetDiffuseFloats(c);
        return Luminance(c) * projector->m_Multiplier;
    }
    auto* point = dynamic_cast<PointLightObject*>(&light);
    if (!point)
        return -1.0f;
    // A light restricted to its area counts only when its own position falls in the same area as
    // the point.
    if (light.HasLightFlag(LIGHT_LIGHT_AREA_ONLY) && world.FindVisAreaAt(position) != area)
        return -1.0f;
    const float radius = point->GetRadius();
    // t runs from 0 at the light to 1 at the radius and beyond. A zero radius gives 1, hence no
    // light, without dividing by it.
    const float t = radius > 0.0f ? std::min(1.0f, (p - position).GetLength() / radius) : 1.0f;
    float k = light.m_LightmapPower + 0.2f;
    if (light.HasLightFlag(LIGHT_BRIGHTNESS_2X))
        k *= 2.0f;
    float c[4];
    light.GetDiffuseFloats(c);
    // With a white light, multiplier 1, half the radius away and a power of 0.3, this is 1 * 1 *
    // 0.5 * 0.5 = 0.25. The sight test comes after it because it can take up to ten casts.
    const float value = std::min(1.0f, Luminance(c) * point->m_Multiplier * (1.0f - t) * k);
    if (light.HasLightFlag(LIGHT_CAST_SHADOWS) && !TestLineOfSight(world, eye, position))
        return -1.0f;
    return value;
}

} // namespace

float ApplyLightTuning(float sum, const float tuning[3])
{
    // The difference is floored at 0 before scaling, since pow of a negative base with a
    // fractional exponent is NaN. With the triple (0.1, 2, 2) a sum of 0.4 becomes 0.6, then 0.36.
    const float base = std::max(0.0f, sum - tuning[0]) * tuning[1];
    return std::min(1.0f, std::pow(base, tuning[2]));
}

bool TestLineOfSight(World& world, const Vector3& start, const Vector3& end)
{
    const Vector3 span = end - start;
    const float distance = span.GetLength();
    if (distance <= 0.0f)
        return true;
    // The casts reach the end point only: a shadow cast takes the first brush it finds, so a brush
    // beyond the end must not hide a nearer one that blocks the line.
    LightRay ray;
    ray.origin = start;
    ray.vector = span;
    ray.kind = LIGHTRAY_SHADOW;
    const float sq = span.GetSquaredLength();
    // For a span of 200, a hit at t = 0.5 lies 100 along and blocks. One at t = 0.998 lies at
    // 199.6, within the last unit, and is taken as the end point itself.
    const float scale = sq >= 0.999f && sq <= 1.0001f ? 1.0f : distance;   // t comes back as a fraction
    int blocked = 0;
    for (int i = 0; i < kLineOfSightCasts; ++i) {
        LightRayHit hit;
        if (world.RayQuery(ray, &hit, false, true, nullptr, true, SunShadowCasters()) &&
            distance - 1.0f > hit.t * scale)
            ++blocked;
        // The outcome is decided once either side has its count.
        if (blocked >= kBlockedLimit)
            return false;
        // Five blocked casts close the line. The sixth open one settles it the other way, because
        // at most four casts could then be blocked.
        if (i + 1 - blocked > kLineOfSightCasts - kBlockedLimit)
            return true;
    }
    return blocked < kBlockedLimit;
}

float ComputeLightingAt(World& world, const Vector3& point)
{
    // The area lookup and the light distances use a point 5 units above the one asked for, so the
    // sight tests start 17 above it.
    const Vector3 p = point + kUp * 5.0f;
    ObjectClass* area = world.FindVisAreaAt(p);
    if (!area) {
        float color[4], ambient[4];
        world.GetSunParams(color, ambient, nullptr);
        const Vector3 eye = p + kUp * 12.0f;
        if (TestLineOfSight(world, eye, eye + world.GetSun().direction * kSunReach))
            return Luminance(color);
        // In shadow the brighter of the two ambient colours counts, not their sum.
        return std::max(LuminancePacked(TerrainAmbientColor(world)), Luminance(ambient));
    }
    const auto* renderArea = dynamic_cast<const IRenderVisArea*>(area);
    float sum = renderArea ? LuminancePacked(renderArea->GetAmbientColor()) : 0.0f;
    if (world.HasQuadTree()) {
        // Lights are searched for in a box reaching 100 units each way from p, and at most 256
        // entries are looked at.
        const Vector3 e(100.0f, 100.0f, 100.0f);
        QuadTreeData* found[256];
        const int n = world.GetQuadTree().QueryBoxByMask(Box3(p - e, p + e), found, 256, 1, 0x800);
        for (int i = 0; i < n; ++i) {
            auto* light = dynamic_cast<LightObject*>(static_cast<ObjectClass*>(found[i]->m_Owner));
            if (!light)
                continue;
            bool last = false;
            const float value = LightContribution(world, *light, area, p, last);
            if (value >= 0.0f)
                sum += value;
            if (last)
                break;
        }
    }
    float tuning[3];
    AreaTuning(area, tuning);
    return ApplyLightTuning(sum, tuning);
}

std::vector<uint8_t> ComputeLightMap(World& world, int side, float rect[6])
{
    auto* terrainPart = dynamic_cast<TerrainPart*>(&world.GetTerrain());
    if (!terrainPart || terrainPart->GetTerrain().m_Vertices.empty())
        return {};
    // The limits start reversed so that the first vertex sets both; the empty case has already
    // returned.
    Vector3 lo(10000000.0f, 10000000.0f, 10000000.0f), hi(-10000000.0f, -10000000.0f, -10000000.0f);
    for (const Vector3& v : terrainPart->GetTerrain().m_Vertices) {
        lo = Vector3(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
        hi = Vector3(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
    }
    // Written before the side is checked, so the caller gets the terrain's box even when the side
    // is refused.
    if (rect) {
        rect[0] = lo.x, rect[1] = lo.y, rect[2] = lo.z;
        rect[3] = hi.x, rect[4] = hi.y, rect[5] = hi.z;
    }
    if (side < 1 || side > kMaxLightMapSide) {
        ReportError("Light map side %d is out of range (1 to %d)", side, kMaxLightMapSide);
        return {};
    }
    const size_t n = size_t(side);
    const float cx = (hi.x - lo.x) / float(side);
    const float cz = (hi.z - lo.z) / float(side);
    // Half a cell along Z. It centres the cell on that axis and spreads the samples on both. A
    // depth of 400 with side 4 gives cells of 100 and s = 50.
    const float s = cz / 2.0f;

    float color[4];
    world.GetSunParams(color, nullptr, nullptr);
    const Vector3 sunDir = world.GetSun().direction;
    const float sunLum = Luminance(color);
    const float terrainLum = LuminancePacked(TerrainAmbientColor(world));

    struct Sample {
        Vector3 offset;
        float weight;
    };
    // Two heights times a 3 by 3 pattern. The two centre samples weigh 1 and the sixteen others
    // 0.25, so the total weight is 6.
    Sample samples[18];
    int k = 0;
    for (float height : {15.0f, 10.0f})
        for (float z : {0.0f, -s, s})
            for (float x : {-s, 0.0f, s}) {
                samples[k].offset = Vector3(x, height, z);
                samples[k].weight = x == 0.0f && z == 0.0f ? 1.0f : 0.25f;
                ++k;
            }
    float totalWeight = 0.0f;
    for (const Sample& sample : samples)
        totalWeight += sample.weight;

    LevelTask task;
    TaskProgress& progress = *task.Progress();
    progress.SetStatusText("Generating lightmap...");
    progress.SetProgress(0.0f);
    // Vegetation blocks the sight casts, so its nodes are refreshed before the first cell is
    // sampled.
    world.RefreshVegetationNodes();
    // Only point lights outside the visibility areas are held; projectors add nothing to the map.
    world.ForEachInList(OBJ_CLASSID_LIGHT, [&](ObjectClass* object) {
        if (dynamic_cast<PointLightObject*>(object) && !object->GetVisArea())
            task.Hold(object);
    });
    // The lights still in the level, taken again after each progress call.
    std::vector<PointLightObject*> outdoorLights;
    auto takeLights = [&] {
        outdoorLights.clear();
        for (size_t i = 0; i < task.GetNumObjects(); ++i)
            if (auto* light = task.Get<PointLightObject>(i))
                outdoorLights.push_back(light);
    };
    takeLights();

    // Cells the walk does not reach (an empty box along X or Z) stay fully lit.
    std::vector<uint8_t> map(n * n, 0);
    const float* tuning = world.GetLightMapTuning();
    // Positions are taken from the index, so that rounding does not drop the last row or cell.
    for (size_t row = 0; row < n; ++row) {
        const float x = lo.x + float(row) * cx;
        if (!(x < hi.x))
            break;
        for (size_t cell = 0; cell < n; ++cell) {
            const float z = lo.z + float(cell) * cz;
            if (!(z < hi.z))
                break;
            // The ground height comes from a ray cast straight down from height 1000 at the cell's
            // centre. If it hits nothing, the terrain's lowest height stands in.
            Vector3 ground(x + cx / 2.0f, lo.y, z + s);
            Vector3 hit;
            if (world.RaycastScreen(Vector3(x + cx / 2.0f, 1000.0f, z + s), Vector3(0.0f, -1.0f, 0.0f), &hit, 1, true,
                                    true, 0))
                ground = hit;
            float sum = 0.0f;
            for (const Sample& sample : samples) {
                const Vector3 from = ground + sample.offset;
                // A shaded sample still receives the terrain's ambient. With sun 0.6, ambient 0.3
                // and half the weight lit, the cell gets (3 * 0.9 + 3 * 0.3) / 6 = 0.6.
                if (TestLineOfSight(world, from, from + sunDir * kSunReach))
                    sum += (sunLum + terrainLum) * sample.weight;
                else
                    sum += terrainLum * sample.weight;
            }
            float value = sum / totalWeight;
            for (PointLightObject* light : outdoorLights) {
                Vector3 position;
                light->GetPosition(&position);
                const float r2 = light->GetRadius() * light->GetRadius();
                const float d2 = (position - ground).GetSquaredLength();
                // Adds 0.5 at the light, falling with the squared distance to 0 at the radius;
                // half the radius away it adds 0.375. The first test keeps a zero radius out of
                // the division.
                if (r2 > 0.0f && d2 <= r2)
                    value += (r2 - d2) * 0.5f / r2;
            }
            value = ApplyLightTuning(value, tuning);
            // The fraction is cut off: a light value of 0.75 gives 63.75 and is stored as 63. The
            // clamp keeps the conversion within a byte.
            map[row * n + cell] = uint8_t(std::clamp((1.0f - value) * 255.0f, 0.0f, 255.0f));
            if (task.IsStopped())
                return {};
        }
        progress.SetProgress(hi.x > lo.x ? 100.0f * (x - lo.x) / (hi.x - lo.x) : 100.0f);
        if (task.IsStopped())
            return {};
        // The pointers in outdoorLights hold only until a progress call, so they must be fetched
        // again before the next row uses them.
        takeLights();
    }
    return map;
}

bool ComputeVisionMap(World& world)
{
    ConVar& var = g_outdoor_vision_map_size;
    // The variable's type is checked before GetInt reads it as the map's side.
    if (!ZINT_CHECK_TEXT(var.GetType() == ConVar::T_INT, "g_outdoor_vision_map_size is an int"))
        return false;
    float rect[6];
    // Map and rectangle go into locals first, so a stopped or refused run leaves the stored pair
    // untouched and still matching.
    std::vector<uint8_t> map = ComputeLightMap(world, var.GetInt(), rect);
    if (map.empty())
        return false;
    LevelFileData& files = world.GetLevelFiles();
    files.m_VisionMap = std::move(map);
    std::copy(rect, rect + 6, files.m_VisionMapRect);
    files.m_HasVisionMap = true;
    return true;
}

} // namespace Zint
