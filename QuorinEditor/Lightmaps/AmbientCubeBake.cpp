/*
 * Renders rows of randomly placed lumels for each selected brush, one row per axis direction, and
 * averages each row into one colour of the brush's cube. CalculateAmbientCubes drives the run:
 * photons are prepared for the whole list, then each brush gets its sample points, its lights, a
 * direct and an indirect pass into separate textures, and finally the corrections and the
 * averaging of their sum. The global render settings are shared state: the passes and the photon
 * preparation switch illumination flags in them, so the starting values are put back along the
 * way. A cube is written after its passes end without a stop.
 */
#include "Lightmaps/AmbientCubeBake.h"

#include "Kernel/Report.h"
#include "Kernel/TaskArena.h"
#include "Kernel/TaskProgress.h"
#include "Lightmaps/BakeScenes.h"
#include "Lightmaps/BakeSteps.h"
#include "Lightmaps/LightmapBake.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "Lightmaps/RenderLumels.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"
#include "World/Brushes/Brush.h"
#include "World/Brushes/Custom/AmbientCubeDialog.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include <algorithm>
#include <memory>

namespace Zint {

namespace {

// One column per sample and one row per direction. A null result makes the caller leave that pass
// out, just as if its illumination were switched off.
std::unique_ptr<LightmapTexture> MakeCubeTexture(int samples, int tag)
{
    auto texture = std::make_unique<LightmapTexture>();
    if (!texture->Create(samples, 6, tag))
        return nullptr;
    return texture;
}

float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
// The conditional yields a reference to the chosen component, so the assignment writes into v
// itself.
void SetAxis(Vector3& v, int axis, float value) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value; }

// A uniform number of [-1, 1], the difference of two of [0, 1].
float Offset(MersenneTwister& random) { return random.NextFloat() - random.NextFloat(); }

// The samples of each direction: across the brush's box with AcubeSampleBox, else on the plane
// through the direction's extreme point, across the box; every normal against the direction.
void PlaceSamples(LumelSample* samples, int count, const WorldBrush& brush, MersenneTwister& random)
{
    // On the plane, the extreme point supplies just the coordinate along the axis; the other two
    // come from the box. For a box from (0, 0, 0) to (4, 2, 6) that the model fills, direction 2
    // (+Y) gives samples with y = 2, x in [0, 4] and z in [0, 6].
    Vector3 extremes[6];
    FindBrushExtremePoints(brush, extremes);
    Box3 box;
    brush.GetAABB(&box);
    const Vector3 centre = box.GetCenter(), half = (box.max - box.min) * 0.5f;
    const bool inBox = GetLightmapSettings().AcubeSampleBox;
    for (int d = 0; d < 6; ++d) {
        const int axis = d / 2;
        for (int k = 0; k < count; ++k) {
            // All three components are drawn in both modes, though the plane discards one, so a
            // sample uses the same number of random draws either way.
            Vector3 offset(Offset(random) * half.x, Offset(random) * half.y, Offset(random) * half.z);
            Vector3 position = centre;
            if (!inBox) {
                SetAxis(position, axis, Axis(extremes[d], axis));
                SetAxis(offset, axis, 0.0f);
            }
            // Row d holds the samples of direction d, the layout WriteCube reads back with
            // GetPixel(k, d). With 16 samples, sample 3 of direction 2 is at 3 + 2 * 16 = 35.
            LumelSample& sample = samples[size_t(k) + size_t(d) * size_t(count)];
            sample.position = position + offset;
            sample.normal = -kAmbientCubeDirections[d];
        }
    }
}

// The six colours from the combined lumels (whole bytes): each direction's average, brightened and
// clamped; the fourth values keep theirs, times the brightness.
void WriteCube(const LightmapTexture& lumels, int count, float (&cube)[6][4])
{
    for (int d = 0; d < 6; ++d) {
        Vector3 sum;
        for (int k = 0; k < count; ++k)
            sum += lumels.GetPixel(k, d);
        // Averages and takes bytes to [0, 1] in one factor: four lumels that sum to 510 give 510 /
        // (4 * 255) = 0.5.
        const float scale = 1.0f / (float(count) * 255.0f);
        cube[d][0] = sum.x * scale;
        cube[d][1] = sum.y * scale;
        cube[d][2] = sum.z * scale;
    }
    const float brightness = GetLightmapSettings().AcubeBrightness;
    if (brightness > 1.0001f || brightness < 0.9999f)
        for (float(&record)[4] : cube)
            for (float& value : record)
                value *= brightness;
    // Clamping follows the brightness, so 0.6 at brightness 2 becomes 1.2 and then 1. The fourth
    // value is left out and may pass 1.
    for (float(&record)[4] : cube)
        for (int c = 0; c < 3; ++c)
            record[c] = std::clamp(record[c], 0.0f, 1.0f);
}

// Clamping, the ambient colour, exposure, gamma and HSV over the combined lumels.
void CorrectColours(LightmapTexture& lumels, TaskProgress& progress)
{
    const LightmapSettings& ls = GetLightmapSettings();
    progress.SetValue(1, "Clamping");
    // This comes first because the ambient colour below is added in byte units and WriteCube
    // divides by 255.
    lumels.ToByteRange();
    progress.SetProgress(20.0f);
    progress.SetValue(1, "Expanding edges");
    // The first channel is in the lowest byte: 0x00204060 adds 96, 64 and 32. Zero skips the step.
    if (const auto ambient = uint32_t(ls.AcubeAmbient); ambient != 0)
        lumels.AddColor(float(ambient & 0xFF), float((ambient >> 8) & 0xFF), float((ambient >> 16) & 0xFF));
    progress.SetProgress(40.0f);
    if (ls.Exposure > 0.0f) {
        progress.SetValue(1, "Exposure correction");
        lumels.ApplyExposure(ls.Exposure);
        progress.SetProgress(50.0f);
    }
    if (ls.Gamma > 0.0f) {
        progress.SetValue(1, "Gamma correction");
        lumels.ApplyGamma(ls.Gamma);
        progress.SetProgress(60.0f);
    }
    if (ls.HSV) {
        progress.SetValue(1, "HSV Space");
        lumels.AdjustHsv(ls.HSV_H, ls.HSV_S, ls.HSV_V);
        progress.SetProgress(65.0f);
    }
    progress.SetProgress(70.0f);
}

// The brushes of the selection, in its order.
LightmapBakeList SelectedBrushes(World& world)
{
    LightmapBakeList list;
    const ISelectionManager& selection = world.GetSelectionManager();
    // Selected objects that are not brushes drop out here, so later code can use the brush of an
    // entry without a test.
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        if (WorldBrush* brush = AsBrush(selection.GetSelected(i)))
            list.push_back({nullptr, brush, {}, {}});
    return list;
}

void CalculateAmbientCubes(World& world, TaskProgress& progress, const LightmapBakeList& list)
{
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    BakeRig rig(world);
    const BakeScope scope{world, &rig.geometry, rig.seed, rig.threads};
    // A project may hold a count below 1: every face still averages one sample.
    const int samples = std::max(1, ls.AcubeSamples);

    ShowBakeLabels(progress, "Completed objects:", "NumPhotons:");
    progress.SetLabel(2, "Completed Directions:");

    // PrepareBrush clears IndirectIllum for a brush that has no indirect light to gather. Without
    // this copy, the brushes after it would lose their indirect pass too.
    const bool startIndirect = rs.IndirectIllum;
    BakePhotonMap photons(scope, rig.context, rig.renderer);
    photons.Prepare(progress, list);

    const int n = int(list.size());
    // The passes of every brush on the same threads.
    TaskArena lumelThreads(&progress, unsigned(rig.threads));
    for (int i = 0; i < n && !progress.IsStopped(); ++i) {
        WorldBrush& brush = *list[size_t(i)].brush;
        rs.IndirectIllum = startIndirect;
        ShowStatus(progress, "Preparing for rendering %s brush...", brush.GetName());
        progress.SetProgress(0.0f);

        // Which textures exist decides which passes run below; the flags are not asked again, even
        // if PrepareBrush changes them.
        std::unique_ptr<LightmapTexture> indirect = rs.IndirectIllum ? MakeCubeTexture(samples, i) : nullptr;
        std::unique_ptr<LightmapTexture> direct = rs.DirectIllum ? MakeCubeTexture(samples, i) : nullptr;
        if (!direct && !indirect)
            continue;
        progress.SetValue(4, brush.GetName());
        ShowValue(progress, 10, "%d", int(uint32_t(rig.statistics.m_PhotonsStored)));
        progress.SetProgress(50.0f);

        LumelSample* points = rig.lumels.InitSamples(samples, 6);
        if (!points) {
            LogPrint("WARNING: Failed to generate LumelPositionMap for <%s>", brush.GetName());
            continue;
        }
        PlaceSamples(points, samples, brush, rig.random);
        progress.SetProgress(80.0f);
        // This has to precede PrepareBrush, which reads the scene's light count to decide about
        // the indirect light. No description and no table: a cube has no shadow channels.
        CollectBrushLights(world, nullptr, rig.scene, brush, nullptr);
        ShowValue(progress, 6, "%d", rig.scene.GetLightCount());
        ShowFraction(progress, 5, i, n);
        progress.SetLabel(6, "Num Lights:");
        progress.SetProgress(100.0f);

        photons.PrepareBrush(progress, brush, rig.scene);
        if (progress.IsStopped())
            break;

        // The passes, without the brush in the rays when it should not shadow its own samples.
        const int passCount = direct && indirect ? 2 : 1;
        // Kept so that a brush which did not cast before the bake does not start to cast after it.
        const uint32_t flags = brush.GetFlags1();
        if (ls.AcubeExclude)
            brush.SetFlag1(WBF_CAST_LIGHTMAP, false);
        ShowStatus(progress, "Rendering '%s' ambient cube...", brush.GetName());
        int shown = 1;
        for (int pass = 0; pass < 2 && !progress.IsStopped(); ++pass) {
            LightmapTexture* target = pass == 0 ? direct.get() : indirect.get();
            if (!target)
                continue;
            const ScopedPassSettings kept(rs);
            // One sample per lumel is enough here, since each lumel is itself a random point and
            // WriteCube averages the whole row.
            rs.m_pixelSampling.m_RegularW = rs.m_pixelSampling.m_RegularH = 1;
            if (pass == 0) {
                rs.IndirectIllum = false;
            } else {
                rs.DirectIllum = false;
                rig.renderer.SetAddIndirect(true);
            }
            ShowValue(progress, 1, "%d of %d (%s)", shown++, passCount,
                      pass == 0 ? "Direct illumination" : "Indirect illumination");
            rig.renderer.SetLightmap(target, &rig.lumels);
            // Two stream numbers per brush keep the passes apart: brush 3 takes 6 for direct and 7
            // for indirect light.
            rig.renderer.SetRandomStreams(rig.seed, uint32_t(i) * 2u + uint32_t(pass));
            if (rig.renderer.Begin(rig.context))
                RenderLumels(rig.context, rig.statistics, rig.renderer, progress, *target, lumelThreads);
        }
        // Stands before the stop check, so a stopped brush gets its casting flag back as well.
        brush.SetFlag1(WBF_CAST_LIGHTMAP, (flags & WBF_CAST_LIGHTMAP) != 0);
        // A brush stopped in its passes keeps the cube it had.
        if (progress.IsStopped())
            break;

        // With a single pass its own texture is the result; with both, the indirect light is
        // saturated and then added into the direct texture.
        LightmapTexture* result = direct ? direct.get() : indirect.get();
        if (direct && indirect) {
            indirect->Saturate();
            direct->Add(*indirect);
        }
        ShowStatus(progress, "Calculating '%s' ambient cube...", brush.GetName());
        progress.SetProgress(0.0f);
        progress.SetLabel(1, "Operation:");
        CorrectColours(*result, progress);
        WriteCube(*result, samples, brush.AmbientCube());
        progress.SetProgress(100.0f);
    }

    // Reached after a stop as well, since the loop is left with break. Finish then detaches the
    // photon map from the renderer and may save it.
    rs.IndirectIllum = startIndirect;
    photons.Finish(progress);
}

} // namespace

void FindBrushExtremePoints(const WorldBrush& brush, Vector3 (&points)[6])
{
    std::fill(std::begin(points), std::end(points), Vector3());
    const ZmfModelContext* context = brush.GetModelContext();
    const ZmfModelRef* model = context ? brush.GetModel() : nullptr;
    if (!model || !model->HasMeshes())
        return;
    // Even directions seek a maximum and start very low, odd ones seek a minimum and start very
    // high, so the first ordinary vertex sets all six.
    float best[6];
    for (int d = 0; d < 6; ++d)
        best[d] = d % 2 == 0 ? -1e8f : 1e8f;
    for (int m = 0; m < model->GetNumMeshes(); ++m) {
        const Mesh& mesh = model->GetMesh(m, 0);
        const Matrix& world = context->GetWorldMatrix(m);
        for (int v = 0; v < mesh.GetNumVertices(); ++v) {
            const Vector3 p = world.TransformPoint(mesh.m_Vertices[size_t(v)]);
            for (int d = 0; d < 6; ++d) {
                const float value = Axis(p, d / 2);
                if (d % 2 == 0 ? value > best[d] : value < best[d]) {
                    best[d] = value;
                    points[d] = p;
                }
            }
        }
    }
}

void CalculateAmbientCubesCommand(World& world)
{
    const LightmapBakeList list = SelectedBrushes(world);
    if (list.empty())
        return;
    // Must live through the whole bake: while it does, AcubeLRadius replaces the usual reach of
    // the sun and of the light search when photons are emitted.
    const ScopedAmbientCubeMode mode;
    world.RefreshVegetationNodes();
    const std::unique_ptr<TaskProgress> progress = OpenTaskProgress();
    CalculateAmbientCubes(world, *progress, list);
}

bool BakeSelectedAmbientCubes(World& world)
{
    Settings& rs = GetRenderSettings();
    // The flags are given back on both paths, also when BeginUndo returns false and nothing is
    // baked. The undo step is opened before the first cube changes and applied after the last.
    const bool direct = rs.DirectIllum, indirect = rs.IndirectIllum;
    rs.DirectIllum = false;
    rs.IndirectIllum = true;
    const bool baked = AmbientCubeColor::BeginUndo(world.GetSelectionManager());
    if (baked) {
        CalculateAmbientCubesCommand(world);
        AmbientCubeColor::Apply();
    }
    rs.DirectIllum = direct;
    rs.IndirectIllum = indirect;
    return baked;
}

} // namespace Zint
