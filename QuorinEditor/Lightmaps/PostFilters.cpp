/*
 * Finishes a lightmap whose lumels are already rendered, changing the texture it is given.
 * SavePostFilterImage keeps a copy from before the filters; UpdatePostFilter reads such an image
 * back, sends it through ApplyMaterialBrightness and ApplyPostFilters with the description's
 * present values, and writes the TGA. The update does not write to the stored image, so repeating
 * it does not stack one run of filters on another. The order of the steps inside ApplyPostFilters
 * is part of the result.
 */
#include "Lightmaps/PostFilters.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "World/LightmapDesc.h"
#include "World/World.h"
#include "Platform/win32/SafeSave.h"

namespace Zint {

namespace {

// Row 1 carries the name of the running step. Without a progress this does nothing, which lets the
// update share the filter code with the bakes.
void Step(TaskProgress* progress, const char* what)
{
    if (progress)
        progress->SetValue(1, what);
}

void Percent(TaskProgress* progress, float percent)
{
    if (progress)
        progress->SetProgress(percent);
}

} // namespace

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x00204080 gives 32, 64 and 128.
// The top byte is ignored.
void UnpackDescColor(uint32_t packed, float& r, float& g, float& b)
{
    r = float((packed >> 16) & 0xFFu);
    g = float((packed >> 8) & 0xFFu);
    b = float(packed & 0xFFu);
}

void ApplyMaterialBrightness(LightmapTexture& texture, const LumelPositionMap& lumels)
{
    const bool mask = l_maskmaterial.GetBool();
    for (int y = 0; y < texture.GetHeight(); ++y)
        for (int x = 0; x < texture.GetWidth(); ++x) {
            float u = 0.0f, v = 0.0f;
            texture.GetLumelCenter(x, y, u, v);
            const Material* material = lumels.GetMaterialAt(u, v);
            if (!material)
                continue;
            const float brightness = material->GetLightmapBrightness();
            Vector3& c = texture.GetData()[size_t(x) + size_t(y) * size_t(texture.GetWidth())];
            // The mask replaces the lumel's light altogether. The test is strict, so a brightness
            // of exactly 32 gives black.
            if (mask)
                c = brightness > 32.0f ? Vector3(1.0f, 1.0f, 1.0f) : Vector3();
            else
                c *= brightness;
        }
}

void ApplyPostFilters(LightmapTexture& lightmap, LightmapTexture* alpha, const LightmapDesc& desc,
                      const LumelPositionMap* lumels, TaskProgress* progress)
{
    Step(progress, "Clamping");
    // Clamping comes first because the later steps count in 0..255: the ambient colour, for one,
    // is unpacked to that range before it is added.
    lightmap.ToByteRange();
    if (alpha)
        alpha->ToByteRange();
    Percent(progress, 20.0f);
    Step(progress, "Expanding edges");
    // Edges grow before the colour steps, so the border lumels get the same ambient, exposure and
    // gamma as the rest. Without lumels there is nothing to tell where the covered area ends, and
    // the step is skipped.
    if (lumels && desc.m_Border > 0) {
        lumels->Dilate(lightmap, desc.m_Border);
        if (alpha)
            lumels->Dilate(*alpha, desc.m_Border);
    }
    if (desc.IsAmbient()) {
        float r, g, b;
        UnpackDescColor(desc.m_Ambient, r, g, b);
        lightmap.AddColor(r, g, b);
        if (alpha)
            alpha->AddColor(r, g, b);
    }
    Percent(progress, 40.0f);
    // Zero or a negative value turns the exposure off, and the same test guards the gamma below.
    if (desc.m_Exposure > 0.0f) {
        Step(progress, "Exposure correction");
        lightmap.ApplyExposure(desc.m_Exposure);
        if (alpha)
            alpha->ApplyExposure(desc.m_Exposure);
        Percent(progress, 50.0f);
    }
    if (desc.m_Gamma > 0.0f) {
        Step(progress, "Gamma correction");
        lightmap.ApplyGamma(desc.m_Gamma);
        if (alpha)
            alpha->ApplyGamma(desc.m_Gamma);
        Percent(progress, 60.0f);
    }
    if (desc.HasOffset()) {
        Step(progress, "Apply HSV Space");
        lightmap.AdjustHsv(desc.m_HsvShift[0], desc.m_HsvShift[1], desc.m_HsvShift[2]);
        Percent(progress, 65.0f);
    }
    // The filters end at 70 percent, whichever steps ran; the rest of the bar is left to the
    // caller's saving.
    Percent(progress, 70.0f);
}

bool SavePostFilterImage(const LightmapTexture& lightmap, const LightmapTexture* alpha, const std::string& path)
{
    // The clamping works on clones, so the caller's lightmap and alpha texture keep their values
    // for the filters still to come.
    const std::unique_ptr<LightmapTexture> copy = lightmap.Clone();
    copy->ToByteRange();
    if (alpha) {
        const std::unique_ptr<LightmapTexture> alphaCopy = alpha->Clone();
        alphaCopy->ToByteRange();
        copy->MakeAlphaFromTexture(*alphaCopy, 1.0f, 0.0f, 0.0f);
    }
    if (copy->SaveTga(path.c_str()))
        return true;
    LogPrint("WARNING: Failed to save postfilter texture <%s>%s", path.c_str(), SaveErrorSuffix().c_str());
    return false;
}

void UpdatePostFilter(World& world, ZmfModelContext* instance, LightmapDesc* desc, const TextureLoader& loader)
{
    if (!desc)
        return;
    const std::string folder = GetLightmapFolder(world);
    const std::string source = folder + LightmapFileBase(*desc) + kPostFilterExtension;
    LogPrint("Loading postfilter data..");
    LightmapTexture texture;
    if (!texture.Load(source.c_str())) {
        LogPrint("WARNING: Failed to load postfilter data for <%s>, not generated..", desc->GetName());
        return;
    }
    LogPrint("Building lumelmap position..");
    LumelPositionMap lumels;
    lumels.m_WantTangentFrames = true;
    // Without an instance the lumel map stays unbuilt. The update still goes on, but the material
    // brightness and the edge expansion, which both need it, are left out.
    if (instance && !lumels.BuildFromModel(instance, 1, kLumelMapSeed)) {
        const ZmfModelRef* model = instance->GetModel();
        LogPrint("WARNING: Failed to initialize lumel position map for <%s>..",
                 model ? model->GetName().c_str() : "");
        return;
    }
    LogPrint("Apply material brightness..");
    if (desc->m_UseMaterial && instance)
        ApplyMaterialBrightness(texture, lumels);
    LogPrint("Expand edges..");
    LogPrint("Apply filters..");
    // The alpha argument is null because a direction map's alpha is made from the filtered colours
    // afterwards.
    ApplyPostFilters(texture, nullptr, *desc, instance ? &lumels : nullptr, nullptr);
    const std::string path = folder + LightmapFileBase(*desc) + ".tga";
    if (desc->m_DirectionMap)
        texture.MakeAlphaFromLuminance();
    if (!texture.SaveTga(path.c_str())) {
        LogPrint("WARNING: Failed to save lightmap <%s> (%s)%s", desc->GetName(), path.c_str(), SaveErrorSuffix().c_str());
        return;
    }
    // The texture is reloaded from the TGA, so this must follow a successful save; every failure
    // above returns before it and leaves the shown texture as it was.
    ReloadLightmapTexture(*desc, path, loader);
    if (g_pRenderSg)
        g_pRenderSg->ReloadTextures(nullptr);
    RequestWorldRedraw();
}

} // namespace Zint
