/*
 * Measures how much plants hide a spot by casting rising sight lines from head height and counting
 * those that hit a plant's collision mesh. The map generation walks a grid, drops each pixel to
 * the ground, traces it and finally blurs the whole map. A trace narrows the plants by a box query
 * and by world bounds before it runs the exact ray test, which borrows the shared ray collider and
 * resets it afterwards. The direction table, plant buffers and progress counters are shared by all
 * traces, so two traces must not run at once. Waypoint levels come from lighting instead, and a
 * console command prints script lines for selected triggers.
 */
#include "World/AI/Generators/VisionLevel.h"

#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/Triggers/TriggerObject.h"
#include "World/Tools/LightSampling.h"
#include "World/Vegetation/Vegetation.h"
#include "World/World.h"

#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace Zint {

namespace {

const Vector3 kUp(0.0f, 1.0f, 0.0f);
// The length of a sight line and also half the side of the plant query. The directions are unit
// vectors once built, so this is a distance in world units.
constexpr float kVisionReach = 50.0f;

// The sight lines: every one climbs 0.2 per unit of run; the table holds their horizontal parts.
struct VisionRays {
    // Climb per unit of run until Build has run, then the y part of a unit direction: 0.2 becomes
    // about 0.196. Read it only after Build.
    float slope = 0.2f;
    float x[kVisionRayCount] = {};
    float z[kVisionRayCount] = {};
    bool ready = false;

    // Fills the table once. The ready flag is needed for more than speed: slope is scaled in
    // place, so a second pass would flatten the lines further.
    void Build()
    {
        if (ready)
            return;
        const float inv = 1.0f / std::sqrt(slope * slope + 1.0f);
        const float twoPi = 6.2831855f;
        float angle = 0.0f;
        // Entry 0 points along +z and entry 64 about a quarter turn on, along +x. Dividing by the
        // length of (1, slope) makes x, slope and z together a vector of length 1.
        for (int k = 0; k < kVisionRayCount && double(angle) < double(twoPi); ++k) {
            x[k] = std::sin(angle) * inv;
            z[k] = std::cos(angle) * inv;
            angle = float(angle + twoPi / float(kVisionRayCount));
        }
        slope *= inv;
        ready = true;
    }
};
VisionRays g_VisionRays;

bool g_VisionScanAllPlants = false;

// The counters the progress rows show.
int g_VisionPixelTests = 0;
// The two pixel counters describe the latest trace that got far enough to set them, while the hits
// and tests add up over many pixels until the progress rows are refreshed.
int g_VisionPixelInstances = 0;
int g_VisionHits = 0;
int g_VisionTests = 0;

// The box around a segment, widened by 1 on each side so that a line along an axis still gives a
// box with some thickness.
Box3 SegmentBox(const Vector3& a, const Vector3& b)
{
    Box3 box;
    box.min = Vector3(std::min(a.x, b.x) - 1.0f, std::min(a.y, b.y) - 1.0f, std::min(a.z, b.z) - 1.0f);
    box.max = Vector3(std::max(a.x, b.x) + 1.0f, std::max(a.y, b.y) + 1.0f, std::max(a.z, b.z) + 1.0f);
    return box;
}

// Null without a World or when its vegetation is of another class; the trace then reports a clear
// view.
Vegetation* TheVegetation()
{
    World* world = g_WorldSg;
    return world ? dynamic_cast<Vegetation*>(&world->GetVegetation()) : nullptr;
}

// Whether the render mesh's vertices are the ones the collider tests (its faces then index them too).
bool SharesMeshData(const CollisionMesh& collider, const Mesh& mesh)
{
    return collider.Vertices == mesh.m_Vertices.data() && collider.NumVerts == mesh.m_Vertices.size();
}

// The bounds of every collision mesh of the model in its own space; empty when a mesh has no vertices
// to bound (the caller then bounds nothing).
constexpr float kBoundMargin = 0.01f;
// Covers every collision set although the ray test uses just one: a bound that is too large costs
// time, while one that is too small would drop hits.
Box3 CollisionBounds(const ZmfModelRef& model)
{
    Box3 box;
    box.SetEmpty();
    for (int s = 0; s < model.GetNumCollisionSets(); ++s)
        for (const ZmfShapeRecord& shape : model.GetCollisionSet(s)) {
            const CollisionMesh* mesh = shape.collision.get();
            // A single shape that cannot be bounded gives up on the whole model, and the inverted
            // box marks that as empty.
            if (!mesh || mesh->ClassID != COLOBJ_CLASSID_MESH || !mesh->Vertices)
                return Box3(Vector3(1, 1, 1), Vector3(-1, -1, -1));
            for (uint32_t v = 0; v < mesh->NumVerts; ++v)
                box.AddPoint(mesh->Vertices[v]);
        }
    return box;
}

} // namespace

void SetVisionScanAllPlants(bool on) { g_VisionScanAllPlants = on; }

bool ProbeGround(Vector3& point)
{
    World* world = g_WorldSg;
    if (!world)
        return false;
    Vector3 hit;
    // The ray ends in a local, so the caller's point stays as it was when nothing is hit. Callers
    // rely on this and may ignore the result.
    if (!world->RaycastScreen(point + kUp * 1000.0f, kUp * -1.0f, &hit, 0, true, false, 0))
        return false;
    point = hit;
    return true;
}

// Casts a world-space ray at the meshes of one collision set in turn and keeps the nearest hit
// below best. Pass FLT_MAX as best to accept a hit at whatever distance; out may be null when only
// yes or no matters. With nearest and hits at 12, 7 and 9 the result is distance 7 and mesh 1.
bool ModelRayTest(ZmfModelContext* instance, const Matrix& world, const Vector3& origin, const Vector3& direction,
                  float length, float best, ModelRayHit* out, bool nearest, uint8_t option)
{
    ZmfModelRef* model = instance ? instance->GetModel() : nullptr;
    if (!ZINT_CHECK_TEXT(model != nullptr, "model"))
        return false;
    const int sets = model->GetNumCollisionSets();
    if (sets == 0)
        return false;
    // Set 1 is taken when there are several sets, otherwise the only one, set 0.
    const int set = sets > 1 ? 1 : 0;
    if (!ZINT_CHECK_TEXT(set < sets, "i < m_NumCollisionSets"))
        return false;
    const Skin* skin = instance->GetSkin();
    if (!ZINT_CHECK_TEXT(skin != nullptr, "skin"))
        return false;

    RayCollider& collider = GetRayCollider();
    // These settings stay on the shared collider after the call, so from here to the reset below
    // the function must not return early.
    collider.m_MaxDist = length;
    collider.m_Culling = option != 0;
    collider.m_ClosestHit = nearest;
    Matrix inverse;
    world.GetInverseAffine(inverse);

    int found = -1;
    int index = 0;
    bool refused = false;
    for (const ZmfShapeRecord& shape : model->GetCollisionSet(set)) {
        const CollisionMesh* mesh = shape.collision.get();
        if (!mesh || mesh->ClassID != COLOBJ_CLASSID_MESH) {
            // A shape without a triangle mesh voids the test, even if an earlier mesh was hit.
            // Without nearest, a hit found before that shape has already ended the loop and
            // stands.
            refused = true;
            break;
        }
        // A mesh index outside the model falls back to mesh 0.
        const int m = shape.meshIndex >= 0 && shape.meshIndex < model->GetNumMeshes() ? shape.meshIndex : 0;
        Mesh* render = model->GetNumMeshes() > 0 ? &model->GetMesh(m, 0) : nullptr;
        // Texels are looked up through the render mesh by the face that was hit, which makes sense
        // only when both meshes share their vertices. Otherwise the hit counts as solid.
        const bool alpha = render && ((instance->GetAlphaMeshMask() >> (m & 31)) & 1) && SharesMeshData(*mesh, *render);
        RayFaceHit hit;
        int hits = 0;
        {
            // The filter lives for this one query, so the next mesh starts without it.
            ScopedBrushAlphaHitFilter filter(collider, alpha ? render : nullptr, skin);
            hits = collider.Collide(origin, direction, *mesh, &inverse, &hit, 1);
        }
        // best serves as the caller's limit and as the running minimum; an equal distance does not
        // replace the earlier mesh.
        if (hits > 0 && hit.Distance < best) {
            best = hit.Distance;
            found = index;
            if (!nearest)
                break;
        }
        ++index;
    }
    // Puts back fixed values, not the ones found on entry: culling on, first hit enough, no length
    // limit. Other users of the shared collider would otherwise inherit this ray's settings.
    collider.m_Culling = true;
    collider.m_ClosestHit = false;
    collider.m_MaxDist = kRayUnbounded;
    if (refused || found < 0)
        return false;
    if (out) {
        out->distance = best;
        out->mesh = found;
    }
    return true;
}

namespace {

// The brute-force form of the trace: every sight line against every grass-layer plant.
float TraceEveryPlant(Vegetation& vegetation, const Vector3& ground, int sightLines, float headHeight)
{
    // More lines than the table has directions would make the stride 0, so the view counts as
    // clear.
    if (sightLines > kVisionRayCount)
        return 1.0f;
    g_VisionRays.Build();
    const Vector3 eye = ground + kUp * headHeight;
    int blocked = 0;
    // Spreads the lines over the circle: 16 of them take every 16th direction of the 256.
    const int stride = kVisionRayCount / sightLines;
    const int count = vegetation.GetNumInstances();
    for (int t = 0; t < sightLines; ++t) {
        const int k = t * stride;
        const Vector3 d(g_VisionRays.x[k], g_VisionRays.slope, g_VisionRays.z[k]);
        for (int i = 0; i < count; ++i) {
            Vegetation::Instance* instance = vegetation.GetInstance(i);
            if (!instance->m_Object || !(instance->m_Object->m_Flags & VEG_GRASS_LAYER) || !instance->m_Object->m_Lod0)
                continue;
            if (ModelRayTest(instance->m_Object->m_Lod0.get(), instance->m_World, eye, d, kVisionReach, FLT_MAX, nullptr,
                             false, 1)) {
                // One plant is enough to block a line, so each line counts at most once.
                ++blocked;
                break;
            }
        }
    }
    return 1.0f - float(blocked) / float(sightLines);
}

} // namespace

// Queries the grass-layer plants around the point, bounds each in world space, then follows each
// sight line until a plant stops it. No vegetation, no plants nearby or a line count outside
// 1..kVisionRayCount gives 1, a fully clear view. With 16 lines of which 3 are blocked the result
// is 1 - 3/16 = 0.8125.
float TraceVegetationVisibility(const Vector3& ground, int sightLines, float headHeight)
{
    Vegetation* vegetation = TheVegetation();
    if (!vegetation || sightLines <= 0)
        return 1.0f;
    if (g_VisionScanAllPlants)
        return TraceEveryPlant(*vegetation, ground, sightLines, headHeight);
    // Kept between calls so that a map of many pixels does not allocate for each one; the contents
    // are valid only within the current call.
    static std::vector<Vegetation::Instance*> found(kVisionInstanceCapacity);
    const Box3 query(ground - Vector3(kVisionReach, kVisionReach, kVisionReach),
                     ground + Vector3(kVisionReach, kVisionReach, kVisionReach));
    // Clamped so that the loops below stay inside the buffer whatever count the query returns.
    const int n = std::min(vegetation->FindInstancesInBox(query, found.data(), kVisionInstanceCapacity, VEG_GRASS_LAYER),
                           kVisionInstanceCapacity);
    if (n <= 0)
        return 1.0f;
    g_VisionPixelInstances = n;
    if (sightLines > kVisionRayCount)
        return 1.0f;
    g_VisionRays.Build();
    const Vector3 eye = ground + kUp * headHeight;
    g_VisionPixelTests = 0;
    // Each plant's collision meshes bound in world space once: a sight line that misses the bound can
    // neither touch nor hit them, so the exact tests run only for the plants along the line.
    static std::vector<Box3> bounds(kVisionInstanceCapacity);
    // Local bounds are worked out once per model and not per plant: 300 plants of 3 models walk
    // the vertices 3 times.
    std::vector<std::pair<const ZmfModelRef*, Box3>> modelBounds;
    for (int i = 0; i < n; ++i) {
        const Vegetation::Instance* instance = found[size_t(i)];
        const ZmfModelRef* model = instance->m_Object ? instance->m_Object->GetModel0() : nullptr;
        if (!model) {
            bounds[size_t(i)] = Box3();
            continue;
        }
        auto known = std::find_if(modelBounds.begin(), modelBounds.end(), [&](const auto& m) { return m.first == model; });
        if (known == modelBounds.end()) {
            modelBounds.emplace_back(model, CollisionBounds(*model));
            known = modelBounds.end() - 1;
        }
        Box3& b = bounds[size_t(i)];
        if (known->second.IsEmpty()) {
            // A model that could not be bounded gets a box without limits, so it is never skipped
            // and the exact test decides.
            b = Box3(Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX), Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
            continue;
        }
        b.Transform(known->second, instance->m_World);
        // The margin keeps rounding in the transform from cutting off a hit right at the edge of
        // the bound.
        const Vector3 margin(kBoundMargin, kBoundMargin, kBoundMargin);
        b = Box3(b.min - margin, b.max + margin);
    }
    int blocked = 0;
    const int stride = kVisionRayCount / sightLines;
    for (int t = 0; t < sightLines; ++t) {
        const int k = t * stride;
        const Vector3 d(g_VisionRays.x[k], g_VisionRays.slope, g_VisionRays.z[k]);
        // The same reach is passed to the ray test as its length, so the bound test and the exact
        // test cover the same stretch.
        const Vector3 end = eye + d * kVisionReach;
        const Box3 box = SegmentBox(eye, end);
        for (int i = 0; i < n; ++i) {
            Vegetation::Instance* instance = found[size_t(i)];
            ZmfModelContext* model = instance->m_Object ? instance->m_Object->m_Lod0.get() : nullptr;
            // The cheap rejections come first. The plant's own box check uses the widened segment
            // box, so it is coarser than the line test before it.
            if (!model || !SegmentOverlapsBox(bounds[size_t(i)], eye, end) || !instance->IntersectsBox(box))
                continue;
            ++g_VisionPixelTests;
            ++g_VisionTests;
            if (ModelRayTest(model, instance->m_World, eye, d, kVisionReach, FLT_MAX, nullptr, false, 1)) {
                ++g_VisionHits;
                ++blocked;
                break;
            }
        }
    }
    return 1.0f - float(blocked) / float(sightLines);
}

// A weighted 3 by 3 average, repeated. The weights add up to 12, so an even area keeps its value;
// a lone 1 among zeros becomes 4/12, about 0.33, and its neighbours 1/12, about 0.08. Border
// pixels keep their values, and a map smaller than 3 has no inner pixel to smooth.
void BlurVisionMap(float* map, int size, int passes)
{
    if (!map || size < 3 || passes < 1)
        return;
    std::vector<float> copy(size_t(size) * size_t(size));
    for (int pass = 0; pass < passes; ++pass) {
        // Refreshed for every pass, so each pixel reads its neighbours as they were before this
        // pass and not half smoothed.
        std::copy(map, map + copy.size(), copy.begin());
        for (int j = 1; j <= size - 2; ++j)
            for (int i = 1; i <= size - 2; ++i) {
                float sum = 0.0f;
                for (int dj = -1; dj <= 1; ++dj)
                    for (int di = -1; di <= 1; ++di)
                        sum += (di == 0 && dj == 0 ? 4.0f : 1.0f) * copy[size_t(j + dj) * size_t(size) + size_t(i + di)];
                map[size_t(j) * size_t(size) + size_t(i)] = sum / 12.0f;
            }
    }
}

// Traces column by column and blurs once all pixels are in. The map must hold size * size floats
// and stays the caller's.
bool GenerateVisionLevel(const Box3& box, float* map, int size, int sightLines, float headHeight, int passes)
{
    if (size < 1 || size > kMaxVisionMapSize || !map) {
        LogPrint("WARNING: grass vision map size %d is outside 1..%d", size, kMaxVisionMapSize);
        return false;
    }
    const float width = box.max.x - box.min.x;
    const float depth = box.max.z - box.min.z;
    const std::unique_ptr<TaskProgress> dialog = OpenTaskProgress();
    char text[128];
    dialog->SetStatusText("Generating Vision Level...");
    dialog->SetProgress(0.0f);
    dialog->SetLabel(4, "Resolution:");
    std::snprintf(text, sizeof text, "%dx%d", size, size);
    dialog->SetValue(4, text);
    dialog->SetLabel(5, "Trace Steps:");
    std::snprintf(text, sizeof text, "%d", sightLines);
    dialog->SetValue(5, text);
    dialog->SetLabel(6, "Head Position:");
    std::snprintf(text, sizeof text, "%f", double(headHeight));
    dialog->SetValue(6, text);

    const double pixels = double(size) * double(size);
    // Counts traced pixels only. Those without ground skip the count, so the bar can stand below
    // 100 when the loops end.
    long long done = 0;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            // Samples the low corner of each cell: size 4 over a width of 100 gives offsets 0, 25,
            // 50 and 75, never 100. The height is only a start for the ground probe, which begins
            // 1000 above it.
            Vector3 p(box.min.x + float(i) / float(size) * width, 100.0f, box.min.z + float(j) / float(size) * depth);
            float& pixel = map[size_t(j) * size_t(size) + size_t(i)];
            if (!ProbeGround(p)) {
                // Without ground there is nothing to hide behind, so the pixel is clear.
                pixel = 1.0f;
                continue;
            }
            pixel = TraceVegetationVisibility(p, sightLines, headHeight);
            // The window is refreshed, and a stop noticed, only at every 100th traced pixel.
            if (++done % 100 != 0)
                continue;
            dialog->SetLabel(1, "Pixel completed:");
            // The position in walking order, columns first, which differs from the pixel's index
            // in the map.
            std::snprintf(text, sizeof text, "%lld", (long long)i * size + j);
            dialog->SetValue(1, text);
            dialog->SetLabel(2, "Number Traces:");
            std::snprintf(text, sizeof text, "%d", g_VisionPixelTests);
            dialog->SetValue(2, text);
            dialog->SetLabel(3, "Check Vegetations:");
            std::snprintf(text, sizeof text, "%d", g_VisionPixelInstances);
            dialog->SetValue(3, text);
            dialog->SetLabel(7, "Trace Result:");
            std::snprintf(text, sizeof text, "%d(%d) = %f%%", g_VisionHits, g_VisionTests,
                          g_VisionTests ? double(g_VisionHits) * 100.0 / double(g_VisionTests) : 0.0);
            dialog->SetValue(7, text);
            // Reset after display, so the percentage describes the latest stretch of traced pixels
            // and not the whole run.
            g_VisionHits = g_VisionTests = 0;
            dialog->SetProgress(float(double(done) / pixels * 100.0));
            // Stopping leaves before the blur, so the finished pixels hold raw values.
            if (dialog->IsStopped())
                return false;
        }
    BlurVisionMap(map, size, passes);
    dialog->SetProgress(100.0f);
    return true;
}

// ---- waypoint vision levels ----

void AIGenerationManager::ComputeWaypointVisionLevel(WayPointObject* waypoint)
{
    if (!ZINT_CHECK_TEXT(waypoint != nullptr, "waypoint != NULL"))
        return;
    World* world = g_WorldSg;
    if (!world)
        return;
    Vector3 position;
    waypoint->GetPosition(&position);
    // The level is the lighting at the waypoint's position; plants and sight lines play no part
    // here.
    waypoint->SetVisionLevel(ComputeLightingAt(*world, position), false);
}

// Works on the selection only when it consists entirely of waypoints; one other object ends it
// with nothing changed. A single waypoint that already has a level is recomputed at once without a
// progress window.
void AIGenerationManager::GenerateVisionLevels()
{
    World* world = g_WorldSg;
    if (!world)
        return;
    ISelectionManager& selection = world->GetSelectionManager();
    const int count = selection.GetNumSelected();
    EnsureBrushesUpdated();
    if (count == 0)
        return;
    // References and not raw pointers, because the progress window can let the editor delete
    // objects during the loop.
    std::vector<ObjectRef> waypoints;
    for (int i = 0; i < count; ++i) {
        ObjectClass* object = selection.GetSelected(i);
        if (!object || object->GetClassID() != OBJ_CLASSID_WAYPOINT)
            return;
        waypoints.emplace_back(object);
    }
    if (count == 1) {
        WayPointObject* one = dynamic_cast<WayPointObject*>(waypoints[0].GetPtr());
        if (one && one->HasVisionLevel()) {
            one->SetHasVisionLevel(false);
            ComputeWaypointVisionLevel(one);
            return;
        }
    }
    const std::unique_ptr<TaskProgress> dialog = OpenTaskProgress();
    dialog->SetStatusText("Generating vision level...");
    dialog->SetProgress(0.0f);
    for (int k = 0; k < count; ++k) {
        // A waypoint deleted while the progress ran the editor is passed over.
        if (WayPointObject* wp = dynamic_cast<WayPointObject*>(waypoints[size_t(k)].GetPtr()))
            ComputeWaypointVisionLevel(wp);
        dialog->SetProgress(float(k) / float(count) * 100.0f);
        // Waypoints handled before the stop keep their new levels.
        if (dialog->IsStopped())
            return;
    }
    dialog->SetProgress(100.0f);
}

// ---- console ----

void GenerateVisionBoxCode(ParseArgs& args, OutputDevice* out, int user)
{
    (void)args;
    (void)user;
    World* world = g_WorldSg;
    if (!world || !out)
        return;
    ISelectionManager& selection = world->GetSelectionManager();
    // Prints one script line for each selected trigger and passes over other objects. The number
    // in the name is the place in the selection, so with a trigger, a light and a trigger the
    // names are 'VB 0' and 'VB 2'; the width of 2 pads with a space.
    for (int k = 0; k < selection.GetNumSelected(); ++k) {
        auto* trigger = dynamic_cast<TriggerObject*>(selection.GetSelected(k));
        if (!trigger || trigger->GetClassID() != OBJ_CLASSID_TRIGGER)
            continue;
        Box3 box;
        trigger->GetAABB(&box);
        char name[16];
        std::snprintf(name, sizeof name, "VB%2d", k);
        // The trigger's first command is pasted without quotes as the last argument, so it has to
        // be a valid script expression there.
        out->Printf("AI.AddBlockVisionBox( %3.3f, %3.3f, %3.3f, %3.3f, %3.3f, %3.3f, '%s', %s);", double(box.min.x),
                    double(box.min.y), double(box.min.z), double(box.max.x), double(box.max.y), double(box.max.z),
                    name, trigger->GetCommand(0).c_str());
    }
}

namespace {
// Constructing this static object is what registers the command.
ConCommand s_GenerateVisionBoxCode("generate_vision_box_code", GenerateVisionBoxCode, "Generate vision box code");
} // namespace

} // namespace Zint
