/*
 * Builds the state one bake works with and the small steps bakes repeat: progress texts, blur
 * passes and the brush walk. The rig takes the seed and thread count once, ties scene, renderer
 * and random generator together, and puts excluded brushes back when it goes. Pass settings are
 * saved and restored by scope, so an early exit from a pass cannot leave them changed.
 */
#include "Lightmaps/BakeSteps.h"

#include "Kernel/TaskProgress.h"
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/LightmapBake.h"
#include "PhotonRender/Shading.h"
#include "Lightmaps/DirectionTexture.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "World/Brushes/Brush.h"
#include "World/World.h"

#include <cstdarg>
#include <cstdio>

namespace Zint {

// The members point at one another: context holds the addresses of random and statistics, the
// scene that of geometry. They are built in the order the header declares them, so random must
// stay after seed there.
BakeRig::BakeRig(World& w)
    : world(w), seed(TakeBakeSeed()), threads(GetBakeThreads()), random(seed), context{&random, &statistics},
      geometry(w), scene(&geometry)
{
    renderer.SetScene(&scene);
    renderer.SetSettings(&GetRenderSettings());
    lumels.m_WantTangentFrames = true;
    lumels.m_SurfaceShader = &photon::GetDefaultSurfaceShader();
}

BakeRig::~BakeRig() { RestoreExcludedBrushes(world, excluded); }

ScopedPassSettings::ScopedPassSettings(Settings& settings)
    : m_Settings(settings), m_Direct(settings.DirectIllum), m_Indirect(settings.IndirectIllum),
      m_W(settings.m_pixelSampling.m_RegularW), m_H(settings.m_pixelSampling.m_RegularH)
{
}

ScopedPassSettings::~ScopedPassSettings()
{
    m_Settings.DirectIllum = m_Direct;
    m_Settings.IndirectIllum = m_Indirect;
    m_Settings.m_pixelSampling.m_RegularW = m_W;
    m_Settings.m_pixelSampling.m_RegularH = m_H;
}

void ShowStatus(TaskProgress& progress, const char* format, const char* name)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, name ? name : "");
    progress.SetStatusText(text);
}

void ShowValue(TaskProgress& progress, int row, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    progress.SetValue(row, text);
}

void ShowFraction(TaskProgress& progress, int row, int done, int count)
{
    // 1 of 8 reads "1 of 8 (12.50%)"; the percent has a meaning when count is above 0.
    ShowValue(progress, row, "%d of %d (%5.2f%%)", done, count, double(done) / double(count) * 100.0);
}

void ShowBakeLabels(TaskProgress& progress, const char* row5, const char* row10)
{
    const char* labels[10] = {"Pass:",        "Completed Lines:", "Working pixels:", "Object:",      row5,
                              nullptr,        "Primary rays:",    "Photon rays:",    "Shadow rays:", row10};
    // The null caption of row 6 is skipped, so that row keeps the one it has.
    for (int row = 1; row <= 10; ++row)
        if (labels[row - 1])
            progress.SetLabel(row, labels[row - 1]);
}

void BlurPasses(TaskProgress& progress, const LumelPositionMap& lumels, LightmapTexture* texture,
                DirectionTexture* directions, int passes)
{
    for (int i = 0; i < passes; ++i) {
        progress.SetProgress(float(i) / float(passes) * 100.0f);
        if (texture)
            lumels.Blur(*texture);
        if (directions)
            lumels.Blur(*directions);
    }
}

void ForEachWorldBrush(World& world, const std::function<void(WorldBrush&)>& visit)
{
    const ListClassHead* brushes = world.GetObjectList(OBJ_CLASSID_BRUSH);
    // The next node is read after the visit, so visit must not free the brush it is given or
    // unlink it.
    for (ListClass* node = brushes ? brushes->GetHead() : nullptr; node; node = node->m_next)
        if (auto* brush = dynamic_cast<WorldBrush*>(World::ToObject(node)))
            visit(*brush);
}

} // namespace Zint
